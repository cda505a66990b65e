// The browser host: serves the page files, answers calls as POST /ipc/<command> through the
// same dispatcher as the application, and carries events and channel messages to each page on
// the server-sent stream /events. Listens on 127.0.0.1 only and refuses calls from any other
// origin.
//
//   pexa-host [--port N] [--data FOLDER] [--platform BASE] [--directory-key KID:HEX]
//             [--secret-of-size NAME:N] [--update-key PUBKEY --update-program FILE] [--slow-reader MS]
//             [--keyring-key HEX]
//
// With --platform, the sign-in reaches the photo platform and the maker's service at a stand-in
// (pexa-standin) and keeps its secret items in the data folder under a key held in this process.
// With --update-key, updates are checked for at the stand-in's manifest (only when Check for
// Updates… is pressed) and verified against that key; an install replaces FILE, and the restart
// it asks for is recorded rather than made.
//
// With --slow-reader, every capture-metadata read of a photo waits MS milliseconds first.
//
// With --keyring-key (64 hex digits), the secret items are kept under that key rather than one made
// for this process, so that a host started again over the same data folder (after a kill) reads
// what the one before it filed, as the program does through the keyring.
//
// Prints "pexa-host listening on http://127.0.0.1:PORT" once it accepts connections.
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "desktop/app.hpp"
#include "desktop/dispatch.hpp"
#include "desktop/events.hpp"
#include "desktop/menu.hpp"
#include "desktop/builder.hpp"
#include "desktop/lib.hpp"
#include "desktop/page_files.hpp"
#include "desktop/rosters.hpp"
#include "desktop/setup.hpp"
#include "desktop/thumbs.hpp"
#include "desktop/update_install.hpp"
#include "platform/app_data.hpp"
#include "platform/data_protection.hpp"
#include "platform/heap.hpp"
#include "platform/random.hpp"
#include "session/signin.hpp"
#include "session/user_agent.hpp"
#include "store/caches/keychain.hpp"
#include "tests/host/host_shell.hpp"
#include "tests/host/slow_reader.hpp"

