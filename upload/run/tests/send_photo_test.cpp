#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <deque>
#include <filesystem>
#include <mutex>

#include "embed/ifd0.hpp"
#include "platform/file.hpp"
#include "session/transport.hpp"
#include "tests/standin/uploads.hpp"
#include "upload/run/send_photo.hpp"
#include "upload/tests/crc.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
namespace fs = std::filesystem;
namespace mp = pexa_upload::multipart;
using pexa_provider::FrameKind;
using pexa_standin::Reply;
using pexa_standin::Step;
using virtual_time::VirtualClock;
using Kind = ul::Kind;
using FW = ul::FailedWhy;
using pexa_upload::testing::crc_of;

constexpr std::int64_t kAlbum = 100;
const std::string kPhotoBytes = "a photo's bytes, streamed as they are";

class Signing final : public SigningIn {
 public:
  Bearer held{"a", "t1"};
  std::deque<std::string> renewed;
  std::optional<Bearer> bearer() override { return held; }
  std::optional<std::string> phase() override { return held.login; }
  asio::awaitable<void> usable_session(std::int64_t) override {
    if (!renewed.empty()) {
      held.token = renewed.front();
      renewed.pop_front();
    }
    co_return;
  }
};

// The stand-in's upload route, a run of one frame (album "3A", order 4) whose file holds
// kPhotoBytes, and the ledger lines the sending appends.
struct SendRig {
  pexa_standin::Standin standin;
  pexa_standin::Uploads uploads{standin};
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<Signing> signing = std::make_shared<Signing>();
  pexa_session::transport::Transport transport = pexa_session::transport::Transport::make("pexa-test").value();
  NetworkPool pool{transport.api, 2};
  pexa_provider::GotPhoto provider{pexa_provider::gotphoto::endpoints(standin.url("/v4"))};
  std::shared_ptr<JobRun> run = std::make_shared<JobRun>(std::make_shared<RunRecord>());
  Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t1"), signing, pool.exchange(), nullptr,
                    run->record};
  fs::path dir = *pexa_platform::create_temp_directory("send-photo-");
  fs::path file = dir / "IMG_1.jpg";
  std::optional<mp::PhotoSource> source;
  FileDigest digest{pexa_embed::ifd0::sha256_parts({kPhotoBytes}), SizeCrc{kPhotoBytes.size(), crc_of(kPhotoBytes)},
                    SizeCrc{kPhotoBytes.size(), crc_of(kPhotoBytes)}};
  std::vector<Event> appended;
  SendContext ctx{requests, provider, post_on(pool, transport.transfers), {}, {}};

  SendRig() {
    EXPECT_TRUE(pexa_platform::replace_file(file, kPhotoBytes).ok());
    source = mp::FileSource{file, kPhotoBytes.size(), crc_of(kPhotoBytes), digest.sha256};
    run->record->plan.upload.frames = {{"3A/IMG_1.jpg", {1}, "3A", 4, {}, FrameKind::Person}};
    run->record->pacing.current = 8;
    keep_listing(run->held, kAlbum, {});
    ctx.source = [this](const PlannedFrame&, const FileDigest&) -> asio::awaitable<std::optional<mp::PhotoSource>> {
      co_return source;
    };
    ctx.append_events = [this](std::vector<Event> events) -> asio::awaitable<std::optional<Halt>> {
      auto reading = run->record->ledger_lock();
      for (auto& e : events) {
        reading->apply(e, clock->wall_ms());
        appended.push_back(std::move(e));
      }
      co_return std::nullopt;
    };
  }
  ~SendRig() { fs::remove_all(dir); }

  StepEnd send(std::optional<std::string> replacing = std::nullopt) {
    return virtual_time::run_task<StepEnd>([&] {
      return send_photo(ctx, *run, run->frames()[0], "3A_IMG_1.jpg", digest, kAlbum, replacing);
    });
  }
  std::vector<Kind> kinds() const {
    std::vector<Kind> out;
    for (const auto& e : appended) out.push_back(e.kind);
    return out;
  }
  bool sending_open() {
    return std::holds_alternative<ul::Pending>(run->record->reading.lock()->frame_states["3A/IMG_1.jpg"].pending);
  }
};

