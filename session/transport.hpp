#pragma once
// The only road from Pexa to the network: two HTTP clients made once at start-up and shared by
// every feature that talks to the photo platform, its token endpoint or the maker's service.
//
// The transport decides nothing about what a reply means and never retries, waits or paces: each
// operation sends its request once and hands back what came back. Every failure is a value; the
// HTTP library's own descriptions of a failure never leave this file (apart from the start-up
// message of `Transport::make`).
//
// Operations block the calling thread until the exchange ends; call them from worker threads.
// Clients are cheap handles: copies share one connection pool and may be used from any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "provider/wire.hpp"

namespace pexa_session::transport {

using Header = pexa_provider::Header;
using pexa_provider::Method;
using pexa_provider::ProviderReply;
using pexa_provider::ProviderRequest;

enum class HttpVersion : std::uint8_t { None, Http1_0, Http1_1, Http2 };

namespace detail {
struct Pool;
}

// The most reply body bytes each kind of exchange reads. A JSON page of the platform, a token or
// client-pair reply and the upload's answer to a photo fit in a few MiB; the relay's pages and the
// update manifest set their own caps; the update download is a whole program build.
inline constexpr std::uint64_t kJsonReplyCap = 8ull * 1024 * 1024;
inline constexpr std::uint64_t kProgramReplyCap = 256ull * 1024 * 1024;
// The most JSON values (every scalar, array and object counted once) a sign-in reply is read with:
// a client pair, a token reply and an error body are each one object of a few members, so a body
// of more values is unreadable, and its reading never holds more than a megabyte or so.
inline constexpr std::uint64_t kSignInValueCap = 4'096;

// One HTTP client: a whole-request deadline, the HTTP versions it may speak, the User-Agent it
// sends, and its connection pool.
class Client {
 public:
  std::chrono::milliseconds deadline() const;
  // True when the client offers HTTP/1.1 alone; otherwise "h2" is offered first by TLS ALPN.
  bool http1_only() const;

 private:
  friend struct Exchange;
  friend class Transport;
  explicit Client(std::shared_ptr<detail::Pool> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<detail::Pool> pool_;
};

// What may differ from the production transport: tests trust their own certificate authority and
// shorten the deadlines.
struct TransportOptions {
  // PEM certificates to trust instead of the system's bundle.
  std::optional<std::string> trusted_pem;
  std::chrono::milliseconds api_deadline{std::chrono::seconds(30)};
  std::chrono::milliseconds transfers_deadline{std::chrono::seconds(3600)};
};

class Transport {
 public:
  // Builds `api` (HTTP/2 by ALPN, else HTTP/1.1) and then `transfers` (HTTP/1.1 only), both sending
  // `user_agent`. On failure: "pexa-desktop could not build its network client: {reason}"; a
  // User-Agent holding a control byte other than a tab is such a failure.
  static pexa_core::Result<Transport, std::string> make(std::string_view user_agent,
                                                        const TransportOptions& options = {});

  Client api;
  Client transfers;