namespace {

using namespace std::chrono_literals;
namespace json = pexa_core::json;

constexpr const char* kPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; base-uri 'none'; form-action 'none'";

void refuse(httplib::Response& res, int status) {
  res.status = status;
  res.set_content("refused", "text/plain; charset=utf-8");
}

// The bytes of an even run of hex digits; nothing for any other text.
std::optional<std::string> bytes_of_hex(const std::string& hex) {
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) ? std::stoi(std::string(1, c), nullptr, 16) : -1; };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap set up as the program's own start sets it, before any thread: what the host holds
  // resident is then what the program would.
  pexa_platform::bound_heap_arenas(pexa_desktop::kHeapArenas);
  int port = 0;
  std::optional<std::filesystem::path> data;
  std::optional<std::string> platform;
  std::optional<std::string> directory_key;
  // "NAME:N": N bytes filed under the secret item NAME before setup (with --platform).
  std::vector<std::string> secrets_of_size;
  int slow_reader_ms = 0;
  std::optional<std::string> update_key;
  std::optional<std::filesystem::path> update_program;
  std::optional<pexa_platform::MasterKey> keyring_key;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) port = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) data = argv[++i];
    else if (std::strcmp(argv[i], "--platform") == 0 && i + 1 < argc) platform = argv[++i];
    else if (std::strcmp(argv[i], "--directory-key") == 0 && i + 1 < argc) directory_key = argv[++i];
    else if (std::strcmp(argv[i], "--secret-of-size") == 0 && i + 1 < argc) secrets_of_size.emplace_back(argv[++i]);
    else if (std::strcmp(argv[i], "--slow-reader") == 0 && i + 1 < argc) slow_reader_ms = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--update-key") == 0 && i + 1 < argc) update_key = argv[++i];
    else if (std::strcmp(argv[i], "--update-program") == 0 && i + 1 < argc) update_program = argv[++i];
    else if (std::strcmp(argv[i], "--keyring-key") == 0 && i + 1 < argc) {
      auto bytes = bytes_of_hex(argv[++i]);
      pexa_core::crypto::AeadKey key{};
      if (!bytes || bytes->size() != key.size()) {
        std::fprintf(stderr, "pexa-host: a keyring key is 64 hex digits\n");
        return 2;
      }
      std::copy(bytes->begin(), bytes->end(), key.begin());
      keyring_key.emplace(key);
      pexa_core::crypto::wipe(key);
      pexa_core::crypto::wipe(*bytes);
    } else {
      std::fprintf(stderr, "usage: pexa-host [--port N] [--data FOLDER] [--platform BASE] [--directory-key KID:HEX] "
                           "[--secret-of-size NAME:N] [--update-key PUBKEY --update-program FILE] [--slow-reader MS] "
                           "[--keyring-key HEX]\n");
      return 2;
    }
  }

  pexa_host::HostShell shell;
  pexa_desktop::Runtime runtime;
  pexa_desktop::App app(shell, runtime, data);
  // The same setup as the program's, on the host's data folder.
  pexa_desktop::SetupSeams seams;
  seams.find_app_data = [&data] { return data ? data : pexa_platform::app_data_dir(); };
  if (slow_reader_ms > 0)
    seams.photo_reader = [delay = std::chrono::milliseconds(slow_reader_ms)](std::shared_ptr<pexa_photo::PhotoReader> disk) {
      return std::shared_ptr<pexa_photo::PhotoReader>(std::make_shared<pexa_host::SlowReader>(std::move(disk), delay));
    };
  if (platform) {
    seams.signin_settings = pexa_desktop::signin_settings_at(*platform);
    // One keychain for the sign-in and the roster key, under one key held in this process.
    const std::filesystem::path folder = (data ? *data : std::filesystem::temp_directory_path()) / "secrets";
    const pexa_store::keychain::Keychain kc{[folder] { return std::optional<std::filesystem::path>(folder); },
                                            pexa_platform::in_process_master_key(keyring_key),
                                            [](std::span<std::uint8_t> out) { return pexa_platform::random_bytes(out).ok(); }};
    seams.secret_items = [kc] { return pexa_session::signin::keychain_items(kc); };
    // The member directory signed by the stand-in's key rather than the maker's.
    if (directory_key) {
      const std::string given = *directory_key;
      const auto colon = given.find(':');
      auto point = bytes_of_hex(colon == std::string::npos ? "" : given.substr(colon + 1));
      if (!point) {
        std::fprintf(stderr, "pexa-host: a directory key is KID:HEX\n");
        return 2;
      }
      seams.directory_settings = [kid = given.substr(0, colon), key = *point](const pexa_session::signin::SignInSettings& s) {
        auto settings = pexa_session::directory::directory_settings_of(s.pair_service);
        settings.keys = {{kid, key}};
        return settings;
      };
    }
    seams.keychain = [kc] { return kc; };
    if (update_key) {
      using namespace std::chrono_literals;
      seams.update_config = pexa_desktop::update::UpdateConfig{
          *update_key, {*platform + "/desktop/latest-{{target}}-{{arch}}.json"}, false, false, 24h, update_program};
    }
    std::error_code made;
    if (!secrets_of_size.empty()) std::filesystem::create_directories(folder, made);
    for (const std::string& item : secrets_of_size) {
      const auto colon = item.rfind(':');
      const std::string name = item.substr(0, colon);
      if (colon == std::string::npos || !pexa_store::keychain::write_secret(kc, name, std::string(std::stoul(item.substr(colon + 1)), 'k'))) {
        std::fprintf(stderr, "pexa-host: could not file %s\n", item.c_str());
        return 2;
      }
    }
  }
  // The menu bar, as the program builds it before setup; its presses arrive on /test/press.
  if (auto failure = pexa_desktop::menu::build_menu_bar(app)) {
    std::fprintf(stderr, "pexa-host: the menu bar could not be built: %s\n", failure->c_str());
    return 1;
  }
  std::string agent = pexa_session::transport::user_agent(pexa_desktop::kVersion, pexa_platform::os_info());
  if (auto failure = pexa_desktop::setup(app, pexa_desktop::dto::builder(), agent, seams)) {
    std::fprintf(stderr, "pexa-host: setup failed: %s\n", failure->c_str());
    return 1;
  }

  httplib::Server server;
  std::string origin;

  // A reply is written as its head and then its body: with Nagle's rule on, the body waits for the
  // browser's delayed acknowledgement of the head, about 40 ms on 127.0.0.1, so that every image of
  // a scrolled list and every call would be timed with a wait the window's own scheme never has.
  server.set_tcp_nodelay(true);

  // Every reply goes out as it is. cpp-httplib compresses a text reply whenever the request offers
  // an encoding, with Brotli at its default level where offered (about a second a megabyte), so a
  // browser's every call and page file would be timed with the host's compression in it, which the
  // window's own scheme never spends and 127.0.0.1 has no need of. The offer is taken off the
  // request before any route sees it (the request object is the server's own, handed over
  // read-only).
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    const_cast<httplib::Headers&>(req.headers).erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Get("/events", [&](const httplib::Request& req, httplib::Response& res) {
    std::string client = req.get_param_value("client");
    std::string window = req.get_param_value("window");
    if (client.empty()) return refuse(res, 400);
    shell.attach(client, window.empty() ? "main" : window);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [&shell, client](std::size_t, httplib::DataSink& sink) {
          auto item = shell.next(client, 1s);
          // A comment line when nothing came, so that a page that left is noticed.
          std::string frame = item ? "data: " + *item + "\n\n" : std::string(": idle\n\n");
          return sink.is_writable() && sink.write(frame.data(), frame.size());
        },
        [&shell, client](bool) { shell.detach(client); });
  });

  server.Post(R"(/ipc/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    std::string from = req.get_header_value("Origin");
    std::string client = req.get_header_value("X-Pexa-Client");
    // A page of another origin can neither send its own Origin nor the custom header without
    // a preflight, which is never answered.
    if ((!from.empty() && from != origin) || client.empty()) return refuse(res, 403);
    std::string window = req.get_header_value("X-Pexa-Window");
    if (window.empty()) window = "main";
    shell.attach(client, window);

    auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto answered = answer->get_future();
    pexa_platform::Call call;
    call.window = window;
    call.command = req.matches[1];
    call.payload = req.get_header_value("Content-Type").rfind("application/octet-stream", 0) == 0
                       ? pexa_platform::Call::Payload::Bytes
                       : pexa_platform::Call::Payload::Json;
    // The body is taken over rather than copied, so that the one copy is the call's, which
    // the dispatcher wipes (the request object is the server's own, handed over read-only).
    call.body = std::move(const_cast<std::string&>(req.body));
    call.reply = pexa_platform::CallReply([answer](bool ok, std::string json) { answer->set_value({ok, std::move(json)}); });
    shell.post([&app, call = std::move(call)]() mutable {
      if (!pexa_desktop::fenced(app, call)) call.reply.fail(pexa_platform::command_not_found(call.command));
    });
    if (answered.wait_for(10min) != std::future_status::ready) return refuse(res, 504);
    auto [ok, text] = answered.get();
    res.status = ok ? 200 : 400;
    res.set_header("Cache-Control", "no-store");
    // Handed over, not copied (a season's photo sheet is some hundred megabytes): the same body
    // and type as set_content gives, which only takes a copy.
    res.body = std::move(text);
    res.set_header("Content-Type", "application/json");
  });

  // A press of the Job menu's act entry, as the menu bar would make it.
  server.Post("/_test/job-menu-press", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string from = req.get_header_value("Origin");
    if (!from.empty() && from != origin) return refuse(res, 403);
    pexa_desktop::roster::emit_act_on_selected_job(app);
    res.set_content("{}", "application/json");
  });

  // Test hooks: the menu bar as text, and the popup menus shown so far.
  server.Get("/test/menu", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(shell.menu().dump(), "text/plain; charset=utf-8");
  });
  // The restarts asked for so far: the event loop's exit codes and the program an install put in place.
  server.Get("/test/quits", [&](const httplib::Request&, httplib::Response& res) {
    json::Ordered out = json::Ordered::object();
    json::Ordered codes = json::Ordered::array();
    for (int code : shell.quits()) codes.push_back(code);
    out["codes"] = std::move(codes);
    const auto program = pexa_desktop::update::restart_program();
    out["restart"] = program ? json::Ordered(program->string()) : json::Ordered(nullptr);
    res.set_content(out.dump(), "application/json");
  });
  server.Get("/test/popups", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(shell.popups_json(), "application/json");
  });
  shell.folders.add_routes(server, shell);

  // The "pexa-thumb" scheme, as the window shell serves it, at /pexa-thumb/{job}/{file}.
  server.Get(R"(/pexa-thumb(/.*))", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string window = req.get_header_value("X-Pexa-Window");
    auto answer = std::make_shared<std::promise<pexa_platform::SchemeResponse>>();
    auto answered = answer->get_future();
    pexa_desktop::thumbs::thumb_protocol(
        app, {window.empty() ? "main" : window, "GET", req.target, req.matches[1]},
        pexa_platform::SchemeResponder([answer](pexa_platform::SchemeResponse r) { answer->set_value(std::move(r)); }));
    auto r = answered.get();
    res.status = r.status;
    for (const auto& h : r.headers) res.set_header(h.name, h.value);
    if (r.status == 200) res.set_content(std::move(r.body), r.content_type);
  });

  // Registered last: routes are tried in the order registered.
  server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    auto file = pexa_desktop::page_file(req.path);
    if (!file) return refuse(res, 404);
    res.set_header("Content-Security-Policy", kPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::string(file->bytes), std::string(file->content_type));
  });

  // Test hook: sends an event the registry holds, as a native sender would.
  server.Post("/test/emit", [&](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.get_param_value("name");
    auto registry = app.state().get<pexa_desktop::EventRegistry>();
    auto payload = json::parse(req.body.empty() ? "null" : req.body);
    if (!registry || !registry->holds(name) || !payload) return refuse(res, 404);
    auto sent = pexa_desktop::emit_event(app, name, json::to_ordered(*payload));
    res.status = sent ? 204 : 500;
  });

  // Test hooks: a press of a menu bar item, as a click would make it (404 when the item is not
  // there or is dim), and the choice the next popup menu answers.
  server.Post("/test/press", [&](const httplib::Request& req, httplib::Response& res) {
    std::string item = req.get_param_value("item");
    bool pressed = false;
    shell.run_on_main_and_wait([&] { pressed = shell.menu().press_id(item); });
    res.status = pressed ? 204 : 404;
  });
  server.Post("/test/popup-choice", [&](const httplib::Request& req, httplib::Response& res) {
    shell.choose_next(req.get_param_value("id"));
    res.status = 204;
  });

  // cpp-httplib listens with a backlog of 5, too few for a browser opening a page's connections
  // at once (one dropped is asked for again a second later): raised once the socket listens.
  int listener = -1;
  server.set_socket_options([&listener](socket_t sock) {
    httplib::default_socket_options(sock);
    listener = sock;
  });
  int bound = port ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
  if (bound <= 0 || listener < 0 || ::listen(listener, SOMAXCONN) != 0) {
    std::fprintf(stderr, "pexa-host: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  origin = "http://127.0.0.1:" + std::to_string(bound);
  std::thread listening([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(5ms);
  std::printf("pexa-host listening on %s\n", origin.c_str());
  std::fflush(stdout);
  listening.join();
  runtime.stop();
  return 0;
}
