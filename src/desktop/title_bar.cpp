// The top of the window. There is no system title-bar strip: the window's title-bar slot
// holds a hidden widget, so GTK draws no strip and the window manager none either, and the
// page's own 44 px title bar is the top of the window. GTK draws the window buttons over the
// page, in the 70 px room the page leaves free at its left end, and the menu button beside
// them, over the empty start of the page's drag region.
//
// Moving the window: the page calls the shell object's startDrag() when the primary button
// goes down on its drag region. The press itself is seen here first (a capture-phase
// controller on the overlay, which never claims an event, so the page gets every one), so
// the shell knows where and when it happened and whether it was the second of a
// double-click. As on a header bar, the move starts only once the pointer has travelled
// past the drag threshold, and a double-click toggles maximised instead.
#include <cmath>

#include "desktop/gtk_shell.h"

namespace velmora::desktop {
namespace {

// The window's background is the page's #0A0A0E from its first frame, never the theme's own
// (a light grey), which would flash before the page draws. Three 14 px buttons 8 px apart
// from x = 10 end at x = 68, inside the page's 70 px room, centred on its 44 px bar. The
// colours read on the light and the dark page alike.
constexpr const char* kChromeCss = R"CSS(
window.velmora-window, window.velmora-window > overlay { background-color: #0a0a0e; }
.velmora-chrome { margin: 15px 0 0 10px; }
.velmora-chrome windowcontrols { border-spacing: 8px; margin: 0; }
.velmora-chrome windowcontrols button {
  min-width: 14px; min-height: 14px; padding: 0; margin: 0; border: none; border-radius: 9999px;
  background-image: none; box-shadow: inset 0 0 0 1px rgba(0, 0, 0, 0.14); color: rgba(40, 20, 10, 0.7);
}
.velmora-chrome windowcontrols button image { -gtk-icon-size: 8px; padding: 0; }
.velmora-chrome windowcontrols button.close { background-color: #ff5f57; }
.velmora-chrome windowcontrols button.minimize { background-color: #febc2e; }
.velmora-chrome windowcontrols button.maximize { background-color: #28c840; }
.velmora-chrome windowcontrols button:hover { box-shadow: inset 0 0 0 7px rgba(0, 0, 0, 0.12); }
.velmora-chrome menubutton { margin: -4px 0 0 8px; }
.velmora-chrome menubutton > button {
  min-width: 22px; min-height: 22px; padding: 0; border: none; border-radius: 6px;
  background: none; box-shadow: none; color: #8a8796;
}
.velmora-chrome menubutton > button:hover, .velmora-chrome menubutton > button:checked {
  background-color: rgba(138, 135, 150, 0.22);
}
.velmora-chrome menubutton > button image { -gtk-icon-size: 14px; }
)CSS";

// The press the page may turn into a move, as the capture controller saw it.
struct Drag {
  GtkWindow* window;
  GdkDevice* device = nullptr;
  bool down = false;      // the primary button is held
  bool armed = false;     // the page asked for a move of this press
  bool consumed = false;  // this press already gave a move or a maximise
  int presses = 0;        // 2 for the second press of a double-click
  double x = 0, y = 0;    // where the press went down (surface coordinates)
  guint32 time = 0;       // of the press, the server's clock
  double last_x = 0, last_y = 0;
  guint32 last_time = 0;  // of the latest event of this press
};

int setting(const char* name) {
  int value = 0;
  g_object_get(gtk_settings_get_default(), name, &value, nullptr);
  return value;
}

void begin_move(Drag* d) {
  d->armed = false;
  d->consumed = true;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(d->window));
  if (!surface || !GDK_IS_TOPLEVEL(surface) || !d->device) return;
  gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), d->device, GDK_BUTTON_PRIMARY, d->x, d->y, d->last_time);
}

bool past_threshold(const Drag* d) {
  int threshold = setting("gtk-dnd-drag-threshold");
  return std::hypot(d->last_x - d->x, d->last_y - d->y) > threshold;
}

gboolean on_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
  auto* d = static_cast<Drag*>(data);
  GdkEventType type = gdk_event_get_event_type(event);
  double x = 0, y = 0;
  gdk_event_get_position(event, &x, &y);
  if (type == GDK_BUTTON_PRESS && gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY) {
    guint32 time = gdk_event_get_time(event);
    bool again = d->presses == 1 && time - d->time <= static_cast<guint32>(setting("gtk-double-click-time")) &&
                 std::hypot(x - d->x, y - d->y) <= setting("gtk-double-click-distance");
    d->presses = again ? 2 : 1;
    d->device = gdk_event_get_device(event);
    d->down = true;
    d->armed = d->consumed = false;
    d->x = d->last_x = x;
    d->y = d->last_y = y;
    d->time = d->last_time = time;
  } else if (type == GDK_MOTION_NOTIFY && d->down) {
    d->last_x = x;
    d->last_y = y;
    d->last_time = gdk_event_get_time(event);
    if (d->armed && past_threshold(d)) begin_move(d);
  } else if (type == GDK_BUTTON_RELEASE && gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY) {
    d->down = d->armed = false;
  }
  return FALSE;  // the page sees every event
}

void toggle_maximized(GtkWindow* w) {
  if (gtk_window_is_maximized(w))
    gtk_window_unmaximize(w);
  else
    gtk_window_maximize(w);
}

}  // namespace

