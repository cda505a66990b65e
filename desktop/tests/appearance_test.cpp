// Which of the desktop's answers gives the system colours, and the lid kept once per process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "desktop/appearance.hpp"
#include "desktop/lid.hpp"

namespace pexa_desktop {
namespace {

using appearance::Rgb;

TEST(SystemColours, HighContrastGivesNoneAndThePortalComesBeforeTheTheme) {
  using pexa_platform::PortalLook;
  const Rgb theme{0x35, 0x84, 0xe4};
  int asked = 0;
  auto high = [&](bool answer) { return [&asked, answer] { return ++asked, answer; }; };
  auto selection = [&] { return std::optional<Rgb>(theme); };
  EXPECT_EQ(appearance::colours_from(PortalLook{true, Rgb{0, 0x78, 0xd4}}, high(false), selection), std::nullopt);
  EXPECT_EQ(appearance::colours_from(PortalLook{false, Rgb{0, 0x78, 0xd4}}, high(false), selection),
            appearance::from_accent(Rgb{0, 0x78, 0xd4}));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(appearance::colours_from(PortalLook{}, high(false), selection), appearance::from_accent(theme));
  EXPECT_EQ(appearance::colours_from(PortalLook{}, high(true), selection), std::nullopt);
  EXPECT_EQ(appearance::colours_from(PortalLook{}, high(false), [] { return std::optional<Rgb>(); }), std::nullopt);
}

class LidCell : public ::testing::Test {
 protected:
  Runtime runtime{2, 2};

  bool ask(lid::Cell& cell) {
    std::promise<bool> answer;
    auto got = answer.get_future();
    runtime.spawn([&]() -> Task<void> {
      bool a = co_await cell.ask(runtime);
      answer.set_value(a);
    });
    return got.get();
  }
};

TEST_F(LidCell, KeepsTheFirstAnswerAndProbesOnce) {
  std::atomic<int> probes{0};
  lid::Cell cell([&] {
    ++probes;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
  });
  auto one = std::async(std::launch::async, [&] { return ask(cell); });
  auto two = std::async(std::launch::async, [&] { return ask(cell); });
  EXPECT_TRUE(one.get());
  EXPECT_TRUE(two.get());
  EXPECT_TRUE(ask(cell));
  EXPECT_EQ(probes, 1);
}

TEST_F(LidCell, AProbePastTheDeadlineIsNoLidForTheRestOfTheProcess) {
  std::atomic<int> probes{0};
  std::promise<void> gate;
  std::shared_future<void> released = gate.get_future().share();
  std::atomic<bool> answered{false};
  lid::Cell cell([&] {
    ++probes;
    released.wait();  // held past the deadline, however loaded the machine
    answered = true;
    return true;
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ask(cell));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
  gate.set_value();
  while (!answered) std::this_thread::yield();
  EXPECT_FALSE(ask(cell));
  EXPECT_EQ(probes, 1);
}

TEST_F(LidCell, AFailingProbeIsNoLid) {
  lid::Cell cell([]() -> bool { throw std::runtime_error("no power facts"); });
  EXPECT_FALSE(ask(cell));
}

}  // namespace
}  // namespace pexa_desktop
