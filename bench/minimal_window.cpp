/* The peer of the cold-start bench: the least a GTK 3 + WebKitGTK 4.1 program
 * does to show a page. One window of the app's size, centred, with a static
 * page that the bench's detector sees as drawn the same way as the app's start
 * page: the rail colour at the left edge and a picture-like area beside it.
 * It draws as the app's window does on this machine, with the shell's own
 * choice of GL and acceleration. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "shell/gl.h"

static const char kPage[] =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><style>"
    "html,body{margin:0;height:100%;font:15px/1.5 sans-serif;background:#fbfcfe;color:#172035}"
    "body{display:grid;grid-template-columns:200px 1fr}"
    "nav{background:#f1f4f9;padding:24px}"
    "section{padding:24px 40px}"
    ".banner{height:300px;border-radius:16px;"
    "background:linear-gradient(135deg,#3d7bff,#124bdd 40%,#9cf0cf 70%,#c42a56)}"
    "</style></head><body><nav><b>Zarnix</b><p>发现</p><p>应用分类</p><p>热门排行</p></nav>"
    "<section><div class=\"banner\"></div><h2>精选应用</h2>"
    "<p>这是一个只有静态内容的页面，用来比较窗口启动的时间和内存。</p></section>"
    "</body></html>";

int main() {
  using namespace zarnix::shell;
  const GlProbe gl = detect_renderer([](const char* name) { return std::getenv(name); });
  if (!init_gtk_for(gl)) return 1;
  WebKitWebContext* web = default_web_context_for(gl);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal");
  gtk_window_set_default_size(GTK_WINDOW(window), 1220, 830);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  WebKitSettings* settings = webkit_settings_new();
  apply_acceleration_policy(settings, gl);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "settings", settings, nullptr));
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
