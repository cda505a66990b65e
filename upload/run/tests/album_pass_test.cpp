#include <gtest/gtest.h>

#include "upload/run/album_pass.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
using pexa_provider::AlbumRow;
using pexa_provider::FrameKind;
using pexa_provider::PhotoType;
using virtual_time::run_task;

std::shared_ptr<JobRun> make_run() {
  auto record = std::make_shared<RunRecord>();
  record->plan.upload.one_album = "Class A";
  record->plan.upload.frames = {{"a", {1}, std::nullopt, 0, {}, FrameKind::Person},
                                {"b", {2}, std::nullopt, 0, {}, FrameKind::Person}};
  record->frames_by_key = {{"a", {0, {1}}}, {"b", {1, {2}}}};
  return std::make_shared<JobRun>(record);
}

PhotoRow row(std::string id, std::string name = "x.jpg") {
  return PhotoRow{std::move(id), std::move(name), {}, {}, PhotoType::Individual};
}

// "kind frame=photo@album", with "+adopted" for a move that is not to the planned album.
std::vector<std::string> brief(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    std::string s = std::string(ul::kind_name(e.kind)) + " " + e.frame + "=" + e.photo;
    if (e.kind == ul::Kind::Moved) s += "@" + std::to_string(e.album) + " " + e.name + (e.adopted ? " +adopted" : "");
    out.push_back(std::move(s));
  }
  return out;
}

struct Pass {
  std::shared_ptr<JobRun> run = make_run();
  std::vector<AlbumRow> albums;
  std::map<std::int64_t, std::vector<PhotoRow>> photos;  // missing: a refusal of that album's listing
  std::vector<Event> appended;
  int lists = 0, photo_lists = 0, adoptions = 0;

  std::optional<Halt> go(AlbumPassInput input) {
    AlbumPassOps ops;
    ops.list_albums = [this]() -> asio::awaitable<pexa_core::Result<std::vector<AlbumRow>, Halt>> {
      ++lists;
      co_return albums;
    };
    ops.list_album_photos = [this](std::int64_t album) -> asio::awaitable<pexa_core::Result<std::vector<PhotoRow>, Halt>> {
      ++photo_lists;
      if (!photos.contains(album)) co_return pexa_core::err(Halt(JobStop(JobStop::Refused{})));
      co_return photos[album];
    };
    ops.append_events = [this](std::vector<Event> events) -> asio::awaitable<std::optional<Halt>> {
      for (auto& e : events) appended.push_back(std::move(e));
      co_return std::nullopt;
    };
    ops.adopt_listed = [this]() -> asio::awaitable<std::optional<Halt>> {
      ++adoptions;
      co_return std::nullopt;
    };
    return run_task<std::optional<Halt>>([&] { return album_pass(*run, ops, input); });
  }
};

TEST(AlbumPass, FindsMovedAndGonePhotos) {
  struct Case {
    const char* what;
    std::int64_t photo_album;             // where the record says frame a's photo is
    std::vector<PhotoRow> held_there;     // that album's held listing
    bool hold_it;                         // whether that album is held at all
    std::map<std::int64_t, std::vector<PhotoRow>> platform;
    bool incomplete;
    std::vector<std::string> want;
    int lists;
  };
  const std::vector<Case> cases = {
      {"still listed", 40, {row("pa")}, true, {}, false, {}, 0},
      {"its album is not held", 40, {}, false, {}, false, {}, 0},
      {"moved into the planned album", 50, {}, true, {{40, {row("pa", "IMG_A.jpg")}}}, false,
       {"moved a=pa@40 IMG_A.jpg"}, 1},
      {"moved elsewhere: adopted", 40, {}, true, {{60, {row("pa", "A.jpg")}}}, false,
       {"moved a=pa@60 A.jpg +adopted"}, 1},
      {"gone", 40, {}, true, {{60, {row("other")}}}, false, {"gone a=pa"}, 1},
      {"an album that will not list: no gone", 40, {}, true, {{60, {row("other")}}, {61, {}}}, false, {}, 1},
      {"incomplete already: no gone", 40, {}, true, {{60, {row("other")}}}, true, {}, 1},
  };
  for (const auto& c : cases) {
    Pass p;
    p.run->album_ids["class a"] = 40;
    p.run->record->reading.lock()->frame_states["a"].copy = ul::FrameCopy{"pa", "a.jpg", "s", c.photo_album, {}, {}, {}, false};
    if (c.hold_it) keep_listing(p.run->held, c.photo_album, c.held_there);
    for (const auto& [id, rows] : c.platform) {
      p.albums.push_back({id, "album " + std::to_string(id), false});
      if (id != 61) p.photos[id] = rows;
    }
    EXPECT_FALSE(p.go({{"a"}, {}, c.incomplete})) << c.what;
    EXPECT_EQ(brief(p.appended), c.want) << c.what;
    EXPECT_EQ(p.lists, c.lists) << c.what;
    EXPECT_EQ(p.adoptions, 1) << c.what;
  }
}

