#pragma once
// Tests that drive real windows: each case runs again in a child copy of the test program
// on a virtual display of its own (tests/support/on-display), and the child's exit status is the
// case's verdict.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pexa_test {

inline constexpr const char* kChildVariable = "PEXA_DISPLAY_CHILD";

inline bool in_child() { return std::getenv(kChildVariable) != nullptr; }

// Runs the test again in a child under a virtual display. What the child writes is kept in a log
// beside it and shown when the child fails, since a failure under a loaded machine may not repeat.
inline void run_in_display(const std::string& test) {
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("pexa-display-child-" + std::to_string(::getpid()) + ".log");
  std::string command = std::string("env ") + kChildVariable + "=1 ASAN_OPTIONS=detect_leaks=0 '" PEXA_SOURCE_DIR "/tests/support/on-display' '" +
                        self.string() + "' --gtest_filter='" + test + "' >'" + log.string() + "' 2>&1";
  int status = std::system(command.c_str());
  std::string said;
  {
    std::ifstream in(log, std::ios::binary);
    said.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::error_code ignored;
  std::filesystem::remove(log, ignored);
  constexpr std::size_t kShown = 20'000;
  if (said.size() > kShown) said = "…" + said.substr(said.size() - kShown);
  EXPECT_EQ(status, 0) << "the child of " << test << " failed; it said:\n" << said;
}

inline std::string current_test() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace pexa_test
