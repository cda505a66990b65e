#include "platform/gtk_shell.hpp"

#include "platform/app_data.hpp"
#include "platform/gtk_folders.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "core/crypto.hpp"

namespace pexa_platform {

namespace {

constexpr const char* kLabelKey = "pexa-window-label";
constexpr const char* kHookKey = "pexa-navigation-hook";
// A window's events and channel messages, in the order sent: `messages` holds `count` of them
// under "0", "1", …, an event with its name and a channel message with its channel's id, each
// with its JSON text. One that fails leaves the rest to go on, as a call of its own would.
constexpr const char* kMessagesScript =
    "const bridge = window.__PEXA_BRIDGE__; if (!bridge) return;"
    "for (let i = 0; i < count; i++) { const m = messages[i];"
    " try { if (m.name !== undefined) bridge.event(m.name, JSON.parse(m.text));"
    " else bridge.channel(m.id, JSON.parse(m.text)); } catch (_) {} }";
// How often at most a window's page is handed its messages: a frame's time, so that a burst of
// progress costs the page one script call a frame rather than one a message.
constexpr gint64 kMessagesEveryUs = 16'000;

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

// The origin, then "/": read in place, with no string built (g++ 12's -O3 took a joined prefix
// for a write past its end).
bool on_app_origin(const char* uri) {
  if (!uri) return false;
  const std::string_view at(uri);
  return starts_with(at, GtkShell::app_origin) && at.size() > GtkShell::app_origin.size() &&
         at[GtkShell::app_origin.size()] == '/';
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

// Work to do on the main thread before a call's reply goes: the messages sent before the reply
// are handed to the page ahead of it.
using BeforeReply = void (*)();

struct Finish {
  WebKitURISchemeRequest* request;
  SchemeResponse response;
  BeforeReply before = nullptr;
};

gboolean finish_now(gpointer data) {
  auto* f = static_cast<Finish*>(data);
  if (f->before) f->before();
  // The stream reads the body where it lies, and frees it once the engine has read it: a photo
  // sheet's reply runs to tens of megabytes, which a copy here would copy on the window's thread.
  auto* body = new std::string(std::move(f->response.body));
  const auto size = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer held) { delete static_cast<std::string*>(held); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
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
void finish(WebKitURISchemeRequest* request, SchemeResponse response, BeforeReply before = nullptr) {
  auto* f = new Finish{request, std::move(response), before};
  g_main_context_invoke(nullptr, finish_now, f);
}

// A reply this long goes to the page by the window's script call rather than as the request's
// body: the engine hands a body to the page a few kilobytes at a time, each piece a message of
// its own, which at a photo sheet's tens of megabytes takes longer than the page's reading of it;
// a script call's argument crosses whole. The page names a number for the reply in the request's
// query ("?reply=N"); its bridge keeps the text under that number and says so, and the request is
// then answered 204 with no body. A page whose bridge does not keep it gets the body as before.
constexpr std::size_t kScriptReplyAtLeast = 256 * 1024;
constexpr const char* kReplyScript = "return window.__PEXA_BRIDGE__?.reply?.(reply, text) === true;";

// The number a call's page gave its reply, from the request's query.
std::optional<double> reply_number(const char* uri) {
  if (!uri) return std::nullopt;
  const std::string_view at(uri);
  const auto query = at.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  constexpr std::string_view key = "reply=";
  const std::string_view rest = at.substr(query + 1);
  if (!starts_with(rest, key)) return std::nullopt;
  double n = 0;
  std::size_t digits = 0;
  for (const char c : rest.substr(key.size())) {
    if (c < '0' || c > '9' || ++digits > 15) break;
    n = n * 10 + (c - '0');
  }
  if (digits == 0 || digits > 15) return std::nullopt;
  return n;
}

struct ScriptReply {
  WebKitURISchemeRequest* request;
  GBytes* text;  // the reply with its closing NUL
  SchemeResponse response;  // headers and type, for the answer either way
  BeforeReply before;
};

// Answers the request: with no body where the page kept the text, else with the text as its body.
void answer_script_reply(ScriptReply* r, bool kept) {
  if (kept) {
    r->response.status = 204;
  } else {
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(r->text, &size));
    r->response.body.assign(bytes, size - 1);
  }
  g_bytes_unref(r->text);
  finish(r->request, std::move(r->response), r->before);
  delete r;
}

void script_reply_done(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool kept = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  answer_script_reply(static_cast<ScriptReply*>(data), kept);
}

// Hands `body` (valid UTF-8) to the page by script, answering the request once the page has it;
// takes over the caller's reference to the request.
void reply_by_script(WebKitURISchemeRequest* request, double number, std::string body, SchemeResponse response,
                     BeforeReply before) {
  auto* text = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(text->c_str(), text->size() + 1,
                                             [](gpointer held) { delete static_cast<std::string*>(held); }, text);
  auto* r = new ScriptReply{request, bytes, std::move(response), before};
  post_task([r, number] {
    r->before();
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(r->request);
    if (!view) return answer_script_reply(r, false);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "reply", g_variant_new_double(number));
    g_variant_builder_add(&b, "{sv}", "text", g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, r->text, TRUE));
    webkit_web_view_call_async_javascript_function(view, kReplyScript, -1, g_variant_builder_end(&b), nullptr, nullptr,
                                                   nullptr, script_reply_done, r);
  });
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
    GtkWidget* bar = nullptr;
    std::shared_ptr<std::map<MenuHandle, GtkWidget*>> items = std::make_shared<std::map<MenuHandle, GtkWidget*>>();
    // The events and channel messages its page has not been handed yet, in the order sent.
    struct Message {
      std::optional<std::string> event;  // the event's name; none for a channel message
      std::uint32_t channel = 0;
      std::string text;
    };
    std::vector<Message> outbox{};
  };

