#pragma once
// Drives the app's upload-record answer for the folder and scan commands: what an ended upload
// left, answered as left work until a press was warned of as much.
#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "desktop/ledgers.hpp"

namespace pexa_desktop::testing {

// `left` is read at each ask; it must outlive the app's use of the ledgers.
inline void drive_upload_left(const App& app, const pexa_scan::ledgers::Left& left) {
  (void)job_ledgers(app);
  auto ledgers = app.state().get<pexa_scan::ledgers::Ledgers>();
  ASSERT_TRUE(ledgers);
  ledgers->left_beyond = [&left](const std::filesystem::path&, const pexa_scan::ledgers::Asked& asked) -> pexa_scan::ledgers::Left {
    if (const auto* work = std::get_if<pexa_scan::ledgers::LeftWork>(&left))
      if (work->to_fix <= asked.to_fix && work->failed <= asked.failed) return pexa_scan::ledgers::NothingBeyond{};
    return left;
  };
}

}  // namespace pexa_desktop::testing
