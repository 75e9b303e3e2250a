/*
 * Parses JSON text into a flat JsonDocument and prints it back with two-space indentation.
 * JsonReader runs twice over the same text: the checking pass finds errors and counts, and the
 * building pass reserves from those counts and fills the node, element, member and string lists.
 * Nodes refer to their children and strings by position, and a container's children lie side by
 * side in one list. JsonWriter then walks from the root, recursing into containers. A failed read
 * stores a description and an offset, which error() turns into line and column.
 */
#include "actions/json_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

#include "base/member_index.h"
#include "base/utf.h"

namespace qv::actions {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Narrower than std::isspace, which also accepts vertical tab and form feed; JSON does not allow
// those between tokens.
constexpr bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// What a checking pass counted, so that the building pass can size every list
// once and never move it while it fills.
struct JsonReadCounts {
  std::size_t nodes = 0;
  std::size_t elements = 0;
  // Repeated names are counted too, so an object with duplicates fills fewer places than this.
  std::size_t members = 0;
  std::size_t string_bytes = 0;
};

// One reader for both uses: kBuild false only checks and counts, and allocates
// nothing.
template <bool kBuild>
class JsonReader {
 public:
  using Counts = JsonReadCounts;
  using Kind = JsonDocument::Kind;

  // Keeps only a view of the source, which must stay alive while the reader is in use. A reader
  // serves one read_document call, since position, counts and stacks are not reset.
  explicit JsonReader(std::string_view source, const Counts& counts = {}) : s_(source) {
    if constexpr (kBuild) {
      doc_.nodes_.reserve(counts.nodes);
      doc_.elements_.reserve(counts.elements);
      doc_.members_.reserve(counts.members);
      doc_.strings_.reserve(counts.string_bytes);
    }
  }

  const Counts& counts() const { return counts_; }

  // Reads one value with white space allowed on both sides. Anything else after it is an error, so
  // `1 2` fails at the 2.
  bool read_document() {
    skip_space();
    std::size_t root = 0;
    if (!read_value(root, 0)) return false;
    skip_space();
    if (pos_ != s_.size()) return fail("unexpected character after the value", pos_);
    doc_.root_ = root;
    // Kept for write_json, which sizes its output buffer from it.
    doc_.source_size_ = s_.size();
    return true;
  }

  // Moves the lists out, so call it once, after read_document has returned true.
  JsonDocument take_document() { return std::move(doc_); }

  JsonReadError error() const {
    const std::string_view before = s_.substr(0, error_pos_);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_lf = before.rfind('\n');
    const std::string_view line_text = last_lf == std::string_view::npos ? before : before.substr(last_lf + 1);
    // Column in characters: count the bytes that start one.
    const std::size_t column =
        1 + static_cast<std::size_t>(std::count_if(line_text.begin(), line_text.end(), [](char c) {
          return !is_utf8_continuation(static_cast<unsigned char>(c));
        }));
    return {std::string(error_description_), line, column};
  }

 private:
  // The description is stored as a view, so pass a string literal or other text that outlives the
  // reader. The false result lets callers report and leave in one statement, and they pass it up
  // unchanged, so the first error is the one reported.
  bool fail(std::string_view description, std::size_t at) {
    error_description_ = description;
    error_pos_ = at;
    return false;
  }

  bool at_end() const { return pos_ >= s_.size(); }

  void skip_space() {
    while (pos_ < s_.size() && is_json_space(s_[pos_])) ++pos_;
  }

  // While checking, the result is 0 for every node, so node indices mean nothing in that pass.
  std::size_t add_node(Kind kind, std::uint64_t bits = 0) {
    if constexpr (!kBuild) {
      ++counts_.nodes;
      return 0;
    }
    doc_.nodes_.emplace_back(kind, 0, bits);
    return doc_.nodes_.size() - 1;
  }