  // The popup on screen, if any.
  struct Popup {
    GtkWidget* menu = nullptr;
    GMainLoop* loop = nullptr;
    std::uint32_t chosen = 0;
    std::map<std::uint32_t, GtkWidget*> items;
  };

  ShellConfig config;
  WebKitWebContext* context = nullptr;
  std::thread::id main_thread;
  CallHandler call_handler;
  std::map<std::string, SchemeHandler> schemes;
  std::function<bool(const std::string&)> close_handler;
  std::vector<Window> windows;
  std::vector<GtkDialog*> questions;
  std::function<void()> focus_handler;
  Popup* popup = nullptr;
  MenuModel* menu = nullptr;
  std::atomic<int> exit_code{0};
  bool looping = false;

  // A thread waiting for a task on the main thread. Once the loop has ended no posted task runs,
  // so the waits still open are let go then (a thread that waits on the main thread may be the
  // very one the main thread is joining as it closes down).
  struct MainWait {
    enum class State { Waiting, Done, LetGo };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Waiting;
    std::exception_ptr error;
  };
  std::mutex waits_mutex;
  std::vector<std::weak_ptr<MainWait>> waits;
  bool loop_over = false;

  // Lets go every wait whose task has not run; called on the main thread as the loop ends, so no
  // task is running then.
  void let_waits_go() {
    std::lock_guard hold(waits_mutex);
    loop_over = true;
    for (auto& weak : waits) {
      if (auto wait = weak.lock()) {
        std::lock_guard held(wait->mutex);
        if (wait->state == MainWait::State::Waiting) wait->state = MainWait::State::LetGo;
        wait->changed.notify_all();
      }
    }
    waits.clear();
  }
  // Whether a WebDriver session has been handed the main window's page.
  bool automation_given = false;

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

  // ---- The pages' messages ----

  guint hand_over_source = 0;
  gint64 handed_over_at = 0;  // monotonic, microseconds

