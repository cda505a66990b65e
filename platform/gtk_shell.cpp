#include "platform/gtk_shell.hpp"

#include "platform/app_data.hpp"
#include "platform/gtk_folders.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "core/crypto.hpp"

namespace pexa_platform {

namespace {

constexpr const char* kLabelKey = "pexa-window-label";
constexpr const char* kEventScript = "window.__PEXA_BRIDGE__?.event(name, JSON.parse(payload));";
constexpr const char* kChannelScript = "window.__PEXA_BRIDGE__?.channel(id, JSON.parse(message));";

// Runs a std::function once on the default main context.
gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void post_task(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // Always queued, even from the main thread, so that posted work runs in the order posted.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, boxed, drop_task);
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool on_app_origin(const char* uri) {
  if (!uri) return false;
  std::string prefix = std::string(GtkShell::app_origin) + "/";
  return starts_with(uri, prefix);
}

std::string label_of(WebKitWebView* view) {
  if (!view) return {};
  auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey));
  return label ? label : "";
}

// A call's body may carry a secret (the sign-in's password): the piece buffer is wiped after
// reading, and so is each smaller buffer the body outgrows.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  body.reserve(64 * 1024);
  char buffer[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    const auto got = static_cast<std::size_t>(n);
    if (body.size() + got > body.capacity()) {
      std::string larger;
      larger.reserve(std::max(body.capacity() * 2, body.size() + got));
      larger.append(body);
      pexa_core::crypto::wipe(body);
      body.swap(larger);
    }
    body.append(buffer, got);
  }
  pexa_core::crypto::wipe_bytes(buffer, sizeof buffer);
  g_object_unref(stream);
  return body;
}

struct Finish {
  WebKitURISchemeRequest* request;
  SchemeResponse response;
};

