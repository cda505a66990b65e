#include "session/transport.hpp"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "tests/standin/nghttpd.hpp"
#include "tests/standin/standin.hpp"
#include "tests/standin/test_ca.hpp"

namespace pexa_session::transport {
namespace {

using namespace std::chrono_literals;
using pexa_standin::Standin;
using Canned = pexa_standin::Reply;
using pexa_standin::Step;

constexpr const char* kAgent = "Pexa-Desktop/0.1.0 (Linux 6.1; x86_64; +https://pexa.photo/user-agent; support@pexa.photo)";

Transport make_transport(TransportOptions options = {}) {
  auto t = Transport::make(kAgent, options);
  EXPECT_TRUE(t.ok());
  return std::move(t).value();
}

// For the cases about the deadline itself; the rest keep the default ones, which a busy machine
// never runs into.
TransportOptions short_deadlines() {
  TransportOptions o;
  o.api_deadline = 2000ms;
  o.transfers_deadline = 2000ms;
  return o;
}

ServiceRequest form_to(const std::string& address, std::string body = "grant_type=password") {
  return ServiceRequest(address,
                        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}},
                        std::move(body), 0);
}

ProviderRequest request(Method m, const std::string& address, std::optional<std::string> body = std::nullopt) {
  ProviderRequest r;
  r.method = m;
  r.url = address;
  r.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer t0k3n"}};
  r.body = std::move(body);
  return r;
}

ProviderReply read(const Client& c, Method m, const std::string& address, std::optional<std::string> body = std::nullopt) {
  return send_provider_request(request(m, address, std::move(body)), c);
}

TEST(Transport, BuildsTheTwoClients) {
  const Transport t = make_transport();
  EXPECT_EQ(t.api.deadline(), 30s);
  EXPECT_FALSE(t.api.http1_only());
  EXPECT_EQ(t.transfers.deadline(), 3600s);
  EXPECT_TRUE(t.transfers.http1_only());
}

TEST(Transport, AUserAgentWithAControlByteDoesNotBuild) {
  for (const std::string& agent : {std::string("Pexa\x01"), std::string("Pexa\x7f"), std::string("Pexa\r\nX: y")}) {
    const auto t = Transport::make(agent);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().rfind("pexa-desktop could not build its network client: ", 0), 0u) << t.error();
  }
  EXPECT_TRUE(Transport::make("Pexa\tDesktop \xC3\xA9").ok());
}