  // Keeps a message for the window's page and sees that it is handed over: at once where nothing
  // was handed over within a frame's time, else once that time is up.
  void keep_message(Window& w, Window::Message m) {
    w.outbox.push_back(std::move(m));
    if (hand_over_source != 0) return;
    const gint64 wait = handed_over_at + kMessagesEveryUs - g_get_monotonic_time();
    hand_over_source = wait <= 0 ? g_idle_add_full(G_PRIORITY_DEFAULT, on_hand_over, this, nullptr)
                                 : g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>((wait + 999) / 1000),
                                                      on_hand_over, this, nullptr);
  }

  static gboolean on_hand_over(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->hand_over_source = 0;
    self->hand_over_messages();
    return G_SOURCE_REMOVE;
  }

  // Hands every window's page the messages kept for it, in one script call per window.
  void hand_over_messages() {
    if (hand_over_source != 0) {
      g_source_remove(hand_over_source);
      hand_over_source = 0;
    }
    for (Window& w : windows) {
      if (w.outbox.empty()) continue;
      std::vector<Window::Message> out;
      out.swap(w.outbox);
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE_VARDICT);
      for (std::size_t i = 0; i < out.size(); ++i) {
        GVariantBuilder m;
        g_variant_builder_init(&m, G_VARIANT_TYPE_VARDICT);
        if (out[i].event) g_variant_builder_add(&m, "{sv}", "name", g_variant_new_string(out[i].event->c_str()));
        else g_variant_builder_add(&m, "{sv}", "id", g_variant_new_double(static_cast<double>(out[i].channel)));
        g_variant_builder_add(&m, "{sv}", "text", g_variant_new_string(out[i].text.c_str()));
        g_variant_builder_add(&list, "{sv}", std::to_string(i).c_str(), g_variant_builder_end(&m));
      }
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&b, "{sv}", "messages", g_variant_builder_end(&list));
      g_variant_builder_add(&b, "{sv}", "count", g_variant_new_double(static_cast<double>(out.size())));
      webkit_web_view_call_async_javascript_function(w.view, kMessagesScript, -1, g_variant_builder_end(&b), nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
      handed_over_at = g_get_monotonic_time();
    }
  }

  // Before a call's reply: what the pages were sent before it goes first.
  static void hand_over_before_reply() {
    if (Impl* self = live.load()) self->hand_over_messages();
  }

  // Runs the task on the main thread while this shell lives.
  void on_main(std::function<void(Impl&)> task) {
    Impl* self = this;
    post_task([self, task = std::move(task)] {
      if (live.load() == self) task(*self);
    });
  }

  // ---- The menu bar's widgets ----

  static Window* window_of(Impl* self, GtkWidget* widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    for (Window& w : self->windows)
      if (w.window == top) return &w;
    return nullptr;
  }

  static void on_menu_activate(GtkMenuItem* widget, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto handle = static_cast<MenuHandle>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), "pexa-menu-item")));
    std::optional<MenuNode> node = self->menu->node(handle);
    if (!node) return;
    if (node->kind == MenuKind::Check) {
      // The check mark follows the model, which the press handler sets.
      g_signal_handlers_block_by_func(widget, reinterpret_cast<gpointer>(on_menu_activate), data);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), node->checked);
      g_signal_handlers_unblock_by_func(widget, reinterpret_cast<gpointer>(on_menu_activate), data);
    }
    if (node->kind != MenuKind::Platform) {
      (void)self->menu->press(handle);
      return;
    }
    // The bar's menus are attached to their items, so the window is found through the bar.
    GtkWidget* at = GTK_WIDGET(widget);
    while (at && !GTK_IS_MENU_BAR(at)) {
      GtkWidget* parent = gtk_widget_get_parent(at);
      if (parent && GTK_IS_MENU(parent)) parent = gtk_menu_get_attach_widget(GTK_MENU(parent));
      at = parent;
    }
    Window* w = at ? window_of(self, at) : nullptr;
    if (!w) return;
    const char* editing = nullptr;
    switch (node->role) {
      case MenuRole::Undo: editing = WEBKIT_EDITING_COMMAND_UNDO; break;
      case MenuRole::Redo: editing = WEBKIT_EDITING_COMMAND_REDO; break;
      case MenuRole::Cut: editing = WEBKIT_EDITING_COMMAND_CUT; break;
      case MenuRole::Copy: editing = WEBKIT_EDITING_COMMAND_COPY; break;
      case MenuRole::Paste: editing = WEBKIT_EDITING_COMMAND_PASTE; break;
      case MenuRole::SelectAll: editing = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
      case MenuRole::Minimize: gtk_window_iconify(GTK_WINDOW(w->window)); return;
      case MenuRole::CloseWindow: gtk_window_close(GTK_WINDOW(w->window)); return;
      case MenuRole::About: self->show_about(w->window); return;
    }
    if (editing) webkit_web_view_execute_editing_command(w->view, editing);
  }

  // The About window: one at a time, in front of the window whose bar opened it. Escape and its
  // Close button close it; Ctrl+Q quits from it as from any other window.
  GtkWidget* about = nullptr;
  void show_about(GtkWidget* parent) {
    if (about) return gtk_window_present(GTK_WINDOW(about));
    about = gtk_about_dialog_new();
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), config.app_name.c_str());
    gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), config.version.c_str());
    // The program's own icon at the size the About window draws a logo, from the largest of the
    // windows' icons (left alone, the window takes the first of them, the smallest).
    if (GdkPixbuf* logo = about_logo()) {
      gtk_about_dialog_set_logo(GTK_ABOUT_DIALOG(about), logo);
      g_object_unref(logo);
    }
    gtk_window_set_transient_for(GTK_WINDOW(about), GTK_WINDOW(parent));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(about), TRUE);
    g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    g_signal_connect(about, "key-press-event", G_CALLBACK(on_about_key), this);
    g_signal_connect(about, "key-press-event", G_CALLBACK(on_window_key), this);
    g_signal_connect(about, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<Impl*>(data)->about = nullptr; }), this);
    gtk_widget_show(about);
    gtk_window_present(GTK_WINDOW(about));
  }
  static constexpr int kAboutLogo = 128;
  static GdkPixbuf* about_logo() {
    GList* icons = gtk_window_get_default_icon_list();
    GdkPixbuf* largest = nullptr;
    for (GList* at = icons; at; at = at->next) {
      auto* icon = GDK_PIXBUF(at->data);
      if (!largest || gdk_pixbuf_get_width(icon) > gdk_pixbuf_get_width(largest)) largest = icon;
    }
    GdkPixbuf* logo = nullptr;
    if (largest)
      logo = gdk_pixbuf_get_width(largest) > kAboutLogo
                 ? gdk_pixbuf_scale_simple(largest, kAboutLogo, kAboutLogo, GDK_INTERP_BILINEAR)
                 : GDK_PIXBUF(g_object_ref(largest));
    g_list_free(icons);
    return logo;
  }
  static gboolean on_about_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
    if (event->keyval != GDK_KEY_Escape || (event->state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
    gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CLOSE);
    return TRUE;
  }

  // Ctrl+Q, the desktop's chord for leaving a program, presses the quit item in every window,
  // before the page or a dialog sees the key (the page forwards only the bar's own chords).
  static gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
    if (gdk_keyval_to_lower(event->keyval) != GDK_KEY_q) return FALSE;
    auto* self = static_cast<Impl*>(data);
    if (!self->menu || self->config.quit_item.empty()) return FALSE;
    (void)self->menu->press_id(self->config.quit_item);
    return TRUE;
  }

  // The chord the bar shows beside an item: its own, the platform's for the edit items, Ctrl+Q
  // for the quit item.
  std::string drawn_accelerator(const MenuNode& node) const {
    if (!node.accelerator.empty()) return gtk_accelerator(node.accelerator);
    if (node.kind == MenuKind::Platform) {
      switch (node.role) {
        case MenuRole::Undo: return "<Primary>z";
        case MenuRole::Redo: return "<Primary><Shift>z";
        case MenuRole::Cut: return "<Primary>x";
        case MenuRole::Copy: return "<Primary>c";
        case MenuRole::Paste: return "<Primary>v";
        case MenuRole::SelectAll: return "<Primary>a";
        default: return {};
      }
    }
    if (!config.quit_item.empty() && node.id == config.quit_item) return "<Primary>q";
    return {};
  }

  using ItemMap = std::map<MenuHandle, GtkWidget*>;
  struct Forget {
    std::weak_ptr<ItemMap> items;
    MenuHandle handle;
  };
  static void on_item_destroyed(GtkWidget* widget, gpointer data) {
    auto* f = static_cast<Forget*>(data);
    if (auto m = f->items.lock()) {
      auto it = m->find(f->handle);
      if (it != m->end() && it->second == widget) m->erase(it);
    }
  }
  static void drop_forget(gpointer data, GClosure*) { delete static_cast<Forget*>(data); }

  // The widget of one node (and of everything under it) on one window's bar.
  GtkWidget* menu_widget(Window& w, MenuHandle handle) {
    std::optional<MenuNode> node = menu->node(handle);
    if (!node) return nullptr;
    GtkWidget* item = nullptr;
    std::string text = node->kind == MenuKind::Platform && node->text.empty() ? std::string(platform_text(node->role))
                                                                              : node->text;
    switch (node->kind) {
      case MenuKind::Separator: item = gtk_separator_menu_item_new(); break;
      case MenuKind::Check:
        item = gtk_check_menu_item_new_with_mnemonic(underline_label(text).c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
        break;
      default: item = gtk_menu_item_new_with_mnemonic(underline_label(text).c_str()); break;
    }
    gtk_widget_set_sensitive(item, node->enabled);
    if (std::string chord = drawn_accelerator(*node); !chord.empty()) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(chord.c_str(), &key, &mods);
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
      if (key && child && GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
    }
    g_object_set_data(G_OBJECT(item), "pexa-menu-item", GUINT_TO_POINTER(handle));
    if (node->kind == MenuKind::Submenu) {
      GtkWidget* sub = gtk_menu_new();
      for (MenuHandle c : node->children)
        if (GtkWidget* cw = menu_widget(w, c)) gtk_menu_shell_append(GTK_MENU_SHELL(sub), cw);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
    } else if (node->kind != MenuKind::Separator) {
      g_signal_connect(item, "activate", G_CALLBACK(on_menu_activate), this);
    }
    (*w.items)[handle] = item;
    // A widget destroyed with its submenu or window leaves the map.
    auto* forget = new Forget{w.items, handle};
    g_signal_connect_data(item, "destroy", G_CALLBACK(on_item_destroyed), forget, drop_forget, GConnectFlags{});
    return item;
  }

  void build_bar(Window& w) {
    if (!w.bar) return;
    GList* old = gtk_container_get_children(GTK_CONTAINER(w.bar));
    for (GList* at = old; at; at = at->next) gtk_widget_destroy(GTK_WIDGET(at->data));
    g_list_free(old);
    for (MenuHandle top : menu->bar())
      if (GtkWidget* item = menu_widget(w, top)) gtk_menu_shell_append(GTK_MENU_SHELL(w.bar), item);
    gtk_widget_set_visible(w.bar, !menu->bar().empty());
    gtk_widget_show_all(w.bar);
  }

  void menu_changed(const MenuChange& change) {
    for (Window& w : windows) {
      if (change.kind == MenuChange::Kind::Bar) {
        build_bar(w);
        continue;
      }
      auto it = w.items->find(change.item);
      GtkWidget* widget = it == w.items->end() ? nullptr : it->second;
      std::optional<MenuNode> node = menu->node(change.item);
      switch (change.kind) {
        case MenuChange::Kind::Text:
          if (widget && node && !GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            gtk_menu_item_set_use_underline(GTK_MENU_ITEM(widget), TRUE);
            gtk_menu_item_set_label(GTK_MENU_ITEM(widget), underline_label(node->text).c_str());
          }
          break;
        case MenuChange::Kind::Enabled:
          if (widget && node) gtk_widget_set_sensitive(widget, node->enabled);
          break;
        case MenuChange::Kind::Checked:
          if (widget && node && GTK_IS_CHECK_MENU_ITEM(widget)) {
            g_signal_handlers_block_by_func(widget, reinterpret_cast<gpointer>(on_menu_activate), this);
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), node->checked);
            g_signal_handlers_unblock_by_func(widget, reinterpret_cast<gpointer>(on_menu_activate), this);
          }
          break;
        case MenuChange::Kind::Appended: {
          auto parent = w.items->find(change.submenu);
          if (widget || parent == w.items->end()) break;
          GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(parent->second));
          if (!sub) break;
          if (GtkWidget* made = menu_widget(w, change.item)) {
            gtk_menu_shell_append(GTK_MENU_SHELL(sub), made);
            gtk_widget_show_all(made);
          }
          break;
        }
        case MenuChange::Kind::Removed:
          if (widget) gtk_widget_destroy(widget);
          break;
        case MenuChange::Kind::Bar: break;
      }
    }
  }

  static void on_active_changed(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->focus_handler) self->focus_handler();
  }

  // The view learns that a tooltip's target went (unmounted, hidden, or the window left for a
  // dialog over it) only on the pointer's next move there, so the tooltip it shows is taken down
  // as its window stops being the active one. The view gives itself a tooltip again when the
  // page under the pointer next names one.
  static void on_active_drops_tooltip(GObject* window, GParamSpec*, gpointer view) {
    if (gtk_window_is_active(GTK_WINDOW(window)) || !gtk_widget_get_has_tooltip(GTK_WIDGET(view))) return;
    gtk_widget_set_has_tooltip(GTK_WIDGET(view), FALSE);
    gtk_widget_trigger_tooltip_query(GTK_WIDGET(view));
  }

  static void on_popup_activate(GtkMenuItem* widget, gpointer data) {
    auto* popup = static_cast<Popup*>(data);
    popup->chosen = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), "pexa-popup-command"));
  }

  static void on_popup_deactivate(GtkMenuShell*, gpointer data) {
    auto* popup = static_cast<Popup*>(data);
    // An item's activation follows the menu's deactivation: the loop ends after both.
    g_idle_add(
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        popup->loop);
  }

  static GtkWidget* popup_menu_of(const std::vector<PopupRow>& rows, Popup& popup) {
    GtkWidget* menu = gtk_menu_new();
    for (const PopupRow& row : rows) {
      GtkWidget* item = nullptr;
      switch (row.kind) {
        case PopupRow::Kind::Separator: item = gtk_separator_menu_item_new(); break;
        case PopupRow::Kind::Header:
        case PopupRow::Kind::Subtitle: {
          item = gtk_menu_item_new_with_label("");
          GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
          gchar* escaped = g_markup_escape_text(row.title.c_str(), -1);
          std::string markup = row.kind == PopupRow::Kind::Header ? std::string("<b>") + escaped + "</b>"
                                                                  : std::string("<small>") + escaped + "</small>";
          g_free(escaped);
          gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
          gtk_widget_set_sensitive(item, FALSE);
          break;
        }
        case PopupRow::Kind::Item:
          item = row.checked ? gtk_check_menu_item_new_with_label(row.title.c_str())
                             : gtk_menu_item_new_with_label(row.title.c_str());
          if (row.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
          gtk_widget_set_sensitive(item, row.enabled);
          g_object_set_data(G_OBJECT(item), "pexa-popup-command", GUINT_TO_POINTER(row.command));
          g_signal_connect(item, "activate", G_CALLBACK(on_popup_activate), &popup);
          popup.items[row.command] = item;
          break;
        case PopupRow::Kind::Submenu:
          item = row.checked ? gtk_check_menu_item_new_with_label(row.title.c_str())
                             : gtk_menu_item_new_with_label(row.title.c_str());
          if (row.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
          gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), popup_menu_of(row.rows, popup));
          break;
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return menu;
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
    const auto number = reply_number(webkit_uri_scheme_request_get_uri(request));
    call.reply = CallReply([held, number](bool ok, std::string json) {
      SchemeResponse r;
      r.status = ok ? 200 : 400;
      r.content_type = "application/json";
      r.headers.push_back({"Access-Control-Allow-Origin", std::string(GtkShell::app_origin)});
      r.headers.push_back({"Cache-Control", "no-store"});
      if (ok && number && json.size() >= kScriptReplyAtLeast &&
          g_utf8_validate(json.data(), static_cast<gssize>(json.size()), nullptr))
        return reply_by_script(held, *number, std::move(json), std::move(r), hand_over_before_reply);
      r.body = std::move(json);
      finish(held, std::move(r), hand_over_before_reply);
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

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      // A window built with its own hook decides every address its page is about to load.
      auto* hook = static_cast<std::function<bool(const std::string&)>*>(g_object_get_data(G_OBJECT(view), kHookKey));
      const bool allowed = hook ? (*hook)(uri ? uri : "") : on_app_origin(uri);
      if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !allowed) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  // A page that closes itself (window.close) closes its window as the close box does, through the
  // close handler.
  static void on_view_close(WebKitWebView* view, gpointer) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top)) gtk_window_close(GTK_WINDOW(top));
  }

  // A WebDriver session asks for its browsing context: the main window's page, once. The session
  // drives the page as it stands; no second window is made for it.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->config.app_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
  }
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->windows.empty() || self->automation_given) return nullptr;
    self->automation_given = true;
    return self->windows.front().view;
  }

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
  if (impl_->hand_over_source != 0) g_source_remove(impl_->hand_over_source);
  menu().set_watcher({});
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
  if (impl->config.automation) {
    webkit_web_context_set_automation_allowed(impl->context, TRUE);
    g_signal_connect(impl->context, "automation-started", G_CALLBACK(Impl::on_automation_started), impl.get());
  }
  Impl* raw = impl.get();
  Impl::live.store(raw);
  auto shell = std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
  raw->menu = &shell->menu();
  shell->menu().set_watcher([raw](const MenuChange& change) {
    MenuChange copy = change;
    if (std::this_thread::get_id() == raw->main_thread) return raw->menu_changed(copy);
    raw->on_main([copy](Impl& self) { self.menu_changed(copy); });
  });
  return shell;
}

