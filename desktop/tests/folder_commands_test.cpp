// The folder commands through the bridge: what each answers signed out, their wire forms, the slot
// they take (listing takes none), and letting go against an upload that left work.
#include <gtest/gtest.h>

#include "desktop/folders.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "desktop/tests/upload_left.hpp"
#include "scan/tests/helpers.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_desktop {
namespace {
namespace fs = std::filesystem;
using pexa_store::scan::ScanFile;

struct FolderCommands : testing::AppFixture {
  pexa_scan::ledgers::Left upload_left = pexa_scan::ledgers::NothingBeyond{};
  void SetUp() override {
    AppFixture::SetUp();
    testing::drive_upload_left(app, upload_left);
  }
  std::pair<bool, std::string> ask(std::string command, std::string body) {
    auto a = start(std::move(command), std::move(body)).wait(kAnswerWait);
    EXPECT_TRUE(a);
    return a ? std::pair{a->ok, a->json} : std::pair{false, std::string()};
  }
};

TEST_F(FolderCommands, SignedOutEachAnswersInItsOwnForm) {
  EXPECT_EQ(ask("source_folders", R"({"job":11})"), (std::pair<bool, std::string>{false, R"("Sign in first.")"}));
  EXPECT_EQ(ask("remove_source_folder", R"({"job":11,"path":"/x","shown":""})"), (std::pair<bool, std::string>{false, R"("Sign in first.")"}));
  EXPECT_EQ(ask("review_source_photo", R"({"job":11,"source":"k","shown":""})"), (std::pair<bool, std::string>{false, R"("Sign in first.")"}));
  EXPECT_EQ(ask("open_source_folder", R"({"job":11,"path":"/x"})"), (std::pair<bool, std::string>{false, R"("Sign in first.")"}));
  EXPECT_EQ(raw("unbind_folder", R"({"job":11,"warned":null})"), R"({"outcome":"no-login"})");
  EXPECT_EQ(raw("bind_folder", R"({"job":11,"paths":["/x"],"warned":null})"), R"({"outcome":"refused","detail":{"refusal":"no-login"}})");
  EXPECT_EQ(raw("choose_folder", R"({"job":11,"warned":null})"), R"({"outcome":"refused","detail":{"refusal":"no-login"}})");
  auto bad = ask("source_folders", R"({"job":-1})");
  EXPECT_FALSE(bad.first);
  auto badw = ask("unbind_folder", R"({"job":11,"warned":{"toFix":-1,"failed":0}})");
  EXPECT_FALSE(badw.first);
}

TEST_F(FolderCommands, RefusalsTheSlotAndTheUploadsLeftWork) {
  sign_in();
  EXPECT_EQ(ask("source_folders", R"({"job":11})"), (std::pair<bool, std::string>{false, R"("Choose a folder first.")"}));
  EXPECT_EQ(ask("open_source_folder", R"({"job":11,"path":"/x"})"), (std::pair<bool, std::string>{false, R"("Choose a folder first.")"}));
  EXPECT_EQ(raw("bind_folder", R"({"job":11,"paths":[],"warned":null})"), R"({"outcome":"refused","detail":{"refusal":"not-a-folder"}})");
  EXPECT_EQ(raw("choose_folder", R"({"job":11,"warned":null})"), R"({"outcome":"refused","detail":{"refusal":"could-not-be-read"}})");
  EXPECT_EQ(raw("unbind_folder", R"({"job":11,"warned":null})"), R"({"outcome":"unbound"})");

  ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir(), ScanFile::bound(dir.path() / "photos", 1000)).ok());
  upload_left = pexa_scan::ledgers::LeftWork{2, 0};
  EXPECT_EQ(raw("unbind_folder", R"({"job":11,"warned":null})"), R"({"outcome":"the-upload-left-work","left":{"toFix":2,"failed":0}})");
  EXPECT_EQ(raw("unbind_folder", R"({"job":11,"warned":{"toFix":1,"failed":0}})"), R"({"outcome":"the-upload-left-work","left":{"toFix":2,"failed":0}})");
  upload_left = pexa_scan::ledgers::LeftWork{5'000'000'000, 0};
  EXPECT_EQ(raw("unbind_folder", R"({"job":11,"warned":null})"), R"({"outcome":"the-upload-left-work","left":{"toFix":4294967295,"failed":0}})");
  upload_left = pexa_scan::ledgers::LeftWork{2, 0};
  EXPECT_TRUE(fs::exists(scan_dir()));

  auto scans = folders::scans_state(app);
  {
    auto held = scans->hold(99, pexa_scan::Purpose::Scan);
    ASSERT_TRUE(held);
    EXPECT_EQ(raw("unbind_folder", R"({"job":11,"warned":{"toFix":2,"failed":0}})"), R"({"outcome":"a-scan-is-running"})");
    EXPECT_EQ(ask("remove_source_folder", R"({"job":11,"path":"/x","shown":""})"),
              (std::pair<bool, std::string>{false, R"("This job's photos are being scanned or written. Try again when that is done.")"}));
    EXPECT_EQ(ask("review_source_photo", R"({"job":11,"source":"k","shown":""})"),
              (std::pair<bool, std::string>{false, R"("This job's photos are being scanned or written. Try again when that is done.")"}));
    EXPECT_EQ(raw("bind_folder", R"({"job":11,"paths":["/x"],"warned":null})"), R"({"outcome":"refused","detail":{"refusal":"a-scan-is-running"}})");
    // Listing takes no slot.
    auto listing = ask("source_folders", R"({"job":11})");
    EXPECT_TRUE(listing.first) << listing.second;
  }
  EXPECT_EQ(raw("unbind_folder", R"({"job":11,"warned":{"toFix":2,"failed":0}})"), R"({"outcome":"unbound"})");
  EXPECT_FALSE(fs::exists(scan_dir()));
}

}  // namespace
}  // namespace pexa_desktop
