// static-view: the smallest WebKitGTK program of our own, the yardstick of the desktop
// benchmarks (bench/run-desktop.sh). One GTK 4 window of the desktop program's size with one
// web view, in the web engine's default configuration, showing one static page (the HTML
// file named on the command line) and nothing else: no shell, no core, no script bridge.
// Built from the same GTK and WebKitGTK as the desktop program; never installed.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>

namespace {

void activate(GtkApplication* app, gpointer page) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  GFile* file = g_file_new_for_path(static_cast<const char*>(page));
  char* uri = g_file_get_uri(file);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  g_object_unref(file);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: static-view PAGE.html\n");
    return 2;
  }
  GtkApplication* app = gtk_application_new("cloud.velmora.bench.static", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), argv[1]);
  int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  g_object_unref(app);
  return status;
}
