#include "upload/survey/names_for_plan.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/tests/temp_dir.hpp"
#include "provider/provider.hpp"
#include "scan/catalog.hpp"
#include "store/scan/scan_file.hpp"
#include "store/tests/test_files.hpp"
#include "upload/survey/survey_support.hpp"

namespace pexa_upload::engine {
namespace {

using pexa_core::album::FieldScheme;
using pexa_core::album::One;
using pexa_platform::testing::TempDir;
using pexa_provider::Delivery;
namespace fs = std::filesystem;

const pexa_core::Upload& rules() {
  static const pexa_core::Upload u = pexa_provider::GotPhoto().upload_rules().upload;
  return u;
}

pexa_store::scan::PhotoRow row(std::string id, pexa_core::photo::Container container = pexa_core::photo::Container::Jpeg) {
  pexa_store::scan::PhotoRow r;
  r.id = std::move(id);
  r.container = container;
  return r;
}

// A job of three people, two photos of them and a bound, scanned folder without a catalog.
struct PlanFixture {
  TempDir dir;
  std::int64_t job = 7;
  PlanReading reading;
  pexa_provider::PasswordsRead passwords{{{1, 101, true}, {2, 102, true}, {3, 103, true}}, 7};
  ledger::Record record;
  // The index rows the reading shares, as a test changes them before planning.
  pexa_store::scan::PhotoIndex rows;

  PlanFixture() {
    reading.folder = dir.path() / "photos" / "Lincoln Elementary";
    reading.scan_dir = dir.path() / "scan";
    reading.deliveries = {Delivery{"b.jpg", 2, "", 0}, Delivery{"a.jpg", 1, "", 0}, Delivery{"a.jpg", 3, "", 0}};
    reading.subjects = {{1, "Ann", "A", {{"Group", "4a"}}},
                        {2, "Bo", "B", {{"Group", "4b"}}},
                        {3, "Cy", "C", {{"Group", "4a"}}}};
    reading.names = {{1, "Ann A"}, {2, "Bo B"}, {3, "Cy C"}};
    rows = {{"a.jpg", row("a.jpg")}, {"b.jpg", row("b.jpg")}};
    fs::create_directories(reading.scan_dir);
    EXPECT_TRUE(pexa_store::scan::write_scan_file(reading.scan_dir,
                                                  pexa_store::scan::ScanFile::bound(reading.folder, 1)).ok());
  }
  const PlanReading& read() {
    reading.rows = std::make_shared<const pexa_store::scan::PhotoIndex>(rows);
    return reading;
  }
  auto plan(const pexa_core::album::AlbumScheme& scheme = One{}) {
    return names_for_plan(job, read(), passwords, scheme, record);
  }
  // As a survey plans its schemes: the reading's files looked up once and handed to each.
  auto plan_with_files(const pexa_core::album::AlbumScheme& scheme = One{}) {
    const PlanFiles files = plan_files(read());
    return names_for_plan(job, reading, passwords, scheme, record, nullptr, &files);
  }
};

TEST(NamesForPlan, PlansTheSchemeAndNamesEveryFramesFile) {
  PlanFixture f;
  auto plan = f.plan();
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->folder, f.reading.folder);
  EXPECT_FALSE(plan->press.has_value());
  EXPECT_EQ(plan->upload.job, 7);
  EXPECT_EQ(plan->upload.one_album, "Lincoln Elementary");
  ASSERT_EQ(plan->upload.frames.size(), 2u);
  EXPECT_EQ(plan->paths, (std::map<std::string, fs::path>{{"a.jpg", f.reading.folder / "a.jpg"},
                                                          {"b.jpg", f.reading.folder / "b.jpg"}}));

  auto by_group = f.plan(FieldScheme{rules(), {"Group"}});
  ASSERT_TRUE(by_group.ok());
  std::map<std::string, std::optional<std::string>> albums;
  for (const auto& frame : by_group->upload.frames) albums[frame.frame] = frame.album;
  EXPECT_EQ(albums, (std::map<std::string, std::optional<std::string>>{{"a.jpg", "4a"}, {"b.jpg", "4b"}}));

