#include "actions/whitespace_case.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "base/utf.h"
#include "text/unicode_text.h"

namespace qv::actions {
namespace {

// Appends `line` with its inner runs of white space folded into one space. The
// line has already been trimmed, so it neither starts nor ends with white space.
void append_folded(std::string& out, std::string_view line) {
  std::size_t pos = 0;
  std::size_t copied = 0;
  while (pos < line.size()) {
    std::size_t n = text::white_space_length_at(line, pos);
    if (n == 0) {
      ++pos;
      continue;
    }
    out.append(line, copied, pos - copied);
    do {
      pos += n;
      n = text::white_space_length_at(line, pos);
    } while (n != 0);
    out.push_back(' ');
    copied = pos;
  }
  out.append(line, copied, line.size() - copied);
}

enum class CaseDirection : std::uint8_t { kUpper, kLower };

// Root locale: no language-specific tailoring. An empty id selects the root, while
// a null pointer would pick up the process locale.
constexpr const char* kRootLocale = "";

void map_case(CaseDirection direction, std::string_view piece, icu::ByteSink& sink) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece source(piece.data(), static_cast<std::int32_t>(piece.size()));
  if (direction == CaseDirection::kUpper) {
    icu::CaseMap::utf8ToUpper(kRootLocale, 0, source, sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToLower(kRootLocale, 0, source, sink, nullptr, status);
  }
}

// A byte after which the case context starts afresh: an ASCII character that is
// neither cased nor case-ignorable, so Final_Sigma never looks across it.
bool is_context_break(unsigned char b) {
  if (b >= 0x80 || text::is_letter(b)) return false;
  return b != '\'' && b != '.' && b != ':' && b != '^' && b != '`';
}

// ICU takes 32-bit lengths, so long texts go through in pieces that end at a
// context break (or, failing that, at a character boundary).
std::string map_whole_text(CaseDirection direction, std::string_view input) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string out;
  out.reserve(input.size());
  icu::StringByteSink<std::string> sink(&out);
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.size();
    if (end - start > 2 * kPiece) {
      end = start + kPiece;
      const std::size_t limit = start + 2 * kPiece;
      while (end < limit && !is_context_break(static_cast<unsigned char>(input[end - 1]))) ++end;
      if (end == limit) {
        end = start + kPiece;
        while (is_utf8_continuation(static_cast<unsigned char>(input[end]))) --end;
      }
    }
    map_case(direction, input.substr(start, end - start), sink);
    start = end;
  }
  return out;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

}  // namespace

std::string clean_whitespace(std::string_view input) {
  const std::string_view line_break = input.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string out;
  out.reserve(input.size());
  bool wrote_line = false;
  bool blank_pending = false;
  std::size_t pos = 0;
  while (pos < input.size()) {
    std::size_t lf = input.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? input.size() : lf;
    // A CR right before the LF belongs to the line break; trimming would drop it
    // anyway, since CR is white space.
    const std::string_view line = text::trim(input.substr(pos, end - pos));
    pos = lf == std::string_view::npos ? input.size() : lf + 1;
    if (line.empty()) {
      blank_pending = wrote_line;
      continue;
    }
    if (wrote_line) {
      out += line_break;
      if (blank_pending) out += line_break;
    }
    blank_pending = false;
    append_folded(out, line);
    wrote_line = true;
  }
  return out;
}

std::string uppercase_text(std::string_view input) { return map_whole_text(CaseDirection::kUpper, input); }

std::string lowercase_text(std::string_view input) { return map_whole_text(CaseDirection::kLower, input); }

std::string title_case_text(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  icu::StringByteSink<std::string> sink(&out);
  bool word_start = true;
  std::size_t pos = 0;
  while (pos < input.size()) {
    const char c = input[pos];
    if (static_cast<unsigned char>(c) < 0x80) {
      const bool alphanumeric = text::is_alphanumeric(static_cast<unsigned char>(c));
      out.push_back(!alphanumeric ? c : word_start ? ascii_upper(c) : ascii_lower(c));
      word_start = !alphanumeric;
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const char32_t code_point = decode_utf8(input, pos);
    const std::string_view character = input.substr(start, pos - start);
    if (!text::is_alphanumeric(code_point)) {
      out.append(character);
      word_start = true;
      continue;
    }
    // One character at a time, so the lower-case mapping never sees a
    // neighbour: no Final_Sigma here.
    map_case(word_start ? CaseDirection::kUpper : CaseDirection::kLower, character, sink);
    word_start = false;
  }
  return out;
}

bool always_applies(std::string_view) { return true; }

bool has_letter(std::string_view input) {
  // A frozen set spans UTF-8 directly with per-plane lookup tables, several times
  // faster than a property lookup per character.
  static const icu::UnicodeSet* const kLetters = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* set = new icu::UnicodeSet(icu::UnicodeString(u"[:Alphabetic:]"), status);
    set->freeze();
    return set;
  }();
  // ICU lengths are 32-bit: longer texts go in pieces cut at character starts.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.size();
    if (end - start > kPiece) {
      end = start + kPiece;
      while (is_utf8_continuation(static_cast<unsigned char>(input[end]))) --end;
    }
    const auto length = static_cast<std::int32_t>(end - start);
    if (kLetters->spanUTF8(input.data() + start, length, USET_SPAN_NOT_CONTAINED) < length) return true;
    start = end;
  }
  return false;
}

}  // namespace qv::actions

