#include "platform/linux/clipboard_x11.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/utf.h"
#include "clipboard/utf16.h"
#include "platform/linux/clipboard_display_x11.h"
#include "platform/linux/clipboard_monitor_x11.h"
#include "platform/linux/clipboard_owner_x11.h"

namespace qv::linux_shell {
namespace {

// Registered names are numbered from here on, the range the system uses for them.
constexpr ClipboardFormat kFirstNamedFormat = 0xC000;

// How long an owner may take to answer a request, or to send the next increment.
constexpr auto kReplyTimeout = std::chrono::seconds{2};
// How long one whole transfer may take: an owner that trickles its increments,
// each in time, must not hold the reader (and every later copy) for minutes.
constexpr auto kTransferTimeout = std::chrono::seconds{5};

thread_local std::int32_t t_last_error = 0;

bool fail(std::int32_t code) {
  t_last_error = code;
  return false;
}

std::nullopt_t no_data(std::int32_t code) {
  t_last_error = code;
  return std::nullopt;
}

// The bytes of a property as the system clipboard would hold them: format 8 as is,
// formats 16 and 32 as little-endian 2- and 4-byte items (Xlib hands those over
// as shorts and longs).
void append_items(std::string& out, const unsigned char* data, int format, unsigned long count) {
  if (format == 8) {
    out.append(reinterpret_cast<const char*>(data), count);
  } else if (format == 16) {
    const auto* items = reinterpret_cast<const short*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      auto v = static_cast<std::uint16_t>(items[i]);
      out.push_back(static_cast<char>(v & 0xFF));
      out.push_back(static_cast<char>(v >> 8));
    }
  } else if (format == 32) {
    const auto* items = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      auto v = static_cast<std::uint32_t>(items[i]);
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    }
  }
}

// Counts, while the bytes arrive, the fewest UTF-16 units they can make, so an
// oversized text is refused before all of it is in memory.
class UnitBudget {
 public:
  UnitBudget(std::size_t max_units, bool latin1) : max_units_(max_units), latin1_(latin1) {}
  // An increment transfer announces a lower bound of its size up front.
  bool may_fit(std::size_t announced_bytes) const { return announced_bytes <= 3 * max_units_; }
  bool fits(const unsigned char* data, std::size_t size) {
    if (latin1_) {
      units_ += size;
    } else {
      // A unit per byte that starts a character, two for a four-byte one;
      // eight ASCII bytes at a time, as texts are mostly ASCII.
      auto count = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
          units_ += static_cast<std::size_t>((data[i] & 0xC0) != 0x80) + static_cast<std::size_t>(data[i] >= 0xF0);
        }
      };
      std::size_t i = 0;
      for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof(word));
        if ((word & 0x8080808080808080ULL) == 0) {
          units_ += 8;
        } else {
          count(i, i + 8);
        }
      }
      count(i, size);
    }
    bytes_ += size;
    // Three bytes at most per unit: a text of stray bytes is stopped as well.
    return units_ <= max_units_ && bytes_ <= 3 * max_units_;
  }

 private:
  std::size_t max_units_;
  bool latin1_;
  std::size_t units_ = 0;
  std::size_t bytes_ = 0;
};

class X11Clipboard final : public ClipboardPort {
 public:
  explicit X11Clipboard(std::string display_name)
      : display_name_(std::move(display_name)), sequence_(std::make_shared<SequenceCounter>()) {}


  bool open() override {
    std::lock_guard lock{open_mutex_};
    if (opened_by_ && *opened_by_ != std::this_thread::get_id()) return fail(EBUSY);
    opened_by_ = std::this_thread::get_id();
    return true;
  }

  bool close() override {
    std::lock_guard lock{open_mutex_};
    if (opened_by_ != std::this_thread::get_id()) return fail(EPERM);
    opened_by_.reset();
    return true;
  }