void GtkShell::set_call_handler(CallHandler handler) { impl_->call_handler = std::move(handler); }

void GtkShell::register_scheme(const std::string& scheme, SchemeHandler handler) {
  impl_->schemes[scheme] = std::move(handler);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(impl_->context),
                                                        scheme.c_str());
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
  // A window never opens larger than the screen's work area (the bar and the dock left out): on a
  // small screen it would stand partly off the screen.
  int width = shape.width;
  int height = shape.height;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width > 0) width = std::max(shape.min_width, std::min(width, area.width));
    if (area.height > 0) height = std::max(shape.min_height, std::min(height, area.height));
  }
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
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
  for (const std::string& text : shape.scripts) {
    WebKitUserScript* own = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, own);
    webkit_user_script_unref(own);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            impl_->config.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_object_set_data_full(G_OBJECT(view), kLabelKey, g_strdup(shape.label.c_str()), g_free);
  if (shape.navigation) {
    g_object_set_data_full(G_OBJECT(view), kHookKey, new std::function<bool(const std::string&)>(shape.navigation),
                           [](gpointer p) { delete static_cast<std::function<bool(const std::string&)>*>(p); });
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), impl_.get());
  g_signal_connect(view, "create", G_CALLBACK(Impl::on_create), impl_.get());
  g_signal_connect(view, "close", G_CALLBACK(Impl::on_view_close), impl_.get());
  watch_folder_drops(view);
  g_signal_connect(window, "delete-event", G_CALLBACK(Impl::on_delete), impl_.get());
  g_signal_connect(window, "destroy", G_CALLBACK(Impl::on_destroy), impl_.get());
  g_signal_connect(window, "key-press-event", G_CALLBACK(Impl::on_window_key), impl_.get());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar = gtk_menu_bar_new();
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(Impl::on_active_changed), impl_.get());
  g_signal_connect(window, "notify::is-active", G_CALLBACK(Impl::on_active_drops_tooltip), view);
  Impl::Window made{shape.label, window, view, bar};
  impl_->build_bar(made);
  impl_->windows.push_back(made);

  std::string page = shape.page;
  if (!page.empty() && page[0] == '/') page.erase(0, 1);
  std::string uri = std::string(app_origin) + "/" + page;
  webkit_web_view_load_uri(view, uri.c_str());
  gtk_widget_show_all(window);
  gtk_widget_set_visible(bar, !menu().bar().empty());
  gtk_widget_grab_focus(GTK_WIDGET(view));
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
  {
    std::lock_guard hold(impl_->waits_mutex);
    impl_->loop_over = false;
  }
  impl_->looping = true;
  gtk_main();
  impl_->looping = false;
  impl_->let_waits_go();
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
  using State = Impl::MainWait::State;
  auto wait = std::make_shared<Impl::MainWait>();
  {
    std::lock_guard hold(impl_->waits_mutex);
    // The loop has ended: nothing posted now would run.
    if (impl_->loop_over) return;
    std::erase_if(impl_->waits, [](const auto& w) { return w.expired(); });
    impl_->waits.push_back(wait);
  }
  post_task([wait, task = std::move(task)] {
    {
      // Let go while this task waited: its caller has moved on.
      std::lock_guard hold(wait->mutex);
      if (wait->state != State::Waiting) return;
    }
    std::exception_ptr error;
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard hold(wait->mutex);
    wait->error = error;
    wait->state = State::Done;
    wait->changed.notify_all();
  });
  std::unique_lock hold(wait->mutex);
  wait->changed.wait(hold, [&] { return wait->state == State::Done || wait->state == State::LetGo; });
  if (wait->error) std::rethrow_exception(wait->error);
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
    for (auto& w : self.windows) self.keep_message(w, {event, 0, payload});
  });
}