gboolean finish_now(gpointer data) {
  auto* f = static_cast<Finish*>(data);
  const std::string& body = f->response.body;
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(f->response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, f->response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of its own the response takes its type from them, not from the type set above.
  soup_message_headers_append(headers, "Content-Type", f->response.content_type.c_str());
  for (const HttpHeader& h : f->response.headers) soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(f->request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_object_unref(f->request);
  delete f;
  return G_SOURCE_REMOVE;
}

// Finishes a request on the main thread (at once when already there); takes over the
// caller's reference to the request.
void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  auto* f = new Finish{request, std::move(response)};
  g_main_context_invoke(nullptr, finish_now, f);
}

void refuse(WebKitURISchemeRequest* request, int status, std::string text) {
  SchemeResponse r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::move(text);
  finish(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(r));
}

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

struct SchemeResponder::State {
  Deliver deliver;
  std::atomic<bool> done{false};
  void give(SchemeResponse r) {
    if (done.exchange(true)) return;
    Deliver d = std::move(deliver);
    if (d) d(std::move(r));
  }
  ~State() {
    if (!done.load()) {
      SchemeResponse r;
      r.status = 500;
      give(std::move(r));
    }
  }
};

SchemeResponder::SchemeResponder(Deliver deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void SchemeResponder::respond(SchemeResponse response) const {
  if (state_) state_->give(std::move(response));
}

struct GtkShell::Impl {
  struct Window {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
  };

  ShellConfig config;
  WebKitWebContext* context = nullptr;
  std::thread::id main_thread;
  CallHandler call_handler;
  std::map<std::string, SchemeHandler> schemes;
  std::function<bool(const std::string&)> close_handler;
  std::vector<Window> windows;
  std::vector<GtkDialog*> questions;
  std::atomic<int> exit_code{0};
  bool looping = false;

  static std::atomic<Impl*> live;

  Window* find(std::string_view label) {
    for (Window& w : windows)
      if (w.label == label) return &w;
    return nullptr;
  }
  const Window* find(std::string_view label) const {
    for (const Window& w : windows)
      if (w.label == label) return &w;
    return nullptr;
  }

  // Runs the task on the main thread while this shell lives.
  void on_main(std::function<void(Impl&)> task) {
    Impl* self = this;
    post_task([self, task = std::move(task)] {
      if (live.load() == self) task(*self);
    });
  }

  static void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!on_app_origin(uri)) return refuse(request, 403, "refused");
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    std::optional<PageFile> file = self->config.pages ? self->config.pages(path) : std::nullopt;
    if (!file) return refuse(request, 404, "not found");
    SchemeResponse r;
    r.content_type = std::string(file->content_type);
    r.body = std::string(file->bytes);
    r.headers.push_back({"Content-Security-Policy", self->config.csp});
    r.headers.push_back({"X-Content-Type-Options", "nosniff"});
    r.headers.push_back({"Cache-Control", "no-store"});
    finish(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(r));
  }

  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // CORS does not protect this side: the handler runs whoever asked. Only our own pages
    // in our own views may call.
    bool ours = view && on_app_origin(webkit_web_view_get_uri(view)) && origin &&
                std::string_view(origin) == GtkShell::app_origin && method && std::strcmp(method, "POST") == 0;
    if (!ours) return refuse(request, 403, "refused");

    Call call;
    call.window = label_of(view);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string raw = path && path[0] == '/' ? path + 1 : (path ? path : "");
    if (char* decoded = g_uri_unescape_string(raw.c_str(), nullptr)) {
      call.command = decoded;
      g_free(decoded);
    } else {
      call.command = raw;
    }
    const char* type = soup_message_headers_get_one(headers, "Content-Type");
    call.payload = type && starts_with(type, "application/octet-stream") ? Call::Payload::Bytes : Call::Payload::Json;
    call.body = read_body(request);

    auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    call.reply = CallReply([held](bool ok, std::string json) {
      SchemeResponse r;
      r.status = ok ? 200 : 400;
      r.content_type = "application/json";
      r.body = std::move(json);
      r.headers.push_back({"Access-Control-Allow-Origin", std::string(GtkShell::app_origin)});
      r.headers.push_back({"Cache-Control", "no-store"});
      finish(held, std::move(r));
    });
    bool handled = self->call_handler && self->call_handler(call);
    if (!handled) call.reply.fail(command_not_found(call.command));
  }

  static void on_other_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* entry = static_cast<std::pair<Impl*, std::string>*>(data);
    Impl* self = entry->first;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (!view || !on_app_origin(webkit_web_view_get_uri(view))) return refuse(request, 403, "refused");
    auto it = self->schemes.find(entry->second);
    if (it == self->schemes.end()) return refuse(request, 404, "not found");
    SchemeRequest r;
    r.window = label_of(view);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    r.method = method ? method : "GET";
    r.uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    r.path = path ? path : "";
    auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    it->second(std::move(r), SchemeResponder([held](SchemeResponse response) { finish(held, std::move(response)); }));
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !on_app_origin(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->close_handler) return FALSE;
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kLabelKey));
    return self->close_handler(label ? label : "") ? FALSE : TRUE;
  }

  static void on_destroy(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    for (auto it = self->windows.begin(); it != self->windows.end(); ++it) {
      if (it->window == widget) {
        self->windows.erase(it);
        break;
      }
    }
    if (self->windows.empty() && self->looping) gtk_main_quit();
  }
};

std::atomic<GtkShell::Impl*> GtkShell::Impl::live{nullptr};

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkShell::~GtkShell() {
  Impl::live.store(nullptr);
  for (auto& w : std::vector<Impl::Window>(impl_->windows)) {
    g_signal_handlers_disconnect_by_data(w.window, impl_.get());
    gtk_widget_destroy(w.window);
  }
  impl_->windows.clear();
  if (impl_->context) g_object_unref(impl_->context);
}

