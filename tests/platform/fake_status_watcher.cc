#include "platform/fake_status_watcher.h"

#include <gio/gio.h>

namespace qv::testing_support {

FakeStatusWatcher::FakeStatusWatcher() {
  thread_ = std::thread([this] { serve(); });
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return started_; });
}

FakeStatusWatcher::~FakeStatusWatcher() {
  g_main_loop_quit(loop_);
  thread_.join();
}

std::string FakeStatusWatcher::item() {
  std::lock_guard lock(mutex_);
  return item_;
}

void FakeStatusWatcher::serve() {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  loop_ = g_main_loop_new(context, FALSE);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.kde.StatusNotifierWatcher'><method name='RegisterStatusNotifierItem'>"
      "<arg type='s' direction='in'/></method></interface></node>",
      nullptr);
  static const GDBusInterfaceVTable kVTable{
      +[](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
          GDBusMethodInvocation* call, gpointer data) {
        auto* self = static_cast<FakeStatusWatcher*>(data);
        const gchar* name = nullptr;
        g_variant_get(params, "(&s)", &name);
        {
          std::lock_guard lock(self->mutex_);
          self->item_ = name[0] == '/' ? sender : name;
        }
        g_dbus_method_invocation_return_value(call, nullptr);
      },
      nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &kVTable, this, nullptr,
                                    nullptr);
  g_dbus_node_info_unref(info);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  {
    std::lock_guard lock(mutex_);
    started_ = true;
  }
  ready_.notify_all();
  g_main_loop_run(loop_);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace qv::testing_support
