// Setting an unreadable upload record aside through the command the Diagnostics sheet calls.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/finish.hpp"
#include "desktop/slot.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "session/commands.hpp"
#include "store/tests/test_files.hpp"

namespace pexa_desktop {
namespace {

namespace fs = std::filesystem;
namespace files = pexa_store::testing;

struct SetAsideCommand : testing::AppFixture {};

TEST_F(SetAsideCommand, AnUnreadableRecordIsRenamedBesideItselfOnce) {
  EXPECT_EQ(raw("set_aside_upload_record", R"({"job":11})"), R"({"outcome":"no-login"})");
  sign_in();
  EXPECT_EQ(raw("set_aside_upload_record", R"({"job":11})"), R"({"outcome":"nothing-to-set-aside"})");
  fs::create_directories(scan_dir());
  files::put(scan_dir() / "upload.jsonl", R"({"at_ms":1,"kind":"begun"})" "\n");
  EXPECT_EQ(raw("set_aside_upload_record", R"({"job":11})"), R"({"outcome":"nothing-to-set-aside"})");
  EXPECT_EQ(files::names_in(scan_dir()), (std::vector<std::string>{"upload.jsonl"}));

  files::put(scan_dir() / "upload.jsonl", "garbage\n{\"at_ms\":1,\"kind\":\"begun\"}\n");
  auto scans = folders::scans_state(app);
  {
    auto held = scans->hold(12, pexa_scan::Purpose::Scan);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(raw("set_aside_upload_record", R"({"job":11})"), R"({"outcome":"a-scan-is-running"})");
    EXPECT_EQ(files::names_in(scan_dir()), (std::vector<std::string>{"upload.jsonl"}));
  }
  const auto before = pexa_session::signin::now_ms();
  EXPECT_EQ(raw("set_aside_upload_record", R"({"job":11})"), R"({"outcome":"set-aside"})");
  const auto after = pexa_session::signin::now_ms();
  auto names = files::names_in(scan_dir());
  ASSERT_EQ(names.size(), 1u);
  const std::string prefix = "upload.unreadable-";
  ASSERT_EQ(names[0].rfind(prefix, 0), 0u);
  const auto stamp = std::stoll(names[0].substr(prefix.size(), names[0].size() - prefix.size() - 6));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(files::slurp(scan_dir() / names[0]), "garbage\n{\"at_ms\":1,\"kind\":\"begun\"}\n");
  EXPECT_EQ(scans->holder(), std::nullopt);
  EXPECT_EQ(raw("set_aside_upload_record", R"({"job":11})"), R"({"outcome":"nothing-to-set-aside"})");

  for (const char* bad : {R"({"job":"11"})", R"({"job":1.5})", R"({})"}) {
    auto answer = start("set_aside_upload_record", bad).wait(kAnswerWait);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok) << bad;
  }
}

}  // namespace
}  // namespace pexa_desktop
