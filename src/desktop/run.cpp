// Assembly of the desktop program: the GTK application, the window "main", set-up, and the
// event loop on the main thread.
#include "desktop/run.h"

#include <fmt/format.h>

#include <cstdlib>

#include "app/app.h"
#include "desktop/gtk_shell.h"
#include "platform/keychain.h"
#include "platform/paths.h"
#include "platform/system_tools.h"

namespace velmora::desktop {

int run() {
  // GTK only lays the page's finished frames on the window: its software renderer does that
  // with some 85 MiB less than a GL renderer emulated on the CPU, and a user's own choice of
  // renderer stands.
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  platform::SystemPaths paths;
  platform::LinuxTools tools;
  GtkShell shell;
  platform::SecretServiceKeychain keychain;
  app::App application(paths, tools, shell);
  application.keychain = &keychain;

  GtkApplication* gtk_app = gtk_application_new(app::kAppIdentifier, G_APPLICATION_NON_UNIQUE);
  struct Launch {
    app::App* app;
    GtkShell* shell;
    bool started = false;
  } launch{&application, &shell};

  application.menu_installer = [gtk_app, &shell](const std::vector<app::Submenu>& menu,
                                                 std::function<void(std::string)> on_item) {
    return install_menu(gtk_app, shell, menu, std::move(on_item));
  };

  g_signal_connect(gtk_app, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer p) {
                     auto* l = static_cast<Launch*>(p);
                     if (l->started) {
                       if (l->shell->window) gtk_window_present(l->shell->window);
                       return;
                     }
                     l->started = true;
                     create_main_window(a, *l->shell, *l->app);
                     if (auto r = app::setup(*l->app); !r) {
                       fmt::print(stderr, "{}\n", app::setup_failure_line(r.error()));
                       std::fflush(stderr);
                       std::_Exit(1);
                     }
                   }),
                   &launch);
  int status = g_application_run(G_APPLICATION(gtk_app), 0, nullptr);
  g_object_unref(gtk_app);
  if (status != 0) fmt::print(stderr, "error while running Velmora: the event loop ended with status {}\n", status);
  // Workers may still run background tasks; the process ends without waiting for them.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace velmora::desktop
