#include "scan/bind.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/tests/temp_dir.hpp"
#include "scan/catalog.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/ledgers_fixture.hpp"

namespace pexa_scan::sources {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using testing::put;
using testing::slurp;
using Why = BindRefusal::Why;

const ledgers::Ledgers kStandard = testing::test_ledgers();

struct Login {
  TempDir tmp;
  fs::path scans = tmp / "Scans/acct";
  fs::path rosters = tmp / "Rosters/acct";
  fs::path photos = tmp / "Photos";
  Scans slot{tmp / "Scans"};

  Login() {
    fs::create_directories(photos / "Day 1");
    put(rosters / "7.roster", "sealed");
  }
  BindInput input(std::vector<std::string> paths, std::int64_t job = 7) {
    return BindInput{scans, rosters, job, std::move(paths), 1'700'000'000'000};
  }
  Bound bind(std::vector<std::string> paths, std::int64_t job = 7) { return bind_step(slot, input(std::move(paths), job), kStandard); }
  // Another job of the login bound to `folder`.
  void other_job(std::int64_t job, const fs::path& folder) {
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scans / std::to_string(job), pexa_store::scan::ScanFile::bound(folder, 1)));
  }
};

Why why(const Bound& b) { return b ? Why{} : b.error().why; }

TEST(Bind, FirstBindingWritesTheRecordAndAFreshCatalog) {
  Login login;
  fs::create_directory_symlink(login.photos, login.tmp / "link");
  auto bound = login.bind({(login.tmp / "link").native()});
  ASSERT_TRUE(bound) << static_cast<int>(bound.error().why) << bound.error().text;
  EXPECT_EQ(bound.value().folder, login.photos);
  EXPECT_TRUE(bound.value().first_scan);
  const fs::path p = login.photos;
  EXPECT_EQ(slurp(login.scans / "7/sources.json"),
            R"({"version":1,"roots":[")" + p.native() + R"("],"first_folder":")" + p.native() +
                R"(","sources":{},"equivalents":{},"revision":0})");
  const auto before = slurp(login.scans / "7/sources.json");
  ASSERT_TRUE(login.bind({(login.photos / "Day 1").native()}));
  EXPECT_EQ(slurp(login.scans / "7/sources.json"), before);
}

TEST(Bind, RefusalsAndThePutBack) {
  Login login;
  put(login.tmp / "file.jpg", "x");
  // A first binding of several folders refused at the second leaves no record and no catalog.
  EXPECT_EQ(why(login.bind({login.photos.native(), (login.tmp / "file.jpg").native()})), Why::NotAFolder);
  EXPECT_FALSE(fs::exists(login.scans / "7/scan.json"));
  EXPECT_FALSE(fs::exists(login.scans / "7/sources.json"));

  ASSERT_TRUE(login.bind({login.photos.native()}));
  fs::create_directories(login.tmp / "Second");
  const auto scan = slurp(login.scans / "7/scan.json");
  const auto sources = slurp(login.scans / "7/sources.json");
  EXPECT_EQ(why(login.bind({(login.tmp / "Second").native(), (login.tmp / "file.jpg").native(), login.photos.native()})),
            Why::NotAFolder);
  EXPECT_EQ(slurp(login.scans / "7/scan.json"), scan);
  EXPECT_EQ(slurp(login.scans / "7/sources.json"), sources);

  EXPECT_EQ(why(login.bind({(login.tmp / "missing").native()})), Why::CouldNotBeRead);
  EXPECT_EQ(why(login.bind({(login.tmp / "Second").native()}, 8)), Why::NoNamesForThisJob);
  EXPECT_EQ(why(login.bind({login.photos.native()}, 8)), Why::BoundToAnotherJob);

  auto held = login.slot.hold(99, Purpose::Scan);
  ASSERT_TRUE(held);
  EXPECT_EQ(why(login.bind({})), Why::NotAFolder);
  EXPECT_EQ(why(login.bind({login.photos.native()})), Why::AScanIsRunning);
}

TEST(Bind, AnotherJobsClaim) {
  struct Case {
    const char* name;
    bool roster;
    bool upload_record;
    std::optional<Why> refused;
  } cases[] = {
      {"live, its names on this machine", true, false, Why::BoundToAnotherJob},
      {"stale", false, false, std::nullopt},
      {"stale but its upload record will not read", false, true, Why::BoundToAnotherJob},
  };
  for (const auto& c : cases) {
    Login login;
    login.other_job(-3, login.tmp.path());
    if (c.roster) put(login.rosters / "-3.roster", "sealed");
    if (c.upload_record) put(login.scans / "-3/upload.jsonl", "{}\n");
    auto bound = login.bind({login.photos.native()});
    if (c.refused) {
      ASSERT_FALSE(bound) << c.name;
      EXPECT_EQ(bound.error(), BindRefusal::another(-3)) << c.name;
      EXPECT_TRUE(fs::exists(login.scans / "-3")) << c.name;
    } else {
      ASSERT_TRUE(bound) << c.name;
      EXPECT_FALSE(fs::exists(login.scans / "-3")) << c.name;
      EXPECT_TRUE(fs::exists(login.scans / "-3.set-aside-1700000000000")) << c.name;
    }
  }
}