TEST(Transport, EveryRequestCarriesTheUserAgentAndItsHeaders) {
  Standin s;
  s.on("GET", "/v4/accounts", [](const auto&) { return Canned::json(200, "[]"); });
  s.on("POST", "/oauth/access_token", [](const auto&) { return Canned::json(200, "{}"); });
  const Transport t = make_transport();
  EXPECT_EQ(read(t.api, Method::Get, s.url("/v4/accounts")).status, 200);
  EXPECT_EQ(read(t.transfers, Method::Get, s.url("/v4/accounts")).status, 200);
  ASSERT_TRUE(post_token_form(t.api, form_to(s.url("/oauth/access_token"), "a=1&b=%2B")).ok());

  const auto log = s.log();
  ASSERT_EQ(log.size(), 3u);
  for (const auto& r : log) EXPECT_EQ(r.header("User-Agent"), kAgent);
  EXPECT_EQ(log[0].bearer(), "t0k3n");
  EXPECT_EQ(log[2].body, "a=1&b=%2B");
  EXPECT_EQ(log[2].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(log[2].header("Expect"), std::nullopt);
}

TEST(Transport, RepliesComeBackWithStatusHeadersAndDecodedBody) {
  Standin s;
  s.script("GET", "/r", Step::answer(Canned::json(200, "")));
  s.script("GET", "/r", Step::answer(Canned::text(200, "caf\xE9 \x80", "text/plain; charset=iso-8859-1")));
  s.script("GET", "/r", Step::answer(Canned::text(404, "bad \xFF", "text/plain")));
  s.script("GET", "/r", Step::answer(Canned::json(503, "{}").retry_after("7").header("X-Latin", "caf\xE9")));
  const Transport t = make_transport();

  const ProviderReply empty = read(t.api, Method::Get, s.url("/r"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");

  EXPECT_EQ(read(t.api, Method::Get, s.url("/r")).body, "caf\xC3\xA9 \xE2\x82\xAC");

  const ProviderReply missing = read(t.api, Method::Get, s.url("/r"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "bad \xEF\xBF\xBD");

  const ProviderReply busy = read(t.api, Method::Get, s.url("/r"));
  EXPECT_EQ(busy.status, 503);
  auto header = [&](const char* name) -> std::optional<std::string> {
    for (const auto& [n, v] : busy.headers) {
      if (n == name) return v;
    }
    return std::nullopt;
  };
  EXPECT_EQ(header("retry-after"), "7");
  EXPECT_EQ(header("content-type"), "application/json");
  EXPECT_EQ(header("x-latin"), std::nullopt);
}

TEST(Transport, ServiceRepliesAndTokenPostsKeepEveryNonRedirectStatus) {
  Standin s;
  for (int status : {200, 400, 401, 429, 500}) {
    s.script("POST", "/token", Step::answer(Canned::json(status, R"({"error":"x"})")));
    s.script("POST", "/token", Step::answer(Canned::json(status, R"({"error":"x"})")));
  }
  const Transport t = make_transport();
  for (int status : {200, 400, 401, 429, 500}) {
    const auto service = send_service_request(t.api, form_to(s.url("/token")));
    ASSERT_TRUE(service.has_value());
    EXPECT_EQ(service->status, status);
    EXPECT_EQ(service->body, R"({"error":"x"})");
    const auto form = post_token_form(t.api, form_to(s.url("/token")));
    ASSERT_TRUE(form.ok());
    EXPECT_EQ(form->status, status);
  }
}

TEST(Transport, UnfollowedRedirectsAreRepliesOnlyForPlatformRequests) {
  Standin s;
  Standin elsewhere;
  const std::string away = elsewhere.url("/stolen");
  for (int i = 0; i < 3; ++i) {
    s.script("POST", "/304", Step::answer(Canned::json(304, "")));
    s.script("POST", "/away", Step::answer(Canned::redirect(307, away)));
  }
  const Transport t = make_transport();

  EXPECT_EQ(read(t.api, Method::Post, s.url("/304"), "x").status, 304);
  EXPECT_FALSE(send_service_request(t.api, form_to(s.url("/304"))).has_value());
  EXPECT_EQ(post_token_form(t.api, form_to(s.url("/304"))).error(), FormFailure::NoReply);

  // A redirect to another origin is never followed: the credentials stay where they were sent.
  EXPECT_EQ(read(t.api, Method::Post, s.url("/away"), "x").status, 307);
  EXPECT_FALSE(send_service_request(t.api, form_to(s.url("/away"))).has_value());
  EXPECT_EQ(post_token_form(t.api, form_to(s.url("/away"), "password=hunter2")).error(), FormFailure::NoReply);
  EXPECT_TRUE(elsewhere.log().empty());
}

TEST(Transport, RedirectsWithinTheOriginAreFollowed) {
  Standin s;
  s.script("GET", "/a", Step::answer(Canned::redirect(302, "/b")));
  s.script("POST", "/p", Step::answer(Canned::redirect(307, s.url("/q"))));
  s.script("POST", "/s", Step::answer(Canned::redirect(303, "/t")));
  s.on("GET", "/b", [](const auto&) { return Canned::json(200, "\"b\""); });
  s.on("POST", "/q", [](const auto& r) { return Canned::json(200, "\"" + r.body + "\""); });
  s.on("GET", "/t", [](const auto& r) { return Canned::json(200, "\"" + r.body + "\""); });
  s.on("GET", "/loop", [&](const auto&) { return Canned::redirect(302, "/loop"); });
  const Transport t = make_transport();

  EXPECT_EQ(read(t.api, Method::Get, s.url("/a")).body, "\"b\"");
  EXPECT_EQ(read(t.api, Method::Post, s.url("/p"), "kept").body, "\"kept\"");
  EXPECT_EQ(read(t.api, Method::Post, s.url("/s"), "dropped").body, "\"\"");
  EXPECT_EQ(s.log("GET", "/t").at(0).header("Content-Type"), std::nullopt);

  EXPECT_EQ(read(t.api, Method::Get, s.url("/loop")).status, 0);
  EXPECT_EQ(s.count("GET", "/loop"), 11u);
}

// One thread's requests go out on one pooled handle, one after another: each leaves with what it
// asks for and nothing a request before it set (a method, a body, a header, a redirect's hop).
TEST(Transport, APooledHandleCarriesNothingOfTheRequestsBefore) {
  Standin s;
  s.on("PUT", "/x", [](const auto&) { return Canned::json(200, "{}"); });
  s.on("GET", "/x", [](const auto&) { return Canned::json(200, "{}"); });
  s.on("POST", "/x", [](const auto&) { return Canned::json(201, "{}"); });
  s.script("POST", "/s", Step::answer(Canned::redirect(303, "/x")));
  const Transport t = make_transport();
  ProviderRequest put = request(Method::Put, s.url("/x"), "{\"a\":1}");
  put.headers.emplace_back("Content-Type", "application/json");
  put.headers.emplace_back("X-Once", "1");
  ASSERT_EQ(send_provider_request(std::move(put), t.api).status, 200);
  ASSERT_EQ(read(t.api, Method::Get, s.url("/x")).status, 200);
  ASSERT_EQ(read(t.api, Method::Post, s.url("/s"), "moved").status, 200);
  ASSERT_EQ(read(t.api, Method::Post, s.url("/x"), "").status, 201);
  ASSERT_EQ(read(t.api, Method::Get, s.url("/x")).status, 200);

  const auto log = s.log();
  ASSERT_EQ(log.size(), 6u);
  const std::vector<std::pair<std::string, std::string>> sent = {
      {"PUT", "{\"a\":1}"}, {"GET", ""}, {"POST", "moved"}, {"GET", ""}, {"POST", ""}, {"GET", ""}};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(log[i].method, sent[i].first) << i;
    EXPECT_EQ(log[i].body, sent[i].second) << i;
    EXPECT_EQ(log[i].bearer(), "t0k3n") << i;
    EXPECT_EQ(log[i].header("X-Once"), i == 0 ? std::optional<std::string>("1") : std::nullopt) << i;
    if (sent[i].first == "GET") {
      EXPECT_EQ(log[i].header("Content-Type"), std::nullopt) << i;
    }
  }
}

TEST(Transport, FaultsComeBackAsValues) {
  struct Case {
    const char* name;
    Step step;
    bool acted;
    bool short_deadline;
  };
  // The stall outlasts the short deadline by seconds, so each request can be shown cut by it even
  // on a busy machine; the other faults keep the default deadlines.
  constexpr auto kStall = 6000ms;
  const Case cases[] = {
      {"dropped connection", Step::drop(), false, false},
      {"lost reply", Step::lose_reply(), true, false},
      {"past the deadline", Step::stall(kStall), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Transport t = make_transport(c.short_deadline ? short_deadlines() : TransportOptions{});
    Standin s;
    std::atomic<int> acted{0};
    s.on("POST", "/token", [&](const auto&) {
      ++acted;
      return Canned::json(200, "{}");
    });
    for (int i = 0; i < 3; ++i) s.script("POST", "/token", c.step);

    auto started = std::chrono::steady_clock::now();
    const auto took = [&] {
      const auto now = std::chrono::steady_clock::now();
      return now - std::exchange(started, now);
    };
    const ProviderReply reply = read(t.api, Method::Post, s.url("/token"), "x");
    EXPECT_LT(took(), kStall);
    EXPECT_EQ(reply.status, 0);
    EXPECT_TRUE(reply.headers.empty());
    EXPECT_TRUE(reply.body.empty());
    EXPECT_FALSE(send_service_request(t.api, form_to(s.url("/token"))).has_value());
    EXPECT_LT(took(), kStall);
    EXPECT_EQ(post_token_form(t.api, form_to(s.url("/token"))).error(), FormFailure::NoReply);
    EXPECT_LT(took(), kStall);
    EXPECT_EQ(s.count("POST", "/token"), 3u);
    if (!c.acted) {
      EXPECT_EQ(acted.load(), 0);
    }
  }
}

TEST(Transport, ABodyWithoutEndIsCutAtItsCapAndReadAsNoReply) {
  // The stand-in's handlers read it until the stand-in has stopped: it outlives the stand-in.
  const std::string spaces(64 * 1024, ' ');
  Standin s;
  for (const char* path : {"/jobs", "/token", "/pair", "/build", "/photos"}) {
    s.on(path == std::string_view("/jobs") || path == std::string_view("/build") ? "GET" : "POST", path,
         [&](const auto&) { return Canned::without_end(200, spaces); });
  }
  const Transport t = make_transport();

  const Outcome jobs = exchange(t.api, request(Method::Get, s.url("/jobs")));
  EXPECT_FALSE(jobs.failure.has_value());
  EXPECT_TRUE(jobs.body_cut);
  EXPECT_EQ(jobs.raw_body.size(), kJsonReplyCap + 1);
  // Spaces after a value would read as that value: nothing of a cut body is handed to a reader.
  const ProviderReply reply = read_reply(jobs);
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.body.empty());
  EXPECT_EQ(read(t.api, Method::Get, s.url("/jobs")).body, "");

  ServiceRequest capped = form_to(s.url("/pair"));
  capped.reply_cap = 4096;
  EXPECT_FALSE(send_service_request(t.api, capped).has_value());
  EXPECT_FALSE(send_service_request(t.api, form_to(s.url("/pair"))).has_value());
  const auto token = post_token_form(t.api, form_to(s.url("/token")));
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error(), FormFailure::NoReply);

  std::uint64_t reported = 0;
  const Outcome build = download(t.transfers, s.url("/build"), {}, [&](std::size_t n, auto) { reported += n; }, 1 << 20);
  EXPECT_TRUE(build.body_cut);
  EXPECT_EQ(build.raw_body.size(), (1u << 20) + 1);
  EXPECT_LE(reported, 1u << 20);

  StreamedBody photo{3, [sent = false]() mutable {
                       BodyPiece p;
                       p.bytes = sent ? "" : "jpg";
                       p.end = sent;
                       sent = true;
                       return p;
                     }};
  const Outcome posted = exchange_streamed(t.transfers, request(Method::Post, s.url("/photos")), photo);
  EXPECT_TRUE(posted.body_cut);
  EXPECT_TRUE(read_reply(posted).body.empty());
}

TEST(Transport, ARequestWithEffectsIsNeverSentTwice) {
  Standin s;
  s.on("GET", "/warm", [](const auto&) { return Canned::json(200, "{}"); });
  s.on("POST", "/token", [](const auto&) { return Canned::json(200, "{}"); });
  const Transport t = make_transport();
  for (int i = 0; i < 3; ++i) {
    // A kept-alive connection first, then the reply to the post is lost.
    ASSERT_EQ(read(t.api, Method::Get, s.url("/warm")).status, 200);
    s.script("POST", "/token", Step::lose_reply());
    EXPECT_EQ(post_token_form(t.api, form_to(s.url("/token"))).error(), FormFailure::NoReply);
    EXPECT_EQ(s.count("POST", "/token"), static_cast<std::size_t>(i + 1));
  }
  s.script("PUT", "/album", Step::lose_reply());
  s.on("PUT", "/album", [](const auto&) { return Canned::json(200, "{}"); });
  ASSERT_EQ(read(t.api, Method::Get, s.url("/warm")).status, 200);
  EXPECT_EQ(read(t.api, Method::Put, s.url("/album"), "{}").status, 0);
  EXPECT_EQ(s.count("PUT", "/album"), 1u);
}

// This process's connections to `port` that are open, from /proc/self/net/tcp (ports in hex,
// state 01 is ESTABLISHED).
std::size_t open_connections_to(std::uint16_t port) {
  std::ifstream in("/proc/self/net/tcp");
  std::string line;
  std::getline(in, line);  // the heading
  std::size_t n = 0;
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "01" && remote.size() >= 5 && remote.substr(remote.size() - 5) == wanted) ++n;
  }
  return n;
}

