#include "tests/standin/standin.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/pem.h>

#include "tests/standin/test_ca.hpp"

namespace pexa_standin {
namespace {

constexpr std::size_t kWorkers = 64;

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string> field_of(std::string_view encoded, std::string_view name) {
  while (!encoded.empty()) {
    const std::size_t amp = encoded.find('&');
    const std::string_view pair = encoded.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (form_decode(pair.substr(0, eq)) == name) {
      return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    encoded.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

int port_of(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(ss).sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(ss).sin6_port);
  return -1;
}

// The socket of a plain connection, found by its two ports among this process's descriptors.
int find_socket(int local_port, int remote_port) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (!end || *end != '\0' || fd < 0) continue;
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t ll = sizeof local;
    socklen_t pl = sizeof peer;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (port_of(local) == local_port && port_of(peer) == remote_port) {
      found = static_cast<int>(fd);
      break;
    }
  }
  closedir(dir);
  return found;
}

// Cuts the connection a request arrived on: the client reads the end of the stream and nothing
// else. The server's own attempt to answer then fails and it closes the socket.
void cut(const httplib::Request& req) {
  int fd = -1;
  if (req.ssl) {
    fd = SSL_get_fd(req.ssl);
  } else {
    fd = find_socket(req.local_port, req.remote_port);
  }
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

std::string route_key(std::string_view method, std::string_view path) {
  return std::string(method) + " " + std::string(path);
}

}  // namespace

std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequal(n, name)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> Request::form(std::string_view name) const { return field_of(body, name); }

std::optional<std::string> Request::param(std::string_view name) const { return field_of(query, name); }

std::optional<std::string> Request::bearer() const {
  const auto auth = header("Authorization");
  if (!auth || auth->rfind("Bearer ", 0) != 0) return std::nullopt;
  return auth->substr(7);
}

Reply Reply::json(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

Reply Reply::redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.content_type = "text/plain";
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

Reply Reply::without_end(int status, std::string piece, std::string content_type) {
  Reply r;
  r.status = status;
  r.content_type = std::move(content_type);
  r.endless = std::move(piece);
  return r;
}

Reply& Reply::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

struct Standin::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  bool tls = false;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::map<std::string, Handler> handlers;
  std::map<std::string, std::deque<Step>> steps;
  std::vector<Request> requests;
  std::vector<std::vector<std::string>> alpn;
  std::function<std::optional<Step>(const Request&)> inject;
  bool keep_bodies = true;
  std::chrono::microseconds piece_wait{0};
  int receiving = 0;

  // Reads the body in its pieces (the parts of a multipart body into `files`); an upload's
  // pieces are paced and counted while they arrive.
  bool read_body(httplib::Request& req, const httplib::ContentReader& reader) {
    if (!req.is_multipart_form_data()) {
      return reader([&](const char* data, std::size_t n) {
        req.body.append(data, n);
        return true;
      });
    }
    bool counted = false;
    std::vector<httplib::MultipartFormData> parts;
    const bool read = reader(
        [&](const httplib::MultipartFormData& part) {
          parts.push_back(part);
          return true;
        },
        [&](const char* data, std::size_t n) {
          std::chrono::microseconds wait;
          {
            std::lock_guard lock(mutex);
            wait = piece_wait;
            if (!counted) ++receiving;
            counted = true;
          }
          if (wait.count() > 0) std::this_thread::sleep_for(wait);
          if (!parts.empty()) parts.back().content.append(data, n);
          return true;
        });
    if (counted) {
      std::lock_guard lock(mutex);
      --receiving;
    }
    for (auto& part : parts) req.files.emplace(part.name, std::move(part));
    return read;
  }

  static int select_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                         unsigned int inlen, void* arg) {
    auto* self = static_cast<Impl*>(arg);
    std::vector<std::string> offered;
    int chosen = -1;
    for (unsigned int i = 0; i < inlen;) {
      const unsigned int n = in[i];
      if (i + 1 + n > inlen) break;
      offered.emplace_back(reinterpret_cast<const char*>(in + i + 1), n);
      if (offered.back() == "http/1.1" && chosen < 0) chosen = static_cast<int>(i);
      i += 1 + n;
    }
    {
      std::lock_guard lock(self->mutex);
      self->alpn.push_back(std::move(offered));
    }
    if (chosen < 0) return SSL_TLSEXT_ERR_NOACK;
    *out = in + chosen + 1;
    *outlen = in[chosen];
    return SSL_TLSEXT_ERR_OK;
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    Request r;
    r.method = req.method;
    const std::size_t q = req.target.find('?');
    r.path = req.target.substr(0, q);
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [n, v] : req.headers) {
      // httplib adds these itself; they were not sent.
      if (n == "REMOTE_ADDR" || n == "REMOTE_PORT" || n == "LOCAL_ADDR" || n == "LOCAL_PORT") continue;
      r.headers.emplace_back(n, v);
    }
    r.body = req.body;
    for (const auto& [name, f] : req.files) r.parts.push_back({f.name, f.filename, f.content_type, f.content});

