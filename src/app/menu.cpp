/*
 * Builds the menu data as four submenus with German titles. Only the check-updates item is Custom
 * and carries an id; every other item has an empty id, and an empty title leaves the shell to use
 * the role's standard title.
 */
#include "app/menu.h"

namespace velmora::app {

std::vector<Submenu> app_menu() {
  using R = MenuRole;
  return {
      {"Velmora",
       {{R::About, "", "Über Velmora"},
        {R::Custom, kCheckUpdatesId, "Nach Updates suchen\u2026"},
        {R::Separator, "", ""},
        {R::Services, "", "Dienste"},
        {R::Separator, "", ""},
        {R::Hide, "", "Velmora ausblenden"},
        {R::HideOthers, "", "Andere ausblenden"},
        {R::ShowAll, "", "Alle einblenden"},
        {R::Separator, "", ""},
        {R::Quit, "", "Velmora beenden"}}},
      {"Bearbeiten",
       {{R::Undo, "", ""},
        {R::Redo, "", ""},
        {R::Separator, "", ""},
        {R::Cut, "", ""},
        {R::Copy, "", ""},
        {R::Paste, "", ""},
        {R::SelectAll, "", ""}}},
      {"Ansicht", {{R::Fullscreen, "", ""}}},
      {"Fenster", {{R::Minimize, "", ""}, {R::CloseWindow, "", ""}}},
  };
}

}  // namespace velmora::app
