#include "session/transport.hpp"

#include <limits>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

#include <curl/curl.h>
#include <openssl/crypto.h>

#include "core/crypto.hpp"
#include "session/charset.hpp"

namespace pexa_session::transport {

namespace detail {

// One client's settings and its idle handles. A libcurl handle keeps its connections alive
// between transfers, so handing handles back and forth pools the connections.
struct Pool {
  std::string user_agent;
  std::chrono::milliseconds deadline{0};
  bool http1_only = false;
  std::optional<std::string> trusted_pem;

  std::mutex mutex;
  std::vector<CURL*> idle;

  static constexpr std::size_t kMaxIdle = 8;

  ~Pool() {
    for (CURL* h : idle) curl_easy_cleanup(h);
  }

  CURL* take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void give(CURL* h) {
    curl_easy_reset(h);
    {
      std::lock_guard lock(mutex);
      if (idle.size() < kMaxIdle) {
        idle.push_back(h);
        return;
      }
    }
    curl_easy_cleanup(h);
  }
};

}  // namespace detail

namespace {

using detail::Pool;

constexpr long kMaxRedirects = 10;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A header value the HTTP layer accepts: tabs, visible ASCII, space and bytes from 0x80.
bool is_header_value(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

bool is_header_name(std::string_view n) {
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return a.size() == b.size() && lower(a) == lower(b); }

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
};

// The scheme, host and port of an absolute http or https address; nothing for anything else.
std::optional<UrlParts> parse_url(const std::string& address) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<UrlParts> out;
  if (curl_url_set(u, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      UrlParts parts{lower(scheme), lower(host), port};
      if (parts.scheme == "http" || parts.scheme == "https") out = std::move(parts);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

bool same_origin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// Header lines as handed to libcurl; the lines may carry a bearer token, so they are cleansed
// before they are freed.
class HeaderList {
 public:
  ~HeaderList() {
    for (curl_slist* n = list_; n; n = n->next) OPENSSL_cleanse(n->data, std::strlen(n->data));
    curl_slist_free_all(list_);
  }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list_, line.c_str());
    if (!next) return false;
    list_ = next;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// What one hop of an exchange received.
struct Received {
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Reading stops once the body would pass this many bytes, keeping one byte past it.
  std::uint64_t cap = std::numeric_limits<std::uint64_t>::max();
  bool cut = false;
  const PieceReport* on_piece = nullptr;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* got = static_cast<Received*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an interim reply (100 Continue) ends and the final one begins.
    got->headers.clear();
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  got->headers.emplace_back(lower(line.substr(0, colon)), std::string(value));
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* got = static_cast<Received*>(user);
  const std::size_t n = size * count;
  if (got->body.empty() && n > 0) {
    // A stated length within the cap is held at once, so the body never grows past what it needs.
    for (const auto& [name, value] : got->headers) {
      std::uint64_t length = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (name == "content-length" && ec == std::errc{} && end == value.data() + value.size() && length <= got->cap) {
        got->body.reserve(static_cast<std::size_t>(length));
      }
    }
  }
  if (got->body.size() + static_cast<std::uint64_t>(n) > got->cap) {
    got->body.append(data, static_cast<std::size_t>(got->cap + 1 - got->body.size()));
    got->cut = true;
    return 0;  // the library ends the exchange
  }
  got->body.append(data, n);
  if (got->on_piece && *got->on_piece) {
    std::optional<std::uint64_t> total;
    for (const auto& [name, value] : got->headers) {
      std::uint64_t length = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (name == "content-length" && ec == std::errc{} && end == value.data() + value.size()) total = length;
    }
    (*got->on_piece)(n, total);
  }
  return n;
}

// The pulls of a streamed body, handed to libcurl a buffer at a time.
struct Pulling {
  StreamedBody* body = nullptr;
  std::string pending;
  std::size_t at = 0;
  bool done = false;
  std::optional<std::string> error;
};

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* p = static_cast<Pulling*>(user);
  while (p->at == p->pending.size() && !p->done) {
    BodyPiece piece = p->body->next();
    if (piece.error) {
      p->error = std::move(piece.error);
      return CURL_READFUNC_ABORT;
    }
    p->done = piece.end;
    p->pending = std::move(piece.bytes);
    p->at = 0;
  }
  const std::size_t n = std::min(size * count, p->pending.size() - p->at);
  std::memcpy(buffer, p->pending.data() + p->at, n);
  p->at += n;
  return n;
}

// Failures that prove the request never reached a server: nothing is written to a connection
// before it is established and, for https, its TLS handshake is done.
bool is_connect_failure(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

bool is_build_failure(CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_FAILED_INIT:
      return true;
    default:
      return false;
  }
}

bool is_followed_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Hands a pooled handle back however the exchange ends.
class Handle {
 public:
  explicit Handle(Pool& pool) : pool_(pool), h_(pool.take()) {}
  ~Handle() {
    if (h_) pool_.give(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  CURL* get() const { return h_; }

 private:
  Pool& pool_;
  CURL* h_;
};

// A hop points into the caller's request; only a followed redirect that changes the address or
// drops a header makes copies of its own, so a request that is answered at once copies nothing.
struct Hop {
  Method method;
  const std::string* address;
  const std::vector<Header>* headers;
  // The body is never copied.
  const std::string* body;
  // A streamed body instead, pulled while the request is sent.
  Pulling* pulling = nullptr;

  std::string own_address;
  std::optional<std::vector<Header>> own_headers;

  Hop(Method m, const std::string& a, const std::vector<Header>& h, const std::string* b, Pulling* p)
      : method(m), address(&a), headers(&h), body(b), pulling(p) {}
  Hop(const Hop&) = delete;
  Hop& operator=(const Hop&) = delete;

  void move_to(std::string next) {
    own_address = std::move(next);
    address = &own_address;
  }
  void drop_headers(bool (*dropped)(const Header&)) {
    if (!own_headers) own_headers = *headers;
    std::erase_if(*own_headers, dropped);
    headers = &*own_headers;
  }

  // The copied headers may carry a bearer token.
  ~Hop() {
    if (own_headers)
      for (auto& [name, value] : *own_headers) pexa_core::crypto::wipe(value);
  }
};

Outcome failed(Failure f) {
  Outcome o;
  o.failure = f;
  return o;
}

// Sets one hop's options. False when libcurl refuses one, which means the request cannot be built.
bool configure(CURL* h, const Pool& pool, const Hop& hop, HeaderList& lines, Received& got, long timeout_ms) {
  bool ok = true;
  auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(h, opt, value) == CURLE_OK; };
  set(CURLOPT_URL, hop.address->c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_USERAGENT, pool.user_agent.c_str());
  set(CURLOPT_HTTP_VERSION, pool.http1_only ? static_cast<long>(CURL_HTTP_VERSION_1_1)
                                            : static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(CURLOPT_TIMEOUT_MS, timeout_ms);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // libcurl sends a request again, unasked, when a reused connection dies before any answer; a
  // request with effects (a refresh token spent, an album made) must leave once, so it always
  // gets a connection of its own. That connection is closed once answered: kept, each such
  // request would leave one more idle connection in the handle's cache (an upload of thousands
  // of photos held dozens open, each taking up one of the server's connection slots).
  if (hop.method != Method::Get) {
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
  }
  if (pool.trusted_pem) {
    curl_blob blob{const_cast<char*>(pool.trusted_pem->data()), pool.trusted_pem->size(), CURL_BLOB_COPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }

  bool has_content_type = false;
  bool has_expect = false;
  for (const auto& [name, value] : *hop.headers) {
    has_content_type = has_content_type || iequals(name, "content-type");
    has_expect = has_expect || iequals(name, "expect");
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    ok = ok && lines.add(line);
    OPENSSL_cleanse(line.data(), line.size());
  }
  const bool with_body = hop.body != nullptr || hop.pulling != nullptr;
  // libcurl would add a form Content-Type and an Expect to a body of its own accord.
  if (with_body && !has_content_type) ok = ok && lines.add("Content-Type:");
  if (with_body && !has_expect) ok = ok && lines.add("Expect:");
  set(CURLOPT_HTTPHEADER, lines.get());

  switch (hop.method) {
    case Method::Get:
      if (with_body) {
        set(CURLOPT_CUSTOMREQUEST, "GET");
      } else {
        set(CURLOPT_HTTPGET, 1L);
      }
      break;
    case Method::Post:
      set(CURLOPT_POST, 1L);
      break;
    case Method::Put:
      set(CURLOPT_CUSTOMREQUEST, "PUT");
      break;
  }
  static const std::string kEmpty;
  const std::string* body = hop.body;
  if (!body && !hop.pulling && hop.method != Method::Get) body = &kEmpty;
  if (hop.pulling) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.pulling->body->length));
    set(CURLOPT_READFUNCTION, on_read);
    set(CURLOPT_READDATA, hop.pulling);
  } else if (body) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    set(CURLOPT_POSTFIELDS, body->data());
  }

  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_HEADERDATA, &got);
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, &got);
  return ok;
}

