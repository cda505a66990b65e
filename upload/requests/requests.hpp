#pragma once
// upload/requests/: the request layer and the bytes a photo is moved as: every platform request
// of a survey or a run (token, retry, pacing), its closures and paging, the engine's sign-in
// state, the codes cut out of a photo's bytes and the streamed multipart body.
// Calls upload/ledger/ and upload/tasks/.
//
// The upload engine's request layer: every platform request of a run or a survey goes through
// here. Before each attempt the request waits out the engine's wait-until instant (set when the
// platform answered 429 with Retry-After) and takes the token from the engine's login holder;
// a 401 or 403 renews the token once (never twice in a row without a success between); a reply
// without status, a 5xx or a 429 is retried at most 8 times with a doubling back-off capped at
// the longest retry wait. Every request closure is called once per attempt with that attempt's
// token, so a retry carries the renewed token and the pager's current page.
//
// The exchanges themselves run on the network pool (its size the pacing limit), never on the
// async runtime's threads nor the file pool; the layer's own waits are timer waits of the clock
// it is given, so tests drive it on a virtual clock.
//
// Threading: an `EngineLogin` and a `Requests` are shared by the tasks of one queue run or
// survey; their state is behind short locks held for a read or a write, never across a wait.
#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "core/result.hpp"
#include "provider/wire.hpp"
#include "session/transport.hpp"
#include "upload/tasks/on_executor.hpp"
#include "upload/ledger/run_record.hpp"
#include "upload/tasks/semaphore.hpp"
#include "upload/ledger/stops.hpp"

namespace pexa_upload::engine {

using pexa_provider::ProviderReply;
using pexa_provider::ProviderRequest;

// The engine's timing settings, compiled in.
struct Timing {
  std::int64_t settle_wait_ms = 15'000;
  std::int64_t retry_base_ms = 2'000;
  std::int64_t longest_retry_ms = 60'000;
  std::int64_t renewal_wait_ms = 60'000;
  std::int64_t freshness_ms = 300'000;
};
inline constexpr std::uint32_t kPlatformRetries = 8;

// Instant arithmetic that saturates at the ends of 64 bits.
std::int64_t add_ms(std::int64_t at, std::int64_t ms);
std::int64_t since_ms(std::int64_t now, std::int64_t then);
// The wait before the n-th retry (n from 1): min(base × 2^(n−1), longest), saturating.
std::int64_t backoff_ms(const Timing& timing, std::uint32_t n);

// Time as the engine reads and waits on it. `monotonic_ms` keeps album instants and waits;
// `wall_ms` stamps ledger lines (the smallest 64-bit value before 1970).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t monotonic_ms() = 0;
  virtual std::int64_t wall_ms() = 0;
  virtual asio::awaitable<void> sleep_until(std::int64_t monotonic_ms) = 0;
};
// The machine's clocks and the runtime's steady timer.
std::shared_ptr<Clock> system_clock();

// The sign-in state as the engine asks it.
struct Bearer {
  std::string login;
  std::string token;
};
class SigningIn {
 public:
  virtual ~SigningIn() = default;
  // The held session's login id and token, or none.
  virtual std::optional<Bearer> bearer() = 0;
  // The login id while signed in or renewing, else none.
  virtual std::optional<std::string> phase() = 0;
  // Renews the held session when it is due as of `wall_ms`.
  virtual asio::awaitable<void> usable_session(std::int64_t wall_ms) = 0;
};

// What a request asks after each wait: the run's stop, or none.
using HaltCheck = std::function<std::optional<Halt>()>;

// The engine's token holder for one queue run or survey.
class EngineLogin {
 public:
  // None when nobody is signed in, or another login is.
  static std::shared_ptr<EngineLogin> fresh_login(SigningIn& signing_in, std::string_view login);

  const std::string& login() const { return login_; }
  std::uint32_t renewals_in_progress() const { return renewals_->load(); }

  // At the start of a job run: takes the sign-in state's token when it changed.
  asio::awaitable<std::optional<Halt>> login_token(SigningIn& signing_in);
  asio::awaitable<pexa_core::Result<std::string, Halt>> token_for_request(SigningIn& signing_in,
                                                                         const HaltCheck& halt_check);
  // After a 401/403 of a request that carried `refused`: none means send again.
  asio::awaitable<std::optional<Halt>> renew_token(SigningIn& signing_in, Clock& clock, const Timing& timing,
                                                   const HaltCheck& halt_check, std::function<void()> wake,
                                                   std::string refused);
  // A request that carried `token` succeeded: a later refusal may renew again.
  void clear_renewed(std::string_view token);