  // One lookup of the files for both schemes plans each as its own lookup does.
  const PlanFiles files = plan_files(f.reading);
  for (const pexa_core::album::AlbumScheme& scheme :
       std::vector<pexa_core::album::AlbumScheme>{One{}, FieldScheme{rules(), {"Group"}}}) {
    auto own = f.plan(scheme);
    auto shared = names_for_plan(f.job, f.reading, f.passwords, scheme, f.record, nullptr, &files);
    ASSERT_TRUE(own.ok() && shared.ok());
    EXPECT_EQ(*shared, *own);
  }
}

// A survey looks every frame up once, walking the rows in order, and shares that among its
// schemes' plans: each frame's class and file are what a lookup of that frame alone finds. The
// catalog lists its sources out of the photos' order, a photo with two copies (the one on disk
// chosen over the one gone), a held copy beside a usable one, a row with no source and a raw row.
TEST(NamesForPlan, FramesLookedUpInOneWalkAreWhatEachFramesOwnLookUpFinds) {
  PlanFixture f;
  const fs::path day_two = f.dir.path() / "photos" / "Day Two";
  f.rows.emplace("c.jpg", row("c.jpg", pexa_core::photo::Container::Png));
  f.rows.emplace("r.cr3", row("r.cr3", pexa_core::photo::Container::Cr3));
  f.rows.emplace("z.jpg", row("z.jpg"));
  f.reading.deliveries.push_back(Delivery{"c.jpg", 1, "", 0});
  auto catalog = pexa_scan::sources::Catalog::fresh(f.reading.folder);
  catalog.roots = {f.reading.folder, day_two};
  catalog.sources["k1"] = {f.reading.folder / "c.png", "c.jpg"};
  catalog.sources["k2"] = {day_two / "a.jpg", "a.jpg"};
  catalog.sources["k3"] = {f.reading.folder / "a.jpg", "a.jpg"};
  catalog.sources["k4"] = {f.reading.folder / "b.jpg", "b.jpg", "", true};
  catalog.sources["k5"] = {day_two / "b.jpg", "b.jpg"};
  catalog.sources["k6"] = {day_two / "r.cr3", "r.cr3"};
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, f.reading.scan_dir).ok());
  fs::create_directories(f.reading.folder);
  std::ofstream(f.reading.folder / "a.jpg") << "a";

  PlanFiles files = plan_files(f.read());
  ASSERT_TRUE(files.source_of);
  const auto& one_by_one = *files.source_of;
  files.frames = plan_frames(f.reading, files);
  const PlanFrames& frames = *files.frames;
  ASSERT_EQ(frames.in_order.size(), f.rows.size());
  for (const auto& [frame, kept] : f.rows) {
    ASSERT_TRUE(frames.at.contains(frame)) << frame;
    const auto& looked = frames.in_order[frames.at.at(frame)];
    EXPECT_EQ(looked.frame, frame);
    EXPECT_EQ(looked.container, row_class(kept)) << frame;
    const auto alone = one_by_one(frame);
    EXPECT_EQ(looked.file, alone ? std::optional<fs::path>(*alone) : std::nullopt) << frame;
  }
  EXPECT_EQ(frames.class_of("c.jpg"), 1);
  EXPECT_EQ(frames.class_of("r.cr3"), 2);
  EXPECT_EQ(frames.class_of("gone.jpg"), 3);
  EXPECT_EQ(frames.in_order[frames.at.at("z.jpg")].file, std::nullopt);

  const std::map<std::string, fs::path> files_of{
      {"a.jpg", f.reading.folder / "a.jpg"}, {"b.jpg", day_two / "b.jpg"}, {"c.jpg", f.reading.folder / "c.png"}};
  for (const pexa_core::album::AlbumScheme& scheme :
       std::vector<pexa_core::album::AlbumScheme>{One{}, FieldScheme{rules(), {"Group"}}}) {
    auto shared = names_for_plan(f.job, f.reading, f.passwords, scheme, f.record, nullptr, &files);
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(shared->paths, files_of);
    for (const auto& frame : shared->upload.frames) EXPECT_EQ(shared->paths.at(frame.frame), *one_by_one(frame.frame));
    auto own = f.plan(scheme);
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(*own, *shared);
  }
}