  // Expects pos_ on the first character of the value and leaves it just past the end. `depth` is
  // the number of containers around the value: 0 at the root, so the outermost container is read
  // with depth 1.
  bool read_value(std::size_t& node, int depth) {
    if (at_end()) return fail("unexpected end of input", pos_);
    switch (s_[pos_]) {
      case '[':
        return read_array(node, depth + 1);
      case '{':
        return read_object(node, depth + 1);
      case '"': {
        std::size_t begin = 0;
        std::size_t size = 0;
        if (!read_string(begin, size)) return false;
        node = add_node(Kind::kString);
        if constexpr (kBuild) doc_.nodes_[node].set_range(begin, size);
        return true;
      }
      case 't':
        return read_literal("true", Kind::kTrue, node);
      case 'f':
        return read_literal("false", Kind::kFalse, node);
      case 'n':
        return read_literal("null", Kind::kNull, node);
      default:
        if (s_[pos_] == '-' || is_digit(s_[pos_])) return read_number(node);
        return fail("expected a value", pos_);
    }
  }

  // The character after the word is left to the caller. In `truex` the word matches, and
  // read_document then refuses the x.
  bool read_literal(std::string_view word, Kind kind, std::size_t& node) {
    if (s_.substr(pos_, word.size()) != word) return fail("invalid literal", pos_);
    pos_ += word.size();
    node = add_node(kind);
    return true;
  }