  EngineLogin(std::string login, std::string token) : login_(std::move(login)), token_(std::move(token)) {}

 private:
  const std::string login_;
  std::shared_ptr<std::atomic<std::uint32_t>> renewals_ = std::make_shared<std::atomic<std::uint32_t>>(0);
  Semaphore login_lock_{1};
  std::mutex lock_;
  std::string token_;
  std::optional<Halt> kept_;
  bool renewed_ = false;
};

// Sends one built request and answers what came back (status 0 for no reply).
using Exchange = std::function<asio::awaitable<ProviderReply>(ProviderRequest)>;
// Exchanges over the transport's api client on a pool of `threads` threads (at least 1). It may
// be dropped as soon as its last exchange has answered.
class NetworkPool {
 public:
  NetworkPool(pexa_session::transport::Client client, std::uint32_t threads);
  ~NetworkPool();
  Exchange exchange();

  // Runs `work` on the pool's threads and comes back with its answer (see `on_executor`).
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> run(F work) {
    return on_executor(threads_->get_executor(), std::move(work), threads_);
  }

 private:
  pexa_session::transport::Client client_;
  std::shared_ptr<asio::thread_pool> threads_;
};

// One request closure: token -> the request of that attempt.
using Build = std::function<ProviderRequest(const std::string& token)>;

// The request layer of one engine: its clock, timing, login holder, sign-in state, the
// wait-until instant, the run's pacing and the exchange.
class Requests {
 public:
  Requests(std::shared_ptr<Clock> clock, Timing timing, std::shared_ptr<EngineLogin> login,
           std::shared_ptr<SigningIn> signing_in, Exchange exchange, HaltCheck halt_check,
           std::shared_ptr<RunRecord> record);

  // Completes when requests may start (the wait-until instant has passed).
  asio::awaitable<void> deadline();
  // A 429 with Retry-After seconds: halves the concurrency (not below 1) and moves the
  // wait-until instant to the later of the kept one and now plus the seconds.
  void asked_to_wait(std::uint64_t seconds);
  std::optional<std::int64_t> wait_until() const;

  // Waits the duration, then answers the run's stop if any.
  asio::awaitable<std::optional<Halt>> sleep_until(std::int64_t duration_ms);

  // One attempt of a request with the token it carries: status 0 when nothing came back.
  using Attempt = std::function<asio::awaitable<ProviderReply>(const std::string& token)>;
  // Attempts until one is not refused for its token: before each, the deadline and the token;
  // a 401/403 renews the token and attempts again.
  asio::awaitable<pexa_core::Result<ProviderReply, Halt>> send_attempts(const Attempt& attempt);
  // One request: deadline, token, exchange; 401/403 renews and sends again.
  asio::awaitable<pexa_core::Result<ProviderReply, Halt>> send_request(const Build& build);
  // send_request, retried on no status, 5xx and 429: after the last retry Faulted {status} for a
  // 5xx or a 429 without Retry-After, Unreachable for no status, AskedToWait for a 429 that
  // named its wait. Any other reply is answered as it is.
  asio::awaitable<pexa_core::Result<ProviderReply, Halt>> call_provider(const Build& build);

  // Called whenever the wake signal is notified (the transfer loop's wake-up).
  void on_wake(std::function<void()> wake) { wake_ = std::move(wake); }
  Clock& clock() { return *clock_; }
  const Timing& timing() const { return timing_; }

 private:
  void wake() {
    if (wake_) wake_();
  }
  std::shared_ptr<Clock> clock_;
  Timing timing_;
  std::shared_ptr<EngineLogin> login_;
  std::shared_ptr<SigningIn> signing_in_;
  Exchange exchange_;
  HaltCheck halt_check_;
  std::shared_ptr<RunRecord> record_;
  std::function<void()> wake_;
  mutable std::mutex wait_lock_;
  std::optional<std::int64_t> wait_until_;
};

// The longest wait a server's Retry-After is obeyed for: a longer one is waited this long, so
// that one reply cannot hold the uploads for the rest of the run.
inline constexpr std::uint64_t kLongestAskedWaitSeconds = 600;

// The Retry-After seconds of a reply, when it names whole seconds, at most
// `kLongestAskedWaitSeconds`.
std::optional<std::uint64_t> retry_after(const ProviderReply& reply);

// The concurrency after a Retry-After: halved, not below 1. It grows back only when the next run
// starts from the engine's setting.
void halve(pace::Concurrency& pacing);

}  // namespace pexa_upload::engine