TEST(NamesForPlan, GroupPhotosAreFiledAgainstTheReadingsNames) {
  PlanFixture f;
  auto built = pexa_core::roster::Roster::from_pull(f.reading.subjects, {"Institution", "Group", "Teacher"}, {});
  ASSERT_TRUE(built.ok());
  PlanGroups groups;
  groups.deliveries = {pexa_provider::GroupDelivery{"class.jpg", "", {"group", 2}, 0},
                       pexa_provider::GroupDelivery{"gone.jpg", "", {"group", 77}, 0}};
  groups.rows.assign(built->subjects.begin(), built->subjects.end());
  groups.dimensions = built->dimensions;
  groups.pairs = {{"group", "Group"}, {"teacher", "Teacher"}};
  groups.scope_field = "Institution";
  f.reading.groups = std::move(groups);
  f.rows.emplace("class.jpg", row("class.jpg"));
  auto plan = f.plan(FieldScheme{rules(), {"Group"}});
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan->upload.frames.size(), 3u);
  const auto& group = plan->upload.frames.back();
  EXPECT_EQ(group.frame, "class.jpg");
  EXPECT_EQ(group.kind, pexa_provider::FrameKind::Group);
  EXPECT_EQ(group.album, "4b");
  EXPECT_EQ(plan->paths.at("class.jpg"), f.reading.folder / "class.jpg");
}

TEST(NamesForPlan, TheOneAlbumIsNamedAfterAFolderStillAttached) {
  PlanFixture f;
  // The bound folder was removed; both photos lie in the folder added after it.
  const fs::path day_two = f.dir.path() / "photos" / "Day Two";
  auto catalog = pexa_scan::sources::Catalog::fresh(f.reading.folder);
  catalog.roots = {day_two};
  for (const char* id : {"a.jpg", "b.jpg"}) catalog.sources[id] = {day_two / id, id};
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, f.reading.scan_dir).ok());
  auto plan = f.plan();
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->upload.one_album, "Day Two");

  catalog.roots.clear();
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, f.reading.scan_dir).ok());
  EXPECT_EQ(f.plan().error(), PlanRefusal(plan_refusal::Fault{"no attached folder names the album"}));
}

TEST(NamesForPlan, AFolderEndingInASeparatorKeepsItsLastName) {
  EXPECT_EQ(folder_name("/photos/Lincoln Elementary/"), "Lincoln Elementary");
  EXPECT_EQ(folder_name("/photos/ Lincoln Elementary \t"), "Lincoln Elementary");
  EXPECT_EQ(folder_name("/photos/Lincoln\xff"), "Lincoln\xEF\xBF\xBD");
  EXPECT_EQ(folder_name("/"), std::nullopt);
  EXPECT_EQ(folder_name(""), std::nullopt);
  EXPECT_EQ(folder_name("/photos/.."), std::nullopt);
  EXPECT_EQ(folder_name("/photos/ \xE2\x80\x83"), std::nullopt);
}

