#include "upload/requests/requests.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <limits>

#include "platform/clock.hpp"
#include "upload/tasks/on_executor.hpp"

namespace pexa_upload::engine {

namespace {

using pexa_core::err;
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

class SystemClock final : public Clock {
 public:
  std::int64_t monotonic_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::int64_t wall_ms() override { return pexa_platform::wall_clock_ms().value_or(kMin); }
  asio::awaitable<void> sleep_until(std::int64_t at) override {
    const std::int64_t left = since_ms(at, monotonic_ms());
    if (left <= 0) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(left));
    co_await timer.async_wait(asio::use_awaitable);
  }
};

bool retried(std::uint16_t status) { return status == 0 || status == 429 || (status >= 500 && status <= 599); }

}  // namespace

std::int64_t add_ms(std::int64_t at, std::int64_t ms) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(at, ms, &out)) return ms > 0 ? kMax : kMin;
  return out;
}

std::int64_t since_ms(std::int64_t now, std::int64_t then) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(now, then, &out)) return then < 0 ? kMax : kMin;
  return out;
}

std::int64_t backoff_ms(const Timing& t, std::uint32_t n) {
  std::int64_t wait = t.retry_base_ms;
  for (std::uint32_t i = 1; i < n && wait < t.longest_retry_ms; ++i) wait = add_ms(wait, wait);
  return std::min(wait, t.longest_retry_ms);
}

std::shared_ptr<Clock> system_clock() { return std::make_shared<SystemClock>(); }

void halve(pace::Concurrency& pacing) {
  pacing.current = std::max<std::uint32_t>(1, pacing.current / 2);
  ++pacing.throttles;
}

std::optional<std::uint64_t> retry_after(const ProviderReply& reply) {
  const auto value = reply.header("Retry-After");
  if (!value || value->empty() || value->size() > 9) return std::nullopt;
  std::uint64_t s = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    s = s * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return std::min(s, kLongestAskedWaitSeconds);
}

// ---- EngineLogin ----

std::shared_ptr<EngineLogin> EngineLogin::fresh_login(SigningIn& signing_in, std::string_view login) {
  auto b = signing_in.bearer();
  if (!b || b->login != login) return nullptr;
  return std::make_shared<EngineLogin>(b->login, b->token);
}

asio::awaitable<std::optional<Halt>> EngineLogin::login_token(SigningIn& signing_in) {
  auto held = co_await login_lock_.acquire();
  auto b = signing_in.bearer();
  if (!b || b->login != login_) co_return Halt(Pause(Pause::SignedOut{}));
  std::lock_guard lock(lock_);
  if (b->token != token_) {
    token_ = b->token;
    kept_.reset();
    renewed_ = false;
  }
  co_return std::nullopt;
}

asio::awaitable<pexa_core::Result<std::string, Halt>> EngineLogin::token_for_request(SigningIn& signing_in,
                                                                                    const HaltCheck& halt_check) {
  auto held = co_await login_lock_.acquire();
  if (auto h = halt_check ? halt_check() : std::nullopt) co_return err(std::move(*h));
  auto phase = signing_in.phase();
  if (!phase || *phase != login_) co_return err(Halt(Pause(Pause::SignedOut{})));
  std::lock_guard lock(lock_);
  co_return std::string(token_);
}

asio::awaitable<std::optional<Halt>> EngineLogin::renew_token(SigningIn& signing_in, Clock& clock,
                                                              const Timing& timing, const HaltCheck& halt_check,
                                                              std::function<void()> wake, std::string refused) {
  auto held = co_await login_lock_.acquire();
  {
    std::lock_guard lock(lock_);
    if (token_ != refused) co_return std::nullopt;
    if (kept_) co_return kept_;
    if (renewed_) co_return Halt(QueueStop(QueueStop::LoginRefused{}));
  }
  auto notify = [&] {
    if (wake) wake();
  };
  renewals_->fetch_add(1);
  notify();
  std::optional<Halt> out;
  while (true) {
    auto renewing = signing_in.usable_session(clock.wall_ms());
    co_await std::move(renewing);
    auto b = signing_in.bearer();
    if (b && b->token == refused) {
      if (auto h = halt_check ? halt_check() : std::nullopt) {
        out = std::move(h);
        break;
      }
      auto pause = clock.sleep_until(add_ms(clock.monotonic_ms(), timing.renewal_wait_ms));
      co_await std::move(pause);
      continue;
    }
    std::lock_guard lock(lock_);
    if (b && b->login == login_) {
      token_ = b->token;
      kept_.reset();
      renewed_ = true;
    } else {
      kept_ = Halt(Pause(Pause::SignedOut{}));
      out = kept_;
    }
    break;
  }
  renewals_->fetch_sub(1);
  notify();
  co_return out;
}

void EngineLogin::clear_renewed(std::string_view token) {
  std::lock_guard lock(lock_);
  if (token_ == token) renewed_ = false;
}

// ---- The network pool ----