void GtkShell::send_channel(std::string_view window, std::uint32_t channel, std::string message_json) {
  if (!g_utf8_validate(message_json.data(), static_cast<gssize>(message_json.size()), nullptr)) return;
  impl_->on_main([window = std::string(window), channel, message = std::move(message_json)](Impl& self) mutable {
    Impl::Window* w = self.find(window);
    if (!w) return;
    self.keep_message(*w, {std::nullopt, channel, std::move(message)});
  });
}

void GtkShell::set_focus_handler(std::function<void()> handler) { impl_->focus_handler = std::move(handler); }

bool GtkShell::eval_script(std::string_view label, const std::string& script) {
  Impl::Window* w = impl_->find(label);
  if (!w) return false;
  // What the page was sent before the script stays ahead of it.
  impl_->hand_over_messages();
  webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return true;
}

std::optional<double> GtkShell::page_zoom(std::string_view label) const {
  const Impl::Window* w = impl_->find(label);
  if (!w) return std::nullopt;
  return webkit_web_view_get_zoom_level(w->view);
}

PopupOutcome GtkShell::popup(std::string_view window, const std::vector<PopupRow>& rows, int x, int y) {
  Impl::Window* w = impl_->find(window);
  if (!w) return PopupFailed{"the window has no handle"};
  GdkWindow* top = gtk_widget_get_window(w->window);
  gint tx = 0;
  gint ty = 0;
  if (!top || !gtk_widget_get_realized(GTK_WIDGET(w->view)) ||
      !gtk_widget_translate_coordinates(GTK_WIDGET(w->view), w->window, x, y, &tx, &ty))
    return PopupFailed{"the window handle is not valid"};
  if (impl_->popup) return PopupFailed{"another popup menu is already up"};
  Impl::Popup popup;
  popup.loop = g_main_loop_new(nullptr, FALSE);
  popup.menu = Impl::popup_menu_of(rows, popup);
  gtk_menu_attach_to_widget(GTK_MENU(popup.menu), w->window, nullptr);
  g_signal_connect(popup.menu, "deactivate", G_CALLBACK(Impl::on_popup_deactivate), &popup);
  GdkRectangle at{tx, ty, 1, 1};
  // The menu is asked for from the page, not from a press GTK saw: it is opened as by the
  // secondary button of the pointer.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(top));
  trigger->button.button = 3;
  trigger->button.time = gtk_get_current_event_time();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(w->window)));
  if (pointer) gdk_event_set_device(trigger, pointer);
  gtk_menu_popup_at_rect(GTK_MENU(popup.menu), top, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  PopupOutcome outcome = PopupDismissed{};
  if (gtk_widget_get_visible(popup.menu)) {
    impl_->popup = &popup;
    g_main_loop_run(popup.loop);
    impl_->popup = nullptr;
    if (popup.chosen != 0) outcome = PopupChosen{popup.chosen};
  } else {
    outcome = PopupFailed{"the menu could not be shown"};
  }
  gtk_widget_destroy(popup.menu);
  g_main_loop_unref(popup.loop);
  return outcome;
}