// The frame was named anew while its file was found: nothing leaves under the old name.
TEST(SendPhoto, ANameTheFrameNoLongerHasSendsNothing) {
  SendRig rig;
  Event named;
  named.kind = Kind::Named;
  named.frame = "3A/IMG_1.jpg";
  named.album = kAlbum;
  named.name = "2_3A_IMG_1.jpg";
  rig.run->record->ledger_lock()->apply(named, rig.clock->wall_ms());
  EXPECT_EQ(rig.send(), (StepEnd{step_end::Again{}}));
  EXPECT_TRUE(rig.uploads.stored().empty());
  EXPECT_TRUE(rig.appended.empty());
  EXPECT_FALSE(rig.sending_open());
}

TEST(SendPhoto, ANewPhotoIsRecordedBeforeAndAfterItsBytesLeave) {
  SendRig rig;
  EXPECT_EQ(rig.send(), (StepEnd{step_end::Again{}}));
  ASSERT_EQ(rig.uploads.stored().size(), 1u);
  const auto stored = rig.uploads.stored()[0];
  EXPECT_EQ(*stored.content, kPhotoBytes);
  EXPECT_EQ(stored.name, "3A_IMG_1.jpg");
  EXPECT_EQ(stored.fields.at("gallery_id"), "100");
  EXPECT_EQ(stored.fields.at("order"), "4");

  ASSERT_EQ(rig.kinds(), (std::vector<Kind>{Kind::Sending, Kind::Answered}));
  const Event& sending = rig.appended[0];
  EXPECT_EQ(sending.album, kAlbum);
  EXPECT_EQ(sending.sha256, rig.digest.sha256);
  EXPECT_EQ(sending.sent, (SizeCrc{stored.size, stored.crc})) << "the ledger's sent size and CRC are what arrived";
  EXPECT_EQ(sending.album_name, std::optional<std::string>("3A"));
  EXPECT_EQ(sending.order, std::optional<std::uint32_t>(4));
  EXPECT_FALSE(sending.replacing);
  EXPECT_EQ(rig.appended[1].photo, stored.id);

  EXPECT_TRUE(rig.run->record->awaiting_stored_check.copy().contains(stored.id));
  EXPECT_EQ(rig.run->record->did_not_settle.copy().at("3A/IMG_1.jpg"), 1u);
  EXPECT_EQ(rig.run->record->last_status.copy().at("3A/IMG_1.jpg"), 201);
  ASSERT_EQ(rig.run->held.kept.at(kAlbum).rows.size(), 1u);
  EXPECT_EQ(rig.run->held.kept.at(kAlbum).rows.list()[0],
            (PhotoRow{stored.id, "3A_IMG_1.jpg", stored.size, stored.crc, pexa_provider::PhotoType::Individual}));
  EXPECT_EQ(rig.run->record->flight.lock()->in_flight, 0u);
  EXPECT_EQ(pexa_platform::read_file(rig.file).value(), kPhotoBytes) << "sending never touches the file";
}