TEST(Transport, ARequestWithEffectsLeavesNoConnectionOpenBehindIt) {
  Standin s;
  s.on("GET", "/warm", [](const auto&) { return Canned::json(200, "{}"); });
  s.on("POST", "/photos", [](const auto&) { return Canned::json(201, "{}"); });
  const Transport t = make_transport();
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(read(t.transfers, Method::Post, s.url("/photos"), "x").status, 201);
    ASSERT_EQ(read(t.api, Method::Post, s.url("/photos"), "x").status, 201);
  }
  EXPECT_EQ(open_connections_to(s.port()), 0u);
  // A read keeps its connection for the next one.
  ASSERT_EQ(read(t.api, Method::Get, s.url("/warm")).status, 200);
  ASSERT_EQ(read(t.api, Method::Get, s.url("/warm")).status, 200);
  EXPECT_EQ(open_connections_to(s.port()), 1u);
}

TEST(Transport, NeverSentOnlyWithProofThatNothingLeft) {
  const Transport t = make_transport(short_deadlines());
  EXPECT_EQ(post_token_form(t.api, form_to("https://pexa-nowhere.invalid/oauth/access_token")).error(),
            FormFailure::NeverSent);
  const std::string closed = "http://127.0.0.1:" + std::to_string(pexa_standin::closed_port()) + "/token";
  EXPECT_EQ(post_token_form(t.api, form_to(closed)).error(), FormFailure::NeverSent);
  EXPECT_EQ(post_token_form(t.api, form_to("not a url")).error(), FormFailure::NeverSent);
  EXPECT_EQ(post_token_form(t.api, form_to("ftp://127.0.0.1/x")).error(), FormFailure::NeverSent);

  Standin s;
  ServiceRequest bad_header = form_to(s.url("/token"));
  bad_header.headers.emplace_back("X-Bad", "a\r\nInjected: yes");
  EXPECT_EQ(post_token_form(t.api, bad_header).error(), FormFailure::NeverSent);
  EXPECT_EQ(read(t.api, Method::Get, s.url("/x\r\n")).status, 0);
  EXPECT_EQ(read(t.api, static_cast<Method>(3), s.url("/x")).status, 0);
  EXPECT_TRUE(s.log().empty());

  // A connect attempt cut off by the deadline proves nothing.
  pexa_standin::SilentPort silent;
  const std::string hanging = "http://127.0.0.1:" + std::to_string(silent.port()) + "/token";
  EXPECT_EQ(post_token_form(t.api, form_to(hanging)).error(), FormFailure::NoReply);
}