namespace {

void dump_shell(GtkWidget* shell, int depth, std::string& out) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* at = children; at; at = at->next) {
    GtkWidget* item = GTK_WIDGET(at->data);
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      out += "---\n";
      continue;
    }
    if (GTK_IS_CHECK_MENU_ITEM(item))
      out += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? "[x] " : "[ ] ";
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    out += label ? label : "";
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    guint key = 0;
    GdkModifierType mods{};
    if (child && GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
    if (key) {
      gchar* name = gtk_accelerator_name(key, mods);
      out += std::string(" [") + name + "]";
      g_free(name);
    }
    if (!gtk_widget_get_sensitive(item)) out += " (disabled)";
    out += '\n';
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) dump_shell(sub, depth + 1, out);
  }
  g_list_free(children);
}

}  // namespace

std::string GtkShell::menu_bar_dump(std::string_view label) const {
  const Impl::Window* w = impl_->find(label);
  std::string out;
  if (w && w->bar && gtk_widget_get_visible(w->bar)) dump_shell(w->bar, 0, out);
  return out;
}

bool GtkShell::activate_menu_item(std::string_view label, std::string_view id) {
  Impl::Window* w = impl_->find(label);
  std::optional<MenuHandle> handle = menu().find(id);
  if (!w || !handle) return false;
  auto it = w->items->find(*handle);
  if (it == w->items->end() || !gtk_widget_is_sensitive(it->second)) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
  return true;
}

