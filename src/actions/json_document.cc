#include "actions/json_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "actions/unicode_text.h"

namespace qv::actions {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Objects with more members than this look repeated names up in a hash map rather
// than by a linear scan.
constexpr std::size_t kLinearLookupLimit = 16;

// One reader for both uses: kBuild false only validates and allocates nothing.
template <bool kBuild>
class Reader {
 public:
  explicit Reader(std::string_view source) : s_(source) {}

  bool read_document(JsonValue* out) {
    skip_space();
    if (!read_value(out, 0)) return false;
    skip_space();
    if (pos_ != s_.size()) return fail("unexpected character after the value", pos_);
    return true;
  }

  JsonReadError error() const {
    const std::string_view before = s_.substr(0, error_pos_);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    // Column in characters: count the bytes that start one.
    const std::string_view line_text = before.substr(line_start);
    const std::size_t column =
        1 + static_cast<std::size_t>(std::count_if(line_text.begin(), line_text.end(), [](char c) {
          return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    return {std::string(error_description_), line, column};
  }

 private:
  bool fail(std::string_view description, std::size_t at) {
    error_description_ = description;
    error_pos_ = at;
    return false;
  }

  bool at_end() const { return pos_ >= s_.size(); }

  void skip_space() {
    while (pos_ < s_.size() && is_json_space(s_[pos_])) ++pos_;
  }

  bool read_value(JsonValue* out, int depth) {
    if (at_end()) return fail("unexpected end of input", pos_);
    switch (s_[pos_]) {
      case '[':
        return read_array(out, depth + 1);
      case '{':
        return read_object(out, depth + 1);
      case '"': {
        std::string* text = nullptr;
        if constexpr (kBuild) text = &out->data.template emplace<std::string>();
        return read_string(text);
      }
      case 't':
        return read_literal("true", out, true);
      case 'f':
        return read_literal("false", out, false);
      case 'n':
        return read_literal("null", out, nullptr);
      default:
        if (s_[pos_] == '-' || is_digit(s_[pos_])) return read_number(out);
        return fail("expected a value", pos_);
    }
  }

  template <typename T>
  bool read_literal(std::string_view word, JsonValue* out, T value) {
    if (s_.substr(pos_, word.size()) != word) return fail("invalid literal", pos_);
    pos_ += word.size();
    if constexpr (kBuild) out->data = value;
    return true;
  }

  bool read_array(JsonValue* out, int depth) {
    if (depth > kMaxJsonDepth) return fail("arrays and objects nested deeper than 127 levels", pos_);
    ++pos_;
    JsonArray* elements = nullptr;
    if constexpr (kBuild) elements = &out->data.template emplace<JsonArray>();
    skip_space();
    if (!at_end() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      skip_space();
      JsonValue* element = nullptr;
      if constexpr (kBuild) element = &elements->emplace_back();
      if (!read_value(element, depth)) return false;
      skip_space();
      if (at_end()) return fail("unexpected end of input", pos_);
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      if (s_[pos_] != ',') return fail("expected ',' or ']' after an array element", pos_);
      ++pos_;
    }
  }

  bool read_object(JsonValue* out, int depth) {
    if (depth > kMaxJsonDepth) return fail("arrays and objects nested deeper than 127 levels", pos_);
    ++pos_;
    JsonObject* members = nullptr;
    if constexpr (kBuild) members = &out->data.template emplace<JsonObject>();
    std::unordered_map<std::string, std::size_t> index;
    skip_space();
    if (!at_end() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    std::string name;
    while (true) {
      skip_space();
      if (at_end()) return fail("unexpected end of input", pos_);
      if (s_[pos_] != '"') return fail("expected a member name in double quotes", pos_);
      name.clear();
      if (!read_string(kBuild ? &name : nullptr)) return false;
      skip_space();
      if (at_end()) return fail("unexpected end of input", pos_);
      if (s_[pos_] != ':') return fail("expected ':' after a member name", pos_);
      ++pos_;
      skip_space();
      if constexpr (kBuild) {
        JsonValue value;
        if (!read_value(&value, depth)) return false;
        add_member(*members, index, std::move(name), std::move(value));
      } else {
        if (!read_value(nullptr, depth)) return false;
      }
      skip_space();
      if (at_end()) return fail("unexpected end of input", pos_);
      if (s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      if (s_[pos_] != ',') return fail("expected ',' or '}' after an object member", pos_);
      ++pos_;
    }
  }

  // A repeated name keeps the place of its first occurrence and takes the value of
  // its last.
  static void add_member(JsonObject& members, std::unordered_map<std::string, std::size_t>& index, std::string name,
                         JsonValue value) {
    if (members.size() < kLinearLookupLimit) {
      for (JsonMember& member : members) {
        if (member.name == name) {
          member.value = std::move(value);
          return;
        }
      }
    } else {
      if (index.empty()) {
        for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].name, i);
      }
      const auto [it, inserted] = index.emplace(name, members.size());
      if (!inserted) {
        members[it->second].value = std::move(value);
        return;
      }
    }
    members.push_back({std::move(name), std::move(value)});
  }

  // `out` is null when only validating.
  bool read_string(std::string* out) {
    ++pos_;  // opening quote
    while (true) {
      const std::size_t run = pos_;
      while (pos_ < s_.size()) {
        const auto b = static_cast<unsigned char>(s_[pos_]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++pos_;
      }
      if (out) out->append(s_, run, pos_ - run);
      if (at_end()) return fail("unexpected end of input inside a string", pos_);
      const auto b = static_cast<unsigned char>(s_[pos_]);
      if (b == '"') {
        ++pos_;
        return true;
      }
      if (b < 0x20) return fail("control character inside a string", pos_);
      if (b >= 0x80) {
        const std::size_t start = pos_;
        if (text::decode_utf8(s_, pos_) == text::kInvalidCodePoint) {
          return fail("invalid UTF-8 inside a string", start);
        }
        if (out) out->append(s_, start, pos_ - start);
        continue;
      }
      if (!read_escape(out)) return false;
    }
  }

  bool read_escape(std::string* out) {
    const std::size_t start = pos_;
    ++pos_;  // backslash
    if (at_end()) return fail("unexpected end of input inside a string", pos_);
    char plain = 0;
    switch (s_[pos_]) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default: return fail("invalid escape sequence", start);
    }
    ++pos_;
    if (plain != 0) {
      if (out) out->push_back(plain);
      return true;
    }
    std::optional<char32_t> unit = read_hex4();
    if (!unit) return fail("invalid \\u escape", start);
    char32_t code_point = *unit;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return fail("unpaired surrogate in a \\u escape", start);
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (s_.substr(pos_, 2) != "\\u") return fail("unpaired surrogate in a \\u escape", start);
      pos_ += 2;
      const std::optional<char32_t> low = read_hex4();
      if (!low) return fail("invalid \\u escape", pos_ - 2);
      if (*low < 0xDC00 || *low > 0xDFFF) return fail("unpaired surrogate in a \\u escape", start);
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    if (out) text::append_utf8(*out, code_point);
    return true;
  }

  std::optional<char32_t> read_hex4() {
    if (s_.size() - pos_ < 4) return std::nullopt;
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(s_[pos_ + static_cast<std::size_t>(i)]);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(digit);
    }
    pos_ += 4;
    return value;
  }

  std::size_t skip_digits() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    return pos_ - start;
  }

  bool read_number(JsonValue* out) {
    const std::size_t start = pos_;
    const bool negative = s_[pos_] == '-';
    if (negative) ++pos_;
    if (at_end() || !is_digit(s_[pos_])) return fail("invalid number", pos_);
    if (s_[pos_] == '0') {
      ++pos_;
      if (!at_end() && is_digit(s_[pos_])) return fail("invalid number: leading zero", pos_);
    } else {
      skip_digits();
    }
    bool integer = true;
    if (!at_end() && s_[pos_] == '.') {
      ++pos_;
      if (skip_digits() == 0) return fail("invalid number", pos_);
      integer = false;
    }
    if (!at_end() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (!at_end() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (skip_digits() == 0) return fail("invalid number", pos_);
      integer = false;
    }
    const std::string_view literal = s_.substr(start, pos_ - start);
    if (integer && literal != "-0") {
      // 64-bit integers keep their exact value, unsigned without a sign, signed with one.
      const std::string_view magnitude = negative ? literal.substr(1) : literal;
      std::uint64_t value = 0;
      const auto result = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (result.ec == std::errc() && (!negative || value <= kMinMagnitude)) {
        if constexpr (kBuild) {
          if (negative) {
            out->data = value == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                               : -static_cast<std::int64_t>(value);
          } else {
            out->data = value;
          }
        }
        return true;
      }
    }
    double value = 0;
    const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
      if (overflows(literal)) return fail("number out of range", start);
      value = negative ? -0.0 : 0.0;  // below the smallest subnormal: rounds to zero
    } else if (result.ec != std::errc()) {
      return fail("invalid number", start);
    }
    if constexpr (kBuild) out->data = value;
    return true;
  }

  // Only called for a literal that is out of the double range: tells too large
  // from too small by the decimal exponent of its first significant digit.
  static bool overflows(std::string_view literal) {
    if (literal.front() == '-') literal.remove_prefix(1);
    const std::size_t exponent_mark = literal.find_first_of("eE");
    const std::string_view mantissa = literal.substr(0, exponent_mark);
    std::int64_t exponent = 0;
    if (exponent_mark != std::string_view::npos) {
      std::string_view digits = literal.substr(exponent_mark + 1);
      const bool minus = digits.front() == '-';
      if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
      for (const char c : digits) {
        exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), std::int64_t{1} << 40);
      }
      if (minus) exponent = -exponent;
    }
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return false;
    const auto leading =
        first < point ? static_cast<std::int64_t>(point - first - 1) : -static_cast<std::int64_t>(first - point);
    return leading + exponent > 0;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string_view error_description_;
  std::size_t error_pos_ = 0;
};

class Writer {
 public:
  bool write(const JsonValue& value, std::size_t indent) {
    return std::visit([&](const auto& v) { return write_alternative(v, indent); }, value.data);
  }

