/*
 * Grabs key combinations on the X root window and reports their presses and releases to handlers.
 * register_shortcut turns a shortcut into a keycode and modifier mask, grabs it once per lock-key
 * state and stores a Binding. A single GDK filter, on_root_event, then matches incoming key events
 * against the shared list of bindings. The destructor removes the filter and releases the grabs.
 */
#include "platform/linux/hotkey_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <fmt/format.h>

namespace qv::linux_shell {

struct X11HotKeys::Binding {
  Shortcut shortcut;
  HotKeyHandler handler;
  KeyCode keycode = 0;
  unsigned modifiers = 0;
  bool down = false;  // Repeats while held are not passed on.
};

namespace {

Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(display);
}

// Lock modifiers that must not keep the combination from matching.
unsigned lock_masks(Display* display) {
  // The modifier NumLock sits on depends on the keyboard mapping; 0 means none was found, and
  // Mod2Mask stands in.
  unsigned num_lock = XkbKeysymToModifiers(display, XK_Num_Lock);
  return LockMask | (num_lock != 0 ? num_lock : Mod2Mask);
}

unsigned x_modifiers(const Shortcut& shortcut) {
  unsigned mask = 0;
  if (shortcut.modifiers & Shortcut::kControl) mask |= ControlMask;
  if (shortcut.modifiers & Shortcut::kAlt) mask |= Mod1Mask;
  if (shortcut.modifiers & Shortcut::kShift) mask |= ShiftMask;
  if (shortcut.modifiers & Shortcut::kSuper) mask |= Mod4Mask;
  return mask;
}

// Every combination of the lock modifiers, so CapsLock or NumLock being on changes nothing.
std::vector<unsigned> lock_variants(Display* display) {
  const unsigned locks = lock_masks(display);
  std::vector<unsigned> variants{0};
  // Each lock bit doubles the list. With CapsLock 2 and NumLock 16, locks is 18 and the list grows
  // from {0} to {0, 2} to {0, 2, 16, 18}.
  for (unsigned bit = 1; bit != 0 && bit <= locks; bit <<= 1) {
    if ((locks & bit) == 0) continue;
    const std::size_t n = variants.size();
    for (std::size_t i = 0; i < n; ++i) variants.push_back(variants[i] | bit);
  }
  return variants;
}

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* xevent = static_cast<XEvent*>(native);
  if (xevent->type != KeyPress && xevent->type != KeyRelease) return GDK_FILTER_CONTINUE;
  Display* display = xevent->xkey.display;
  // Drops lock and mouse button bits from the comparison. Ctrl+Alt with NumLock on arrives as
  // 4+8+16 = 28 and is compared as 12.
  const unsigned relevant = ~lock_masks(display) & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
  auto* bindings = static_cast<std::vector<std::unique_ptr<X11HotKeys::Binding>>*>(data);
  for (auto& binding : *bindings) {
    if (xevent->xkey.keycode != binding->keycode) continue;
    if (xevent->type == KeyPress) {
      if ((xevent->xkey.state & relevant) != binding->modifiers || binding->down) continue;
      binding->down = true;
      binding->handler(binding->shortcut, HotKeyState::kPressed);
      return GDK_FILTER_REMOVE;
    }
    // Modifiers are not compared on release, since the user may let go of Ctrl before the key; the
    // down flag alone decides.
    if (binding->down) {
      binding->down = false;
      binding->handler(binding->shortcut, HotKeyState::kReleased);
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

ShellResult<void> X11HotKeys::register_shortcut(const Shortcut& shortcut, HotKeyHandler handler) {
  Display* display = x_display();
  if (display == nullptr) return std::unexpected(ShellError{"global hot keys need an X11 display"});
  // Setting bit 0x20 lowers an ASCII letter, 'K' (0x4B) to 'k' (0x6B), and leaves digits alone,
  // '5' being 0x35 already. The resulting character is also its keysym's name.
  KeySym keysym = XStringToKeysym(std::string(1, static_cast<char>(shortcut.key | 0x20)).c_str());
  KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
  if (keycode == 0) return std::unexpected(ShellError{fmt::format("no key on this keyboard types {}", shortcut.key)});

  // With detectable auto-repeat, holding the keys sends presses only and one
  // release at the end; the binding's `down` flag then drops the repeats.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);

  GdkDisplay* gdk_display = gdk_display_get_default();
  Window root = DefaultRootWindow(display);
  const unsigned modifiers = x_modifiers(shortcut);
  // Another client's grab is refused with BadAccess, which arrives
  // asynchronously: trap errors and wait for the server's answer.
  gdk_x11_display_error_trap_push(gdk_display);
  // A passive grab matches the modifier state exactly, so Ctrl+Alt (12) with the usual lock bits
  // needs grabs for 12, 14, 28 and 30.
  for (unsigned variant : lock_variants(display)) {
    XGrabKey(display, keycode, modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
  }
  const int error = gdk_x11_display_error_trap_pop(gdk_display);
  if (error != 0) {
    // Some variants may have been granted before another was refused; all are released so that a
    // failed registration leaves no grab.
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned variant : lock_variants(display)) XUngrabKey(display, keycode, modifiers | variant, root);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    if (error == BadAccess) {
      return std::unexpected(ShellError{fmt::format("{} is grabbed by another X client", shortcut.text())});
    }
    return std::unexpected(ShellError{fmt::format("the X server refused to grab {} (error {})", shortcut.text(), error)});
  }

  bindings_.push_back(std::make_unique<Binding>(Binding{shortcut, std::move(handler), keycode, modifiers, false}));
  if (!filter_installed_) {
    // The filter gets the vector's address, so bindings added later are seen without another
    // filter. The class cannot be copied, which keeps that address valid.
    gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, &bindings_);
    filter_installed_ = true;
  }
  return {};
}

X11HotKeys::X11HotKeys() = default;

X11HotKeys::~X11HotKeys() {
  Display* display = x_display();
  // The filter goes first, while bindings_ still exists; function and data must equal those it was
  // added with.
  if (filter_installed_) gdk_window_remove_filter(gdk_get_default_root_window(), on_root_event, &bindings_);
  if (display == nullptr) return;
  for (const auto& binding : bindings_) {
    for (unsigned variant : lock_variants(display)) {
      XUngrabKey(display, binding->keycode, binding->modifiers | variant, DefaultRootWindow(display));
    }
  }
}

}  // namespace qv::linux_shell
