// The application menu in GTK: the menu model (opened from the menu button of the window's
// top, or with F10), each role bound to an application action with its standard shortcut.
// Separators start a new section.
#include <fmt/format.h>

#include <memory>

#include "app/window.h"
#include "desktop/gtk_shell.h"

namespace velmora::desktop {
namespace {

using app::MenuRole;

struct RoleInfo {
  const char* action;
  const char* title;  // the shell's standard title
  const char* accel;
};

// Roles without a case here, including Separator, Services and Custom, get all three fields null.
// install_menu handles the first two before calling this and uses the item's id for Custom, so any
// other unlisted role makes installation fail.
RoleInfo role_info(MenuRole r) {
  switch (r) {
    case MenuRole::About: return {"about", "About", nullptr};
    case MenuRole::Hide: return {"hide", "Hide", "<Control>h"};
    case MenuRole::HideOthers: return {"hide-others", "Hide Others", nullptr};
    case MenuRole::ShowAll: return {"show-all", "Show All", nullptr};
    case MenuRole::Quit: return {"quit", "Quit", "<Control>q"};
    case MenuRole::Undo: return {"undo", "Undo", "<Control>z"};
    case MenuRole::Redo: return {"redo", "Redo", "<Control><Shift>z"};
    case MenuRole::Cut: return {"cut", "Cut", "<Control>x"};
    case MenuRole::Copy: return {"copy", "Copy", "<Control>c"};
    case MenuRole::Paste: return {"paste", "Paste", "<Control>v"};
    case MenuRole::SelectAll: return {"select-all", "Select All", "<Control>a"};
    case MenuRole::Fullscreen: return {"fullscreen", "Toggle Full Screen", "F11"};
    case MenuRole::Minimize: return {"minimize", "Minimize", "<Control>m"};
    case MenuRole::CloseWindow: return {"close-window", "Close Window", "<Control>w"};
    default: return {nullptr, nullptr, nullptr};
  }
}

// One context per install_menu call, shared by every action registered in that call and never
// freed.
struct MenuContext {
  GtkShell* shell;
  std::function<void(std::string)> on_item;
};

// Reads window and view from the shell at each activation, so items work even if the menu was
// installed before the window existed; window actions do nothing while the window is null.
void run_role(MenuContext* m, const std::string& action) {
  GtkWindow* w = m->shell->window;
  WebKitWebView* v = m->shell->view;
  auto edit = [&](const char* command) {
    if (v) webkit_web_view_execute_editing_command(v, command);
  };
  if (action == "about") {
    gtk_show_about_dialog(w, "program-name", app::kProductName, "version", app::kAppVersion, "comments",
                          app::kDescription, "logo-icon-name", app::kAppIdentifier, nullptr);
  } else if (action == "hide" || action == "minimize") {
    if (w) gtk_window_minimize(w);
  } else if (action == "show-all") {
    if (w) gtk_window_present(w);
  } else if (action == "quit") {
    g_application_quit(g_application_get_default());
  } else if (action == "undo") {
    edit(WEBKIT_EDITING_COMMAND_UNDO);
  } else if (action == "redo") {
    edit(WEBKIT_EDITING_COMMAND_REDO);
  } else if (action == "cut") {
    edit(WEBKIT_EDITING_COMMAND_CUT);
  } else if (action == "copy") {
    edit(WEBKIT_EDITING_COMMAND_COPY);
  } else if (action == "paste") {
    edit(WEBKIT_EDITING_COMMAND_PASTE);
  } else if (action == "select-all") {
    edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
  } else if (action == "fullscreen") {
    if (w) gtk_window_is_fullscreen(w) ? gtk_window_unfullscreen(w) : gtk_window_fullscreen(w);
  } else if (action == "close-window") {
    if (w) gtk_window_close(w);
  }
  // hide-others has nothing to act on here.
}

// Registering is first-come: if the application already has an action of this name, that action
// keeps its own target and custom flag, and this call adds nothing.
void add_action(GtkApplication* gtk_app, MenuContext* m, const std::string& name, bool custom) {
  if (g_action_map_lookup_action(G_ACTION_MAP(gtk_app), name.c_str())) return;
  GSimpleAction* a = g_simple_action_new(name.c_str(), nullptr);
  struct Target {
    MenuContext* m;
    std::string name;
    bool custom;
  };
  // Owned by the signal connection; the destroy notify frees it when the handler is disconnected
  // along with the action.
  auto* t = new Target{m, name, custom};
  g_signal_connect_data(
      a, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer p) {
        auto* target = static_cast<Target*>(p);
        if (target->custom)
          target->m->on_item(target->name);
        else
          run_role(target->m, target->name);
      }),
      t, [](gpointer p, GClosure*) { delete static_cast<Target*>(p); }, GConnectFlags(0));
  g_action_map_add_action(G_ACTION_MAP(gtk_app), G_ACTION(a));
  // The action map keeps its own reference.
  g_object_unref(a);
}

}  // namespace

