#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include "upload/album_pass.hpp"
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

asio::awaitable<void> yield_once() {
  auto executor = co_await asio::this_coro::executor;
  co_await asio::post(executor, asio::use_awaitable);
}

TEST(AlbumStep, MakesEachAlbumOnceAndFilesWithoutTheLock) {
  auto run = make_run();
  int confirms = 0;
  std::vector<std::int64_t> filed;
  AlbumStepOps ops;
  ops.confirm_sent = [&](const std::string& name) -> asio::awaitable<pexa_core::Result<std::int64_t, Halt>> {
    ++confirms;
    co_await yield_once();  // the other step runs meanwhile and must wait for the album's lock
    if (name == "Broken") co_return pexa_core::err(Halt(JobStop(JobStop::AlbumNotMade{})));
    co_return 40;
  };
  int filing = 0, most_filing = 0;
  ops.file_photos = [&](std::int64_t album) -> asio::awaitable<AlbumFiling> {
    filed.push_back(album);
    most_filing = std::max(most_filing, ++filing);
    co_await yield_once();
    co_await yield_once();
    --filing;
    co_return AlbumFiling{};
  };

  asio::io_context io;
  std::vector<AlbumStepResult> results;
  for (std::string name : {"Class A", "CLASS A"})
    asio::co_spawn(io, make_and_file_album({lower_key(name), name}, *run, ops),
                   [&](std::exception_ptr e, AlbumStepResult r) {
                     if (e) std::rethrow_exception(e);
                     results.push_back(std::move(r));
                   });
  io.run();
  EXPECT_EQ(confirms, 1) << "the second step found the album the first made";
  EXPECT_EQ(most_filing, 2) << "the album's lock is let go before it is filed";
  EXPECT_EQ(filed, (std::vector<std::int64_t>{40, 40}));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].album, 40);
  EXPECT_FALSE(results[1].status);

  // Already known: straight to filing.
  run->made_or_found["staff"] = 12;
  auto known = run_task<AlbumStepResult>([&] { return make_and_file_album({"staff", "Staff"}, *run, ops); });
  EXPECT_EQ(confirms, 1);
  EXPECT_EQ(filed.back(), 12);
  EXPECT_TRUE(known.filing);

  // A failed make files nothing and leaves the table alone.
  auto broken = run_task<AlbumStepResult>([&] { return make_and_file_album({"broken", "Broken"}, *run, ops); });
  EXPECT_EQ(broken.status, Halt(JobStop(JobStop::AlbumNotMade{})));
  EXPECT_FALSE(broken.filing);
  EXPECT_FALSE(run->made_or_found.contains("broken"));
  EXPECT_EQ(filed.size(), 3u);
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
    ops.reread_album = [this](std::int64_t album) -> asio::awaitable<AlbumReRead> {
      co_return AlbumReRead{AlbumReRead::Came::Agreed, photos[album], std::nullopt};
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
    bool looked_again;
  };
  const std::vector<Case> cases = {
      {"still listed", 40, {row("pa")}, true, {}, false, {}, 0, false},
      {"its album is not held", 40, {}, false, {}, false, {}, 0, false},
      {"moved into the planned album", 50, {}, true, {{40, {row("pa", "IMG_A.jpg")}}}, false,
       {"moved a=pa@40 IMG_A.jpg"}, 1, false},
      {"moved elsewhere: adopted", 40, {}, true, {{60, {row("pa", "A.jpg")}}}, false,
       {"moved a=pa@60 A.jpg +adopted"}, 1, false},
      {"gone", 40, {}, true, {{60, {row("other")}}}, false, {"gone a=pa"}, 1, false},
      {"an album that will not list: no gone", 40, {}, true, {{60, {row("other")}}, {61, {}}}, false, {}, 1, true},
      {"incomplete already: no gone", 40, {}, true, {{60, {row("other")}}}, true, {}, 1, true},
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
    EXPECT_EQ(p.run->looked_for_again.contains("a"), c.looked_again) << c.what;
    EXPECT_EQ(p.adoptions, 1) << c.what;
  }
}

TEST(AlbumPass, VanishedDuplicatesAndReReads) {
  Pass p;
  p.run->record->reading.lock()->done_fixes.push_back({"b", "dup", "d.jpg", {}, {}, 0});
  p.albums = {{40, "Class A", false}, {41, "Class B", false}};
  p.photos[40] = {row("dup")};
  p.photos[41] = {};
  p.run->to_reread.insert(40);
  keep_listing(p.run->held, 41, {row("kept")});
  EXPECT_FALSE(p.go({{}, {{"b", "dup", 40}, {"a", "lost", 41}}, false}));
  EXPECT_EQ(brief(p.appended), (std::vector<std::string>{"fix-seen b=dup", "gone a=lost"}));
  EXPECT_TRUE(p.run->held.kept.at(40).agreed) << "a re-read that agreed";
  EXPECT_EQ(p.run->held.kept.at(41).rows, std::vector<PhotoRow>{row("kept")}) << "a held album is not read again";
  EXPECT_EQ(p.photo_lists, 0);
  EXPECT_TRUE(p.run->to_reread.empty());

  Pass settled;
  settled.run->record->reading.lock()->done_fixes.push_back({"b", "dup", "d.jpg", {}, {}, 0});
  settled.run->record->reading.lock()->seen.insert({"b", "dup"});
  keep_listing(settled.run->held, 40, {row("dup")});
  EXPECT_FALSE(settled.go({{}, {{"b", "dup", 40}}, false}));
  EXPECT_TRUE(settled.appended.empty()) << "a settled fix is not seen again";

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
}

}  // namespace
