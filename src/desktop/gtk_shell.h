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

namespace velmora::desktop {

class GtkShell final : public shell::Shell {
 public:
  void emit(std::string_view event, std::string payload_json) override;
  void message(std::string_view title, std::string_view text, shell::MessageKind kind) override;
  bool ask(std::string_view title, std::string_view text) override;
  void open_url(std::string_view url) override;
  // Gives the system a link the user followed (web, mail or telephone address); anything else
  // is dropped.
  void hand_to_system(std::string_view url);
  std::filesystem::path resource_dir() const override;
  std::string version() const override { return app::kAppVersion; }
  void restart() override;

  // Set once the window exists (main thread).
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window_top = nullptr;  // what build_window_top made
};

// Builds the window "main" and its web view, wired to the application's commands.
GtkWindow* create_main_window(GtkApplication* gtk_app, GtkShell& shell, app::App& app);

// The window's top: no system strip, the window buttons and the menu button (opening
// `menu`, also on F10) drawn over `view`. Returns the widget to make the window's child.
GtkWidget* build_window_top(GtkWindow* window, GtkWidget* view, GMenuModel* menu);

// The page's startDrag(): moves the window with the press that is going on, or toggles
// maximised when that press is the second of a double-click.
void page_drag(GtkWidget* window_top);

// Draws the application menu and routes its items (main thread).
Result<void> install_menu(GtkApplication* gtk_app, GtkShell& shell, const std::vector<app::Submenu>& menu,
                          std::function<void(std::string)> on_item);

}  // namespace velmora::desktop