TEST(AlbumPass, VanishedDuplicates) {
  Pass p;
  p.run->record->reading.lock()->done_fixes.push_back({"b", "dup", "d.jpg", {}, {}, 0});
  p.albums = {{40, "Class A", false}, {41, "Class B", false}};
  p.photos[40] = {row("dup")};
  p.photos[41] = {};
  keep_listing(p.run->held, 41, {row("kept")});
  EXPECT_FALSE(p.go({{}, {{"b", "dup", 40}, {"a", "lost", 41}}, false}));
  EXPECT_EQ(brief(p.appended), (std::vector<std::string>{"fix-seen b=dup", "gone a=lost"}));
  EXPECT_EQ(p.run->held.kept.at(40).rows.list(), std::vector<PhotoRow>{row("dup")});
  EXPECT_EQ(p.run->held.kept.at(41).rows.list(), std::vector<PhotoRow>{row("kept")}) << "a held album is not read again";
  EXPECT_EQ(p.photo_lists, 1);

  Pass settled;
  settled.run->record->reading.lock()->done_fixes.push_back({"b", "dup", "d.jpg", {}, {}, 0});
  settled.run->record->reading.lock()->seen.insert({"b", "dup"});
  keep_listing(settled.run->held, 40, {row("dup")});
  EXPECT_FALSE(settled.go({{}, {{"b", "dup", 40}}, false}));
  EXPECT_TRUE(settled.appended.empty()) << "a settled fix is not seen again";

  Pass elsewhere;  // the duplicate left its album for another
  elsewhere.run->record->reading.lock()->done_fixes.push_back({"b", "dup", "d.jpg", {}, {}, 0});
  elsewhere.albums = {{40, "Class A", false}, {41, "Class B", false}};
  elsewhere.photos[40] = {};
  elsewhere.photos[41] = {row("dup")};
  EXPECT_FALSE(elsewhere.go({{}, {{"b", "dup", 40}}, false}));
  EXPECT_EQ(brief(elsewhere.appended), std::vector<std::string>{"fix-seen b=dup"});

  Pass idle;
  EXPECT_FALSE(idle.go({{"a", "b"}, {}, false}));
  EXPECT_EQ(idle.lists, 0) << "nothing to look for: the platform is not read";
  EXPECT_EQ(idle.adoptions, 1);

  Pass failing;
  failing.run->record->reading.lock()->frame_states["a"].copy = ul::FrameCopy{"pa", "a.jpg", "s", 40, {}, {}, {}, false};
  keep_listing(failing.run->held, 40, {});
  failing.albums = {{40, "Class A", false}};
  AlbumPassOps ops;
  ops.list_albums = []() -> asio::awaitable<pexa_core::Result<std::vector<AlbumRow>, Halt>> {
    co_return pexa_core::err(Halt(QueueStop(QueueStop::Unreachable{})));
  };
  auto halt = run_task<std::optional<Halt>>([&] { return album_pass(*failing.run, ops, {{"a"}, {}, false}); });
  EXPECT_EQ(halt, Halt(QueueStop(QueueStop::Unreachable{})));

  // An album's photo listing that fails short of a job stop ends the pass: no line, no adoption.
  Pass unlisted;
  unlisted.run->record->reading.lock()->frame_states["a"].copy = ul::FrameCopy{"pa", "a.jpg", "s", 40, {}, {}, {}, false};
  keep_listing(unlisted.run->held, 40, {});
  unlisted.albums = {{60, "Other", false}};
  ops.list_albums = [&]() -> asio::awaitable<pexa_core::Result<std::vector<AlbumRow>, Halt>> { co_return unlisted.albums; };
  ops.list_album_photos = [](std::int64_t) -> asio::awaitable<pexa_core::Result<std::vector<PhotoRow>, Halt>> {
    co_return pexa_core::err(Halt(QueueStop(QueueStop::Unreachable{})));
  };
  int adoptions = 0;
  ops.adopt_listed = [&]() -> asio::awaitable<std::optional<Halt>> {
    ++adoptions;
    co_return std::nullopt;
  };
  bool appended = false;
  ops.append_events = [&](std::vector<Event>) -> asio::awaitable<std::optional<Halt>> {
    appended = true;
    co_return std::nullopt;
  };
  halt = run_task<std::optional<Halt>>([&] { return album_pass(*unlisted.run, ops, {{"a"}, {}, false}); });
  EXPECT_EQ(halt, Halt(QueueStop(QueueStop::Unreachable{})));
  EXPECT_FALSE(appended);
  EXPECT_EQ(adoptions, 0);
}

}  // namespace