pexa_core::Result<std::unique_ptr<GtkShell>, std::string> GtkShell::create(ShellConfig config) {
  // The windows' class, which names the desktop entry "photo.pexa.Pexa.desktop".
  g_set_prgname(std::string(kAppId).c_str());
  gdk_set_program_class(std::string(kAppId).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return pexa_core::err(std::string("cannot open the display") + (display ? std::string(" ") + display : ""));
  }
  auto impl = std::make_unique<Impl>();
  impl->config = std::move(config);
  impl->main_thread = std::this_thread::get_id();
  impl->context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  std::string app(app_scheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, app.c_str());
  webkit_web_context_register_uri_scheme(impl->context, app.c_str(), Impl::on_app_request, impl.get(), nullptr);
  webkit_web_context_register_uri_scheme(impl->context, std::string(ipc_scheme).c_str(), Impl::on_ipc_request,
                                         impl.get(), nullptr);
  Impl* raw = impl.get();
  Impl::live.store(raw);
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

void GtkShell::set_call_handler(CallHandler handler) { impl_->call_handler = std::move(handler); }

void GtkShell::register_scheme(const std::string& scheme, SchemeHandler handler) {
  impl_->schemes[scheme] = std::move(handler);
  auto* entry = new std::pair<Impl*, std::string>(impl_.get(), scheme);
  webkit_web_context_register_uri_scheme(
      impl_->context, scheme.c_str(), Impl::on_other_request, entry,
      [](gpointer p) { delete static_cast<std::pair<Impl*, std::string>*>(p); });
}

void GtkShell::set_close_handler(std::function<bool(const std::string&)> handler) {
  impl_->close_handler = std::move(handler);
}

void GtkShell::open_window(const WindowSpec& shape) {
  if (impl_->find(shape.label)) return;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), shape.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), shape.width, shape.height);
  GdkGeometry geometry{};
  geometry.min_width = shape.min_width;
  geometry.min_height = shape.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  g_object_set_data_full(G_OBJECT(window), kLabelKey, g_strdup(shape.label.c_str()), g_free);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string label_script = "window.__PEXA_WINDOW__ = " + json_string(shape.label) + ";";
  WebKitUserScript* script = webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_object_set_data_full(G_OBJECT(view), kLabelKey, g_strdup(shape.label.c_str()), g_free);
  g_signal_connect(view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), impl_.get());
  g_signal_connect(view, "create", G_CALLBACK(Impl::on_create), impl_.get());
  watch_folder_drops(view);
  g_signal_connect(window, "delete-event", G_CALLBACK(Impl::on_delete), impl_.get());
  g_signal_connect(window, "destroy", G_CALLBACK(Impl::on_destroy), impl_.get());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  impl_->windows.push_back({shape.label, window, view});

  std::string page = shape.page;
  if (!page.empty() && page[0] == '/') page.erase(0, 1);
  std::string uri = std::string(app_origin) + "/" + page;
  webkit_web_view_load_uri(view, uri.c_str());
  gtk_widget_show_all(window);
}

void GtkShell::close_window(std::string_view label) {
  if (Impl::Window* w = impl_->find(label)) gtk_widget_destroy(w->window);
}

std::vector<std::string> GtkShell::window_labels() const {
  std::vector<std::string> out;
  for (const auto& w : impl_->windows) out.push_back(w.label);
  return out;
}

bool GtkShell::focus_window(std::string_view label) {
  Impl::Window* w = impl_->find(label);
  if (!w) return false;
  gtk_window_present(GTK_WINDOW(w->window));
  return true;
}

void GtkShell::request_close(std::string_view label) {
  if (Impl::Window* w = impl_->find(label)) gtk_window_close(GTK_WINDOW(w->window));
}

std::optional<bool> GtkShell::window_maximized(std::string_view label) const {
  const Impl::Window* w = impl_->find(label);
  if (!w) return std::nullopt;
  return gtk_window_is_maximized(GTK_WINDOW(w->window)) != FALSE;
}

void GtkShell::set_window_maximized(std::string_view label, bool maximized) {
  Impl::Window* w = impl_->find(label);
  if (!w) return;
  if (maximized) gtk_window_maximize(GTK_WINDOW(w->window));
  else gtk_window_unmaximize(GTK_WINDOW(w->window));
}

void GtkShell::drag_window(std::string_view label) {
  Impl::Window* w = impl_->find(label);
  if (!w) return;
  GdkDisplay* display = gtk_widget_get_display(w->window);
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
}

bool GtkShell::window_active(std::string_view label) const {
  const Impl::Window* w = impl_->find(label);
  return w && gtk_window_is_active(GTK_WINDOW(w->window));
}

namespace {

// The images (PNG bytes) that decode, as a list of pixbufs the caller frees.
GList* decoded_icons(const std::vector<std::string>& images) {
  GList* list = nullptr;
  for (const std::string& png : images) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    bool wrote = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = wrote && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) list = g_list_append(list, g_object_ref(pixbuf));
    g_object_unref(loader);
  }
  return list;
}

}  // namespace

bool GtkShell::set_default_icons(const std::vector<std::string>& images) {
  GList* list = decoded_icons(images);
  if (!list) return false;
  gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
  return true;
}

bool GtkShell::set_window_icons(const std::vector<std::string>& labels, const std::vector<std::string>& images) {
  GList* list = decoded_icons(images);
  if (!list) return false;
  for (const std::string& label : labels)
    if (Impl::Window* w = impl_->find(label)) gtk_window_set_icon_list(GTK_WINDOW(w->window), list);
  g_list_free_full(list, g_object_unref);
  return true;
}