  bool read_array(std::size_t& node, int depth) {
    // Checked before going deeper, which bounds the recursion here and, for documents read this
    // way, in the writer.
    if (depth > kMaxJsonDepth) return fail("arrays and objects nested deeper than 127 levels", pos_);
    ++pos_;
    // Added before its children, so its index is lower than theirs; close_container fills in the
    // range once they are known.
    node = add_node(Kind::kArray);
    // Elements collect on a shared stack; nested arrays use the part above ours
    // and pop it before we go on.
    const std::size_t mark = element_stack_.size();
    skip_space();
    // The empty array is handled apart because the loop below demands a value each time round.
    // That is also why `[1,]` is refused, at the bracket.
    if (!at_end() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    bool closed = false;
    while (!closed) {
      skip_space();
      std::size_t element = 0;
      if (!read_value(element, depth)) return false;
      if constexpr (kBuild) {
        element_stack_.push_back(element);
      } else {
        ++counts_.elements;
      }
      if (!read_separator(']', "expected ',' or ']' after an array element", closed)) return false;
    }
    if constexpr (kBuild) close_container(node, element_stack_, mark, doc_.elements_);
    return true;
  }

  bool read_object(std::size_t& node, int depth) {
    if (depth > kMaxJsonDepth) return fail("arrays and objects nested deeper than 127 levels", pos_);
    ++pos_;
    node = add_node(Kind::kObject);
    const std::size_t mark = member_stack_.size();
    // One index for each object, so equal names in different objects never meet.
    MemberIndex index;
    skip_space();
    if (!at_end() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    bool closed = false;
    while (!closed) {
      skip_space();
      if (at_end()) return fail("unexpected end of input", pos_);
      if (s_[pos_] != '"') return fail("expected a member name in double quotes", pos_);
      JsonDocument::Member member;
      if (!read_string(member.name_begin, member.name_size)) return false;
      skip_space();
      if (at_end()) return fail("unexpected end of input", pos_);
      if (s_[pos_] != ':') return fail("expected ':' after a member name", pos_);
      ++pos_;
      skip_space();
      if (!read_value(member.value, depth)) return false;
      // A repeated name is not an error, so the checking pass only counts the member and leaves
      // merging to the building pass. By the time a member is added, objects nested in its value
      // have popped their own, so this object's members stay side by side above the mark.
      if constexpr (kBuild) {
        add_member(mark, index, member);
      } else {
        ++counts_.members;
      }
      if (!read_separator('}', "expected ',' or '}' after an object member", closed)) return false;
    }
    if constexpr (kBuild) close_container(node, member_stack_, mark, doc_.members_);
    return true;
  }

  // After an element or member: a comma, or the closing bracket (`closed`).
  bool read_separator(char closing, std::string_view error, bool& closed) {
    skip_space();
    if (at_end()) return fail("unexpected end of input", pos_);
    if (s_[pos_] != ',' && s_[pos_] != closing) return fail(error, pos_);
    closed = s_[pos_] == closing;
    ++pos_;
    return true;
  }

  // Moves a finished container's children from the shared stack to their list.
  template <typename Child>
  void close_container(std::size_t node, std::vector<Child>& stack, std::size_t mark, std::vector<Child>& list) {
    // The range is taken before the insert, while list.size() is still where our children will
    // begin. Inner containers finish first: in `[[1,2],3]` the outer array is node 0, the inner
    // one 1 and the numbers 2, 3 and 4. The list becomes 2, 3, 1, 4, the inner range starts at 0
    // and the outer at 2, each with size 2.
    doc_.nodes_[node].set_range(list.size(), stack.size() - mark);
    list.insert(list.end(), stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    // Drops our children and keeps those of the enclosing containers, which lie below the mark.
    stack.resize(mark);
  }

  // A repeated name keeps the place of its first occurrence and takes the value of
  // its last.
  void add_member(std::size_t mark, MemberIndex& index, const JsonDocument::Member& member) {
    // Members hold offsets, so the buffer may have grown since they were read. Nothing is appended
    // to it in this function, so the views made here stay valid.
    const std::string_view strings(doc_.strings_);
    const auto name_at = [&](std::size_t place) {
      const JsonDocument::Member& earlier = member_stack_[mark + place];
      return strings.substr(earlier.name_begin, earlier.name_size);
    };
    const std::string_view name = strings.substr(member.name_begin, member.name_size);
    // Places count from the mark, as the stack below it belongs to enclosing objects. In
    // `{"a":1,"b":2,"a":3}` the names take places 0 and 1; the second "a" finds place 0 and
    // replaces its value, giving a 3 and b 2. The node of the old value stays in the node list,
    // but no member refers to it.
    if (const auto same = index.find_or_add(name, member_stack_.size() - mark, name_at)) {
      member_stack_[mark + *same].value = member.value;
      return;
    }
    member_stack_.push_back(member);
  }

  // Decodes into the string buffer; `begin` and `size` locate the result there.
  bool read_string(std::size_t& begin, std::size_t& size) {
    // In the checking pass this buffer stays empty, so `begin` and `size` both come out as 0.
    std::string& out = doc_.strings_;
    begin = out.size();
    ++pos_;  // opening quote
    while (true) {
      const std::size_t run = pos_;
      // Plain ASCII is taken in runs, so one append covers many bytes. A run ends at a quote, a
      // backslash, a control character or a non-ASCII byte, and each of these is handled below.
      while (pos_ < s_.size()) {
        const auto b = static_cast<unsigned char>(s_[pos_]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++pos_;
      }
      if constexpr (kBuild) {
        out.append(s_, run, pos_ - run);
      } else {
        counts_.string_bytes += pos_ - run;
      }
      if (at_end()) return fail("unexpected end of input inside a string", pos_);
      const auto b = static_cast<unsigned char>(s_[pos_]);
      if (b == '"') {
        ++pos_;
        size = out.size() - begin;
        return true;
      }
      if (b < 0x20) return fail("control character inside a string", pos_);
      if (b >= 0x80) {
        // decode_utf8 moves pos_ past the character, so the start is kept for the copy and for the
        // error position.
        const std::size_t start = pos_;
        if (decode_utf8(s_, pos_) == kIllFormed) {
          return fail("invalid UTF-8 inside a string", start);
        }
        if constexpr (kBuild) {
          out.append(s_, start, pos_ - start);
        } else {
          counts_.string_bytes += pos_ - start;
        }
        continue;
      }
      if (!read_escape(out)) return false;
    }
  }

  bool read_escape(std::string& out) {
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
      if constexpr (kBuild) {
        out.push_back(plain);
      } else {
        ++counts_.string_bytes;
      }
      return true;
    }
    std::optional<char32_t> unit = read_hex4();
    if (!unit) return fail("invalid \\u escape", start);
    char32_t code_point = *unit;
    // A low surrogate cannot come first, and a high one must be followed at once by the escape of
    // a low one.
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return fail("unpaired surrogate in a \\u escape", start);
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (s_.substr(pos_, 2) != "\\u") return fail("unpaired surrogate in a \\u escape", start);
      pos_ += 2;
      const std::optional<char32_t> low = read_hex4();
      // A failed read_hex4 leaves pos_ alone, so two back is the backslash of the second escape.
      if (!low) return fail("invalid \\u escape", pos_ - 2);
      if (*low < 0xDC00 || *low > 0xDFFF) return fail("unpaired surrogate in a \\u escape", start);
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    if constexpr (kBuild) {
      append_utf8(out, code_point);
    } else {
      // Four bytes is the most that UTF-8 needs for one code point, so the reserved buffer can be
      // too large but not too small.
      counts_.string_bytes += 4;
    }
    return true;
  }

  // Moves past the four digits only when all are valid. pos_ does not go beyond the end of the
  // text, so the subtraction cannot wrap.
  std::optional<char32_t> read_hex4() {
    if (s_.size() - pos_ < 4) return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = hex_digit_value(s_[pos_ + i]);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(digit);
    }
    pos_ += 4;
    return value;
  }

  // The count lets read_number refuse `1.` and `1e`, where no digit follows.
  std::size_t skip_digits() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    return pos_ - start;
  }

  // The grammar is checked by hand before any conversion, because std::from_chars also takes forms
  // that JSON forbids, such as `01` and `1.`.
  bool read_number(std::size_t& node) {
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
    // `-0` is read as a double, since an integer would lose the sign; it is written back as
    // `-0.0`. Integers that do not fit 64 bits, such as 18446744073709551616, also fall through
    // and are rounded to a double.
    if (integer && literal != "-0") {
      // 64-bit integers keep their exact value, unsigned without a sign, signed with one.
      const std::string_view magnitude = negative ? literal.substr(1) : literal;
      std::uint64_t value = 0;
      const auto result = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
      // The lowest signed value is -2^63, so -9223372036854775808 stays exact and the next integer
      // below it becomes a double.
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (result.ec == std::errc() && (!negative || value <= kMinMagnitude)) {
        // Two's complement: the bits of -value are those of the signed result.
        node = negative ? add_node(Kind::kSigned, ~value + 1) : add_node(Kind::kUnsigned, value);
        return true;
      }
    }
    double value = 0;
    const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    // from_chars gives the same code for too large and too small and leaves `value` unchanged, so
    // the literal itself has to decide.
    if (result.ec == std::errc::result_out_of_range) {
      if (overflows(literal)) return fail("number out of range", start);
      value = negative ? -0.0 : 0.0;  // below the smallest subnormal: rounds to zero
    } else if (result.ec != std::errc()) {
      return fail("invalid number", start);
    }
    node = add_node(Kind::kDouble, std::bit_cast<std::uint64_t>(value));
    return true;
  }

  // Only called for a literal that is out of the double range: tells too large
  // from too small by the decimal exponent of its first significant digit.
  static bool overflows(std::string_view literal) {
    // `1e400` has its first significant digit right before the point, so `leading` is 0 and the
    // sum 400: too large. In `0.001e-400` the point is at 1 and the digit at 4, so `leading` is -3
    // and the sum -403: too small.
    if (literal.front() == '-') literal.remove_prefix(1);
    const std::size_t exponent_mark = literal.find_first_of("eE");
    const std::string_view mantissa = literal.substr(0, exponent_mark);
    std::int64_t exponent = 0;
    if (exponent_mark != std::string_view::npos) {
      std::string_view digits = literal.substr(exponent_mark + 1);
      const bool minus = digits.front() == '-';
      if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
      for (const char c : digits) {
        // Capped at 2^40, so an exponent of many digits cannot overflow the 64-bit integer.
        exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), std::int64_t{1} << 40);
      }
      if (minus) exponent = -exponent;
    }
    // Without a decimal point, find returns npos and the point counts as standing after the last
    // digit.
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
  JsonDocument doc_;
  Counts counts_;
  // Both stacks are shared by all open containers, each using the part from its own mark upward.
  // They stay empty in the checking pass.
  std::vector<std::size_t> element_stack_;
  std::vector<JsonDocument::Member> member_stack_;
};

namespace {

// Appends the text of a document to one string. The document is held by reference and must outlive
// the writer; take() moves the text out, so it comes last.
class JsonWriter {
 public:
  using Kind = JsonDocument::Kind;