  std::string& out() { return out_; }

 private:
  bool write_alternative(std::nullptr_t, std::size_t) {
    out_ += "null";
    return true;
  }
  bool write_alternative(bool v, std::size_t) {
    out_ += v ? "true" : "false";
    return true;
  }
  template <typename Integer>
    requires std::is_integral_v<Integer>
  bool write_alternative(Integer v, std::size_t) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    out_.append(buffer.data(), result.ptr);
    return true;
  }
  bool write_alternative(double v, std::size_t) {
    if (!std::isfinite(v)) return false;
    out_ += format_json_double(v);
    return true;
  }
  bool write_alternative(const std::string& v, std::size_t) {
    write_string(v);
    return true;
  }
  bool write_alternative(const JsonArray& elements, std::size_t indent) {
    if (elements.empty()) {
      out_ += "[]";
      return true;
    }
    out_ += '[';
    for (std::size_t i = 0; i < elements.size(); ++i) {
      out_ += i == 0 ? "\n" : ",\n";
      out_.append(indent + 2, ' ');
      if (!write(elements[i], indent + 2)) return false;
    }
    out_ += '\n';
    out_.append(indent, ' ');
    out_ += ']';
    return true;
  }
  bool write_alternative(const JsonObject& members, std::size_t indent) {
    if (members.empty()) {
      out_ += "{}";
      return true;
    }
    out_ += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      out_ += i == 0 ? "\n" : ",\n";
      out_.append(indent + 2, ' ');
      write_string(members[i].name);
      out_ += ": ";
      if (!write(members[i].value, indent + 2)) return false;
    }
    out_ += '\n';
    out_.append(indent, ' ');
    out_ += '}';
    return true;
  }

  void write_string(std::string_view s) {
    out_ += '"';
    std::size_t copied = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out_.append(s, copied, i - copied);
      copied = i + 1;
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default: out_ += fmt::format("\\u{:04x}", c); break;
      }
    }
    out_.append(s, copied, s.size() - copied);
    out_ += '"';
  }

  std::string out_;
};

}  // namespace