TEST(NamesForPlan, RefusesWhatCannotBePlanned) {
  using plan_refusal::Fault;
  using plan_refusal::Names;
  struct Case {
    const char* name;
    void (*change)(PlanFixture&);
    PlanRefusal refused;
    pexa_core::album::AlbumScheme scheme = One{};
  } cases[] = {
      {"person without a password", [](PlanFixture& f) { f.passwords.rows.erase(f.passwords.rows.begin() + 1); },
       Names{{}, {"Bo B"}, {}, {}}},
      {"person with several", [](PlanFixture& f) { f.passwords.rows.push_back({3, 104, true}); },
       Names{{}, {}, {"Cy C"}, {}}},
      {"person not on the names, named by id",
       [](PlanFixture& f) {
         f.reading.subjects.pop_back();
         f.reading.names.erase(3);
       },
       Names{{}, {}, {}, {"3"}}},
      {"frames not scanned, sorted",
       [](PlanFixture& f) {
         f.rows.clear();
         f.reading.deliveries.push_back(Delivery{"0.jpg", 1, "", 0});
       },
       Names{{"0.jpg", "a.jpg", "b.jpg"}, {}, {}, {}}},
      {"no folder name", [](PlanFixture& f) { f.reading.folder = "/"; }, Fault{"no attached folder names the album"}},
      {"a folder name of white space", [](PlanFixture& f) { f.reading.folder = f.dir.path() / "  "; },
       Fault{"no attached folder names the album"}},
      {"a folder name of Unicode white space",
       [](PlanFixture& f) { f.reading.folder = f.dir.path() / "\xE3\x80\x80\xC2\xA0"; },
       Fault{"no attached folder names the album"}},
      {"rows read for another job", [](PlanFixture& f) { f.passwords.job = 8; },
       Fault{"the passwords were read for job 8, not 7"}},
      {"a blank album name",
       [](PlanFixture& f) { f.reading.subjects[1].groups = {{"Group", std::string(120, ' ') + "4b"}}; },
       Fault{"an album name is blank"}, FieldScheme{rules(), {"Group"}}},
      {"a scan state that does not read", [](PlanFixture& f) { fs::remove(f.reading.scan_dir / "scan.json"); },
       Fault{"the scan state does not read"}},
      {"a person without a password, and a scan state that does not read",
       [](PlanFixture& f) {
         f.passwords.rows.erase(f.passwords.rows.begin() + 1);
         fs::remove(f.reading.scan_dir / "scan.json");
       },
       Names{{}, {"Bo B"}, {}, {}}},
      {"no folder name, and a scan state that does not read",
       [](PlanFixture& f) {
         f.reading.folder = "/";
         fs::remove(f.reading.scan_dir / "scan.json");
       },
       Fault{"no attached folder names the album"}},
      {"a frame without a source file",
       [](PlanFixture& f) {
         f.reading.deliveries.push_back(Delivery{"../out.jpg", 1, "", 0});
         f.rows.emplace("../out.jpg", row("../out.jpg"));
       },
       Fault{"no source file for ../out.jpg"}},
  };
  // Each refused alike whether the plan looks up its files itself or is handed them.
  for (const auto& c : cases)
    for (const bool handed : {false, true}) {
      PlanFixture f;
      c.change(f);
      auto plan = handed ? f.plan_with_files(c.scheme) : f.plan(c.scheme);
      ASSERT_FALSE(plan.ok()) << c.name << (handed ? ", files handed" : "");
      EXPECT_EQ(plan.error(), c.refused) << c.name << (handed ? ", files handed" : "");
    }
}

TEST(NamesForPlan, TheOrderCeilingIsTheRecordsHighestForTheAlbum) {
  ledger::Record record;
  record.albums[5] = ledger::AlbumEntry{"4A", {"a.jpg"}, 9};
  record.albums[6] = ledger::AlbumEntry{"4a", {"b.jpg"}, 4};
  record.albums[7] = ledger::AlbumEntry{std::nullopt, {"c.jpg"}, 30};
  record.albums[8] = ledger::AlbumEntry{"4b", {"d.jpg"}, 12};
  EXPECT_EQ(album_order_ceiling(record, "4a"), 9u);
  EXPECT_EQ(album_order_ceiling(record, "5c"), 0u);
}