HttpVersion version_of(CURL* h) {
  long v = 0;
  curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &v);
  switch (v) {
    case CURL_HTTP_VERSION_1_0: return HttpVersion::Http1_0;
    case CURL_HTTP_VERSION_1_1: return HttpVersion::Http1_1;
    case CURL_HTTP_VERSION_2_0: return HttpVersion::Http2;
    default: return HttpVersion::None;
  }
}

Outcome perform(Pool& pool, Method method, const std::string& address, const std::vector<Header>& headers,
                const std::string* body, std::uint64_t reply_cap, Pulling* pulling = nullptr,
                const PieceReport* on_piece = nullptr) {
  auto origin = parse_url(address);
  if (!origin) return failed(Failure::NotBuilt);
  for (const auto& [name, value] : headers) {
    if (!is_header_name(name) || !is_header_value(value)) return failed(Failure::NotBuilt);
  }

  const auto deadline_at = std::chrono::steady_clock::now() + pool.deadline;
  Handle handle(pool);
  if (!handle.get()) return failed(Failure::NotBuilt);
  CURL* h = handle.get();

  Hop hop(method, address, headers, body, pulling);
  for (long hops = 0;; ++hops) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_at - std::chrono::steady_clock::now());
    if (left.count() <= 0) return failed(Failure::TimedOut);

    Received got;
    got.cap = reply_cap;
    got.on_piece = on_piece;
    HeaderList lines;
    // The pool hands out a handle as a new one is, its options reset; a redirect's hop resets the
    // options the hop before it set.
    if (hops > 0) curl_easy_reset(h);
    if (!configure(h, pool, hop, lines, got, static_cast<long>(left.count()))) {
      return failed(hops == 0 ? Failure::NotBuilt : Failure::Broken);
    }
    const CURLcode rc = curl_easy_perform(h);
    if (pulling && pulling->error) {
      Outcome aborted = failed(Failure::Broken);
      aborted.body_error = std::move(pulling->error);
      return aborted;
    }
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && got.cut)) {
      if (rc == CURLE_OPERATION_TIMEDOUT) return failed(Failure::TimedOut);
      // Once a hop has been answered, the request has reached a server.
      if (hops == 0 && is_build_failure(rc)) return failed(Failure::NotBuilt);
      if (hops == 0 && is_connect_failure(rc)) return failed(Failure::NotConnected);
      return failed(Failure::Broken);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0 || status > 65535) return failed(Failure::Broken);

    Outcome out;
    out.status = static_cast<std::uint16_t>(status);
    if (status >= 300 && status <= 399) {
      const char* location = nullptr;
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
      if (is_followed_status(status) && location && !pulling) {
        std::string next(location);
        const auto target = parse_url(next);
        if (target && same_origin(*origin, *target)) {
          if (hops + 1 > kMaxRedirects) return failed(Failure::Broken);
          // A 303, and a 301 or 302 answering a POST, turn the request into a GET without a body.
          if (status == 303 || ((status == 301 || status == 302) && hop.method == Method::Post)) {
            hop.method = Method::Get;
            hop.body = nullptr;
            hop.drop_headers([](const Header& hd) { return iequals(hd.first, "content-type"); });
          }
          hop.move_to(std::move(next));
          continue;
        }
      }
      out.unfollowed_redirect = true;
    }
    const char* content_type = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);
    if (content_type) out.content_type = content_type;
    out.version = version_of(h);
    out.raw_headers = std::move(got.headers);
    out.raw_body = std::move(got.body);
    out.body_cut = got.cut;
    return out;
  }
}

