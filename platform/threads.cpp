#include "platform/threads.hpp"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace pexa_platform {

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* data) {
  std::unique_ptr<Start> start(static_cast<Start*>(data));
  if (!start->name.empty()) {
    std::string name = start->name.substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
  }
  start->body();
  return nullptr;
}

}  // namespace

Thread::Thread(Thread&& o) noexcept : handle_(o.handle_), started_(std::exchange(o.started_, false)) {}

Thread& Thread::operator=(Thread&& o) noexcept {
  if (this != &o) {
    if (started_) detach();
    handle_ = o.handle_;
    started_ = std::exchange(o.started_, false);
  }
  return *this;
}

Thread::~Thread() {
  if (started_) detach();
}

void Thread::join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

void Thread::detach() {
  if (!started_) return;
  pthread_detach(static_cast<pthread_t>(handle_));
  started_ = false;
}

pexa_core::Result<Thread, std::string> start_thread(std::string name, std::size_t stack_bytes,
                                                    std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_bytes != 0) {
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    if (rc != 0) {
      pthread_attr_destroy(&attr);
      return pexa_core::err(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
    }
  }
  auto* start = new Start{std::move(name), std::move(body)};
  pthread_t handle;
  int rc = pthread_create(&handle, &attr, thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return pexa_core::err(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
  }
  Thread t;
  t.handle_ = static_cast<unsigned long>(handle);
  t.started_ = true;
  return t;
}

void share_out(std::size_t n, unsigned workers, const std::string& name, std::size_t stack_bytes,
               const std::function<void(std::size_t)>& body, const StartThread& start) {
  std::atomic<std::size_t> next{0};
  std::mutex failed_lock;
  std::exception_ptr failed;
  const auto worker = [&] {
    try {
      for (;;) {
        const std::size_t i = next.fetch_add(1);
        if (i >= n) return;
        body(i);
      }
    } catch (...) {
      std::lock_guard hold(failed_lock);
      if (!failed) failed = std::current_exception();
    }
  };
  std::vector<Thread> threads;
  for (unsigned t = 0; t < workers && t < n; ++t) {
    auto started = start(name, stack_bytes, worker);
    if (!started) break;
    threads.push_back(std::move(started).value());
  }
  if (threads.empty()) worker();
  for (auto& t : threads) t.join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace pexa_platform

#include <sched.h>

namespace pexa_platform {
unsigned processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}
}  // namespace pexa_platform