TEST(Transport, HttpsTrustsOnlyTheGivenAuthority) {
  const auto ca = pexa_standin::TestCa::make();
  Standin s({.tls = &ca});
  s.on("GET", "/v4/accounts", [](const auto&) { return Canned::json(200, "[]"); });

  TransportOptions trusting;
  trusting.trusted_pem = ca.ca_pem;
  const Transport t = make_transport(trusting);
  EXPECT_EQ(read(t.api, Method::Get, s.url("/v4/accounts")).status, 200);
  EXPECT_EQ(read(t.transfers, Method::Get, s.url("/v4/accounts")).status, 200);

  // Under another authority the handshake fails before anything is sent.
  TransportOptions other;
  other.trusted_pem = pexa_standin::TestCa::make().ca_pem;
  const Transport u = make_transport(other);
  EXPECT_EQ(post_token_form(u.api, form_to(s.url("/oauth/access_token"))).error(), FormFailure::NeverSent);
  EXPECT_EQ(s.count("POST", "/oauth/access_token"), 0u);

  // api offers h2 first; transfers offers HTTP/1.1 alone.
  const auto offers = s.alpn_offers();
  ASSERT_GE(offers.size(), 2u);
  EXPECT_EQ(offers[0], (std::vector<std::string>{"h2", "http/1.1"}));
  EXPECT_EQ(offers[1], (std::vector<std::string>{"http/1.1"}));
}