bool is_visible_header_value(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

std::string build_error(std::string_view reason) {
  return "pexa-desktop could not build its network client: " + std::string(reason);
}

std::shared_ptr<Pool> make_pool(std::string_view user_agent, std::chrono::milliseconds deadline, bool http1_only,
                                const std::optional<std::string>& trusted_pem) {
  auto pool = std::make_shared<Pool>();
  pool->user_agent = std::string(user_agent);
  pool->deadline = deadline;
  pool->http1_only = http1_only;
  pool->trusted_pem = trusted_pem;
  return pool;
}

}  // namespace

std::chrono::milliseconds Client::deadline() const { return pool_->deadline; }
bool Client::http1_only() const { return pool_->http1_only; }

pexa_core::Result<Transport, std::string> Transport::make(std::string_view user_agent,
                                                          const TransportOptions& options) {
  global_init();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL)) return pexa_core::err(build_error("TLS is not available"));
  if (!is_header_value(user_agent)) {
    return pexa_core::err(build_error("builder error: the User-Agent is not a valid header value"));
  }
  CURL* probe = curl_easy_init();
  if (!probe) return pexa_core::err(build_error("the HTTP library could not be initialised"));
  curl_easy_cleanup(probe);
  Client api(make_pool(user_agent, options.api_deadline, false, options.trusted_pem));
  Client transfers(make_pool(user_agent, options.transfers_deadline, true, options.trusted_pem));
  return Transport(std::move(api), std::move(transfers));
}

