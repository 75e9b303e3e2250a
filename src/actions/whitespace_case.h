// The four character-level actions: clean-whitespace and the three case actions,
// with their predicates. None of them can fail.
#pragma once

#include <string>
#include <string_view>

namespace qv::actions {

// Trims every line, folds inner runs of white space into one space, keeps at most
// one empty line between paragraphs and drops blank lines at both ends. The output
// uses CR LF throughout when the input holds CR LF anywhere, LF otherwise.
std::string clean_whitespace(std::string_view text);

// Full Unicode case mappings without language tailoring (ß becomes SS).
std::string uppercase_text(std::string_view text);
// Full lower-case mapping with the Final_Sigma rule (ΣΑΣ becomes σας).
std::string lowercase_text(std::string_view text);
// Upper-cases the first character of every run of letters and digits and
// lower-cases the rest of the run, character by character (don't becomes Don'T).
std::string title_case_text(std::string_view text);

bool always_applies(std::string_view text);
// True when some character has the Alphabetic property.
bool has_letter(std::string_view text);

}  // namespace qv::actions