std::vector<int> GtkShell::window_icon_widths(std::string_view label) const {
  std::vector<int> widths;
  const Impl::Window* w = impl_->find(label);
  if (!w) return widths;
  GList* list = gtk_window_get_icon_list(GTK_WINDOW(w->window));
  for (GList* at = list; at; at = at->next) widths.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(at->data)));
  g_list_free(list);
  return widths;
}

std::optional<std::size_t> GtkShell::ask(std::string_view parent, const Question& question) {
  Impl::Window* owner = impl_->find(parent);
  GtkWidget* dialog = gtk_message_dialog_new(owner ? GTK_WINDOW(owner->window) : nullptr,
                                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", question.instruction.c_str());
  if (!question.detail.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  for (std::size_t i = 0; i < question.buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), question.buttons[i].c_str(), static_cast<gint>(i));
  if (question.default_button < question.buttons.size())
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<gint>(question.default_button));
  impl_->questions.push_back(GTK_DIALOG(dialog));
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  std::erase(impl_->questions, GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  if (response < 0 || static_cast<std::size_t>(response) >= question.buttons.size()) return std::nullopt;
  return static_cast<std::size_t>(response);
}

std::size_t GtkShell::open_questions() const { return impl_->questions.size(); }

void GtkShell::answer_question(std::size_t button) {
  if (impl_->questions.empty()) return;
  gtk_dialog_response(impl_->questions.back(), static_cast<gint>(button));
}

int GtkShell::run(std::function<void()> started) {
  impl_->main_thread = std::this_thread::get_id();
  impl_->on_main([started = std::move(started)](Impl&) {
    if (started) started();
  });
  impl_->looping = true;
  gtk_main();
  impl_->looping = false;
  return impl_->exit_code.load();
}

void GtkShell::quit(int code) {
  impl_->exit_code.store(code);
  impl_->on_main([](Impl& self) {
    if (self.looping) gtk_main_quit();
  });
}

bool GtkShell::on_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

void GtkShell::post(std::function<void()> task) { post_task(std::move(task)); }

void GtkShell::run_on_main_and_wait(std::function<void()> task) {
  if (on_main_thread()) {
    task();
    return;
  }
  std::promise<void> done;
  std::future<void> waited = done.get_future();
  post_task([&] {
    try {
      task();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  waited.get();
}

void GtkShell::bring_forward(std::string_view label) {
  impl_->on_main([label = std::string(label)](Impl& self) {
    Impl::Window* w = self.find(label);
    if (!w) return;
    gtk_window_deiconify(GTK_WINDOW(w->window));
    gtk_widget_show(w->window);
    gtk_window_present(GTK_WINDOW(w->window));
  });
}

void GtkShell::emit(std::string_view event, std::string payload_json) {
  if (!g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr)) return;
  impl_->on_main([event = std::string(event), payload = std::move(payload_json)](Impl& self) {
    for (const auto& w : self.windows) {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(event.c_str()));
      g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(payload.c_str()));
      webkit_web_view_call_async_javascript_function(w.view, kEventScript, -1, g_variant_builder_end(&b), nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
    }
  });
}

void GtkShell::send_channel(std::string_view window, std::uint32_t channel, std::string message_json) {
  if (!g_utf8_validate(message_json.data(), static_cast<gssize>(message_json.size()), nullptr)) return;
  impl_->on_main([window = std::string(window), channel, message = std::move(message_json)](Impl& self) {
    Impl::Window* w = self.find(window);
    if (!w) return;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "id", g_variant_new_double(static_cast<double>(channel)));
    g_variant_builder_add(&b, "{sv}", "message", g_variant_new_string(message.c_str()));
    webkit_web_view_call_async_javascript_function(w->view, kChannelScript, -1, g_variant_builder_end(&b), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  });
}

FolderPick GtkShell::pick_folders(std::string_view parent, std::string_view title, std::string_view accept) {
  if (!on_main_thread()) return {};
  Impl::Window* w = impl_->find(parent);
  return pick_folders_modal(w ? GTK_WINDOW(w->window) : nullptr, title, accept);
}

bool GtkShell::open_folder(const std::filesystem::path& folder) { return open_folder_with_gio(folder); }

}  // namespace pexa_platform