// The exchanges reach a client's pool through this friend.
struct Exchange {
  static Outcome request(const Client& client, const ProviderRequest& request) {
    switch (request.method) {
      case Method::Get:
      case Method::Post:
      case Method::Put:
        return perform(*client.pool_, request.method, request.url, request.headers,
                       request.body ? &*request.body : nullptr, kJsonReplyCap);
    }
    return failed(Failure::NotBuilt);
  }
  static Outcome streamed(const Client& client, const ProviderRequest& request, StreamedBody& body) {
    if (request.method == Method::Get || !body.next) return failed(Failure::NotBuilt);
    Pulling pulling;
    pulling.body = &body;
    return perform(*client.pool_, request.method, request.url, request.headers, nullptr, kJsonReplyCap, &pulling);
  }
  static Outcome download(const Client& client, const std::string& address, const std::vector<Header>& headers,
                          const PieceReport& on_piece, std::uint64_t cap) {
    return perform(*client.pool_, Method::Get, address, headers, nullptr, cap, nullptr, &on_piece);
  }
  static Outcome service(const Client& client, const ServiceRequest& request) {
    return perform(*client.pool_, request.get == 1 ? Method::Get : Method::Post, request.address, request.headers,
                   &request.body, request.reply_cap);
  }
};

Outcome exchange(const Client& client, const ProviderRequest& request) { return Exchange::request(client, request); }

Outcome download(const Client& client, const std::string& address, const std::vector<Header>& headers,
                 const PieceReport& on_piece, std::uint64_t cap) {
  return Exchange::download(client, address, headers, on_piece, cap);
}

Outcome exchange_streamed(const Client& client, const ProviderRequest& request, StreamedBody& body) {
  return Exchange::streamed(client, request, body);
}

ProviderReply read_reply(const Outcome& outcome) {
  ProviderReply reply;
  if (outcome.failure) return reply;
  reply.status = outcome.status;
  for (const auto& [name, value] : outcome.raw_headers) {
    if (is_visible_header_value(value)) reply.headers.emplace_back(name, value);
  }
  // What a cut body began with says nothing of what it would have been: "[]" and then endless
  // spaces would read as an empty list.
  if (outcome.body_cut) return reply;
  reply.body = charset::decode_body(outcome.raw_body, outcome.content_type);
  return reply;
}

ProviderReply send_provider_request(ProviderRequest request, const Client& client) {
  ProviderReply reply = read_reply(exchange(client, request));
  // The request may carry a bearer token.
  for (auto& [name, value] : request.headers) pexa_core::crypto::wipe(value);
  return reply;
}

ServiceRequest::~ServiceRequest() { pexa_core::crypto::wipe(body); }

std::optional<ServiceReply> send_service_request(const Client& client, const ServiceRequest& request) {
  const Outcome out = Exchange::service(client, request);
  if (out.failure || out.body_cut || (out.status >= 300 && out.status <= 399)) return std::nullopt;
  return ServiceReply{out.status, charset::decode_body(out.raw_body, out.content_type)};
}

pexa_core::Result<ServiceReply, FormFailure> post_token_form(const Client& client, const ServiceRequest& request) {
  const Outcome out = Exchange::service(client, request);
  if (out.failure) {
    switch (*out.failure) {
      case Failure::NotBuilt:
      case Failure::NotConnected:
        return pexa_core::err(FormFailure::NeverSent);
      case Failure::TimedOut:
      case Failure::Broken:
        return pexa_core::err(FormFailure::NoReply);
    }
  }
  if (out.body_cut || (out.status >= 300 && out.status <= 399)) return pexa_core::err(FormFailure::NoReply);
  return ServiceReply{out.status, charset::decode_body(out.raw_body, out.content_type)};
}

}  // namespace pexa_session::transport
