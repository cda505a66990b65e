#include "desktop/instance.hpp"

#include <cstdio>
#include <thread>

#include "core/text.hpp"
#include "desktop/app.hpp"
#include "platform/file.hpp"
#include "platform/threads.hpp"

namespace pexa_desktop::instance {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kRetryPause{100};
constexpr milliseconds kShortestWait{10};
constexpr milliseconds kListenerLimit{1000};
constexpr int kBacklog = 128;
constexpr int kPublishAttempts = 5;

// Whole milliseconds, rounded up.
milliseconds ceil_ms(Clock::duration d) { return std::chrono::ceil<milliseconds>(d); }

bool try_once(const std::filesystem::path& folder, Clock::time_point deadline) {
  auto text = pexa_platform::read_file(folder / kPortFile);
  if (!text) return false;
  auto port = parse_port(*text);
  if (!port) return false;
  auto left = deadline - Clock::now();
  milliseconds wait = left <= kShortestWait ? kShortestWait : ceil_ms(left);
  auto connection = pexa_platform::connect_loopback(*port, wait);
  if (!connection) return false;
  if (!connection->set_send_timeout(wait)) return false;
  if (!connection->send_all(kRequest)) return false;
  return read_reply(*connection, kAnswer, deadline);
}

}  // namespace

std::optional<std::uint16_t> parse_port(std::string_view text) {
  std::string_view s = pexa_core::text::trim_white_space(text);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned long>(c - '0');
    if (n > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(n);
}

bool read_reply(pexa_platform::LoopbackSocket& connection, std::string_view expected, Clock::time_point deadline) {
  std::string buffer(expected.size(), '\0');
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    milliseconds limit = std::min(ceil_ms(left), milliseconds(4294967295LL));
    if (!connection.set_receive_timeout(limit)) return false;
    auto got = connection.receive(buffer.data() + filled, buffer.size() - filled);
    if (!got || *got == 0) return false;
    filled += *got;
  }
  return buffer == expected;
}

bool ask_first_to_focus(const std::filesystem::path& folder, milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    if (try_once(folder, deadline)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kRetryPause);
  }
}

namespace {

// The data folder holds children's photo tiles, kept photo headers, job lists and card paths: its
// owner alone may enter it. The folder may itself be a link (to a folder on another disk, say):
// what is kept private is the folder it leads to, whose modes are the ones that count.
void keep_private(const std::filesystem::path& given) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::canonical(given, ec);
  if (ec) return;
  const fs::file_status top = fs::symlink_status(folder, ec);
  if (ec || !fs::is_directory(top) || (top.permissions() & fs::perms::all) == fs::perms::owner_all) return;
  // A folder made before it was kept private, with everything in it: folders for their owner
  // alone, files readable and writable by their owner alone. Links are neither followed nor
  // changed.
  constexpr fs::perms kFile = fs::perms::owner_read | fs::perms::owner_write;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    std::error_code ignored;
    if (fs::is_directory(st)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::replace, ignored);
    else if (fs::is_regular_file(st)) fs::permissions(it->path(), kFile, fs::perm_options::replace, ignored);
  }
  // The folder itself last: a walk cut short is taken up again at the next start.
  if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
}

}  // namespace

Acquired acquire(const std::filesystem::path& folder) {
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (!failure) keep_private(folder);
  std::optional<pexa_platform::FileLock> held;
  if (!failure) {
    auto locked = pexa_platform::try_lock_file_or_read(folder / kLockFile);
    if (!locked) {
      failure = locked.error();
    } else if (!locked->has_value()) {
      Acquired a;
      a.kind = Acquired::Kind::HeldElsewhere;
      a.asked = ask_first_to_focus(folder, milliseconds(2000));
      return a;
    } else {
      held = std::move(**locked);
    }
  }
  if (failure) {
    // A copy that holds the folder may still answer even though this one cannot open the file.
    std::error_code ignored;
    if (std::filesystem::exists(folder / kPortFile, ignored) && ask_first_to_focus(folder, milliseconds(300))) {
      Acquired a;
      a.kind = Acquired::Kind::HeldElsewhere;
      a.asked = true;
      return a;
    }
    Acquired a;
    a.kind = Acquired::Kind::CouldNotLock;
    a.failure = failure;
    return a;
  }
  Acquired a;
  a.kind = Acquired::Kind::Held;
  a.lock = InstanceLock{folder, std::move(*held)};
  return a;
}

std::optional<std::string> open_listener(std::function<void()> forward, const std::filesystem::path& folder) {
  auto fail = [](std::string kind) {
    std::fprintf(stderr, "pexa-desktop: a second launch cannot bring this window forward: %s\n", kind.c_str());
    return std::optional<std::string>(std::move(kind));
  };
  auto listener = pexa_platform::listen_loopback(0, kBacklog);
  if (!listener) return fail(pexa_platform::io_kind_text(listener.error()));
  auto port = listener->port();
  if (!port) return fail(pexa_platform::io_kind_text(port.error()));

  std::error_code last;
  bool published = false;
  for (int attempt = 0; attempt < kPublishAttempts && !published; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kRetryPause);
    pexa_platform::ReplaceOptions options;
    options.temporary = folder / kFreshPortFile;
    auto written = pexa_platform::replace_file(folder / kPortFile, std::to_string(*port), options);
    if (written) published = true;
    else last = written.error();
  }
  if (!published) return fail(pexa_platform::io_kind_text(last));

  auto socket = std::make_shared<pexa_platform::LoopbackSocket>(std::move(listener).value());
  auto thread = pexa_platform::start_thread("pexa-instance", 0, [socket, forward = std::move(forward)]() mutable {
    listen(std::move(*socket), kListenerLimit, forward);
  });
  if (!thread) return fail("other error");
  thread->detach();
  return std::nullopt;
}

void listen(pexa_platform::LoopbackSocket listener, milliseconds limit, const std::function<void()>& forward) {
  for (;;) {
    auto connection = listener.accept();
    if (!connection) {
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    auto deadline = Clock::now() + limit;
    if (read_reply(*connection, kRequest, deadline)) {
      if (forward) forward();
      (void)connection->set_send_timeout(limit);
      (void)connection->send_all(kAnswer);
    }
  }
}

void bring_forward(const App& app) { app.shell().bring_forward("main"); }

}  // namespace pexa_desktop::instance