 private:
  Transport(Client a, Client t) : api(std::move(a)), transfers(std::move(t)) {}
};

// ---- One exchange, as the HTTP library ends it ----

// Why an exchange gave no complete reply.
enum class Failure : std::uint8_t {
  // The request could not be built: nothing was sent.
  NotBuilt,
  // No connection could be made (name resolution, TCP connect, TLS handshake) and no earlier hop
  // of the exchange reached a server.
  NotConnected,
  // The whole-request deadline passed, wherever it struck.
  TimedOut,
  // Anything else, after the request may have left: a broken connection, too many redirects, a
  // body that could not be read.
  Broken,
};

// The outcome of one exchange: a failure, or the final reply with its raw body.
struct Outcome {
  std::optional<Failure> failure;
  std::uint16_t status = 0;
  // Every reply header, names in lower case, values as received (without surrounding white space).
  std::vector<std::pair<std::string, std::string>> raw_headers;
  std::string content_type;
  std::string raw_body;
  HttpVersion version = HttpVersion::None;
  // True when the reply is a redirect that was not followed: to another origin, or a kind of
  // redirect that is never followed.
  bool unfollowed_redirect = false;
  // Why a streamed body gave up (its own text), which aborted the exchange.
  std::optional<std::string> body_error;
  // True when the reply body passed the exchange's cap: reading stopped there, the connection was
  // dropped, and `raw_body` holds only the first cap + 1 bytes.
  bool body_cut = false;
};

// Sends one request over the client and reads the whole reply, up to `kJsonReplyCap` body bytes.
// The body is sent when present (a
// GET with a body included); a method code outside the three known ones builds nothing. Redirects are followed, up to 10
// hops, only within the request's own origin (scheme, host and port): every request this program
// sends carries credentials, and none of them may travel to another host or fall back to plain
// http. A redirect elsewhere is returned as it came.
Outcome exchange(const Client& client, const ProviderRequest& request);

// One pull of a streamed body: bytes, its end, or an error that aborts the request.
struct BodyPiece {
  std::string bytes;
  bool end = false;
  std::optional<std::string> error;
};
// A body of `length` bytes pulled piece by piece while the request is sent.
struct StreamedBody {
  std::uint64_t length = 0;
  std::function<BodyPiece()> next;
};

// Sends one request whose body is streamed from `body` (each piece pulled when libcurl asks for
// more). The body cannot be sent twice, so a redirect is never followed. A body that fails ends
// the exchange at once: failure Broken, `body_error` set, and the server never sees its end. The
// reply is read up to `kJsonReplyCap` bytes.
Outcome exchange_streamed(const Client& client, const ProviderRequest& request, StreamedBody& body);

// Reports one arriving piece of a download: its length, and the Content-Length where the server
// sent one.
using PieceReport = std::function<void(std::size_t, std::optional<std::uint64_t>)>;
// A GET of `address` whose body is read whole, up to `cap` bytes, while each arriving piece is
// reported. Redirects as `exchange`.
Outcome download(const Client& client, const std::string& address, const std::vector<Header>& headers,
                 const PieceReport& on_piece, std::uint64_t cap = kProgramReplyCap);

// ---- The reply records ----

// The reply of an exchange: status 0 with nothing else for any failure; otherwise the status, the
// headers whose values hold only visible ASCII or tabs (names in lower case), and the body decoded
// by its charset. 3xx replies are replies here. A body cut at its cap is given as no body at all,
// which no reader takes for a reply it can read.
ProviderReply read_reply(const Outcome& outcome);

// Sends a platform request and reads its reply.
ProviderReply send_provider_request(ProviderRequest request, const Client& client);

// A request to the maker's service or to the token endpoint. `get` 1 sends GET, 0 sends POST; the
// body is always sent.
struct ServiceRequest {
  std::string address;
  std::vector<Header> headers;
  std::string body;
  std::uint8_t get = 0;
  // The most reply body bytes read: past it the exchange is ended at once and its body counts as
  // one that could not be read.
  std::uint64_t reply_cap = kJsonReplyCap;

  ServiceRequest() = default;
  ServiceRequest(std::string a, std::vector<Header> h, std::string b, std::uint8_t g)
      : address(std::move(a)), headers(std::move(h)), body(std::move(b)), get(g) {}
  ServiceRequest(const ServiceRequest&) = default;
  ServiceRequest(ServiceRequest&&) = default;
  ServiceRequest& operator=(const ServiceRequest&) = default;
  ServiceRequest& operator=(ServiceRequest&&) = default;
  // The body may hold a password or a client secret: it is overwritten before it is released.
  ~ServiceRequest();
};

struct ServiceReply {
  std::uint16_t status = 0;
  std::string body;
  friend bool operator==(const ServiceReply&, const ServiceReply&) = default;
};

// A service request's reply, or nothing when no usable reply was had (a failure, a 3xx, a body
// past the request's cap).
std::optional<ServiceReply> send_service_request(const Client& client, const ServiceRequest& request);

enum class FormFailure : std::uint8_t {
  // The request provably never left this machine.
  NeverSent,
  // No usable reply, and no proof that the request was not received.
  NoReply,
};

// Posts a form to the token endpoint: its status and body, or why there is none. A redirect, or a
// body past the request's cap, is never a reply here.
pexa_core::Result<ServiceReply, FormFailure> post_token_form(const Client& client, const ServiceRequest& request);

}  // namespace pexa_session::transport
