// The indicator library stands in for a missing StatusNotifier host with a
// status icon that it names right after making it. Naming a status icon that
// is on screen takes its tray window down and makes a new one; when that
// happens before the tray has taken the first window in, GTK carries the
// first window's pending resize over to the new one and thaws the new
// window's updates once too often, which GDK reports as a critical warning on
// standard error. Our stand-in is never renamed, and an icon that has been
// hidden is never shown again: a new one takes its place.
#include "platform/linux/indicator.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string>
#include <vector>

#include "platform/linux/gobject.hpp"

namespace fairwind::linux_shell {
namespace {

struct StandIn {
  IndicatorClicks clicks;
  // The icon on the tray while the indicator is active.
  GObjectPtr<GtkStatusIcon> shown;
  // The indicator's signals that keep the icon up to date.
  std::vector<gulong> handlers;
};

}  // namespace
}  // namespace fairwind::linux_shell

struct FairwindIndicator {
  AppIndicator parent;
  fairwind::linux_shell::StandIn* stand_in;
};

struct FairwindIndicatorClass {
  AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(FairwindIndicator, fairwind_indicator, APP_INDICATOR_TYPE)

namespace fairwind::linux_shell {
namespace {

StandIn& stand_in_of(AppIndicator* indicator) {
  return *G_TYPE_CHECK_INSTANCE_CAST(indicator, fairwind_indicator_get_type(), FairwindIndicator)->stand_in;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// Only trays of an X11 display take status icons in. Elsewhere (Wayland) a
// status icon has no window to draw in, and giving it a picture is reported
// as a critical warning: it stays empty there.
bool status_icons_can_show() {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

// The picture is a file of the indicator's theme folder, named as its icon.
void show_picture(GtkStatusIcon* icon, AppIndicator* indicator) {
  if (!status_icons_can_show()) return;
  const char* name = app_indicator_get_icon(indicator);
  const char* folder = app_indicator_get_icon_theme_path(indicator);
  if (name == nullptr || *name == '\0') {
    gtk_status_icon_set_from_pixbuf(icon, nullptr);
    return;
  }
  const std::string file = folder != nullptr ? std::string(folder) + "/" + name + ".png" : std::string();
  if (!file.empty() && g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR))
    gtk_status_icon_set_from_file(icon, file.c_str());
  else
    gtk_status_icon_set_from_icon_name(icon, name);
}

// The indicator has no tooltip of its own: its title stands in.
void show_title(GtkStatusIcon* icon, AppIndicator* indicator) {
  const char* title = app_indicator_get_title(indicator);
  gtk_status_icon_set_title(icon, title != nullptr ? title : "");
  gtk_status_icon_set_tooltip_text(icon, title != nullptr ? title : "");
}

void pop_up_menu(AppIndicator* indicator, const GdkEvent* event) {
  if (GtkMenu* menu = app_indicator_get_menu(indicator)) gtk_menu_popup_at_pointer(menu, event);
}

gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* indicator = static_cast<AppIndicator*>(data);
  const StandIn& stand_in = stand_in_of(indicator);
  TrayIconEvent icon_event;
  icon_event.button = event->button == 1   ? MouseButton::Left
                      : event->button == 2 ? MouseButton::Middle
                                           : MouseButton::Right;
  if (event->type == GDK_2BUTTON_PRESS)
    icon_event.kind = TrayIconEventKind::DoubleClick;
  else if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
    return FALSE;
  icon_event.state = event->type == GDK_BUTTON_RELEASE ? ButtonState::Up : ButtonState::Down;
  if (stand_in.clicks.menu_on_left_click && icon_event.button == MouseButton::Left && event->type == GDK_BUTTON_PRESS)
    pop_up_menu(indicator, reinterpret_cast<const GdkEvent*>(event));
  if (stand_in.clicks.on_icon) stand_in.clicks.on_icon(icon_event);
  return FALSE;
}

void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data) {
  pop_up_menu(static_cast<AppIndicator*>(data), nullptr);
}

// A status icon of its own for each showing: made on screen and left unnamed.
GtkStatusIcon* new_status_icon(AppIndicator* indicator) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  show_picture(icon, indicator);
  show_title(icon, indicator);
  g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button), indicator);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button), indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_popup_menu), indicator);
  return icon;
}

