// The GTK 4 / WebKitGTK 6 shell.
#include "desktop/gtk_shell.h"

#include <libsoup/soup.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <fmt/format.h>

#include <future>
#include <memory>

#include "app/window.h"
#include "commands/table.h"
#include "desktop/page_script.h"
#include "json/json.h"
#include "shell/page_policy.h"

namespace velmora::desktop {

using shell::is_link_url;
using shell::is_openable_url;
using shell::is_own_page;
using shell::kPageOrigin;
using shell::kPageUrl;
using shell::MessageKind;

namespace {

constexpr const char* kResourcePrefix = "/cloud/velmora/app/ui";

// Runs f on the main thread (at once when already there).
void on_main(std::function<void()> f) {
  auto* heap = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

const char* mime_type(std::string_view path) {
  auto ends = [&](std::string_view s) { return path.size() >= s.size() && path.substr(path.size() - s.size()) == s; };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".ico")) return "image/x-icon";
  return "application/octet-stream";
}

void finish_not_found(WebKitURISchemeRequest* request, const std::string& what) {
  GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", what.c_str());
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

// velmora://app/<path>: the embedded interface files, each with the window's policy. The
// scheme has that one origin; any other host under it names nothing.
void serve_ui(WebKitURISchemeRequest* request, gpointer) {
  if (!is_own_page(webkit_uri_scheme_request_get_uri(request)))
    return finish_not_found(request, webkit_uri_scheme_request_get_uri(request));
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.find("..") != std::string::npos) path = "/missing";
  std::string key = std::string(kResourcePrefix) + path;
  GBytes* bytes = g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return finish_not_found(request, path);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, mime_type(path));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", shell::kContentSecurityPolicy);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// What the page's messages reach: the shell, the application and a JavaScript context for
// the reply values.
struct PageChannel {
  GtkShell* shell;
  app::App* app;
  JSCContext* js;  // for making reply values
};

void reply_text(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
  JSCValue* v = jsc_value_new_string(js, text.c_str());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

void open_file(PageChannel* channel, const json::Value& options, WebKitScriptMessageReply* reply) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new("Datei wählen", channel->shell->window,
                                                              GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  const json::Value* filters = json::member(options, "filters");
  if (filters && filters->is_array()) {
    for (const auto& f : *filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      const json::Value* name = json::member(f, "name");
      if (name && name->is_string()) gtk_file_filter_set_name(filter, name->get<std::string>().c_str());
      const json::Value* exts = json::member(f, "extensions");
      if (exts && exts->is_array())
        for (const auto& e : *exts)
          if (e.is_string()) gtk_file_filter_add_suffix(filter, e.get<std::string>().c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
      g_object_unref(filter);
    }
  }
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
  };
  auto* pending = new Pending{webkit_script_message_reply_ref(reply), channel->js};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     std::string answer = "null";
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
                       if (char* path = file ? g_file_get_path(file) : nullptr) {
                         answer = json::compact(json::Value(std::string(path)));
                         g_free(path);
                       }
                       if (file) g_object_unref(file);
                     }
                     reply_text(p->reply, p->js, answer);
                     webkit_script_message_reply_unref(p->reply);
                     delete p;
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// One message from the page. Commands are dispatched and answered later from a worker;
// everything else is answered here. Only the program's own page is heard: the handler
// exists in whatever page the view shows, and the main frame never leaves the own origin,
// so a message while it shows anything else is refused unread.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* channel = static_cast<PageChannel*>(data);
  const char* page = channel->shell->view ? webkit_web_view_get_uri(channel->shell->view) : nullptr;
  if (!page || !is_own_page(page)) {
    webkit_script_message_reply_return_error_message(reply, "refused: not Velmora's own page");
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  auto message = json::parse(raw ? raw : "");
  g_free(raw);
  const json::Value* kind = message ? json::member(*message, "kind") : nullptr;
  if (!kind || !kind->is_string()) {
    webkit_script_message_reply_return_error_message(reply, "malformed shell message");
    return TRUE;
  }
  std::string k = kind->get<std::string>();
  if (k == "invoke") {
    const json::Value* cmd = json::member(*message, "cmd");
    const json::Value* args = json::member(*message, "args");
    std::string name = cmd && cmd->is_string() ? cmd->get<std::string>() : "";
    webkit_script_message_reply_ref(reply);
    JSCContext* js = channel->js;
    bool known = app::dispatch_command(
        *channel->app, app::Request{name, args ? json::compact(*args) : "{}", [reply, js](Result<std::string> r) {
                                      on_main([reply, js, r = std::move(r)] {
                                        if (r)
                                          reply_text(reply, js, *r);
                                        else
                                          webkit_script_message_reply_return_error_message(
                                              reply, commands::map_err(r.error()).c_str());
                                        webkit_script_message_reply_unref(reply);
                                      });
                                    }});
    if (!known) {
      webkit_script_message_reply_return_error_message(reply, app::not_found_text(name).c_str());
      webkit_script_message_reply_unref(reply);
    }
  } else if (k == "openFile") {
    const json::Value* options = json::member(*message, "options");
    open_file(channel, options ? *options : json::Value::object(), reply);
  } else if (k == "openUrl") {
    const json::Value* url = json::member(*message, "url");
    if (url && url->is_string() && is_openable_url(url->get<std::string>())) {
      channel->shell->open_url(url->get<std::string>());
      reply_text(reply, channel->js, "null");
    } else {
      webkit_script_message_reply_return_error_message(reply, "only http:, https: and mailto: addresses can be opened");
    }
  } else if (k == "openLink") {
    // A link the user clicked: the page script sends it, never the page's own code path.
    const json::Value* url = json::member(*message, "url");
    if (url && url->is_string() && is_link_url(url->get<std::string>()))
      channel->shell->hand_to_system(url->get<std::string>());
    reply_text(reply, channel->js, "null");
  } else if (k == "startDrag") {
    page_drag(channel->shell->window_top);
    reply_text(reply, channel->js, "null");
  } else {
    webkit_script_message_reply_return_error_message(reply, "unknown shell message");
  }
  return TRUE;
}

// Every navigation of the main frame and of any subframe stays inside the own origin, and
// no page opens a window. A link the user follows to a web or mail address goes to the
// system's handler for it instead; everything else is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(target)) return FALSE;
  if (webkit_navigation_action_is_user_gesture(action) && is_link_url(target))
    static_cast<GtkShell*>(data)->hand_to_system(target);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void GtkShell::emit(std::string_view event, std::string payload_json) {
  std::string script = fmt::format("window.__VELMORA_SHELL__ && window.__VELMORA_SHELL__.__emit({}, {});",
                                   json::compact(json::Value(std::string(event))), payload_json);
  on_main([this, script = std::move(script)] {
    if (view)
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

namespace {
// Shows a modal dialog on the main thread and waits on the calling worker for its answer.
bool dialog(GtkWindow* parent, std::string title, std::string text, GtkMessageType type, GtkButtonsType buttons) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto done = answer->get_future();
  on_main([=] {
    GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, buttons, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", text.c_str());
    auto* keep = new std::shared_ptr<std::promise<bool>>(answer);
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dlg, int response, gpointer p) {
                       auto* a = static_cast<std::shared_ptr<std::promise<bool>>*>(p);
                       (*a)->set_value(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
                       delete a;
                       gtk_window_destroy(GTK_WINDOW(dlg));
                     }),
                     keep);
    gtk_window_present(GTK_WINDOW(d));
  });
  if (on_main_thread()) return false;  // never block the loop that must draw the dialog
  return done.get();
}
}  // namespace

void GtkShell::message(std::string_view title, std::string_view text, MessageKind kind) {
  GtkMessageType type = kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                        : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                       : GTK_MESSAGE_INFO;
  dialog(window, std::string(title), std::string(text), type, GTK_BUTTONS_OK);
}

bool GtkShell::ask(std::string_view title, std::string_view text) {
  return dialog(window, std::string(title), std::string(text), GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO);
}

void GtkShell::open_url(std::string_view url) {
  if (is_openable_url(url)) hand_to_system(url);
}

void GtkShell::hand_to_system(std::string_view url) {
  if (!is_link_url(url)) return;
  on_main([this, u = std::string(url)] { gtk_show_uri(window, u.c_str(), GDK_CURRENT_TIME); });
}

std::filesystem::path GtkShell::resource_dir() const {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  auto exe_dir = std::filesystem::path(std::string(buf, static_cast<size_t>(n))).parent_path();
  auto shared = exe_dir.parent_path() / "share" / "velmora";
  return std::filesystem::is_directory(shared) ? shared : exe_dir;
}

void GtkShell::restart() {
  on_main([] {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return;
    std::string exe(buf, static_cast<size_t>(n));
    // An installed update has replaced the program file: the link then names the old image
    // as "{path} (deleted)", and the path itself holds the new program.
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    // The new image must not inherit this one's sockets (the bridge's port) or files.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    char* argv[] = {exe.data(), nullptr};
    execv(exe.c_str(), argv);
  });
}

// What the one page needs of the web engine, and no more. The page is the program's own: no
// second page, no history, nothing fetched twice, so the engine keeps no caches sized for a
// browser. It draws a flat interface whose long lists draw only their rows in view, so it is
// painted in software: GPU compositing held some 140 MiB more in the web process (measured
// on a machine without a GPU, where the compositor runs on the CPU) for nothing the page
// shows. WebGL, audio, media streams and local databases are off; the page uses none.
void configure_engine(WebKitWebContext* context, WebKitSettings* settings) {
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
}

GtkWindow* create_main_window(GtkApplication* gtk_app, GtkShell& shell, app::App& app) {
  static bool scheme_registered = false;
  WebKitWebContext* context = webkit_web_context_get_default();
  if (!scheme_registered) {
    webkit_web_context_register_uri_scheme(context, "velmora", serve_ui, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "velmora");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "velmora");
    scheme_registered = true;
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The shell object goes into the program's own page and no other.
  const std::string own_pages = std::string(kPageOrigin) + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmora", nullptr);
  auto* channel = new PageChannel{&shell, &app, jsc_context_new()};  // lives as long as the window
  g_signal_connect(content, "script-message-with-reply-received::velmora", G_CALLBACK(on_message), channel);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "web-context", context, nullptr));
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  GdkRGBA bg = {app::kWindowBackground[0] / 255.0f, app::kWindowBackground[1] / 255.0f,
                app::kWindowBackground[2] / 255.0f, 1.0f};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &bg);
  configure_engine(context, webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));

  if (!gtk_application_get_menubar(gtk_app)) {
    // The menu is drawn into this model by set-up, after the window exists.
    GMenu* bar = g_menu_new();
    gtk_application_set_menubar(gtk_app, G_MENU_MODEL(bar));
    g_object_unref(bar);
  }
  gtk_window_set_default_icon_name(app::kAppIdentifier);
  GtkWidget* window = gtk_application_window_new(gtk_app);
  // The window's own background, drawn before the page's first frame, is the page's.
  gtk_widget_add_css_class(window, "velmora-window");
  gtk_window_set_title(GTK_WINDOW(window), app::kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), app::kWindowWidth, app::kWindowHeight);
  gtk_widget_set_size_request(window, app::kWindowMinWidth, app::kWindowMinHeight);
  // The menu lives behind the menu button of the window's top, not in a bar.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  GtkWidget* top = build_window_top(GTK_WINDOW(window), view, gtk_application_get_menubar(gtk_app));
  gtk_window_set_child(GTK_WINDOW(window), top);

  shell.window = GTK_WINDOW(window);
  shell.view = WEBKIT_WEB_VIEW(view);
  shell.window_top = top;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kPageUrl);
  gtk_window_present(GTK_WINDOW(window));
  return GTK_WINDOW(window);
}

}  // namespace velmora::desktop