GtkWidget* build_window_top(GtkWindow* window, GtkWidget* view, GMenuModel* menu) {
  static bool styled = false;
  if (!styled) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kChromeCss, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    styled = true;
  }

  // A hidden title bar: GTK then draws the window itself (no strip from the window manager)
  // and, since the widget is not shown, no strip of its own.
  GtkWidget* hidden = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_visible(hidden, FALSE);
  gtk_window_set_titlebar(window, hidden);

  // The page's title bar reads left to right in every language, so its room stays at the left.
  GtkWidget* chrome = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_direction(chrome, GTK_TEXT_DIR_LTR);
  gtk_widget_add_css_class(chrome, "velmora-chrome");
  gtk_widget_set_halign(chrome, GTK_ALIGN_START);
  gtk_widget_set_valign(chrome, GTK_ALIGN_START);
  GtkWidget* controls = gtk_window_controls_new(GTK_PACK_START);
  gtk_window_controls_set_decoration_layout(GTK_WINDOW_CONTROLS(controls), "close,minimize,maximize:");
  gtk_widget_set_direction(controls, GTK_TEXT_DIR_LTR);
  gtk_box_append(GTK_BOX(chrome), controls);

  // The application menu, without a menu bar: the same model behind a button, which F10
  // opens too (a primary menu). Its items keep their shortcuts, which belong to the
  // application, not to any bar.
  GtkWidget* button = gtk_menu_button_new();
  gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), "open-menu-symbolic");
  gtk_menu_button_set_primary(GTK_MENU_BUTTON(button), TRUE);
  gtk_widget_set_focus_on_click(button, FALSE);
  gtk_widget_set_tooltip_text(button, "Menü");
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, "Menü", -1);
  GtkWidget* popover = gtk_popover_menu_new_from_model_full(menu, GTK_POPOVER_MENU_NESTED);
  gtk_menu_button_set_popover(GTK_MENU_BUTTON(button), popover);
  // Keys go back to the page once the menu closes.
  g_signal_connect_swapped(popover, "closed", G_CALLBACK(gtk_widget_grab_focus), view);
  gtk_box_append(GTK_BOX(chrome), button);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), view);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), chrome);

  auto* drag = new Drag{window};
  g_object_set_data_full(G_OBJECT(overlay), "velmora-drag", drag, [](gpointer p) { delete static_cast<Drag*>(p); });
  GtkEventController* watch = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(watch, GTK_PHASE_CAPTURE);
  g_signal_connect(watch, "event", G_CALLBACK(on_event), drag);
  gtk_widget_add_controller(overlay, watch);
  return overlay;
}

void page_drag(GtkWidget* window_top) {
  auto* d = window_top ? static_cast<Drag*>(g_object_get_data(G_OBJECT(window_top), "velmora-drag")) : nullptr;
  if (!d || d->consumed || d->presses == 0) return;
  if (d->presses == 2) {
    // Whether or not the button is still down: a slow page may ask after the release.
    d->consumed = true;
    toggle_maximized(d->window);
    return;
  }
  if (!d->down) return;
  d->armed = true;
  if (past_threshold(d)) begin_move(d);
}

}  // namespace velmora::desktop
