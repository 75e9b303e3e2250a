#include "base/json.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/member_index.h"

namespace qv {
namespace {

// Json::sax_parse's handler that builds the value: each open array or object
// is a frame on a stack of its own, and an object's members wait in a vector
// of movable pairs until the object closes, then go into it at their final
// size, so nothing is ever copied.
class Builder {
 public:
  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)); }
  bool string(std::string& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }

  bool start_array(std::size_t) {
    open_.emplace_back(Json::array_t());
    return true;
  }
  bool end_array() {
    Json done(std::move(std::get<Json::array_t>(open_.back())));
    open_.pop_back();
    return add(std::move(done));
  }

  bool start_object(std::size_t) {
    open_.emplace_back(OpenObject());
    return true;
  }
  // A repeated name keeps its first place and takes its last value, as
  // Json::parse has it: its value goes where the name first stood.
  bool key(std::string& name) {
    auto& object = std::get<OpenObject>(open_.back());
    const auto name_at = [&](std::size_t place) { return std::string_view(object.members[place].first); };
    if (const auto same = object.names.find_or_add(name, object.members.size(), name_at)) {
      object.value_at = *same;
    } else {
      object.value_at = object.members.size();
      object.members.emplace_back(std::move(name), Json());
    }
    return true;
  }
  bool end_object() {
    Members members = std::move(std::get<OpenObject>(open_.back()).members);
    open_.pop_back();
    Json::object_t object;
    object.reserve(members.size());
    for (auto& [name, value] : members) object.emplace_back(std::move(name), std::move(value));
    return add(Json(std::move(object)));
  }

  bool parse_error(std::size_t byte, const std::string&, const Json::exception& error) {
    error_ = JsonReadError{byte, error.id == kOutOfRange};
    return false;
  }

  std::expected<Json, JsonReadError> result() && {
    if (error_) return std::unexpected(*error_);
    return std::move(root_);
  }

 private:
  // Json's exception id for a number beyond the range of a double.
  static constexpr int kOutOfRange = 406;
  using Members = std::vector<std::pair<std::string, Json>>;
  struct OpenObject {
    Members members;
    MemberIndex names;
    std::size_t value_at = 0;  // where the value of the latest name goes
  };

  bool add(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (auto* elements = std::get_if<Json::array_t>(&open_.back())) {
      elements->push_back(std::move(value));
    } else {
      auto& object = std::get<OpenObject>(open_.back());
      object.members[object.value_at].second = std::move(value);
    }
    return true;
  }

  std::vector<std::variant<Json::array_t, OpenObject>> open_;
  Json root_;
  std::optional<JsonReadError> error_;
};

}  // namespace

std::expected<Json, JsonReadError> read_json(std::string_view text) {
  Builder builder;
  Json::sax_parse(text, &builder);
  return std::move(builder).result();
}

Json copy_json(const Json& value) {
  Json copy;
  std::vector<std::pair<const Json*, Json*>> pending{{&value, &copy}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    if (from->is_array()) {
      const auto& elements = from->get_ref<const Json::array_t&>();
      *to = Json::array_t(elements.size());
      auto& copies = to->get_ref<Json::array_t&>();
      for (std::size_t i = 0; i < elements.size(); ++i) pending.emplace_back(&elements[i], &copies[i]);
    } else if (from->is_object()) {
      const auto& members = from->get_ref<const Json::object_t&>();
      *to = Json::object();
      auto& copies = to->get_ref<Json::object_t&>();
      // The names are unique already: appended without a look-up, and all of
      // them before any value is queued, so the queued addresses stay put.
      copies.reserve(members.size());
      for (const auto& member : members) copies.emplace_back(member.first, nullptr);
      auto copied = copies.begin();
      for (const auto& member : members) pending.emplace_back(&member.second, &(copied++)->second);
    } else {
      *to = *from;
    }
  }
  return copy;
}

}  // namespace qv
