// The desktop shell: one GTK 4 window with a WebKitGTK web view showing the embedded
// interface, the application menu, native dialogs, and the page's script bridge.
//
// Threads: everything GTK or WebKit happens on the main thread. Calls from workers (events,
// dialogs, command results) are marshalled there with g_main_context_invoke; a worker that
// needs a dialog's answer waits for it.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

#include "app/app.h"
#include "shell/shell.h"

namespace velmora::shell::gtk {

class GtkShell final : public Shell {
 public:
  void emit(std::string_view event, std::string payload_json) override;
  void message(std::string_view title, std::string_view text, MessageKind kind) override;
  bool ask(std::string_view title, std::string_view text) override;
  void open_url(std::string_view url) override;
  std::filesystem::path resource_dir() const override;
  std::string version() const override { return app::kAppVersion; }
  void restart() override;

  // Set once the window exists (main thread).
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Builds the window "main" and its web view, wired to the application's commands.
GtkWindow* create_main_window(GtkApplication* gtk_app, GtkShell& shell, app::App& app);

// Draws the application menu and routes its items (main thread).
Result<void> install_menu(GtkApplication* gtk_app, GtkShell& shell, const std::vector<app::Submenu>& menu,
                          std::function<void(std::string)> on_item);

}  // namespace velmora::shell::gtk