TEST(SendPhoto, TheRunsFirstSendingTellsItsStartOnce) {
  SendRig rig;
  std::vector<StartedShown> told;
  rig.ctx.started = [&](const StartedShown& shown) { told.push_back(shown); };
  EXPECT_EQ(rig.send(), (StepEnd{step_end::Again{}}));
  EXPECT_TRUE(told.empty()) << "a survey's record keeps no ledger: no timings";
  EXPECT_FALSE(rig.run->record->first_sent.get());

  rig.run->record->run_mark = true;
  rig.run->record->job.id = 12;
  const auto began = std::chrono::steady_clock::now() - std::chrono::seconds(5);
  rig.run->record->clock.set(RunClock{std::nullopt, began, began + std::chrono::seconds(1), std::nullopt, std::nullopt});
  EXPECT_EQ(rig.send(), (StepEnd{step_end::Again{}}));
  EXPECT_EQ(rig.send(), (StepEnd{step_end::Again{}}));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].job, 12);
  EXPECT_FALSE(told[0].press_ms) << "no survey taken over";
  EXPECT_EQ(told[0].before_ms, 1'000u);
  EXPECT_EQ(told[0].making_ms, 0u) << "the run did not make the album";
  EXPECT_GE(told[0].total_ms, 5'000u);
  EXPECT_EQ(told[0].listing_ms, told[0].total_ms - 1'000);

  // The run made the photo's album after what was left was worked out: that spell is the making.
  SendRig made;
  std::vector<StartedShown> told_made;
  made.ctx.started = [&](const StartedShown& shown) { told_made.push_back(shown); };
  made.run->record->run_mark = true;
  // The made-at instants are whole milliseconds: the run's beginning is one too.
  const auto began_ms = std::chrono::time_point_cast<std::chrono::milliseconds>(began);
  made.run->record->clock.set(
      RunClock{std::nullopt, began_ms, began_ms + std::chrono::seconds(1), began_ms + std::chrono::seconds(2), std::nullopt});
  made.run->albums.made_at[kAlbum] = (began_ms + std::chrono::seconds(3)).time_since_epoch().count();
  EXPECT_EQ(made.send(), (StepEnd{step_end::Again{}}));
  ASSERT_EQ(told_made.size(), 1u);
  EXPECT_EQ(told_made[0].before_ms, 1'000u);
  EXPECT_EQ(told_made[0].making_ms, 1'000u);
  EXPECT_EQ(told_made[0].listing_ms, told_made[0].total_ms - 2'000);
}

TEST(SendPhoto, AReplacementGoesToThePhotoAndIsNotCountedAsNew) {
  SendRig rig;
  const std::string photo = "00000000-0000-4000-8000-00000000abcd";
  rig.standin.on("POST", "/v4/photos/" + photo,
                 [&](const pexa_standin::Request&) { return Reply::json(200, R"({"resource_id":")" + photo + "\"}"); });
  EXPECT_EQ(rig.send(photo), (StepEnd{step_end::Again{}}));
  EXPECT_EQ(rig.standin.count("POST", "/v4/photos/" + photo), 1u);
  ASSERT_EQ(rig.kinds(), (std::vector<Kind>{Kind::Sending, Kind::Answered}));
  EXPECT_EQ(rig.appended[0].replacing, std::optional<std::string>(photo));
  EXPECT_FALSE(rig.appended[0].album_name);
  EXPECT_EQ(rig.appended[1].photo, photo);
  EXPECT_TRUE(rig.run->record->did_not_settle.copy().empty());
}

// The stand-in's uploads take a replacement as the platform does: the photo keeps its id and its
// album and holds the new file (a listing taken before keeps the old one); a photo deleted
// meanwhile is not found.
TEST(SendPhoto, TheStandInReplacesAPhotoItHolds) {
  SendRig rig;
  ASSERT_EQ(rig.send(), (StepEnd{step_end::Again{}}));
  const auto first = rig.uploads.stored().at(0);
  const std::string replaced = "the same photo, written again";
  ASSERT_TRUE(pexa_platform::replace_file(rig.file, replaced).ok());
  const SizeCrc now_sent{replaced.size(), crc_of(replaced)};
  rig.digest = FileDigest{pexa_embed::ifd0::sha256_parts({replaced}), now_sent, now_sent};
  rig.source = mp::FileSource{rig.file, replaced.size(), crc_of(replaced), rig.digest.sha256};
  rig.appended.clear();
  EXPECT_EQ(rig.send(first.id), (StepEnd{step_end::Again{}}));
  EXPECT_EQ(rig.kinds(), (std::vector<Kind>{Kind::Sending, Kind::Answered}));
  ASSERT_EQ(rig.uploads.stored().size(), 1u);
  const auto now = rig.uploads.stored()[0];
  EXPECT_EQ(now.id, first.id);
  EXPECT_EQ(*now.content, replaced);
  EXPECT_EQ(*first.content, kPhotoBytes) << "a listing taken before the replacement keeps what it saw";
  EXPECT_EQ(now.crc, crc_of(replaced));
  EXPECT_EQ(now.fields.at("gallery_id"), "100");

  ASSERT_TRUE(rig.uploads.remove(first.id));
  EXPECT_EQ(rig.send(first.id), (StepEnd{step_end::Settled{FW{FW::Arm::Refused, 404, {}}}}));
}

// What each reply makes of the sending: a refusal closes it, anything that may have made the
// photo leaves it open and asks for the album's listing, never a second post.
TEST(SendPhoto, EachReplyClosesOrLeavesTheSending) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    StepEnd end;
    std::vector<Kind> lines;
    std::size_t stored;
    std::size_t posts;
  };
  const StepEnd list_first = step_end::ListAlbum{kAlbum, true, true};
  const std::vector<Case> cases = {
      {"refused", {Step::answer(Reply::json(422, "{}"))}, step_end::Settled{FW{FW::Arm::Refused, 422, {}}},
       {Kind::Sending, Kind::Failed}, 0, 1},
      {"server error", {Step::answer(Reply::json(503, "{}"))}, list_first, {Kind::Sending}, 0, 1},
      {"reply lost after the photo was made", {Step::lose_reply()}, list_first, {Kind::Sending}, 1, 1},
      {"connection dropped", {Step::drop()}, list_first, {Kind::Sending}, 0, 1},
      {"success without a photo id", {Step::answer(Reply::json(201, "{}"))}, list_first, {Kind::Sending}, 0, 1},
      {"asked to wait", {Step::answer(Reply::json(429, "{}").retry_after("3"))}, step_end::Again{},
       {Kind::Sending, Kind::Failed}, 0, 1},
      {"token refused, renewed", {Step::answer(Reply::json(401, "{}"))}, step_end::Again{},
       {Kind::Sending, Kind::Answered}, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig rig;
    rig.signing->renewed = {"t2"};
    for (const auto& s : c.steps) rig.standin.script("POST", "/v4", s);
    EXPECT_EQ(rig.send(), c.end);
    EXPECT_EQ(rig.kinds(), c.lines);
    EXPECT_EQ(rig.uploads.stored().size(), c.stored);
    EXPECT_EQ(rig.standin.count("POST", "/v4"), c.posts);
    EXPECT_EQ(rig.sending_open(), c.lines.size() == 1);
  }

  SendRig waited;
  waited.standin.script("POST", "/v4", Step::answer(Reply::json(429, "{}").retry_after("3")));
  waited.send();
  EXPECT_EQ(waited.requests.wait_until(), std::optional<std::int64_t>(waited.clock->now + 3'000));
  EXPECT_EQ(waited.run->record->pacing_copy().current, 4u);

  SendRig renewed;
  renewed.signing->renewed = {"t2"};
  renewed.standin.script("POST", "/v4", Step::answer(Reply::json(401, "{}")));
  renewed.send();
  const auto posts = renewed.standin.log("POST", "/v4");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].bearer(), std::optional<std::string>("t1"));
  EXPECT_EQ(posts[1].bearer(), std::optional<std::string>("t2"));
}

TEST(SendPhoto, AFileThatChangedIsNeverCompletedOnThePlatform) {
  SendRig grown;
  ASSERT_TRUE(pexa_platform::replace_file(grown.file, kPhotoBytes + " and more").ok());
  EXPECT_EQ(grown.send(), (StepEnd{step_end::ListAlbum{kAlbum, true, true}}));
  EXPECT_TRUE(grown.uploads.stored().empty()) << "no closing boundary arrived";
  EXPECT_EQ(grown.kinds(), std::vector<Kind>{Kind::Sending});

  SendRig gone;
  gone.source.reset();
  EXPECT_EQ(gone.send(), (StepEnd{step_end::Settled{FW{FW::Arm::Unreadable, 0, {}}}}));
  EXPECT_TRUE(gone.appended.empty());
  EXPECT_EQ(gone.standin.count("POST", "/v4"), 0u);

  SendRig not_an_id;
  EXPECT_EQ(not_an_id.send("../../jobs"), (StepEnd{step_end::Settled{FW{FW::Arm::Refused, 0, {}}}}));
  EXPECT_TRUE(not_an_id.appended.empty()) << "a request that cannot be built never opens a sending";
}

// Two photos going out at once: each holds its bytes from the moment its source is found until
// its post has ended, and they never hold more together than the run's byte budget (with room
// for one photo only, the second file is not even read before the first post ends). Bytes cut
// from a file are read under the run's one hashing permit, so two cuts never read at once.
TEST(SendPhoto, PhotosInFlightKeepToTheByteBudgetAndCutsReadOneFileAtATime) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    std::uint32_t budget;  // permits of one KiB
    bool cut;
    std::size_t most_reading;  // sources being found at once
    std::size_t most_held;     // photos between their source and the end of their post at once
  };
  const std::vector<Case> cases = {
      {"room for one photo", 1, false, 1, 1},
      {"room for both, bytes cut", 1024, true, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig rig;
    rig.run->record->plan.upload.frames.push_back({"3A/IMG_2.jpg", {2}, "3A", 5, {}, FrameKind::Person});
    rig.run->record->budget_total = c.budget;
    rig.run->record->byte_budget = std::make_unique<pexa_upload::Semaphore>(c.budget);
    if (c.cut) rig.digest.original = SizeCrc{kPhotoBytes.size() + 9, 7};  // the file still holds its code
    std::mutex counts_lock;
    std::size_t reading = 0, held = 0, most_reading = 0, most_held = 0;
    rig.ctx.source = [&](const PlannedFrame&, const FileDigest&) -> asio::awaitable<std::optional<mp::PhotoSource>> {
      {
        std::lock_guard hold(counts_lock);
        most_reading = std::max(most_reading, ++reading);
        most_held = std::max(most_held, ++held);
      }
      asio::steady_timer reading_file(co_await asio::this_coro::executor, 20ms);
      co_await reading_file.async_wait(asio::use_awaitable);
      {
        std::lock_guard hold(counts_lock);
        --reading;
      }
      if (c.cut) co_return mp::PhotoSource(kPhotoBytes);
      co_return rig.source;
    };
    const PostPhoto post = rig.ctx.post;
    rig.ctx.post = [&, post](pexa_provider::MultipartRequest request, mp::PhotoSource source,
                             mp::Handed handed) -> asio::awaitable<PhotoReply> {
      asio::steady_timer slow(co_await asio::this_coro::executor, 50ms);
      co_await slow.async_wait(asio::use_awaitable);
      auto posting = post(std::move(request), std::move(source), std::move(handed));
      PhotoReply reply = co_await std::move(posting);
      std::lock_guard hold(counts_lock);
      --held;
      co_return reply;
    };
    std::vector<StepEnd> ends;
    auto one = [&](std::size_t at) -> asio::awaitable<void> {
      const PlannedFrame& frame = rig.run->frames()[at];
      auto sending = send_photo(rig.ctx, *rig.run, frame, "3A_IMG_" + std::to_string(at + 1) + ".jpg", rig.digest,
                                kAlbum, std::nullopt);
      ends.push_back(co_await std::move(sending));
    };
    asio::io_context io;
    for (std::size_t at : {0u, 1u})
      asio::co_spawn(io, one(at), [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
    io.run();
    EXPECT_EQ(ends, (std::vector<StepEnd>{step_end::Again{}, step_end::Again{}}));
    EXPECT_EQ(rig.uploads.stored().size(), 2u);
    EXPECT_EQ(most_reading, c.most_reading);
    EXPECT_EQ(most_held, c.most_held);
    EXPECT_EQ(rig.run->record->byte_budget->available(), c.budget) << "every permit given back";
  }
}

}  // namespace