  JsonWriter(const JsonDocument& document, std::size_t size_hint) : doc_(document) {
    out_.reserve(std::max<std::size_t>(128, size_hint));
  }

  std::string take() { return std::move(out_); }

  // The caller has already placed the line break and indentation before the value. `indent` is
  // that of the line the value starts on, and the closing bracket returns to it.
  void write(std::size_t index, std::size_t indent) {
    const JsonDocument::Node& node = doc_.node(index);
    switch (node.kind()) {
      case Kind::kNull:
        out_ += "null";
        break;
      case Kind::kFalse:
        out_ += "false";
        break;
      case Kind::kTrue:
        out_ += "true";
        break;
      case Kind::kUnsigned:
        write_integer(node.bits());
        break;
      case Kind::kSigned:
        // The stored bits are in two's complement: -5 is held as 2^64 - 5, and the cast turns it
        // back.
        write_integer(static_cast<std::int64_t>(node.bits()));
        break;
      case Kind::kDouble:
        out_ += format_json_double(std::bit_cast<double>(node.bits()));
        break;
      case Kind::kString:
        write_string(doc_.string(node));
        break;
      case Kind::kArray:
        if (node.size() == 0) {
          out_ += "[]";
          break;
        }
        out_ += '[';
        for (std::size_t i = 0; i < node.size(); ++i) {
          out_ += i == 0 ? "\n" : ",\n";
          out_.append(indent + 2, ' ');
          write(doc_.element(node, i), indent + 2);
        }
        close_line(indent, ']');
        break;
      case Kind::kObject:
        if (node.size() == 0) {
          out_ += "{}";
          break;
        }
        out_ += '{';
        for (std::size_t i = 0; i < node.size(); ++i) {
          const JsonDocument::Member& member = doc_.member(node, i);
          out_ += i == 0 ? "\n" : ",\n";
          out_.append(indent + 2, ' ');
          write_string(doc_.name(member));
          out_ += ": ";
          write(member.value, indent + 2);
        }
        close_line(indent, '}');
        break;
    }
  }