void take_down(GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_matched(icon, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<void*>(on_button),
                                       nullptr);
  g_signal_handlers_disconnect_matched(icon, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<void*>(on_popup_menu),
                                       nullptr);
  gtk_status_icon_set_visible(icon, FALSE);
}

void follow(AppIndicator* indicator) {
  StandIn& stand_in = stand_in_of(indicator);
  if (app_indicator_get_status(indicator) == APP_INDICATOR_STATUS_PASSIVE) {
    if (stand_in.shown) take_down(stand_in.shown.get());
    stand_in.shown.reset();
  } else if (!stand_in.shown) {
    stand_in.shown.reset(new_status_icon(indicator));
  } else {
    show_picture(stand_in.shown.get(), indicator);
    show_title(stand_in.shown.get(), indicator);
  }
}

G_GNUC_END_IGNORE_DEPRECATIONS

void on_changed(AppIndicator* indicator, gpointer) { follow(indicator); }
void on_text_changed(AppIndicator* indicator, const gchar*, gpointer) { follow(indicator); }
void on_title_changed(GObject* indicator, GParamSpec*, gpointer) { follow(APP_INDICATOR(indicator)); }

// The indicator keeps the icon that this answers until it hands it back to
// drop_stand_in; the icons that follow are the stand-in's own.
GtkStatusIcon* make_stand_in(AppIndicator* indicator) {
  StandIn& stand_in = stand_in_of(indicator);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* first = new_status_icon(indicator);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (app_indicator_get_status(indicator) == APP_INDICATOR_STATUS_PASSIVE)
    take_down(first);
  else
    stand_in.shown.reset(GTK_STATUS_ICON(g_object_ref(first)));
  stand_in.handlers = {
      g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(on_changed), nullptr),
      g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON_THEME_PATH, G_CALLBACK(on_text_changed), nullptr),
      g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(on_text_changed), nullptr),
      g_signal_connect(indicator, "notify::title", G_CALLBACK(on_title_changed), nullptr),
  };
  return first;
}

void drop_stand_in(AppIndicator* indicator, GtkStatusIcon* first) {
  StandIn& stand_in = stand_in_of(indicator);
  for (const gulong handler : stand_in.handlers) g_signal_handler_disconnect(indicator, handler);
  stand_in.handlers.clear();
  if (stand_in.shown) take_down(stand_in.shown.get());
  stand_in.shown.reset();
  take_down(first);
  g_object_unref(first);
}

}  // namespace
}  // namespace fairwind::linux_shell

namespace {

void fairwind_indicator_finalize(GObject* object) {
  delete G_TYPE_CHECK_INSTANCE_CAST(object, fairwind_indicator_get_type(), FairwindIndicator)->stand_in;
  G_OBJECT_CLASS(fairwind_indicator_parent_class)->finalize(object);
}

}  // namespace

static void fairwind_indicator_class_init(FairwindIndicatorClass* klass) {
  klass->parent_class.fallback = fairwind::linux_shell::make_stand_in;
  klass->parent_class.unfallback = fairwind::linux_shell::drop_stand_in;
  G_OBJECT_CLASS(klass)->finalize = fairwind_indicator_finalize;
}

static void fairwind_indicator_init(FairwindIndicator* self) { self->stand_in = new fairwind::linux_shell::StandIn(); }

namespace fairwind::linux_shell {

AppIndicator* new_indicator(const char* id, IndicatorClicks clicks) {
  GObject* object = static_cast<GObject*>(
      g_object_new(fairwind_indicator_get_type(), "id", id, "category", "ApplicationStatus", "icon-name", "", nullptr));
  if (object == nullptr) return nullptr;
  stand_in_of(APP_INDICATOR(object)).clicks = std::move(clicks);
  return APP_INDICATOR(object);
}

}  // namespace fairwind::linux_shell