TEST(Bind, WaitsForARetagButNotForAScan) {
  Login login;
  auto retag = login.slot.hold(std::nullopt, Purpose::Retag);
  ASSERT_TRUE(retag);
  int slept = 0;
  // The re-tag lets go after 3 s of the binding's 15 ms looks.
  auto bound = bind_step(login.slot, login.input({login.photos.native()}), kStandard, [&](std::chrono::milliseconds step) {
    slept += static_cast<int>(step.count());
    if (slept >= 3000) retag.value().release();
  });
  EXPECT_TRUE(bound);
  EXPECT_EQ(slept, 3000);
  EXPECT_FALSE(login.slot.holder());
}

TEST(Unbind, TheUploadLeftWorkIsAskedAboutFirst) {
  Login login;
  ASSERT_TRUE(login.bind({login.photos.native()}));
  const fs::path dir = login.scans / "7";
  ledgers::Ledgers upload = kStandard;
  upload.left_beyond = [](const fs::path&, const ledgers::Asked& asked) -> ledgers::Left {
    if (asked.to_fix < 2) return ledgers::LeftWork{2, 0};
    return ledgers::NothingBeyond{};
  };
  for (ledgers::Asked warned : {ledgers::Asked{0, 0}, ledgers::Asked{1, 0}}) {
    auto u = unbind_step(login.slot, dir, 7, warned, upload);
    EXPECT_EQ(u.why, UnboundWhy::TheUploadLeftWork);
    EXPECT_EQ(u.left.to_fix, 2u);
    EXPECT_TRUE(fs::exists(dir));
  }
  EXPECT_EQ(unbind_step(login.slot, dir, 7, {2, 0}, upload).why, UnboundWhy::Unbound);
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(unbind_step(login.slot, dir, 7, {}, kStandard).why, UnboundWhy::Unbound);

  ASSERT_TRUE(login.bind({login.photos.native()}));
  ledgers::Ledgers unread = kStandard;
  unread.rows_by_photo = [](const fs::path&)
      -> pexa_core::Result<ledgers::LatestRows, std::string> { return pexa_core::err(std::string("torn")); };
  EXPECT_EQ(unbind_step(login.slot, dir, 7, {}, unread).why, UnboundWhy::PhotosStillCarryCodes);
  put(dir / "upload.jsonl", "{}\n");
  EXPECT_EQ(unbind_step(login.slot, dir, 7, {}, kStandard).why, UnboundWhy::TheUploadRecordWillNotRead);
  EXPECT_EQ(login.slot.fault(), std::string(kUploadRecordFault));
  EXPECT_TRUE(fs::exists(dir));
}

// A step whose work throws answers as one that could not write, and leaves the fault for Diagnostics.
TEST(BindAndUnbind, AStepThatThrowsIsAFaultNotASilence) {
  ledgers::Ledgers broken = kStandard;
  broken.replay = [](const fs::path&) -> pexa_core::Result<std::shared_ptr<ledgers::CommitLedger>, std::string> {
    throw std::runtime_error("ledger broke");
  };
  broken.rows_by_photo = [](const fs::path&)
      -> pexa_core::Result<ledgers::LatestRows, std::string> { throw std::runtime_error("ledger broke"); };
  broken.upload_in_progress = [](const fs::path&) -> ledgers::UploadNow { throw std::runtime_error("ledger broke"); };
  broken.left_beyond = [](const fs::path&, const ledgers::Asked&) -> ledgers::Left { throw std::runtime_error("ledger broke"); };
  broken.upload_frames = [](const fs::path&) -> pexa_core::Result<std::set<std::string>, std::string> {
    throw std::runtime_error("ledger broke");
  };
  {
    SCOPED_TRACE("bind");
    Login login;
    login.other_job(-3, login.tmp.path());  // a stale claim on the folder: the ledgers are asked
    const auto bound = bind_step(login.slot, login.input({login.photos.native()}), broken);
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), BindRefusal::kept("ledger broke"));
    EXPECT_EQ(login.slot.fault(), "ledger broke");
    EXPECT_FALSE(login.slot.holder());
  }
  {
    SCOPED_TRACE("unbind");
    Login login;
    ASSERT_TRUE(login.bind({login.photos.native()}));
    const auto u = unbind_step(login.slot, login.scans / "7", 7, {}, broken);
    EXPECT_EQ(u.why, UnboundWhy::CouldNotBeRemoved);
    EXPECT_EQ(u.text, "ledger broke");
    EXPECT_EQ(login.slot.fault(), "ledger broke");
    EXPECT_TRUE(fs::exists(login.scans / "7"));
  }
}

}  // namespace
}  // namespace pexa_scan::sources
