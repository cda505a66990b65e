#include <algorithm>
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "provider/provider.hpp"
#include "upload/requests/closures.hpp"
#include "upload/run/job_run.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
using pexa_provider::FrameKind;
using pexa_provider::PhotoType;

// A run over frames "a" (person, "Class A", passwords 1 and 2), "b" (group, "Class A") and
// "c" (person, no album of its own: the one album "Staff").
std::shared_ptr<JobRun> make_run() {
  auto record = std::make_shared<RunRecord>();
  record->plan.upload.one_album = "Staff";
  record->plan.upload.frames = {{"a", {1, 2}, "Class A", 0, {}, FrameKind::Person},
                                {"b", {}, "class a", 0, {}, FrameKind::Group},
                                {"c", {3}, std::nullopt, 0, {}, FrameKind::Person}};
  for (std::size_t i = 0; i < record->plan.upload.frames.size(); ++i) {
    const auto& f = record->plan.upload.frames[i];
    record->frames_by_key[f.frame] = FramePlace{i, f.passwords};
  }
  record->stop_flag = std::make_shared<std::atomic<bool>>(false);
  return std::make_shared<JobRun>(record);
}

ul::FrameCopy copy_of(std::string photo, std::int64_t album) {
  return ul::FrameCopy{std::move(photo), "n.jpg", "s", album, {}, {}, {}, false};
}

TEST(JobRun, PlannedAlbums) {
  auto run = make_run();
  const auto& frames = run->frames();
  EXPECT_FALSE(planned_album(*run, frames[0]));
  run->group_album_ids["class a"] = 70;
  EXPECT_FALSE(planned_album(*run, frames[0])) << "a person never goes into the group album";
  EXPECT_EQ(planned_album(*run, frames[1]), 70);
  run->album_ids["class a"] = 40;
  EXPECT_EQ(planned_album(*run, frames[0]), 40);
  EXPECT_EQ(planned_album(*run, frames[1]), 40) << "\"Class A\" and \"class a\" are one key";
  // A frame that is not one of the plan's goes by its own album name, whatever it is named.
  const PlannedFrame moved_to_a{"c", {3}, "CLASS A", 0, {}, FrameKind::Person};
  EXPECT_EQ(planned_album(*run, moved_to_a), 40);
  const PlannedFrame moved_to_b{"a", {1, 2}, "Class B", 0, {}, FrameKind::Person};
  EXPECT_FALSE(planned_album(*run, moved_to_b));
  EXPECT_EQ(planned_album_by_name(*run, "a"), 40);
  EXPECT_FALSE(planned_album_by_name(*run, "not planned"));
  run->albums_to_make.insert("staff");
  EXPECT_TRUE(album_to_make(*run, frames[2]));
  EXPECT_FALSE(album_to_make(*run, frames[0]));
  EXPECT_TRUE(album_to_make(*run, PlannedFrame{"a", {1, 2}, "STAFF", 0, {}, FrameKind::Person}));

  // Belongs in: the planned album, the photo's album, or the open sending's.
  run->record->reading.lock()->frame_states["c"].copy = copy_of("p1", 80);
  run->record->reading.lock()->frame_states["x"].pending = ul::Pending{"x.jpg", "s", 90, {}, {}, false};
  EXPECT_TRUE(belongs_in_album(*run, "a", 40));
  EXPECT_TRUE(belongs_in_album(*run, "c", 80));
  EXPECT_TRUE(belongs_in_album(*run, "x", 90));
  EXPECT_FALSE(belongs_in_album(*run, "x", 40));
  EXPECT_FALSE(belongs_in_album(*run, "nobody", 40));

  EXPECT_EQ(item_frame_name(*run, WorkItem{std::size_t{2}}), "c");
  EXPECT_EQ(item_frame_name(*run, WorkItem{std::string("loose")}), "loose");
  EXPECT_EQ(last_status(*run, "a"), 0);
  run->record->last_status.with([](auto& statuses) { statuses["a"] = 422; });
  EXPECT_EQ(last_status(*run, "a"), 422);
}