namespace {

// Types the key into the window as the keyboard would.
bool send_key_to(GtkWidget* window, unsigned keyval, bool ctrl) {
  GdkWindow* target = window ? gtk_widget_get_window(window) : nullptr;
  if (!target) return false;
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = ctrl ? GDK_CONTROL_MASK : 0;
    event->key.keyval = keyval;
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    event->key.group = count > 0 ? static_cast<guint8>(keys[0].group) : 0;
    if (keyboard) gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
  return true;
}

}  // namespace

bool GtkShell::activate_about(std::string_view label) {
  Impl::Window* w = impl_->find(label);
  if (!w || !impl_->menu) return false;
  for (const auto& [handle, widget] : *w->items) {
    std::optional<MenuNode> node = impl_->menu->node(handle);
    if (!node || node->kind != MenuKind::Platform || node->role != MenuRole::About) continue;
    gtk_menu_item_activate(GTK_MENU_ITEM(widget));
    return true;
  }
  return false;
}

std::optional<WindowFrame> GtkShell::window_frame(std::string_view label) const {
  const Impl::Window* w = impl_->find(label);
  if (!w || !gtk_widget_get_mapped(w->window)) return std::nullopt;
  WindowFrame frame;
  gtk_window_get_position(GTK_WINDOW(w->window), &frame.x, &frame.y);
  gtk_window_get_size(GTK_WINDOW(w->window), &frame.width, &frame.height);
  GdkRectangle area{};
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(w->window), gtk_widget_get_window(w->window)))
    gdk_monitor_get_workarea(monitor, &area);
  frame.screen_width = area.width;
  frame.screen_height = area.height;
  return frame;
}

