// The application menu as data. The GTK shell draws it; the test host has none. Items
// other than "check-updates" are the shell's predefined items with their native behaviour.
#pragma once

#include <string>
#include <vector>

namespace velmora::app {

enum class MenuRole {
  About,
  Custom,
  Separator,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  CloseWindow,
};

struct MenuItem {
  MenuRole role;
  std::string id;     // Custom items only
  std::string title;  // empty: the shell's standard title for the role
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

inline constexpr const char* kCheckUpdatesId = "check-updates";

// Submenus left to right, items top to bottom.
std::vector<Submenu> app_menu();

}  // namespace velmora::app