// The album keys the run works out once: "Class A" and "class a" are one album, spelt as the
// plan first spells it; the one album stands for a frame that names none.
TEST(JobRun, AlbumKeysOfThePlan) {
  auto run = make_run();
  EXPECT_EQ(run->album_names(), (std::vector<std::string>{"Class A", "Staff"}));
  EXPECT_EQ(run->frames_keyed("class a"), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(run->frames_keyed("staff"), (std::vector<std::size_t>{2}));
  EXPECT_TRUE(run->frames_keyed("Class A").empty()) << "looked up by key, not by name";
  EXPECT_EQ(album_key_of(*run, run->frames()[1]), "class a");
  EXPECT_EQ(run->key_of("Not In The Plan"), "not in the plan");
  EXPECT_EQ(run->key_of("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 A/B"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 a/b") << "final sigma; nothing else changed";
  EXPECT_EQ(run->key_of("\xC4\xB0"), "i\xCC\x87") << "full lower-casing";

  // The albums the plan's frames resolve to, each once: by the frames' album names in plan
  // order, then every group album the run keeps.
  EXPECT_TRUE(album_list(*run).empty());
  run->album_ids = {{"staff", 12}, {"class a", 40}, {"not planned", 50}};
  run->group_album_ids = {{"class a", 70}, {"staff", 12}};
  EXPECT_EQ(album_list(*run), (std::vector<std::int64_t>{40, 12, 70}));
}

// The albums a frame belongs in, asked at once, are those each album asked alone answers for.
TEST(JobRun, AlbumsOfAFrameAgreeWithEachAlbumAsked) {
  auto run = make_run();
  run->album_ids["class a"] = 40;
  run->group_album_ids["staff"] = 71;
  {
    auto reading = run->record->ledger_lock();
    reading->frame_states["a"].copy = copy_of("p1", 41);
    ul::Pending open;
    open.name = "c.jpg";
    open.album = 42;
    reading->frame_states["c"].pending = open;
    reading->frame_states["elsewhere"].copy = copy_of("p2", 43);
  }
  for (const std::string frame : {"a", "b", "c", "elsewhere", "unknown"}) {  // NOLINT(performance-for-range-copy)
    const auto albums = albums_of_frame(*run, frame);
    for (std::int64_t album : {40, 41, 42, 43, 70, 71}) {
      EXPECT_EQ(std::find(albums.begin(), albums.end(), album) != albums.end(), belongs_in_album(*run, frame, album))
          << frame << " in " << album;
    }
  }
}

TEST(JobRun, AttemptsAndClock) {
  constexpr std::int64_t t = 10'000'000;
  FrameState s;
  s.unconfirmed = {{"a", 1, t - 1}, {"a", 1, t}, {"a", 1, t + 1}, {"a", 1, t + 3'600'000}};
  EXPECT_EQ(attempts_since(s, t), 2u) << "an attempt at exactly t does not count";
  s.pending = ul::Pending{};
  s.since_ms = t + 5;
  EXPECT_EQ(attempts_since(s, t), 3u);
  s.since_ms.reset();
  EXPECT_EQ(attempts_since(s, t), 2u) << "a sending without instant is at 0";
  EXPECT_EQ(attempts_since(s, -t), 5u);
  EXPECT_GT(now_ms(), 1'600'000'000'000);

  auto run = make_run();
  using std::chrono::seconds;
  const std::chrono::steady_clock::time_point at{};
  flight_begins(*run, at + seconds(100));
  flight_begins(*run, at + seconds(200));
  EXPECT_EQ(run->record->flight.copy().since, at + seconds(100));
  flight_ends(*run, at + seconds(250));
  flight_ends(*run, at + seconds(300));
  EXPECT_FALSE(run->record->flight.copy().since);
  flight_begins(*run, at + seconds(400));
  const FlightClock flight = run->record->flight.copy();
  EXPECT_EQ(flight.since, at + seconds(400));
  EXPECT_EQ(flight.in_flight, 1u);
  EXPECT_EQ(flight.active(at + seconds(410)), seconds(210)) << "the spell from 100 to 300, and 10 s since 400";

  EXPECT_FALSE(copy_in_flight(*run)) << "an empty set answers none";
  run->record->frames_in_flight.with([](auto& frames) { frames.insert("a"); });
  EXPECT_EQ(copy_in_flight(*run), std::set<std::string>{"a"});
}

TEST(JobRun, FixParticulars) {
  auto run = make_run();
  auto& state = run->record->reading.lock()->frame_states["a"];
  state.copy = copy_of("p1", 80);
  state.filed = {5, 4};
  run->albums.names[80] = "Class B";
  run->held.read[81] = {pexa_provider::PhotoRow{"p1", "n.jpg", {}, {}, PhotoType::Group}};
  const auto* planned = &run->frames()[0];
  using W = ul::Wrong;
  auto del = [](W why) { return ul::Fix{ul::Fix::Arm::Delete, 0, 0, why}; };
  struct Case {
    ul::Fix fix;
    ul::FixAbout want;
  };
  const std::vector<Case> cases = {
      {ul::Fix{}, {{}, {}, true, {}, {}}},
      {del(W::FiledUnderSomebodyElse), {{4, 5}, {1, 2}, true, {}, {}}},
      {del(W::InAnotherAlbum), {{}, {}, true, "Class B", "Class A"}},
      {del(W::NoLongerDelivered), {{4, 5}, {}, true, {}, {}}},
      {del(W::KindChanged), {{4, 5}, {1, 2}, true, {}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(fix_about(*run, "a", c.fix, planned), c.want) << static_cast<int>(c.fix.why);
  EXPECT_EQ(fix_about(*run, "gone", del(W::InAnotherAlbum), nullptr), ul::FixAbout{}) << "no state, no plan frame";
}

TEST(JobRun, TakingUpAndTally) {
  auto run = make_run();
  run->album_ids["staff"] = 12;
  Waiting waiting{{{"c", 1}, {"loose", 2}}, {"c", "loose", "c"}, {}};
  std::vector<std::string> left;
  auto note = [&](const std::string& f) { left.push_back(f); };
  EXPECT_EQ(take_up_frame(*run, waiting, "c", note), (std::optional<WorkItem>{std::size_t{2}}));
  EXPECT_EQ(waiting.order, std::vector<std::string>{"loose"});
  EXPECT_EQ(waiting.albums, std::set<std::int64_t>{12});
  EXPECT_EQ(take_up_frame(*run, waiting, "loose", note), (std::optional<WorkItem>{std::string("loose")}));
  EXPECT_FALSE(take_up_frame(*run, waiting, "c", note)) << "no longer waiting";
  EXPECT_EQ(left, (std::vector<std::string>{"c", "loose"}));

  auto& a = run->record->reading.lock()->frame_states["a"];
  a.copy = copy_of("pa", 40);
  a.filed = {1, 2};
  run->record->reading.lock()->frame_states["b"].copy = copy_of("pb", 40);
  auto& c = run->record->reading.lock()->frame_states["c"];
  c.copy = copy_of("pc", 12);
  c.filed = {3, 9};  // filed under one more than wanted
  run->record->settled_read_backs.set({{1, Fold{}}, {2, Fold{}}, {3, Fold{}}});
  run->group_photos = {"pb"};
  run->record->reading.lock()->open_fixes.resize(2);
  run->record->reading.lock()->mismatched = {"pa"};
  EXPECT_EQ(tally_run(*run, {}), (Tally{2, 2, 1}));
  EXPECT_EQ(tally_run(*run, {{"a", ul::FailedWhy{}}}), (Tally{1, 2, 1})) << "handed back is not done";
  run->record->settled_read_backs.with([](auto& settled) { settled.erase(2); });
  EXPECT_EQ(tally_run(*run, {}), (Tally{1, 2, 1})) << "a password not read back";
}

TEST(JobRun, AlbumGuards) {
  auto run = make_run();
  auto first = album_lock(*run, "class a");
  EXPECT_EQ(first, album_lock(*run, lower_key("CLASS A")));
  EXPECT_NE(first, album_lock(*run, "staff"));

  run->albums.for_everyone = {5, 6, 7};
  run->albums.names[5] = "CLASS A";
  EXPECT_EQ(check_album_for_everyone(*run, "class a", 5), JobStop(JobStop::IntoAlbumForEveryone{{"CLASS A"}}));
  EXPECT_EQ(check_album_for_everyone(*run, "staff", 6), JobStop(JobStop::IntoAlbumForEveryone{{"staff"}}))
      << "no listed name: the name asked about";
  EXPECT_FALSE(check_album_for_everyone(*run, "staff", 8)) << "not for everyone";
  EXPECT_FALSE(check_album_for_everyone(*run, "nobody", 7)) << "no personal frame goes there";
  run->record->plan.upload.frames[0].kind = FrameKind::Group;
  EXPECT_FALSE(check_album_for_everyone(*run, "class a", 5)) << "only group photos go there";
}

TEST(JobRun, Predicates) {
  auto run = make_run();
  bool discarded = false;
  auto check = stop_after_wait(*run, [&] { return discarded; });
  EXPECT_FALSE(check());
  discarded = true;
  EXPECT_FALSE(check()) << "no press, no discard";
  run->record->press.store(3);
  EXPECT_FALSE(check()) << "a record that keeps no ledger is no run's";
  run->record->run_mark.store(true);
  ASSERT_FALSE(run->record->plan.press);
  EXPECT_EQ(check(), Halt(JobStop(JobStop::Discarded{}))) << "the run's press, though the plan recorded none";
  run->record->stop_flag->store(true);
  EXPECT_EQ(check(), Halt(Halt::StopAsked{}));

  // A stop one of the run's requests met answers the others; the two the run gets over by reading
  // the platform between its rounds do not.
  const struct {
    Halt held;
    bool answered;
  } held[] = {
      {Halt(Halt::AlbumMissing{}), false},
      {Halt(Halt::PasswordChanged{5}), false},
      {Halt(JobStop(JobStop::JobNotFound{})), true},
      {Halt(Pause(Pause::SignedOut{})), true},
      {Halt(QueueStop(QueueStop::Unreachable{})), true},
  };
  for (const auto& h : held) {
    auto other = make_run();
    halt_state(*other->record, h.held);
    EXPECT_EQ(stop_after_wait(*other, nullptr)(), h.answered ? std::optional<Halt>(h.held) : std::nullopt);
  }
}

TEST(JobRun, HeldListings) {
  HeldListings held;
  auto row = [](std::string id) { return pexa_provider::PhotoRow{std::move(id), "x.jpg", {}, {}, PhotoType::Individual}; };
  keep_listing(held, 9, {row("p1")});
  keep_agreed_listing(held, 3, {row("p2")});
  held.read[1] = {row("p2")};
  held.read[4] = {row("p3")};
  EXPECT_EQ(listing_has_photo(held, 9, "p1"), 1);
  EXPECT_EQ(listing_has_photo(held, 9, "p2"), 0);
  EXPECT_EQ(listing_has_photo(held, 4, "p3"), 1) << "the run's own reads count for an album not kept";
  EXPECT_EQ(listing_has_photo(held, 5, "p1"), 2);
  EXPECT_EQ(album_holding_photo(held, "p2", 0), 3) << "the kept table first";
  EXPECT_EQ(album_holding_photo(held, "p2", 3), 1);
  EXPECT_FALSE(album_holding_photo(held, "p1", 9));
  EXPECT_TRUE(held.kept[3].agreed);
  keep_listing(held, 3, {});
  EXPECT_FALSE(held.kept[3].agreed);

  // A sent photo's row goes into its album's kept listing, replacing the row of the same id.
  held.kept[1] = {{{"p1", "a.jpg", 1, 1, {}}, {"p2", "b.jpg", 2, 2, {}}}, true};
  put_held_row(held, 2, {"p3", "c.jpg", 3, 3, {}});
  EXPECT_FALSE(held.kept.contains(2));
  put_held_row(held, 1, {"p1", "a2.jpg", 9, 9, {}});
  EXPECT_EQ(held.kept[1].rows.size(), 2u);
  EXPECT_EQ(held.kept[1].rows.back().file_name, "a2.jpg");
  EXPECT_TRUE(held.kept[1].agreed);
  EXPECT_TRUE(held_listing_has(held, 1, "p2"));
  EXPECT_FALSE(held_listing_has(held, 1, "p3"));
  EXPECT_FALSE(held_listing_has(held, 2, "p1"));
}

// A held listing keeps its order as rows are put: a photo put again leaves its place (every row
// of it, where the platform listed it twice) and ends the listing; lookups find the first row.
TEST(JobRun, HeldRowsKeepTheListingsOrder) {
  auto row = [](std::string id, std::string name) {
    return pexa_provider::PhotoRow{std::move(id), std::move(name), {}, {}, PhotoType::Individual};
  };
  auto names_of = [](const HeldRows& rows) {
    std::string out;
    for (const auto& r : rows.list()) out += r.file_name + " ";
    return out;
  };
  struct Case {
    const char* name;
    std::vector<pexa_provider::PhotoRow> listed;
    std::vector<pexa_provider::PhotoRow> put;
    std::string order;
    std::string found_p1;  // the file name p1 is found under, empty for none
  };
  const std::vector<Case> cases = {
      {"as listed", {row("p1", "a"), row("p2", "b")}, {}, "a b ", "a"},
      {"a new photo ends it", {row("p1", "a")}, {row("p2", "b")}, "a b ", "a"},
      {"put again moves to the end", {row("p1", "a"), row("p2", "b")}, {row("p1", "a2")}, "b a2 ", "a2"},
      {"a photo listed twice is found first", {row("p1", "a"), row("p2", "b"), row("p1", "c")}, {}, "a b c ", "a"},
      {"every row of it goes", {row("p1", "a"), row("p2", "b"), row("p1", "c")}, {row("p1", "d")}, "b d ", "d"},
      {"none", {row("p2", "b")}, {}, "b ", ""},
  };
  for (const auto& c : cases) {
    HeldRows rows(c.listed);
    for (const auto& r : c.put) rows.put(r);
    EXPECT_EQ(names_of(rows), c.order) << c.name;
    const auto* p1 = rows.find("p1");
    EXPECT_EQ(p1 ? p1->file_name : "", c.found_p1) << c.name;
  }

  // Many photos put again and again: the order and the lookups hold across the empty places left.
  HeldRows rows;
  for (int i = 0; i < 50; ++i) rows.put(row("p" + std::to_string(i), "n" + std::to_string(i)));
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 50; i += 2) rows.put(row("p" + std::to_string(i), "r" + std::to_string(round)));
  std::string expected;
  for (int i = 1; i < 50; i += 2) expected += "n" + std::to_string(i) + " ";
  for (int i = 0; i < 50; i += 2) expected += "r2 ";
  EXPECT_EQ(names_of(rows), expected);
  EXPECT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.find("p4")->file_name, "r2");
  EXPECT_EQ(rows.find("p5")->file_name, "n5");
  EXPECT_FALSE(rows.find("p50"));
}

TEST(JobRun, RetriedClosuresCarryTheirAttemptsToken) {
  const pexa_provider::GotPhoto provider{pexa_provider::gotphoto::endpoints("http://platform/v4")};
  std::uint32_t page = 1, size = 50;
  Build albums = closures::albums_page(provider, 7, page, size);
  const auto first = albums("t1");
  page = 2;
  const auto second = albums("t2");
  EXPECT_NE(first.url, second.url) << "the pager's current page";
  EXPECT_NE(first.headers, second.headers) << "the attempt's token";
  Build status = closures::job_status(provider, 7);
  EXPECT_NE(status("t1").headers, status("t2").headers);
  EXPECT_EQ(status("t1").url, status("t2").url);
}

}  // namespace