std::string JsonReadError::text() const { return fmt::format("{} at line {} column {}", description, line, column); }

std::expected<JsonValue, JsonReadError> read_json(std::string_view text) {
  Reader<true> reader(text);
  JsonValue value;
  if (!reader.read_document(&value)) return std::unexpected(reader.error());
  return value;
}

bool is_valid_json(std::string_view text) { return Reader<false>(text).read_document(nullptr); }

std::expected<std::string, JsonWriteError> write_json(const JsonValue& value) {
  Writer writer;
  writer.out().reserve(128);
  if (!writer.write(value, 0)) return std::unexpected(JsonWriteError{"a number is not finite"});
  return std::move(writer.out());
}

std::string format_json_double(double value) {
  // Shortest round-trip digits, in the scientific layout d[.ddd]e±XX.
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  std::string_view scientific(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  std::string out;
  if (scientific.front() == '-') {
    out += '-';
    scientific.remove_prefix(1);
  }
  const std::size_t e = scientific.find('e');
  std::string digits(scientific.substr(0, e));
  std::erase(digits, '.');
  int exponent = 0;
  std::string_view exponent_text = scientific.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
      return out;
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, whole);
      out += '.';
      out.append(digits, whole);
    }
    return out;
  }
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += fmt::format("e{}{}", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out;
}

}  // namespace qv::actions