    std::optional<Step> step;
    Handler handler;
    std::function<std::optional<Step>(const Request&)> pick;
    {
      std::lock_guard lock(mutex);
      r.index = requests.size();
      if (keep_bodies) {
        requests.push_back(r);
      } else {
        Request kept;
        kept.index = r.index;
        kept.method = r.method;
        kept.path = r.path;
        kept.query = r.query;
        kept.headers = r.headers;
        for (const auto& part : r.parts) kept.parts.push_back({part.name, part.file_name, part.content_type, {}});
        requests.push_back(std::move(kept));
      }
      const std::string key = route_key(r.method, r.path);
      if (auto it = steps.find(key); it != steps.end() && !it->second.empty()) {
        step = std::move(it->second.front());
        it->second.pop_front();
      }
      if (auto it = handlers.find(key); it != handlers.end()) handler = it->second;
      if (!step) pick = inject;
    }
    changed.notify_all();
    if (pick) step = pick(r);

    if (step && step->delay.count() > 0) {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, step->delay, [&] { return stopping; });
      if (stopping) {
        cut(req);
        return;
      }
    }
    if (step && step->fault == Fault::Drop) {
      cut(req);
      return;
    }
    Reply reply;
    if (step && step->reply) {
      reply = *step->reply;
    } else if (handler) {
      reply = handler(r);
    } else {
      reply = Reply::json(404, R"({"error":"not_found"})");
    }
    if (step && step->fault == Fault::LoseReply) {
      cut(req);
      return;
    }
    res.status = reply.status;
    for (const auto& [n, v] : reply.headers) res.set_header(n, v);
    if (!reply.endless.empty()) {
      res.set_chunked_content_provider(reply.content_type,
                                       [this, piece = std::move(reply.endless)](std::size_t, httplib::DataSink& sink) {
                                         {
                                           std::lock_guard lock(mutex);
                                           if (stopping) return false;
                                         }
                                         return sink.write(piece.data(), piece.size());
                                       });
      return;
    }
    if (reply.pieces.empty()) return res.set_content(reply.body, reply.content_type);
    auto pieces = std::make_shared<std::vector<std::string>>(std::move(reply.pieces));
    res.set_chunked_content_provider(reply.content_type, [this, pieces, gap = reply.piece_gap](
                                                             std::size_t at, httplib::DataSink& sink) {
      if (at > 0 && gap.count() > 0) {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, gap, [&] { return stopping; })) return false;
      }
      const std::size_t index = static_cast<std::size_t>(std::count_if(
          pieces->begin(), pieces->end(), [&, sum = std::size_t{0}](const std::string& p) mutable {
            sum += p.size();
            return sum <= at;
          }));
      if (index >= pieces->size()) {
        sink.done();
        return true;
      }
      return sink.write((*pieces)[index].data(), (*pieces)[index].size());
    });
  }
};

