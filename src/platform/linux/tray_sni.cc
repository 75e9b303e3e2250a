/*
 * Shows the tray icon and its menu to the desktop over the session bus, as a StatusNotifierItem
 * object and a com.canonical.dbusmenu object. make_status_notifier_icon() builds the icon and runs
 * start(), which exports both objects, claims a bus name and then registers that name with the
 * watcher. From then on the panel drives everything: it reads properties through on_get_property()
 * and calls on_method(), which answers from spec_. Clicks and menu choices are queued on the main
 * context, so the spec's callbacks run after the bus call has been answered. The queued tasks and
 * the exported objects hold a bare pointer to the icon, which therefore has to outlive them.
 */
#include "platform/linux/tray_sni.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

#include "platform/linux/event_loop_glib.h"
#include "platform/linux/glib_ptr.h"

namespace qv::linux_shell {

namespace {

// start() picks the interfaces by position, so the item has to stay first and the menu second.
// GDBus checks incoming calls against these signatures before on_method() runs, which is why the
// g_variant_get formats there can rely on them. A method or property added here also needs its
// branch in on_method() or on_get_property().
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
    <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
    <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

// Keeps the bus names of several icons in one process apart. It is incremented before use, so
// process 4321 names its first item "org.kde.StatusNotifierItem-4321-1".
std::atomic<int> g_item_serial{0};

using VariantIterPtr = UniqueHandle<GVariantIter, g_variant_iter_free>;
using BusWatch = UniqueValue<guint, Deleter<g_bus_unwatch_name>>;

// Takes an exported object off the connection it was exported on.
struct Unexporter {
  // Borrowed, not referenced: the connection has to live until the object is unregistered.
  // StatusNotifierIcon ensures this by declaring bus_ before its exported objects.
  GDBusConnection* bus = nullptr;
  void operator()(guint id) const { g_dbus_connection_unregister_object(bus, id); }
};
using ExportedObject = UniqueValue<guint, Unexporter>;

class StatusNotifierIcon final : public TrayIcon {
 public:
  // The members are initialized in the order of their declaration, so menu_ is built from the
  // finished spec_ and not from the moved-from parameter.
  StatusNotifierIcon(GDBusConnection* bus, TraySpec spec)
      : bus_(ref_object(bus)), spec_(std::move(spec)), menu_(build_popup_menu(spec_)) {
    bus_name_ = fmt::format("org.kde.StatusNotifierItem-{}-{}", getpid(), ++g_item_serial);
  }

  // The objects are exported before the watcher hears of the item, because a panel may read the
  // properties as soon as it is told. A failure at any step returns at once; the objects exported
  // so far are unregistered when the icon is destroyed.
  ShellResult<void> start() {
    GError* error = nullptr;
    const UniqueHandle<GDBusNodeInfo, g_dbus_node_info_unref> info(
        g_dbus_node_info_new_for_xml(kIntrospection, &error));
    if (info == nullptr) return fail("cannot describe the tray item", error);
    static const GDBusInterfaceVTable kVTable{on_method, on_get_property, nullptr, {}};
    item_id_ = ExportedObject(g_dbus_connection_register_object(bus_.get(), kSniItemPath, info->interfaces[0],
                                                                &kVTable, this, nullptr, &error),
                              {bus_.get()});
    // Skipped when the first export failed: error is set by then, and GLib requires it to be null
    // when it is passed to another call.
    if (item_id_) {
      menu_id_ = ExportedObject(g_dbus_connection_register_object(bus_.get(), kSniMenuPath, info->interfaces[1],
                                                                  &kVTable, this, nullptr, &error),
                                {bus_.get()});
    }
    if (!item_id_ || !menu_id_) return fail("cannot export the tray item", error);

    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error));
    if (reply == nullptr) return fail("cannot name the tray item on the session bus", error);
    guint32 outcome = 0;
    g_variant_get(reply.get(), "(u)", &outcome);
    // With the flag 4 above, a name that is already taken gives outcome 3 at once instead of a
    // place in the queue, which would be 2.
    if (outcome != 1 /* primary owner */) {
      return std::unexpected(ShellError{fmt::format("the bus name {} belongs to another program", bus_name_)});
    }
    if (auto registered = register_with_watcher(); !registered) return registered;

