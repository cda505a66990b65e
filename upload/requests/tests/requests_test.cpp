#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <deque>
#include <limits>

#include "tests/standin/standin.hpp"
#include "upload/requests/requests.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
using pexa_provider::ProviderReply;
using pexa_provider::ProviderRequest;
using virtual_time::VirtualClock;

// The sign-in state: a bearer, and the tokens a renewal hands out in turn.
class FakeSigningIn final : public SigningIn {
 public:
  std::optional<Bearer> held = Bearer{"acct-1", "t1"};
  std::deque<std::string> renewed_tokens;
  int renewals = 0;
  std::optional<Bearer> bearer() override { return held; }
  std::optional<std::string> phase() override {
    if (!held) return std::nullopt;
    return held->login;
  }
  asio::awaitable<void> usable_session(std::int64_t) override {
    ++renewals;
    if (held && !renewed_tokens.empty()) {
      held->token = renewed_tokens.front();
      renewed_tokens.pop_front();
    }
    co_return;
  }
};

ProviderReply status(std::uint16_t s, std::vector<pexa_provider::Header> headers = {}) {
  ProviderReply r;
  r.status = s;
  r.headers = std::move(headers);
  return r;
}

struct Sent {
  std::string token;
  std::int64_t at = 0;
};

struct Rig {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<FakeSigningIn> signing_in = std::make_shared<FakeSigningIn>();
  std::shared_ptr<RunRecord> record = std::make_shared<RunRecord>();
  std::deque<ProviderReply> replies;  // then 200 for ever
  std::vector<Sent> sent;
  std::optional<Halt> stop;
  std::optional<Halt> stop_on_send;  // the run stops while a request is out
  std::shared_ptr<EngineLogin> login = EngineLogin::fresh_login(*signing_in, "acct-1");
  Requests requests;

  Rig()
      : requests(clock, Timing{}, login, signing_in,
                 [this](ProviderRequest r) -> asio::awaitable<ProviderReply> {
                   sent.push_back({r.headers.at(0).second, clock->now});
                   if (stop_on_send) stop = stop_on_send;
                   ProviderReply reply = status(200);
                   if (!replies.empty()) {
                     reply = replies.front();
                     replies.pop_front();
                   }
                   co_return reply;
                 },
                 [this] { return stop; }, record) {
    record->pacing.current = 10;
  }

  pexa_core::Result<ProviderReply, Halt> call() {
    Build build = [](const std::string& token) {
      return ProviderRequest{"http://platform/v4/jobs/1", {{"Authorization", token}}, std::nullopt,
                             pexa_provider::Method::Get};
    };
    return virtual_time::run_task<pexa_core::Result<ProviderReply, Halt>>([&] { return requests.call_provider(build); });
  }
};

