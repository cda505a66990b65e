#include "upload/tasks/on_executor.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <stdexcept>
#include <string>
#include <thread>

namespace pexa_upload {
namespace {

std::thread::id thread_of(asio::thread_pool& pool) {
  return asio::co_spawn(pool, []() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); }, asio::use_future).get();
}

// The work runs on the other pool's thread; the coroutine comes back to its own.
TEST(OnExecutor, TheWorkRunsThereAndTheCoroutineComesBack) {
  asio::thread_pool home(1);
  asio::thread_pool other(1);
  const auto home_thread = thread_of(home);
  const auto other_thread = thread_of(other);
  auto ran = asio::co_spawn(home, [&]() -> asio::awaitable<std::pair<std::thread::id, std::thread::id>> {
    auto asked = on_executor(other.get_executor(), [] { return std::this_thread::get_id(); });
    const auto worked_on = co_await std::move(asked);
    auto nothing = on_executor(other.get_executor(), [] {});
    co_await std::move(nothing);
    co_return std::pair{worked_on, std::this_thread::get_id()};
  }, asio::use_future).get();
  EXPECT_EQ(ran.first, other_thread);
  EXPECT_EQ(ran.second, home_thread);
}

TEST(OnExecutor, WhatTheWorkThrowsReachesTheCoroutine) {
  asio::thread_pool home(1);
  asio::thread_pool other(1);
  auto said = asio::co_spawn(home, [&]() -> asio::awaitable<std::string> {
    try {
      auto failing = on_executor(other.get_executor(), []() -> int { throw std::runtime_error("the disk is gone"); });
      co_await std::move(failing);
    } catch (const std::runtime_error& e) {
      co_return e.what();
    }
    co_return "nothing thrown";
  }, asio::use_future).get();
  EXPECT_EQ(said, "the disk is gone");
}

}  // namespace
}  // namespace pexa_upload