  bool is_format_available(ClipboardFormat format) override {
    std::lock_guard lock{reader_mutex_};
    Reader* reader = connected_reader();
    if (reader == nullptr) return false;
    const std::vector<Atom>& offered = targets(*reader);
    auto offers = [&](Atom atom) { return std::find(offered.begin(), offered.end(), atom) != offered.end(); };
    const ClipboardAtoms& atoms = reader->atoms;
    if (format == kUnicodeText) {
      return offers(atoms.utf8_string) || offers(atoms.text_plain_utf8) || offers(atoms.string);
    }
    Atom atom = format_atom(*reader, format);
    if (atom == None) return false;
    if (atom == reader->exclude_from_monitor && offers(atoms.password_manager_hint)) return true;
    return offers(atom);
  }

  std::optional<std::vector<std::byte>> get_data(ClipboardFormat format, std::size_t max_bytes) override {
    if (!opened_by_this_thread()) return no_data(EPERM);
    std::lock_guard lock{reader_mutex_};
    Reader* reader = connected_reader();
    if (reader == nullptr) return no_data(ECONNREFUSED);
    if (format == kUnicodeText) {
      auto text = read_text(*reader, max_bytes);
      if (!text) return std::nullopt;
      return utf8_to_utf16le_bytes_with_nul(*text);
    }
    Atom atom = format_atom(*reader, format);
    if (atom == None) return no_data(EINVAL);

    std::string bytes;
    std::int32_t code = convert(*reader, atom, nullptr, bytes, max_bytes);
    if (code != 0) return no_data(code);
    std::vector<std::byte> out(bytes.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }

  // Owners hand text over as UTF-8 (or Latin-1): it goes on as UTF-8, with no
  // UTF-16 block on the way.
  std::optional<std::string> get_unicode_text(std::size_t max_bytes) override {
    if (!opened_by_this_thread()) return no_data(EPERM);
    std::lock_guard lock{reader_mutex_};
    Reader* reader = connected_reader();
    if (reader == nullptr) return no_data(ECONNREFUSED);
    return read_text(*reader, max_bytes);
  }

  bool set_unicode_text(std::u16string_view units) override {
    if (!opened_by_this_thread()) return fail(EPERM);
    // Readers stop at the first NUL, so nothing after it is offered.
    std::string utf8 = utf16_to_utf8(units.substr(0, units.find(u'\0')));
    {
      std::lock_guard lock{reader_mutex_};
      targets_sequence_.reset();
    }
    std::lock_guard lock{owner_mutex_};
    if (!owner_) {
      auto owner = ClipboardOwner::start(display_name_);
      if (!owner) return fail(owner.error());
      owner_ = std::move(*owner);
    }
    std::int32_t code = owner_->own(std::move(utf8));
    return code == 0 || fail(code);
  }

  void keep_after_exit() override {
    std::lock_guard lock{owner_mutex_};
    if (owner_) owner_->keep_after_exit();
  }

  // Names are numbered here and matched to atoms only when a format is asked
  // about: registering needs no connection, so a display that cannot be reached
  // for a moment never leaves a format untested for the rest of the run.
  ClipboardFormat register_format(std::string_view name) override {
    std::lock_guard lock{reader_mutex_};
    auto it = std::find(format_names_.begin(), format_names_.end(), name);
    if (it == format_names_.end()) it = format_names_.insert(format_names_.end(), std::string{name});
    return kFirstNamedFormat + static_cast<ClipboardFormat>(it - format_names_.begin());
  }

  std::uint32_t sequence_number() override { return sequence_->value(); }

  std::int32_t last_error() override { return t_last_error; }

  std::optional<std::string> system_message(std::int32_t code) override {
    char buffer[256];
    return std::string{strerror_r(code, buffer, sizeof(buffer))};
  }

  std::expected<std::unique_ptr<ClipboardMonitor>, std::int32_t> create_monitor() override {
    auto monitor = ClipboardMonitorX11::create(display_name_, sequence_);
    if (!monitor) return std::unexpected(monitor.error());
    return std::unique_ptr<ClipboardMonitor>(std::move(*monitor));
  }

 private:
  struct Reader {
    DisplayPtr display;
    ClipboardAtoms atoms;
    WindowId window;  // Goes before the display.
    Atom exclude_from_monitor;
    // The atoms of format_names_, by index; None until first asked for.
    std::vector<Atom> format_atoms;
  };

  bool opened_by_this_thread() {
    std::lock_guard lock{open_mutex_};
    return opened_by_ == std::this_thread::get_id();
  }

  // Connects on first use, and again after a failed attempt. Needs reader_mutex_.
  Reader* connected_reader() {
    if (reader_) return &*reader_;
    auto display = open_display(display_name_);
    if (!display) {
      t_last_error = display.error();
      return nullptr;
    }
    Display* dpy = display->get();
    ClipboardAtoms atoms = ClipboardAtoms::intern(dpy);
    WindowId window = create_transfer_window(dpy);
    Atom exclude = XInternAtom(dpy, "ExcludeClipboardContentFromMonitorProcessing", False);
    reader_.emplace(Reader{std::move(*display), atoms, std::move(window), exclude, {}});
    return &*reader_;
  }

  // The atom of a registered format on the reader's connection; None for a
  // number that register_format did not give. Needs reader_mutex_.
  Atom format_atom(Reader& reader, ClipboardFormat format) {
    if (format < kFirstNamedFormat || format - kFirstNamedFormat >= format_names_.size()) return None;
    std::size_t index = format - kFirstNamedFormat;
    if (reader.format_atoms.size() <= index) reader.format_atoms.resize(format_names_.size(), None);
    Atom& atom = reader.format_atoms[index];
    if (atom == None) atom = XInternAtom(reader.display.get(), format_names_[index].c_str(), False);
    return atom;
  }

  // After a transfer was abandoned its owner may still write to our window: a new
  // window keeps those late writes out of the next transfer.
  void replace_window(Reader& reader) {
    reader.window = create_transfer_window(reader.display.get());
  }

  // The targets the current owner offers. One update asks about several formats
  // and then reads one: while a monitor counts the owner changes, the list is
  // asked for once per change instead of once per question.
  const std::vector<Atom>& targets(Reader& reader) {
    bool counting = sequence_->counting();
    std::uint32_t sequence = sequence_->value();
    if (counting && targets_sequence_ == sequence) return targets_;
    targets_.clear();
    targets_sequence_.reset();
    std::string bytes;
    if (convert(reader, reader.atoms.targets, nullptr, bytes, 64 * 1024) == 0) {
      targets_.resize(bytes.size() / 4);
      for (std::size_t i = 0; i < targets_.size(); ++i) {
        auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + k])); };
        targets_[i] = static_cast<Atom>(byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24));
      }
    }
    if (counting) targets_sequence_ = sequence;
    return targets_;
  }

  // The text as UTF-8, as large as a block of max_bytes could hold in UTF-16.
  std::optional<std::string> read_text(Reader& reader, std::size_t max_bytes) {
    const ClipboardAtoms& atoms = reader.atoms;
    const std::vector<Atom>& offered = targets(reader);
    auto offers = [&](Atom atom) { return std::find(offered.begin(), offered.end(), atom) != offered.end(); };
    Atom target = atoms.utf8_string;
    if (!offers(atoms.utf8_string)) {
      if (offers(atoms.text_plain_utf8)) target = atoms.text_plain_utf8;
      else if (offers(atoms.string)) target = atoms.string;
    }

    std::size_t max_units = max_bytes / 2;
    if (max_units == 0) return no_data(EFBIG);
    UnitBudget budget{max_units - 1, target == atoms.string};  // one unit for the closing NUL
    std::string bytes;
    Atom type = None;
    std::int32_t code = convert(reader, target, &budget, bytes, SIZE_MAX, &type);
    if (code != 0) return no_data(code);

    // Well-formed UTF-8 stays where the transfer put it: the only whole copy of the text.
    std::size_t units = 0;
    std::string text = type == atoms.string ? latin1_to_utf8_until_nul(bytes, units)
                                            : utf8_well_formed_until_nul(std::move(bytes), units);
    if ((units + 1) * 2 > max_bytes) return no_data(EFBIG);
    return text;
  }

  // Asks the owner to convert CLIPBOARD to `target` into our window and collects
  // the result, following increments. 0 or an errno code: ENODATA when the owner
  // refuses or there is none, ETIMEDOUT when it does not answer, EFBIG when the
  // data outgrows the budget or `max_bytes`.
  std::int32_t convert(Reader& reader, Atom target, UnitBudget* budget, std::string& out,
                       std::size_t max_bytes, Atom* type_out = nullptr) {
    Display* dpy = reader.display.get();
    const Window window = reader.window.get();
    const Atom property = reader.atoms.transfer_property;
    const auto transfer_deadline = std::chrono::steady_clock::now() + kTransferTimeout;
    auto next_deadline = [&] { return std::min(std::chrono::steady_clock::now() + kReplyTimeout, transfer_deadline); };
    auto is_ours = [&](const XEvent& e) {
      return (e.type == SelectionNotify && e.xselection.requestor == window) ||
             (e.type == PropertyNotify && e.xproperty.window == window);
    };
    discard_events(dpy, is_ours);
    XDeleteProperty(dpy, window, property);
    XConvertSelection(dpy, reader.atoms.clipboard, target, property, window, CurrentTime);
    XFlush(dpy);

    XEvent event;
    auto notified = [&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == window; };
    if (!wait_for_event(dpy, event, notified, next_deadline())) {
      replace_window(reader);
      return ETIMEDOUT;
    }
    if (event.xselection.property == None) return ENODATA;
    // Property events so far are from the owner's first write, not increments.
    discard_events(dpy, [&](const XEvent& e) { return e.type == PropertyNotify && e.xproperty.window == window; });

    auto take = [&](Atom& type, bool& empty) -> std::int32_t {
      int format = 0;
      unsigned long count = 0;
      unsigned long after = 0;
      unsigned char* raw = nullptr;
      if (XGetWindowProperty(dpy, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                             &count, &after, &raw) != Success) {
        return ENODATA;
      }
      XData data{raw};
      empty = count == 0;
      if (type == reader.atoms.incr) {
        std::size_t announced = format == 32 && count > 0 ? static_cast<std::size_t>(
                                                                 reinterpret_cast<const long*>(data.get())[0])
                                                          : 0;
        if (budget != nullptr && !budget->may_fit(announced)) return EFBIG;
        // Room for the announced size up front, so the pieces are not moved
        // again and again as the buffer grows (the size is a lower bound).
        if (announced <= max_bytes) out.reserve(announced);
        return 0;
      }
      std::size_t item_bytes = format == 32 ? 4 : format == 16 ? 2 : 1;
      if (budget != nullptr && !budget->fits(data.get(), count * item_bytes)) return EFBIG;
      if (out.size() + count * item_bytes > max_bytes) return EFBIG;
      append_items(out, data.get(), format, count);
      return 0;
    };

    Atom type = None;
    bool empty = false;
    if (std::int32_t code = take(type, empty); code != 0) {
      replace_window(reader);
      return code;
    }
    if (type == reader.atoms.incr) {
      // The owner sends each increment once we deleted the previous one (take
      // did); a zero-length increment ends the transfer.
      for (;;) {
        auto new_value = [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
                 e.xproperty.state == PropertyNewValue;
        };
        if (!wait_for_event(dpy, event, new_value, next_deadline())) {
          replace_window(reader);
          return ETIMEDOUT;
        }
        if (std::int32_t code = take(type, empty); code != 0) {
          replace_window(reader);
          return code;
        }
        if (empty) break;
      }
    }
    if (type_out != nullptr) *type_out = type;
    return 0;
  }

  const std::string display_name_;
  std::shared_ptr<SequenceCounter> sequence_;

  std::mutex open_mutex_;
  std::optional<std::thread::id> opened_by_;

  std::mutex reader_mutex_;
  std::optional<Reader> reader_;
  std::vector<Atom> targets_;  // of the content at targets_sequence_
  std::optional<std::uint32_t> targets_sequence_;
  std::vector<std::string> format_names_;  // registered, numbered from kFirstNamedFormat

  std::mutex owner_mutex_;
  std::unique_ptr<ClipboardOwner> owner_;
};

}  // namespace

std::shared_ptr<ClipboardPort> make_x11_clipboard(std::string display_name) {
  return std::make_shared<X11Clipboard>(std::move(display_name));
}

}  // namespace qv::linux_shell