TEST(RequestLayer, InstantsSaturateAndBackOffDoubles) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(add_ms(kMax - 1, 5), kMax);
  EXPECT_EQ(add_ms(kMin + 1, -5), kMin);
  EXPECT_EQ(since_ms(kMin, 10), kMin);
  EXPECT_EQ(since_ms(10, kMin), kMax);
  EXPECT_EQ(since_ms(5, 3), 2);
  std::vector<std::int64_t> waits;
  for (std::uint32_t n = 1; n <= 8; ++n) waits.push_back(backoff_ms(Timing{}, n));
  EXPECT_EQ(waits, (std::vector<std::int64_t>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  EXPECT_EQ(backoff_ms(Timing{}, 4'000'000'000u), 60000);
}

TEST(RequestLayer, RetriesEndInTheirStops) {
  struct Case {
    const char* what;
    ProviderReply reply;
    Halt want;
  };
  const Case cases[] = {
      {"5xx", status(503), Halt(JobStop(JobStop::Faulted{503}))},
      {"no reply", status(0), Halt(QueueStop(QueueStop::Unreachable{}))},
      {"429 without a wait", status(429), Halt(JobStop(JobStop::Faulted{429}))},
      {"429 that names its wait", status(429, {{"Retry-After", "1"}}), Halt(Pause(Pause::AskedToWait{1}))},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.replies.assign(9, c.reply);
    auto r = rig.call();
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.want) << c.what;
    EXPECT_EQ(rig.sent.size(), 9u) << c.what;
  }
  Rig rig;
  rig.replies.assign(9, status(503));
  (void)rig.call();
  EXPECT_EQ(rig.clock->sleeps, (std::vector<std::int64_t>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));

  // A success after a run of failures; a 404 is answered as it is, without a retry.
  Rig later;
  later.replies = {status(0), status(502), status(404)};
  auto r = later.call();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(later.sent.size(), 3u);

  // The run's stop is asked after each wait.
  Rig stopped;
  stopped.replies = {status(503)};
  stopped.stop_on_send = Halt(Halt::StopAsked{});
  EXPECT_EQ(stopped.call().error(), Halt(Halt::StopAsked{}));
  EXPECT_EQ(stopped.sent.size(), 1u);
}

TEST(RequestLayer, RetryAfterHalvesAndHoldsEveryRequest) {
  Rig rig;
  rig.replies = {status(429, {{"Retry-After", "3"}})};
  auto r = rig.call();
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(rig.sent.size(), 2u);
  EXPECT_GE(rig.sent[1].at - rig.sent[0].at, 3000);
  EXPECT_EQ(rig.record->pacing_copy().current, 5u);
  // The wait holds the next request of anyone, and the concurrency never drops below 1.
  rig.requests.asked_to_wait(10);
  rig.requests.asked_to_wait(1);  // an earlier instant does not shorten the wait
  const auto before = rig.clock->now;
  (void)rig.call();
  EXPECT_GE(rig.sent.back().at - before, 10'000);
  for (int i = 0; i < 5; ++i) rig.requests.asked_to_wait(0);
  EXPECT_EQ(rig.record->pacing_copy().current, 1u);
}

// A server's wait is obeyed for ten minutes at most, however long it names; what is no whole
// number of seconds is no wait.
TEST(RequestLayer, ARetryAfterIsObeyedForTenMinutesAtMost) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases{
      {"0", 0}, {"600", 600}, {"601", 600}, {"999999999", 600}, {"9999999999", std::nullopt}, {"-1", std::nullopt},
      {"1.5", std::nullopt}};
  for (const auto& [value, seconds] : cases) {
    EXPECT_EQ(retry_after(status(429, {{"Retry-After", value}})), seconds) << value;
  }
  Rig rig;
  rig.replies = {status(429, {{"Retry-After", "999999999"}})};
  auto r = rig.call();
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(rig.sent.size(), 2u);
  EXPECT_EQ(rig.sent[1].at - rig.sent[0].at, 600'000);

  // The last retry's pause names the bounded wait too.
  Rig last;
  last.replies.assign(kPlatformRetries + 1, status(429, {{"Retry-After", "86400"}}));
  EXPECT_EQ(last.call().error(), Halt(Pause(Pause::AskedToWait{600})));
}

TEST(RequestLayer, TokenRenewals) {
  // 401: one renewal, the request sent again with the new token.
  Rig rig;
  rig.replies = {status(401)};
  rig.signing_in->renewed_tokens = {"t2"};
  ASSERT_TRUE(rig.call().ok());
  ASSERT_EQ(rig.sent.size(), 2u);
  EXPECT_EQ(rig.sent[0].token, "t1");
  EXPECT_EQ(rig.sent[1].token, "t2");
  EXPECT_EQ(rig.signing_in->renewals, 1);

  // The renewed token refused before any success: the queue stops, the sign-in state not asked again.
  Rig refused;
  refused.replies = {status(401), status(403)};
  refused.signing_in->renewed_tokens = {"t2", "t3"};
  EXPECT_EQ(refused.call().error(), Halt(QueueStop(QueueStop::LoginRefused{})));
  EXPECT_EQ(refused.signing_in->renewals, 1);

  // A renewed token that carried a success may be renewed once more.
  Rig proven;
  proven.replies = {status(401), status(200), status(401)};
  proven.signing_in->renewed_tokens = {"t2", "t3"};
  ASSERT_TRUE(proven.call().ok());
  ASSERT_TRUE(proven.call().ok());
  EXPECT_EQ(proven.sent.back().token, "t3");

  // The same token keeps coming back: a look every renewal wait until it changes.
  Rig slow;
  slow.replies = {status(401)};
  slow.signing_in->renewed_tokens = {"t1", "t1", "t2"};
  ASSERT_TRUE(slow.call().ok());
  EXPECT_EQ(slow.clock->sleeps, (std::vector<std::int64_t>{60000, 60000}));

  // Signed out, or signed in as someone else: paused, nothing sent.
  Rig out;
  out.signing_in->held.reset();
  EXPECT_EQ(out.call().error(), Halt(Pause(Pause::SignedOut{})));
  EXPECT_TRUE(out.sent.empty());
  Rig other;
  other.replies = {status(401)};
  other.signing_in->held = Bearer{"acct-2", "x"};
  EXPECT_EQ(other.call().error(), Halt(Pause(Pause::SignedOut{})));
  EXPECT_EQ(EngineLogin::fresh_login(*other.signing_in, "acct-1"), nullptr);
}

// A signed-out renewal is kept: every later renewal of the holder answers it without asking the
// sign-in state, until a job run's token step takes another token; signed in as someone else,
// the holder keeps its own token.
TEST(RequestLayer, ASignedOutRenewalIsKeptUntilANewToken) {
  auto clock = std::make_shared<VirtualClock>();
  FakeSigningIn signing_in;
  auto login = EngineLogin::fresh_login(signing_in, "acct-1");
  ASSERT_TRUE(login);
  const HaltCheck no_halt = [] { return std::optional<Halt>{}; };
  auto renew = [&](std::string refused) {
    return virtual_time::run_task<std::optional<Halt>>(
        [&] { return login->renew_token(signing_in, *clock, Timing{}, no_halt, [] {}, refused); });
  };
  auto token = [&] {
    return virtual_time::run_task<pexa_core::Result<std::string, Halt>>(
        [&] { return login->token_for_request(signing_in, no_halt); });
  };
  const Halt signed_out = Pause(Pause::SignedOut{});
  signing_in.held = Bearer{"acct-2", "x"};
  EXPECT_EQ(renew("t1"), signed_out);
  EXPECT_EQ(token().error(), signed_out);
  signing_in.held = Bearer{"acct-1", "t1"};
  EXPECT_EQ(*token(), "t1") << "the holder kept its own token";
  const int asked = signing_in.renewals;
  signing_in.renewed_tokens = {"t2"};
  EXPECT_EQ(renew("t1"), signed_out) << "the kept outcome";
  EXPECT_EQ(signing_in.renewals, asked) << "the sign-in state not asked";
  EXPECT_FALSE(virtual_time::run_task<std::optional<Halt>>([&] { return login->login_token(signing_in); }));
  EXPECT_EQ(renew("t1"), signed_out) << "the same token: the kept outcome stays";
  signing_in.held = Bearer{"acct-1", "t5"};
  EXPECT_FALSE(virtual_time::run_task<std::optional<Halt>>([&] { return login->login_token(signing_in); }));
  EXPECT_EQ(*token(), "t5");
  signing_in.renewed_tokens = {"t6"};
  EXPECT_FALSE(renew("t5")) << "a new token renews again";
  EXPECT_EQ(*token(), "t6");
  EXPECT_EQ(login->renewals_in_progress(), 0u);
  signing_in.held.reset();
  EXPECT_EQ(virtual_time::run_task<std::optional<Halt>>([&] { return login->login_token(signing_in); }), signed_out);
}

}  // namespace

namespace {

TEST(RequestLayer, NetworkPoolExchangesOffTheRuntime) {
  pexa_standin::Standin standin;
  standin.on("GET", "/v4/jobs/1", [](const pexa_standin::Request&) { return pexa_standin::Reply::json(200, "{}"); });
  auto transport = pexa_session::transport::Transport::make("pexa-test");
  ASSERT_TRUE(transport.ok());
  NetworkPool pool(transport->api, 2);
  auto exchange = pool.exchange();
  asio::io_context io;
  std::vector<std::uint16_t> statuses;
  // The coroutine's captures live in this lambda, which outlives the run.
  auto one = [&]() -> asio::awaitable<void> {
    auto op = exchange(ProviderRequest{standin.url("/v4/jobs/1"), {}, std::nullopt, pexa_provider::Method::Get});
    auto reply = co_await std::move(op);
    statuses.push_back(reply.status);  // back on the runtime's thread: no lock needed
  };
  for (int i = 0; i < 3; ++i) {
    asio::co_spawn(io, one(), [](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
    });
  }
  io.run();
  EXPECT_EQ(statuses, (std::vector<std::uint16_t>{200, 200, 200}));
}

}  // namespace

namespace {

// A read that makes its own pool and drops it as soon as its exchange has answered, on a runtime
// of several threads: the thread that posted the exchange may still be inside that post. Nothing
// listens on the port, so the answer (no reply) comes back at once.
TEST(RequestLayer, NetworkPoolDroppedAsItsExchangeAnswers) {
  auto transport = pexa_session::transport::Transport::make("pexa-test");
  ASSERT_TRUE(transport.ok());
  constexpr int kReads = 200;
  asio::thread_pool runtime(4);
  std::atomic<int> answered{0};
  auto one = [&]() -> asio::awaitable<void> {
    NetworkPool pool(transport->api, 2);
    auto exchange = pool.exchange();
    auto op = exchange(ProviderRequest{"http://127.0.0.1:1/v4/jobs/1", {}, std::nullopt, pexa_provider::Method::Get});
    const auto reply = co_await std::move(op);
    if (reply.status == 0) answered.fetch_add(1);
  };
  for (int i = 0; i < kReads; ++i) {
    asio::co_spawn(runtime, one(), [](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
    });
  }
  runtime.join();
  EXPECT_EQ(answered.load(), kReads);
}

}  // namespace