Standin::Standin(StandinOptions options) : impl_(std::make_unique<Impl>()) {
  // A cut connection must not end the test process when the server writes into it.
  ::signal(SIGPIPE, SIG_IGN);
  if (options.tls) {
    BIO* cert_bio = BIO_new_mem_buf(options.tls->cert_pem.data(), static_cast<int>(options.tls->cert_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(options.tls->key_pem.data(), static_cast<int>(options.tls->key_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    if (!cert || !key) throw std::runtime_error("stand-in: the test certificate does not read");
    Impl* impl = impl_.get();
    impl_->server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
      SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SSLv2 | SSL_OP_NO_SSLv3);
      SSL_CTX_set_alpn_select_cb(&ctx, &Impl::select_alpn, impl);
      return SSL_CTX_use_certificate(&ctx, cert) == 1 && SSL_CTX_use_PrivateKey(&ctx, key) == 1;
    });
    X509_free(cert);
    EVP_PKEY_free(key);
    impl_->tls = true;
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& s = *impl_->server;
  if (!s.is_valid()) throw std::runtime_error("stand-in: the server could not be set up");
  s.set_keep_alive_timeout(options.idle.count());
  // The server library closes a kept-alive connection after five requests; the web servers in
  // front of a platform keep one for a thousand (nginx's keepalive_requests), so a client's pool
  // reconnects as often as it would there, not two hundred times as often.
  s.set_keep_alive_max_count(1000);
  // An answer goes out as its head and then its body: without this, the body waits for the
  // client's acknowledgement of the head, which a client holds back up to 40 ms (every request on a
  // kept-alive connection would take that long; web servers in front of a platform set it too).
  s.set_tcp_nodelay(true);
  // A sender may pause between pieces of a photo for longer than the server library's five seconds
  // (a whole program under a sanitizer on a busy machine does); a cut body would be answered 400 and
  // the photo taken as refused. Web servers in front of a platform commonly wait a minute.
  s.set_read_timeout(60, 0);
  s.set_write_timeout(60, 0);
  // The server gives each connection a worker for as long as it stays open, an idle kept-alive
  // one included (up to the second above). Its clients may be whole programs at once (an upload
  // run's ten sendings beside ten curl processes): with enough workers, idle connections never
  // hold a request back, as they would not on the platform.
  s.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  Impl* impl = impl_.get();
  auto serve = [impl](const httplib::Request& req, httplib::Response& res) { impl->serve(req, res); };
  // Bodies are read here, piece by piece, rather than by the server before the handler.
  auto serve_body = [impl](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    httplib::Request whole = req;
    if (!impl->read_body(whole, reader)) return;
    impl->serve(whole, res);
  };
  s.Post(".*", serve_body);
  s.Put(".*", serve_body);
  s.Patch(".*", serve_body);
  s.Delete(".*", serve_body);
  s.Get(".*", serve);
  s.Post(".*", serve);
  s.Put(".*", serve);
  s.Patch(".*", serve);
  s.Delete(".*", serve);
  s.Options(".*", serve);
  // cpp-httplib listens with a backlog of 5: clients opening connections faster than its one
  // accepting thread takes them (an upload of ten at a time, each on a fresh connection) would
  // have their connection requests dropped and sent again a second later. The listening socket
  // is kept as it is made, and its backlog raised once it listens.
  int listening = -1;
  s.set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  impl_->port = s.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("stand-in: no port to listen on");
  if (listening < 0 || ::listen(listening, SOMAXCONN) != 0) throw std::runtime_error("stand-in: no backlog to listen with");
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Standin::~Standin() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t Standin::port() const { return static_cast<std::uint16_t>(impl_->port); }

std::string Standin::base() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string Standin::url(std::string_view path_and_query) const { return base() + std::string(path_and_query); }

void Standin::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers[route_key(method, path)] = std::move(handler);
}

void Standin::script(std::string method, std::string path, Step step) {
  std::lock_guard lock(impl_->mutex);
  impl_->steps[route_key(method, path)].push_back(std::move(step));
}

void Standin::clear_script() {
  std::lock_guard lock(impl_->mutex);
  impl_->steps.clear();
}

void Standin::inject(std::function<std::optional<Step>(const Request&)> pick) {
  std::lock_guard lock(impl_->mutex);
  impl_->inject = std::move(pick);
}

void Standin::keep_bodies(bool keep) {
  std::lock_guard lock(impl_->mutex);
  impl_->keep_bodies = keep;
}

void Standin::pace_bodies(std::chrono::microseconds per_piece) {
  std::lock_guard lock(impl_->mutex);
  impl_->piece_wait = per_piece;
}

int Standin::receiving() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->receiving;
}

std::vector<Request> Standin::log() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<Request> Standin::log(std::string_view method, std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<Request> out;
  for (const Request& r : impl_->requests) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

void Standin::each_logged(const std::function<void(const Request&)>& visit) const {
  std::lock_guard lock(impl_->mutex);
  for (const Request& r : impl_->requests) visit(r);
}

std::size_t Standin::count(std::string_view method, std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(), [&](const Request& r) {
    return r.method == method && r.path == path;
  }));
}

void Standin::clear_log() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

bool Standin::wait_for(std::string_view method, std::string_view path, std::size_t n,
                       std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(), [&](const Request& r) {
             return r.method == method && r.path == path;
           })) >= n;
  });
}

SilentPort::SilentPort() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("silent port: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 0) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("silent port: no listener");
  }
  port_ = ntohs(addr.sin_port);
  // Fill the accept queue; later connection attempts get no answer to their SYN.
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers_.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

SilentPort::~SilentPort() {
  for (int fd : fillers_) ::close(fd);
  if (listener_ >= 0) ::close(listener_);
}

std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::vector<std::vector<std::string>> Standin::alpn_offers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->alpn;
}

}  // namespace pexa_standin
