// A JSON reader and writer with the rules the format-json action needs: member order
// kept, a repeated name keeps its first place and takes its last value, 64-bit
// integers keep their digits, errors carry their line and column, and the writer
// lays the value out with a two-space indent and shortest round-trip numbers.
//
// This is deliberately separate from qv::Json (the bridge's JSON type): the bridge
// needs none of these rules, and format-json needs all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qv::actions {

// Arrays and objects nested 128 deep are refused; 127 levels are read.
inline constexpr int kMaxJsonDepth = 127;

// A parsed value laid out flat: every node in one array, the children of all
// containers in two shared index lists and every decoded string in one buffer. A
// megabyte of JSON so costs a handful of allocations rather than one per value.
class JsonDocument {
 public:
  enum class Kind : std::uint8_t { kNull, kFalse, kTrue, kUnsigned, kSigned, kDouble, kString, kArray, kObject };

  // 16 bytes: the kind shares a word with the start index.
  class Node {
   public:
    Node(Kind kind, std::size_t begin, std::uint64_t payload)
        : tag_(static_cast<std::uint64_t>(kind) | (static_cast<std::uint64_t>(begin) << 4)), payload_(payload) {}

    Kind kind() const { return static_cast<Kind>(tag_ & 0xF); }
    // kString: the bytes [begin, begin + size) of the string buffer.
    // kArray: `size` node indices from the element list at begin.
    // kObject: `size` members from the member list at begin.
    std::size_t begin() const { return static_cast<std::size_t>(tag_ >> 4); }
    std::size_t size() const { return static_cast<std::size_t>(payload_); }
    // kUnsigned, kSigned and kDouble: the value's bits.
    std::uint64_t bits() const { return payload_; }

    void set_range(std::size_t begin, std::size_t size) {
      tag_ = (tag_ & 0xF) | (static_cast<std::uint64_t>(begin) << 4);
      payload_ = size;
    }

   private:
    std::uint64_t tag_;
    std::uint64_t payload_;
  };

  struct Member {
    std::size_t name_begin = 0;
    std::size_t name_size = 0;
    std::size_t value = 0;
  };

  std::size_t root() const { return root_; }
  // Length of the text the document was read from.
  std::size_t source_size() const { return source_size_; }
  const Node& node(std::size_t index) const { return nodes_[index]; }
  std::string_view string(const Node& node) const { return std::string_view(strings_).substr(node.begin(), node.size()); }
  std::string_view name(const Member& member) const {
    return std::string_view(strings_).substr(member.name_begin, member.name_size);
  }
  std::size_t element(const Node& array, std::size_t i) const { return elements_[array.begin() + i]; }
  const Member& member(const Node& object, std::size_t i) const { return members_[object.begin() + i]; }

 private:
  template <bool kBuild>
  friend class JsonReader;

  std::vector<Node> nodes_;
  std::vector<std::size_t> elements_;
  std::vector<Member> members_;
  std::string strings_;
  std::size_t root_ = 0;
  std::size_t source_size_ = 0;
};

struct JsonReadError {
  std::string description;
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, in characters

  // "<description> at line L column C".
  std::string text() const;
};

// Reads exactly one value, with optional space, TAB, LF or CR around it.
[[nodiscard]] std::expected<JsonDocument, JsonReadError> read_json(std::string_view text);

// The same checks as read_json without building anything: true when read_json
// would succeed.
bool is_valid_json(std::string_view text);

// Two-space indent, LF line breaks, no line break at the end. Every document the
// reader builds can be written, so this cannot fail.
std::string write_json(const JsonDocument& document);

// The shortest decimal form that reads back as the same double: plain notation
// (with ".0" for whole values) when the first significant digit's decimal exponent
// is within -5..15, otherwise 1.5e-6 / 1e+16 style. Precondition: finite.
std::string format_json_double(double value);

}  // namespace qv::actions