    // A panel that restarts brings a new watcher, which has to learn of the item again.
    watch_.reset(g_bus_watch_name_on_connection(bus_.get(), kSniWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                on_watcher_appeared, nullptr, this, nullptr));
    return {};
  }

 private:
  // Takes ownership of error and frees it, so callers must return without touching theirs again.
  // The message is copied into the text before that. A null error gives the bare description.
  static ShellResult<void> fail(const char* what, GError* error) {
    std::string text = error != nullptr ? fmt::format("{}: {}", what, error->message) : std::string(what);
    g_clear_error(&error);
    return std::unexpected(ShellError{std::move(text)});
  }

  // Used for the first registration, where a refusal makes start() fail, and again for each new
  // watcher. The call blocks for at most 2 seconds.
  [[nodiscard]] ShellResult<void> register_with_watcher() {
    GError* error = nullptr;
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus_.get(), kSniWatcher, "/StatusNotifierWatcher", kSniWatcher, "RegisterStatusNotifierItem",
        g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error));
    if (reply == nullptr) return fail("the status notifier watcher refused the tray item", error);
    return {};
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierIcon*>(data);
    // The watch also reports the watcher that was there from the start, and start() has registered
    // with that one already. So the first call only sets the flag, and the later ones register. A
    // failure is ignored here; the next watcher to appear brings another try.
    if (self->seen_watcher_) (void)self->register_with_watcher();
    self->seen_watcher_ = true;
  }

  // Returns an array with a single image, in the icon's own size. The variant is floating, so
  // whoever receives it takes it over.
  GVariant* pixmaps() const {
    GVariantBuilder images;
    g_variant_builder_init(&images, G_VARIANT_TYPE("a(iiay)"));
    const RgbaImage& icon = spec_.icon;
    // ARGB32 in network byte order, from straight RGBA.
    std::string argb(icon.pixels.size(), '\0');
    // Moves alpha from the end of each pixel to its front: the bytes 10 20 30 40 (R G B A) become
    // 40 10 20 30. Working on single bytes gives the same order on little-endian and big-endian
    // machines.
    for (std::size_t i = 0; i + 3 < icon.pixels.size(); i += 4) {
      argb[i] = static_cast<char>(icon.pixels[i + 3]);
      argb[i + 1] = static_cast<char>(icon.pixels[i]);
      argb[i + 2] = static_cast<char>(icon.pixels[i + 1]);
      argb[i + 3] = static_cast<char>(icon.pixels[i + 2]);
    }
    // The array copies the bytes, so argb may go out of scope while the variant lives on.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&images, "(ii@ay)", static_cast<gint32>(icon.width), static_cast<gint32>(icon.height), bytes);
    return g_variant_builder_end(&images);
  }

  // With no children to infer it from, the element type has to be named for the array to match
  // a(iiay).
  static GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                   const gchar* name, GError**, gpointer data) {
    auto* self = static_cast<StatusNotifierIcon*>(data);
    const std::string_view n(name);
    // The interface is tested first because both have a property named "Status", with different
    // values.
    if (std::string_view(interface) == "com.canonical.dbusmenu") {
      if (n == "Version") return g_variant_new_uint32(3);
      if (n == "TextDirection") return g_variant_new_string("ltr");
      if (n == "Status") return g_variant_new_string("normal");
      if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
      return nullptr;
    }
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(self->spec_.id.c_str());
    if (n == "Title") return g_variant_new_string(self->spec_.tooltip.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconPixmap") return self->pixmaps();
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return empty_pixmaps();
    if (n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName" || n == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (n == "ToolTip") {
      // The fields are icon name, icon images, title and text; the tooltip goes into the title.
      // The @ inserts the finished array variant as it is.
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->spec_.tooltip.c_str(), "");
    }
    if (n == "ItemIsMenu") return g_variant_new_boolean(self->spec_.menu_on_left_click);
    if (n == "Menu") return g_variant_new_object_path(kSniMenuPath);
    // Reached only for a name the XML does not declare. GDBus turns such requests away itself, so
    // each declared property needs a branch above.
    return nullptr;
  }

  // Menu item ids on the bus are the 1-based positions; 0 is the root.
  GVariant* item_properties(std::size_t index) const {
    // The index is 0-based and unchecked. Callers test the bus id with valid_item() and then
    // subtract 1, so id 1 reads spec_.menu[0].
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    const TrayMenuItem& item = spec_.menu[index];
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item.label.c_str()));
    g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
    g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&props);
  }

  // Builds the whole menu as one root with a flat list of children, each with an empty child list
  // of its own. Two entries give root 0 with the children 1 and 2.
  GVariant* layout() const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (std::size_t i = 0; i < spec_.menu.size(); ++i) {
      GVariant* child = g_variant_new("(i@a{sv}@av)", static_cast<gint32>(i + 1), item_properties(i),
                                      g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
      g_variant_builder_add(&children, "v", child);
    }
    GVariantBuilder root;
    g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
    // The revision stays 1 because spec_ does not change after construction. For the same reason
    // AboutToShow answers FALSE, and no LayoutUpdated signal is sent.
    return g_variant_new("(u(i@a{sv}@av))", 1u, 0, g_variant_builder_end(&root), g_variant_builder_end(&children));
  }

  // The lower bound matters for 0, the root, which has no entry in spec_.menu. With three entries,
  // 1 to 3 are valid, and 0, 4 and negative ids are not.
  bool valid_item(gint32 id) const { return id >= 1 && static_cast<std::size_t>(id) <= spec_.menu.size(); }

  // Handlers run after the bus reply is on its way: "quit" ends the loop.
  void later(std::function<void()> task) { queue_on_main_context(std::move(task)); }

  void menu_event(gint32 id, const char* event) {
    // Panels also report events such as hovering or opening; those end here without effect.
    if (!valid_item(id) || std::string_view(event) != "clicked" || !spec_.on_menu) return;
    // The task takes a copy of the entry's id, since the strings of the bus call may be gone when
    // it runs.
    later([this, item = spec_.menu[static_cast<std::size_t>(id - 1)].id] { spec_.on_menu({item}); });
  }

  // Serves both exported objects and tells the calls apart by method name alone, which works
  // because the two interfaces share no method name. Each branch has to answer the call exactly
  // once, with a value or an error: the answer uses up the invocation, and without one the caller
  // would wait until its timeout.
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<StatusNotifierIcon*>(data);
    const std::string_view m(method);
    using E = TrayIconEvent;
    if (m == "Activate" || m == "SecondaryActivate") {
      g_dbus_method_invocation_return_value(call, nullptr);
      // The host sends these for a finished click: left for Activate, middle for the other.
      E event{E::Kind::kClick, m == "Activate" ? E::Button::kLeft : E::Button::kMiddle, E::ButtonState::kUp};
      // The check happens before queueing, so nothing is posted when there is no handler.
      if (self->spec_.on_icon) self->later([self, event] { self->spec_.on_icon(event); });
    } else if (m == "ContextMenu") {
      gint32 x = 0, y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      g_dbus_method_invocation_return_value(call, nullptr);
      // Opening the menu is queued as well, so the panel has its answer before GTK tries to grab
      // the pointer.
      self->later([self, x, y] { popup_menu_at(self->menu_.get(), x, y); });
    } else if (m == "Scroll") {
      // Scrolling is acknowledged but raises no event.
      g_dbus_method_invocation_return_value(call, nullptr);
    } else if (m == "GetLayout") {
      g_dbus_method_invocation_return_value(call, self->layout());
    } else if (m == "GetGroupProperties") {
      GVariantIter* raw_ids = nullptr;
      // The null pointer skips the list of wanted names, so each entry is returned with all its
      // properties. The iterator is allocated by this call, hence the owning pointer below.
      g_variant_get(params, "(ai^a&s)", &raw_ids, nullptr);
      const VariantIterPtr ids(raw_ids);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id = 0;
      while (g_variant_iter_next(ids.get(), "i", &id)) {
        // Unknown ids and the root are left out of the answer rather than failing the whole call.
        if (self->valid_item(id)) {
          g_variant_builder_add(&out, "(i@a{sv})", id, self->item_properties(static_cast<std::size_t>(id - 1)));
        }
      }
      g_dbus_method_invocation_return_value(call, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
    } else if (m == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      // item_properties() returns a floating variant; sinking it gives GVariantPtr a real
      // reference to release. The lookup below returns a reference of its own.
      const GVariantPtr props(
          self->valid_item(id) ? g_variant_ref_sink(self->item_properties(static_cast<std::size_t>(id - 1))) : nullptr);
      const GVariantPtr value(props != nullptr ? g_variant_lookup_value(props.get(), name, nullptr) : nullptr);
      // An invalid id and an unknown property name both end up here, because an invalid id leaves
      // props null.
      if (value == nullptr) {
        g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such property");
      } else {
        g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value.get()));
      }
    } else if (m == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
      g_dbus_method_invocation_return_value(call, nullptr);
      self->menu_event(id, event);
    } else if (m == "EventGroup") {
      GVariantIter* raw_events = nullptr;
      g_variant_get(params, "(a(isvu))", &raw_events);
      const VariantIterPtr events(raw_events);
      gint32 id = 0;
      const gchar* event = nullptr;
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      // The event name is borrowed from the message. That is enough because menu_event() compares
      // it at once and does not keep it.
      while (g_variant_iter_next(events.get(), "(i&svu)", &id, &event, nullptr, nullptr)) {
        if (self->valid_item(id)) {
          self->menu_event(id, event);
        } else {
          // Ids without an entry are reported back while the rest still take effect. With two
          // entries, events for 1 and 5 handle the first and return [5].
          g_variant_builder_add(&errors, "i", id);
        }
      }
      g_dbus_method_invocation_return_value(call, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    } else if (m == "AboutToShow") {
      g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                              g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method %s",
                                            method);
    }
  }

  GObjectPtr<GDBusConnection> bus_;
  // Declared before menu_, which the constructor builds from it.
  TraySpec spec_;
  GObjectPtr<GtkWidget> menu_;
  std::string bus_name_;
  // Released in this order, before the bus: the watch, the item, its menu.
  ExportedObject menu_id_;
  ExportedObject item_id_;
  BusWatch watch_;
  // Set by the first report of the watch, and never reset: later reports mean a new watcher.
  bool seen_watcher_ = false;
};

}  // namespace

// Any failure, including no answer within 2 seconds, counts as no watcher, so LinuxTray falls back
// to the XEmbed icon.
bool status_notifier_watcher_present(GDBusConnection* bus) {
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kSniWatcher), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  if (reply == nullptr) return false;
  // The format "b" writes a gboolean, which is an int, so a C++ bool would be too small as its
  // target.
  gboolean present = FALSE;
  g_variant_get(reply.get(), "(b)", &present);
  return present != FALSE;
}

// The icon lives on the heap from the beginning because start() hands its address to GDBus. When
// start() fails, the icon is destroyed on return and takes its exported objects off the bus.
ShellResult<std::unique_ptr<TrayIcon>> make_status_notifier_icon(GDBusConnection* bus, TraySpec spec) {
  auto icon = std::make_unique<StatusNotifierIcon>(bus, std::move(spec));
  if (auto started = icon->start(); !started) return std::unexpected(started.error());
  return icon;
}

}  // namespace qv::linux_shell