// A plan made before is taken by a planning of the very inputs it was made from, and by no other:
// each case changes one input after the plan was made, and the planning then makes its own.
TEST(NamesForPlan, APlanMadeBeforeIsTakenOnlyFromWhatItWasMadeOf) {
  using Scheme = pexa_core::album::AlbumScheme;
  const Scheme by_group = FieldScheme{rules(), {"Group"}};
  struct Case {
    const char* what;
    std::function<void(PlanFixture&, Scheme&)> change;  // none: nothing changes
  };
  const std::vector<Case> cases = {
      {"nothing", nullptr},
      {"the job", [](PlanFixture& f, Scheme&) { f.job = 8; }},
      {"a person's photo", [](PlanFixture& f, Scheme&) { f.reading.deliveries[0].subject = 3; }},
      {"a person's group", [](PlanFixture& f, Scheme&) { f.reading.subjects[1].groups.front().value = "4a"; }},
      {"a name", [](PlanFixture& f, Scheme&) { f.reading.names[2] = "Bo Brown"; }},
      {"the source folder", [](PlanFixture& f, Scheme&) { f.reading.folder = f.dir.path() / "photos" / "Other"; }},
      {"the index rows, read again", [](PlanFixture& f, Scheme&) { (void)f.read(); }},
      {"the passwords", [](PlanFixture& f, Scheme&) { f.passwords.rows[1].active = false; }},
      {"the scheme", [](PlanFixture&, Scheme& scheme) { scheme = One{}; }},
      {"an album's order", [](PlanFixture& f, Scheme&) { f.record.albums[5] = ledger::AlbumEntry{"4a", {}, 3}; }},
      {"the catalog",
       [](PlanFixture& f, Scheme&) {
         const auto scan = pexa_store::scan::read_scan_file(f.reading.scan_dir);
         ASSERT_TRUE(scan);
         auto catalog = pexa_scan::sources::catalog_or_fresh(f.reading.scan_dir, *scan);
         ASSERT_TRUE(catalog.ok());
         ASSERT_TRUE(pexa_scan::sources::write_catalog(*catalog, f.reading.scan_dir).ok());
       }},
      {"the scan state",
       [](PlanFixture& f, Scheme&) {
         ASSERT_TRUE(pexa_store::scan::write_scan_file(f.reading.scan_dir,
                                                       pexa_store::scan::ScanFile::bound(f.reading.folder, 2)).ok());
       }},
  };
  for (const auto& c : cases) {
    PlanFixture f;
    PlanMade made;
    made.job = f.job;
    made.reading = f.read();
    made.passwords = f.passwords;
    made.scheme = by_group;
    made.orders = album_orders(f.record);
    const PlanFiles files = plan_files(made.reading);
    made.catalog = files.catalog;
    made.scan = files.scan;
    auto first = names_for_plan(made.job, made.reading, made.passwords, made.scheme, f.record, nullptr, &files);
    ASSERT_TRUE(first.ok()) << c.what;
    // Marked, so that the plan taken is told from one made again.
    made.plan = *first;
    made.plan->paths.emplace("kept.jpg", "/kept.jpg");
    f.reading = made.reading;  // the same rows, shared
    Scheme scheme = by_group;
    if (c.change) c.change(f, scheme);
    auto again = plan_again(&made, f.job, f.reading, f.passwords, scheme, f.record);
    if (!c.change) {
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(again->paths.count("kept.jpg"), 1u);
      EXPECT_FALSE(made.plan.has_value()) << "taken, not copied";
      // Taken once: the next planning makes its own.
      auto after = plan_again(&made, f.job, f.reading, f.passwords, scheme, f.record);
      ASSERT_TRUE(after.ok());
      EXPECT_EQ(*after, *first);
      continue;
    }
    auto fresh = names_for_plan(f.job, f.reading, f.passwords, scheme, f.record);
    ASSERT_EQ(again.ok(), fresh.ok()) << c.what;
    if (fresh.ok()) EXPECT_EQ(*again, *fresh) << c.what;
    else EXPECT_EQ(again.error(), fresh.error()) << c.what;
    EXPECT_TRUE(made.plan.has_value()) << c.what;
  }
  // Nothing made before: the plan is made.
  PlanFixture f;
  auto alone = plan_again(nullptr, f.job, f.read(), f.passwords, by_group, f.record);
  auto fresh = f.plan(by_group);
  ASSERT_TRUE(alone.ok() && fresh.ok());
  EXPECT_EQ(*alone, *fresh);
}

TEST(NamesForPlan, ASurveyLettingGoEndsThePlanningPartWay) {
  // 600 more photos of one person, more than one stretch between looks. Letting go at the first
  // look (before the platform's planning) or at the third (the frames' files being found) answers
  // the let-go fault; never letting go, the whole plan with every file.
  for (const int yes_from : {1, 3, 0}) {
    PlanFixture f;
    for (int i = 0; i < 600; ++i) {
      const std::string frame = "c" + std::to_string(1000 + i) + ".jpg";
      f.reading.deliveries.push_back(Delivery{frame, 1, "", 0});
      f.rows.emplace(frame, row(frame));
    }
    int looks = 0;
    const LetGo let_go = [&] { return yes_from != 0 && ++looks >= yes_from; };
    auto plan = names_for_plan(f.job, f.read(), f.passwords, One{}, f.record, &let_go);
    if (yes_from == 0) {
      ASSERT_TRUE(plan.ok());
      EXPECT_EQ(plan->paths.size(), 602u);
    } else {
      ASSERT_FALSE(plan.ok()) << yes_from;
      EXPECT_EQ(plan.error(), PlanRefusal(plan_refusal::Fault{std::string(kPlanLetGo)})) << yes_from;
    }
  }
}

}  // namespace
}  // namespace pexa_upload::engine