Result<void> install_menu(GtkApplication* gtk_app, GtkShell& shell, const std::vector<app::Submenu>& menu,
                          std::function<void(std::string)> on_item) {
  auto* m = new MenuContext{&shell, std::move(on_item)};  // lives as long as the application
  // A window only follows changes inside the menu-bar model it was created with, so the
  // items go into the (empty) model the application was given at start.
  GMenu* bar = G_IS_MENU(gtk_application_get_menubar(gtk_app)) ? G_MENU(gtk_application_get_menubar(gtk_app)) : nullptr;
  if (!bar) {
    bar = g_menu_new();
    gtk_application_set_menubar(gtk_app, G_MENU_MODEL(bar));
    g_object_unref(bar);
  }
  // Installing again replaces all items rather than appending to the old ones.
  g_menu_remove_all(bar);
  for (const auto& sub : menu) {
    GMenu* submenu = g_menu_new();
    GMenu* section = g_menu_new();
    // Empty sections are dropped, so a leading, trailing or doubled separator adds nothing. A
    // fresh section is always left for the items that follow.
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
        g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      section = g_menu_new();
    };
    for (const auto& item : sub.items) {
      if (item.role == MenuRole::Separator) {
        close_section();
        continue;
      }
      if (item.role == MenuRole::Services) {
        // An empty submenu under the item's title; it has no action behind it.
        GMenu* services = g_menu_new();
        g_menu_append_submenu(section, item.title.c_str(), G_MENU_MODEL(services));
        g_object_unref(services);
        continue;
      }
      bool custom = item.role == MenuRole::Custom;
      RoleInfo info = role_info(item.role);
      // Custom items are routed by their id to on_item, and roles by their fixed action name. A
      // custom item with an empty id ends installation with an error.
      std::string action = custom ? item.id : info.action ? info.action : "";
      // Returns at once, so submenus already appended stay in the bar.
      if (action.empty()) return fail(fmt::format("menu item without an action in {}", sub.title));
      add_action(gtk_app, m, action, custom);
      std::string title = item.title.empty() ? info.title : item.title;
      g_menu_append(section, title.c_str(), ("app." + action).c_str());
      // Only roles get shortcuts. For example, Quit binds app.quit to <Control>q, while custom
      // items have none.
      if (!custom && info.accel) {
        const char* accels[] = {info.accel, nullptr};
        gtk_application_set_accels_for_action(gtk_app, ("app." + action).c_str(), accels);
      }
    }
    // Flushes the last section; the empty one close_section leaves behind is released next.
    close_section();
    g_object_unref(section);
    g_menu_append_submenu(bar, sub.title.c_str(), G_MENU_MODEL(submenu));
    g_object_unref(submenu);
  }
  return {};
}

}  // namespace velmora::desktop