 private:
  void close_line(std::size_t indent, char bracket) {
    out_ += '\n';
    out_.append(indent, ' ');
    out_ += bracket;
  }

  template <typename Integer>
  void write_integer(Integer value) {
    // The longest values, 18446744073709551615 and -9223372036854775808, take 20 characters, so
    // to_chars has room for any 64-bit integer.
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out_.append(buffer.data(), result.ptr);
  }

  void write_string(std::string_view s) {
    out_ += '"';
    // First byte not yet written, so a stretch without escapes goes out in one append.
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

  const JsonDocument& doc_;
  std::string out_;
};

}  // namespace

std::string JsonReadError::text() const { return fmt::format("{} at line {} column {}", description, line, column); }

std::expected<JsonDocument, JsonReadError> read_json(std::string_view text) {
  // Check first: a refused text allocates nothing, and an accepted one is built
  // into lists of exactly the counted sizes.
  JsonReader<false> check(text);
  if (!check.read_document()) return std::unexpected(check.error());
  JsonReader<true> reader(text, check.counts());
  // The same text was just accepted, so this does not fail; should it ever, the
  // error still goes back rather than a half-built document.
  if (!reader.read_document()) return std::unexpected(reader.error());
  return reader.take_document();
}

// Runs the checking pass alone, so it applies the same rules as read_json without building a
// document.
bool is_valid_json(std::string_view text) { return JsonReader<false>(text).read_document(); }

std::string write_json(const JsonDocument& document) {
  // The layout adds about half again to a compact text.
  JsonWriter writer(document, document.source_size() + document.source_size() / 2);
  writer.write(document.root(), 0);
  return writer.take();
}

// Uses plain decimals for exponents from -5 to 15 and the e form outside them. Each result has a
// point or an exponent, so reading it again gives a double, not an integer. The value must be
// finite; read_number stores no other.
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
  // from_chars accepts a minus sign but not a plus.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      // 1.5e-04 has the digits 15 and exponent -4, so three zeros follow the point: 0.00015.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
      return out;
    }
    // Number of digits before the point. 1234.5 has the digits 12345 and exponent 3, so four go
    // before it and the 5 after; 1e15 has one digit, which is padded with fifteen zeros and gets
    // `.0`.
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
  // The exponent loses the zero padding of to_chars: 1e-07 becomes `1e-7`, while 1e+16 stays as it
  // is.
  out += fmt::format("e{}{}", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out;
}

}  // namespace qv::actions