TEST(Transport, RedirectFromHttpsToPlainHttpIsRefused) {
  const auto ca = pexa_standin::TestCa::make();
  Standin secure({.tls = &ca});
  Standin plain;
  secure.script("POST", "/oauth/access_token", Step::answer(Canned::redirect(308, plain.url("/oauth/access_token"))));
  TransportOptions o;
  o.trusted_pem = ca.ca_pem;
  const Transport t = make_transport(o);
  EXPECT_EQ(post_token_form(t.api, form_to(secure.url("/oauth/access_token"))).error(), FormFailure::NoReply);
  EXPECT_TRUE(plain.log().empty());
}

TEST(Transport, ApiNegotiatesHttp2WhileTransfersStaysOnHttp11) {
  const auto ca = pexa_standin::TestCa::make();
  pexa_standin::TempDir docroot;
  std::ofstream(docroot.path() / "accounts") << "[{\"id\":1}]";
  pexa_standin::Nghttpd h2(ca, docroot.path());
  if (!h2.running()) GTEST_SKIP() << "nghttpd (nghttp2-server) is not installed";

  TransportOptions o;
  o.trusted_pem = ca.ca_pem;
  const Transport t = make_transport(o);
  const Outcome api = exchange(t.api, request(Method::Get, h2.url("/accounts")));
  EXPECT_EQ(api.status, 200);
  EXPECT_EQ(api.version, HttpVersion::Http2);
  EXPECT_EQ(read_reply(api).body, "[{\"id\":1}]");

  // nghttpd speaks nothing but h2, so the HTTP/1.1-only client gets no reply from it.
  const Outcome transfers = exchange(t.transfers, request(Method::Get, h2.url("/accounts")));
  EXPECT_NE(transfers.version, HttpVersion::Http2);
  EXPECT_TRUE(transfers.failure.has_value());
}

TEST(Transport, ClientsAreSharedAcrossThreads) {
  Standin s;
  s.on("GET", "/n", [](const auto& r) { return Canned::json(200, r.query); });
  const Transport t = make_transport();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i, api = t.api] {
      for (int j = 0; j < 5; ++j) {
        const std::string q = std::to_string(i) + "-" + std::to_string(j);
        if (read(api, Method::Get, s.url("/n?" + q)).body == q) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 30);
}

}  // namespace
}  // namespace pexa_session::transport
