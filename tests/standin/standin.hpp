#pragma once
// A local stand-in of the outside services Pexa talks to (the photo platform, its OAuth token
// endpoint and the maker's service), for tests. One HTTP server on 127.0.0.1 and a port the system
// picks, plain or TLS (under a test certificate authority made at test time), with:
//   - a standing behaviour per route (method and path), installed with `on`;
//   - scripted steps per route, queued with `script`: each request to the route takes the next
//     step; a step answers a canned reply or lets the standing behaviour answer, and can carry a
//     fault (a delay before answering, a dropped connection, a lost reply);
//   - a log of every request, in arrival order, for the test to assert on.
// Requests to a route with neither a step nor a behaviour get 404.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pexa_standin {

struct TestCa;

using Header = std::pair<std::string, std::string>;

// One request as the stand-in received it.
struct Request {
  std::size_t index = 0;  // arrival order, from 0
  std::string method;
  std::string path;   // without the query
  std::string query;  // what followed "?", as sent
  std::vector<Header> headers;
  std::string body;
  // The parts of a multipart/form-data body (whose `body` then stays empty).
  struct Part {
    std::string name, file_name, content_type, content;
  };
  std::vector<Part> parts;

  // The first header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
  // The first field of that name in a form-encoded body, decoded.
  std::optional<std::string> form(std::string_view name) const;
  // The first parameter of that name in the query, decoded.
  std::optional<std::string> param(std::string_view name) const;
  // The bearer token of the Authorization header.
  std::optional<std::string> bearer() const;
};

// A reply to send.
struct Reply {
  int status = 200;
  std::vector<Header> headers;
  std::string body;
  std::string content_type = "application/json";
  // When not empty, the body is sent in these pieces instead, chunked (no Content-Length), with
  // `piece_gap` between them.
  std::vector<std::string> pieces;
  std::chrono::milliseconds piece_gap{0};
  // When not empty, the body is this piece sent again and again, chunked, until the client hangs
  // up or the stand-in stops: a body that never ends.
  std::string endless;

  static Reply json(int status, std::string body);
  static Reply text(int status, std::string body, std::string content_type);
  // A redirect to `location`.
  static Reply redirect(int status, std::string location);
  // A reply whose body repeats `piece` without end.
  static Reply without_end(int status, std::string piece, std::string content_type = "application/json");
  Reply& header(std::string name, std::string value);
  Reply& retry_after(std::string value) { return header("Retry-After", std::move(value)); }
};

enum class Fault : std::uint8_t {
  None,
  // The connection is closed before anything is answered; the request is not acted on.
  Drop,
  // The request is acted on (the standing behaviour runs), then the connection is closed before
  // anything is answered.
  LoseReply,
};

// What one scripted request gets.
struct Step {
  // A canned reply; none lets the route's standing behaviour answer.
  std::optional<Reply> reply;
  // How long to wait before acting and answering (past a client's deadline, say).
  std::chrono::milliseconds delay{0};
  Fault fault = Fault::None;

  static Step answer(Reply r) { return Step{std::move(r), {}, Fault::None}; }
  static Step drop() { return Step{std::nullopt, {}, Fault::Drop}; }
  static Step lose_reply() { return Step{std::nullopt, {}, Fault::LoseReply}; }
  static Step stall(std::chrono::milliseconds d) { return Step{std::nullopt, d, Fault::None}; }
};

using Handler = std::function<Reply(const Request&)>;

struct StandinOptions {
  // Serve https with a certificate of this authority for "localhost" and 127.0.0.1.
  const TestCa* tls = nullptr;
  // How long a connection may stand without a request, its first included, before the server
  // closes it; the same figure is the keep-alive hint its answers carry.
  std::chrono::seconds idle{1};
};

class Standin {
 public:
  explicit Standin(StandinOptions options = {});
  ~Standin();
  Standin(const Standin&) = delete;
  Standin& operator=(const Standin&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:{port}" or "https://127.0.0.1:{port}".
  std::string base() const;
  std::string url(std::string_view path_and_query) const;

  // The standing behaviour of a route, replacing an earlier one.
  void on(std::string method, std::string path, Handler handler);
  // Queues a step for the next request to the route that finds no earlier step queued.
  void script(std::string method, std::string path, Step step);
  // Drops every queued step.
  void clear_script();
  // Asked for every request that finds no queued step: a step for it (a fault chosen by a
  // seeded plan, say), or none to let the route answer as it stands.
  void inject(std::function<std::optional<Step>(const Request&)> pick);

  // Whether the log keeps request bodies and parts' contents (off for long runs of large uploads;
  // the handlers still get them).
  void keep_bodies(bool keep);
  // Multipart bodies (uploads) are read in pieces of at most 4 KiB; each piece waits this long
  // first, so a test can act while an upload is still arriving.
  void pace_bodies(std::chrono::microseconds per_piece);
  // How many multipart bodies are being read at this moment, a piece or more of them in.
  int receiving() const;

  // The requests received so far, in arrival order.
  std::vector<Request> log() const;
  std::vector<Request> log(std::string_view method, std::string_view path) const;
  // Hands each request received so far to `visit` in arrival order, under the log's lock and without
  // copying it: a season's upload leaves some hundreds of megabytes of parts in it.
  void each_logged(const std::function<void(const Request&)>& visit) const;
  std::size_t count(std::string_view method, std::string_view path) const;
  void clear_log();
  // Waits until at least `n` requests to the route have arrived; false at the time-out.
  bool wait_for(std::string_view method, std::string_view path, std::size_t n, std::chrono::milliseconds timeout) const;

  // Over TLS: the ALPN protocols each connection's client offered, in connection order ("http/1.1"
  // is chosen when offered; the stand-in speaks HTTP/1.1 only).
  std::vector<std::vector<std::string>> alpn_offers() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 that listens and never completes another connection: its accept queue is
// full and never drained, so a client's connect attempt hangs until the client gives up.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (it was bound once and released).
std::uint16_t closed_port();

// "application/x-www-form-urlencoded" decoding of one value ("+" is a space).
std::string form_decode(std::string_view s);

}  // namespace pexa_standin