bool GtkShell::about_showing() const { return impl_->about != nullptr; }

int GtkShell::about_logo_width() const {
  if (!impl_->about) return 0;
  GdkPixbuf* logo = gtk_about_dialog_get_logo(GTK_ABOUT_DIALOG(impl_->about));
  return logo ? gdk_pixbuf_get_width(logo) : 0;
}

bool GtkShell::send_key_to_about(unsigned keyval, bool ctrl) { return send_key_to(impl_->about, keyval, ctrl); }

bool GtkShell::send_key(std::string_view label, unsigned keyval, bool ctrl) {
  Impl::Window* w = impl_->find(label);
  return send_key_to(w ? w->window : nullptr, keyval, ctrl);
}

bool GtkShell::popup_showing() const { return impl_->popup != nullptr; }

void GtkShell::dismiss_popup() {
  if (impl_->popup) gtk_menu_shell_cancel(GTK_MENU_SHELL(impl_->popup->menu));
}

bool GtkShell::choose_popup(std::uint32_t command) {
  if (!impl_->popup) return false;
  auto it = impl_->popup->items.find(command);
  if (it == impl_->popup->items.end() || !gtk_widget_is_sensitive(it->second)) return false;
  // As a click would: the item acts, then the whole menu closes.
  gtk_widget_activate(it->second);
  gtk_menu_shell_cancel(GTK_MENU_SHELL(impl_->popup->menu));
  return true;
}

FolderPick GtkShell::pick_folders(std::string_view parent, std::string_view title, std::string_view accept) {
  if (!on_main_thread()) return {};
  Impl::Window* w = impl_->find(parent);
  return pick_folders_modal(w ? GTK_WINDOW(w->window) : nullptr, title, accept);
}

bool GtkShell::open_folder(const std::filesystem::path& folder) { return open_folder_with_gio(folder); }

}  // namespace pexa_platform
