// Table-driven checks of a text-in, text-out function, shared by the action tests.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "actions/action_error.h"

namespace qv::actions {

struct TextCase {
  std::string_view name;  // the input stands in when empty
  std::string_view input;
  std::string_view want;
};

// An action's result as text, so that a failure shows in the comparison.
inline std::string result_text(const ActionResult& result) {
  return result ? *result : "<" + result.error().message() + ">";
}

template <typename Function>
void expect_text_cases(std::span<const TextCase> cases, Function function) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name.empty() ? c.input : c.name);
    EXPECT_EQ(function(c.input), c.want);
  }
}

}  // namespace qv::actions
