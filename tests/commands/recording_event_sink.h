// An event sink that records what would reach the page, and can fail as a page
// that is gone does.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/event_sink.h"
#include "base/json.h"

namespace qv::testing_support {

class RecordingEventSink final : public EventSink {
 public:
  std::expected<void, std::string> emit(std::string_view event, const Json& payload) override {
    if (failing) return std::unexpected(std::string{"the page is gone"});
    events.emplace_back(std::string{event}, payload.dump());
    return {};
  }

  bool failing = false;
  // Each event's name and its payload as JSON text.
  std::vector<std::pair<std::string, std::string>> events;
};

}  // namespace qv::testing_support
