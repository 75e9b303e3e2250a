// The least a GTK 3 + WebKitGTK 4.1 program can be: one window, one web view,
// a tiny inline page. The bench measures it beside quorvik in the same session
// and prints quorvik's figures as ratios to it, so what the web engine costs by
// itself is told apart from what the program adds.
//
//   minimal_webkit [--hidden]
//
// The window is titled "Minimal WebKit", 800 x 600 on the panel's dark grey.
// With --hidden it is created and its page loaded but never shown, as the
// panel is after a start at login.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

// A few lines of text on the panel's background: enough colours for a
// screenshot to tell a painted page from an empty window.
constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>minimal</title></head>"
    "<body style=\"margin:0;background:#0a0a0a;color:#e5e5e5;font:14px sans-serif\">"
    "<p style=\"padding:8px\">History</p><p style=\"padding:8px;color:#a3a3a3\">A tiny inline page.</p>"
    "</body></html>";

}  // namespace

int main(int argc, char** argv) {
  bool hidden = false;
  for (int i = 1; i < argc; ++i) hidden = hidden || std::strcmp(argv[i], "--hidden") == 0;
  gtk_init(&argc, &argv);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal WebKit");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  const GdkRGBA background{10 / 255.0, 10 / 255.0, 10 / 255.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  gtk_widget_show(view);
  if (!hidden) gtk_widget_show(window);

  gtk_main();
  return 0;
}