NetworkPool::NetworkPool(pexa_session::transport::Client client, std::uint32_t threads)
    : client_(std::move(client)), threads_(std::make_shared<asio::thread_pool>(std::max<std::uint32_t>(1, threads))) {}

NetworkPool::~NetworkPool() { threads_->join(); }

Exchange NetworkPool::exchange() {
  return [this](ProviderRequest request) -> asio::awaitable<ProviderReply> {
    auto send = [client = client_, request = std::move(request)]() mutable {
      return pexa_session::transport::send_provider_request(std::move(request), client);
    };
    // Named: GCC 12 can destroy a temporary of a co_await expression twice.
    auto sent = run(std::move(send));
    co_return co_await std::move(sent);
  };
}

// ---- Requests ----

Requests::Requests(std::shared_ptr<Clock> clock, Timing timing, std::shared_ptr<EngineLogin> login,
                   std::shared_ptr<SigningIn> signing_in, Exchange exchange, HaltCheck halt_check,
                   std::shared_ptr<RunRecord> record)
    : clock_(std::move(clock)),
      timing_(timing),
      login_(std::move(login)),
      signing_in_(std::move(signing_in)),
      exchange_(std::move(exchange)),
      halt_check_(std::move(halt_check)),
      record_(std::move(record)) {}

std::optional<std::int64_t> Requests::wait_until() const {
  std::lock_guard lock(wait_lock_);
  return wait_until_;
}

asio::awaitable<void> Requests::deadline() {
  const auto until = wait_until();
  if (!until) co_return;
  co_await clock_->sleep_until(*until);
}

void Requests::asked_to_wait(std::uint64_t seconds) {
  if (record_) {
    std::lock_guard lock(record_->pacing_lock);
    halve(record_->pacing);
  }
  const std::int64_t ms = seconds > static_cast<std::uint64_t>(kMax / 1000) ? kMax : static_cast<std::int64_t>(seconds) * 1000;
  const std::int64_t at = add_ms(clock_->monotonic_ms(), ms);
  {
    std::lock_guard lock(wait_lock_);
    wait_until_ = wait_until_ ? std::max(*wait_until_, at) : at;
  }
  wake();
}

asio::awaitable<std::optional<Halt>> Requests::sleep_until(std::int64_t duration_ms) {
  co_await clock_->sleep_until(add_ms(clock_->monotonic_ms(), duration_ms));
  co_return halt_check_ ? halt_check_() : std::nullopt;
}

asio::awaitable<pexa_core::Result<ProviderReply, Halt>> Requests::send_attempts(const Attempt& attempt) {
  while (true) {
    co_await deadline();
    auto asked = login_->token_for_request(*signing_in_, halt_check_);
    auto token = co_await std::move(asked);
    if (!token) co_return err(std::move(token).error());
    ProviderReply reply;
    {
      // The request gate: no more exchanges at once than the record's request permits.
      Permits permit;
      if (record_ && record_->requests) {
        auto taking = record_->requests->acquire();
        permit = co_await std::move(taking);
      }
      auto sent = attempt(*token);
      reply = co_await std::move(sent);
    }
    if (reply.status == 401 || reply.status == 403) {
      std::function<void()> wake = [this] { this->wake(); };
      auto renewal = login_->renew_token(*signing_in_, *clock_, timing_, halt_check_, wake, *token);
      auto h = co_await std::move(renewal);
      if (h) co_return err(std::move(*h));
      continue;
    }
    if (pexa_provider::is_success(reply.status)) login_->clear_renewed(*token);
    co_return reply;
  }
}

asio::awaitable<pexa_core::Result<ProviderReply, Halt>> Requests::send_request(const Build& build) {
  Attempt attempt = [this, &build](const std::string& token) { return exchange_(build(token)); };
  auto sending = send_attempts(attempt);
  co_return co_await std::move(sending);
}

asio::awaitable<pexa_core::Result<ProviderReply, Halt>> Requests::call_provider(const Build& build) {
  for (std::uint32_t n = 0;; ++n) {
    auto attempt = send_request(build);
    auto reply = co_await std::move(attempt);
    if (!reply) co_return reply;
    const std::uint16_t status = reply->status;
    if (!retried(status)) co_return reply;
    const auto seconds = status == 429 ? retry_after(*reply) : std::nullopt;
    if (n == kPlatformRetries) {
      if (status == 0) co_return err(Halt(QueueStop(QueueStop::Unreachable{})));
      if (seconds) co_return err(Halt(Pause(Pause::AskedToWait{*seconds})));
      co_return err(Halt(JobStop(JobStop::Faulted{status})));
    }
    std::optional<Halt> stop;
    if (seconds) {
      asked_to_wait(*seconds);
      co_await deadline();
      stop = halt_check_ ? halt_check_() : std::nullopt;
    } else {
      auto pause = sleep_until(backoff_ms(timing_, n + 1));
      stop = co_await std::move(pause);
    }
    if (stop) co_return err(std::move(*stop));
  }
}

}  // namespace pexa_upload::engine
