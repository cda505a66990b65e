#include <gtest/gtest.h>

#include <functional>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "session/transport.hpp"
#include "tests/standin/uploads.hpp"
#include "upload/tests/virtual_time.hpp"
#include "upload/run/read_back.hpp"
#include "upload/run/upload_item.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
using pexa_provider::FrameKind;
using pexa_standin::Reply;
using pexa_standin::Step;
using virtual_time::VirtualClock;

constexpr std::int64_t kJob = 12;
const FileDigest kDigest{"sha-now", SizeCrc{100, 1}, SizeCrc{200, 2}};

// The platform stand-in with one job's albums, uploads and passwords 1 and 2; a run over the
// frames "3A/3B/IMG_1.jpg" and "3A/3B/IMG_2.jpg" (album "3A/3B", passwords 1 and 2) and
// "other/IMG_3.jpg" (album "Other", password 3).
struct Rig {
  pexa_standin::Standin standin;
  pexa_standin::Galleries galleries{standin, kJob};
  pexa_standin::Uploads uploads{standin};
  pexa_standin::Passwords passwords{standin, uploads, {1, 2}};
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  pexa_session::transport::Transport transport = pexa_session::transport::Transport::make("pexa-test").value();
  NetworkPool pool{transport.api, 4};
  pexa_provider::GotPhoto provider{pexa_provider::gotphoto::endpoints(standin.url("/v4"))};
  Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t"), std::make_shared<virtual_time::SignedIn>(),
                    pool.exchange(), nullptr, nullptr};
  std::shared_ptr<JobRun> run;
  std::vector<Event> appended;
  std::vector<std::string> sent;  // "name@album" or "name@album replacing photo"
  std::optional<FileDigest> digest = kDigest;
  ItemContext ctx{requests, provider, {}, {}};

  Rig() {
    auto record = std::make_shared<RunRecord>();
    record->plan.upload.one_album = "Other";
    record->plan.upload.frames = {{"3A/3B/IMG_1.jpg", {1, 2}, "3A/3B", 0, {}, FrameKind::Person},
                                  {"3A/3B/IMG_2.jpg", {1, 2}, "3A/3B", 0, {}, FrameKind::Person},
                                  {"other/IMG_3.jpg", {3}, std::nullopt, 0, {}, FrameKind::Person}};
    for (std::size_t i = 0; i < record->plan.upload.frames.size(); ++i)
      record->frames_by_key[record->plan.upload.frames[i].frame] = {i, record->plan.upload.frames[i].passwords};
    run = std::make_shared<JobRun>(record);
    run->albums_to_make = {"3a/3b", "other"};
    ctx.job.id = kJob;
    ctx.ops.refresh_digest = [this](const std::string&) -> asio::awaitable<std::optional<FileDigest>> {
      co_return digest;
    };
    ctx.ops.append_events = [this](std::vector<Event> events) -> asio::awaitable<std::optional<Halt>> {
      auto reading = run->record->ledger_lock();
      for (auto& e : events) {
        reading->apply(e, clock->wall_ms());
        appended.push_back(std::move(e));
      }
      co_return std::nullopt;
    };
    ctx.ops.send_photo = [this](const PlannedFrame&, const std::string& name, const FileDigest&, std::int64_t album,
                                std::optional<std::string> replacing) -> asio::awaitable<StepEnd> {
      sent.push_back(name + "@" + std::to_string(album) + (replacing ? " replacing " + *replacing : ""));
      co_return step_end::Again{};
    };
  }
  const PlannedFrame& frame(std::size_t i) const { return run->frames()[i]; }
  StepEnd step(std::size_t i) {
    return virtual_time::run_task<StepEnd>([&] { return upload_item(ctx, *run, frame(i)); });
  }
  // Frame i holds photo `photo` (one the stand-in stored) in album `album`, filed under `filed`.
  void holds(std::size_t i, std::string photo, std::int64_t album, std::set<std::int64_t> filed) {
    auto& s = run->record->reading.lock()->frame_states[frame(i).frame];
    s.copy = ul::FrameCopy{std::move(photo), "IMG.jpg", kDigest.sha256, album, {}, {}, {}, false};
    s.filed = std::move(filed);
    run->album_ids[lower_key(album_name_of(*run, frame(i)))] = album;
    keep_listing(run->held, album, {});
  }
};

std::string upload_one(pexa_standin::Standin& standin) {
  // A photo the stand-in holds, posted the way a client does.
  auto transport = pexa_session::transport::Transport::make("pexa-test").value();
  pexa_provider::ProviderRequest post{standin.url("/v4"),
                                      {{"Content-Type", "multipart/form-data; boundary=b"}},
                                      "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.jpg\"\r\n\r\n"
                                      "xyz\r\n--b--\r\n",
                                      pexa_provider::Method::Post};
  const std::string body = pexa_session::transport::read_reply(pexa_session::transport::exchange(transport.api, post)).body;
  const auto at = body.find("\"resource_id\":\"") + 15;
  return body.substr(at, body.find('"', at) - at);
}

TEST(UploadItem, AnAlbumStartedTogetherIsMadeOnce) {
  Rig rig;
  asio::io_context io;
  std::vector<StepEnd> ends;
  for (std::size_t i : {0u, 1u})
    asio::co_spawn(io, upload_item(rig.ctx, *rig.run, rig.frame(i)), [&](std::exception_ptr e, StepEnd end) {
      if (e) std::rethrow_exception(e);
      ends.push_back(std::move(end));
    });
  io.run();
  EXPECT_EQ(ends, (std::vector<StepEnd>{step_end::Again{}, step_end::Again{}}));
  EXPECT_EQ(rig.standin.count("POST", "/v4/jobs/12/galleries"), 1u);
  EXPECT_EQ(rig.standin.count("GET", "/v4/jobs/12/galleries"), 1u) << "the second frame did not list the albums";
  ASSERT_EQ(rig.galleries.albums().size(), 1u);
  EXPECT_EQ(rig.galleries.albums()[0].second, "3A-3B");
  EXPECT_EQ(rig.run->album_ids.at("3a/3b"), rig.galleries.albums()[0].first);
  EXPECT_FALSE(rig.run->albums_to_make.contains("3a/3b"));

  // A later frame of an album the platform lists is found there, by the platform's name key.
  const std::int64_t other = rig.galleries.add("OTHER");
  EXPECT_EQ(rig.step(2), (StepEnd{step_end::Again{}}));
  EXPECT_EQ(rig.run->album_ids.at("other"), other);
  EXPECT_EQ(rig.standin.count("POST", "/v4/jobs/12/galleries"), 1u);

  // An album for everyone found under a person's album name stops the job, named as listed.
  Rig everyone;
  everyone.galleries.add("3a-3B", true);
  EXPECT_EQ(everyone.step(0), (StepEnd{Halt(JobStop(JobStop::IntoAlbumForEveryone{{"3a-3B"}}))}));
  EXPECT_EQ(everyone.standin.count("POST", "/v4/jobs/12/galleries"), 0u);
  EXPECT_FALSE(everyone.run->album_ids.contains("3a/3b"));
}

TEST(UploadItem, FilesUnderEachPassword) {
  Rig rig;
  const std::string photo = upload_one(rig.standin);
  ASSERT_FALSE(photo.empty());
  rig.holds(0, photo, 100, {});
  rig.run->filings = {{1, {}}, {2, {}}};
  rig.run->record->photos_read_back.set({{1, {"earlier"}}});
  EXPECT_EQ(rig.step(0), (StepEnd{step_end::Again{}}));
  EXPECT_EQ(rig.run->record->photos_read_back.copy(),
            (std::map<std::int64_t, std::vector<std::string>>{{1, {"earlier", photo}}}))
      << "a password being read back learns the photo; one not being read back gets no list";
  EXPECT_EQ(rig.passwords.photos(1), std::vector<std::string>{photo});
  EXPECT_EQ(rig.passwords.photos(2), std::vector<std::string>{photo});
  ASSERT_EQ(rig.appended.size(), 2u);
  EXPECT_EQ(rig.appended[1].passwords, std::vector<std::int64_t>{2});
  EXPECT_EQ(rig.step(0), (StepEnd{step_end::Settled{}})) << "filed under both: nothing left";

  // A password the platform does not know: the earlier one stays filed, the run learns it.
  Rig unknown;
  const std::string p2 = upload_one(unknown.standin);
  unknown.holds(2, p2, 100, {});
  unknown.run->filings = {{3, {}}};
  EXPECT_EQ(unknown.step(2), (StepEnd{Halt(Halt::PasswordChanged{3})}));

  // A photo the platform has never seen: list the album afresh.
  Rig missing;
  missing.holds(0, "00000000-0000-4000-8000-0000000000ff", 100, {});
  missing.run->filings = {{1, {}}, {2, {}}};
  EXPECT_EQ(missing.step(0), (StepEnd{step_end::ListAlbum{100, true, false}}));
}

TEST(UploadItem, FilingGivesUpAfterEightWaits) {
  Rig rig;
  const std::string photo = upload_one(rig.standin);
  rig.holds(0, photo, 100, {2});
  rig.run->filings = {{1, {}}};
  for (int i = 0; i < 9; ++i) rig.standin.script("POST", "/v4/passwords/1/photos", Step::answer(Reply::json(429, "{}")));
  EXPECT_EQ(rig.step(0), (StepEnd{step_end::Settled{ul::FailedWhy{ul::FailedWhy::Arm::NotFiled, 429, {}}}}));
  EXPECT_EQ(rig.clock->sleeps,
            (std::vector<std::int64_t>{2'000, 4'000, 8'000, 16'000, 32'000, 60'000, 60'000, 60'000}));
  EXPECT_TRUE(rig.run->record->failed_filings.copy().contains({rig.frame(0).frame, 1}));
  EXPECT_TRUE(rig.appended.empty());
}

TEST(UploadItem, FilingEndsAtAPasswordNotThereOrAnotherRefusal) {
  // Three passwords, the second not there: one "filed" line, for the first.
  Rig rig;
  const std::string photo = upload_one(rig.standin);
  rig.run->record->plan.upload.frames[0].passwords = {1, 7, 2};
  rig.run->record->frames_by_key[rig.frame(0).frame].passwords = {1, 7, 2};
  rig.holds(0, photo, 100, {});
  rig.run->filings = {{1, {}}, {2, {}}, {7, {}}};
  EXPECT_EQ(rig.step(0), (StepEnd{Halt(Halt::PasswordChanged{7})}));
  ASSERT_EQ(rig.appended.size(), 1u);
  EXPECT_EQ(rig.appended[0].passwords, std::vector<std::int64_t>{1});

  // A refusal of another kind: not filed, no retry.
  Rig bad;
  const std::string p2 = upload_one(bad.standin);
  bad.holds(0, p2, 100, {2});
  bad.run->filings = {{1, {}}};
  bad.standin.script("POST", "/v4/passwords/1/photos", Step::answer(Reply::json(400, "{}")));
  EXPECT_EQ(bad.step(0), (StepEnd{step_end::Settled{ul::FailedWhy{ul::FailedWhy::Arm::NotFiled, 400, {}}}}));
  EXPECT_EQ(bad.standin.count("POST", "/v4/passwords/1/photos"), 1u);
  EXPECT_TRUE(bad.clock->sleeps.empty());
  EXPECT_FALSE(bad.run->record->failed_filings.copy().contains({bad.frame(0).frame, 1}));
}

// The photos filed under a password not yet known are read (50 rows asked for, one more sent);
// a read that does not settle fails the frame's filings.
TEST(UploadItem, FilingsOfAPasswordAreReadFirst) {
  Rig rig;
  const std::string photo = upload_one(rig.standin);
  rig.holds(0, photo, 100, {});
  rig.ctx.ops.read_photos_of_password = [&](std::int64_t password, std::uint32_t limit)
      -> asio::awaitable<pexa_core::Result<std::optional<std::vector<std::string>>, Halt>> {
    return read_photos_of_password(rig.requests, rig.provider, password, limit);
  };
  EXPECT_EQ(rig.step(0), (StepEnd{step_end::Again{}}));
  const auto asked = rig.standin.log("GET", "/v4/passwords/1/photos");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("limit"), "51");
  EXPECT_EQ(rig.run->filings.at(1), std::set<std::string>{});
  EXPECT_TRUE(rig.appended.empty());

  rig.standin.script("GET", "/v4/passwords/2/photos", Step::answer(Reply::json(200, "[]")));  // no count header
  EXPECT_EQ(rig.step(0), (StepEnd{step_end::Settled{ul::FailedWhy{ul::FailedWhy::Arm::FilingsWillNotRead, 0, {}}}}));
}

TEST(UploadItem, ASettledFrameWithAnOpenFixSeesIt) {
  Rig rig;
  const std::string photo = upload_one(rig.standin);
  rig.holds(0, photo, 100, {1, 2});
  rig.run->filings = {{1, {photo}}, {2, {photo}}};
  ul::FixEntry open;
  open.frame = rig.frame(0).frame;
  open.photo = photo;
  rig.run->record->reading.lock()->open_fixes.push_back(open);
  EXPECT_EQ(rig.step(0), (StepEnd{step_end::Settled{}}));
  ASSERT_EQ(rig.appended.size(), 1u);
  EXPECT_EQ(rig.appended[0].kind, ul::Kind::FixSeen);
  EXPECT_EQ(rig.appended[0].photo, photo);
}

// A frame answered without its step is one whose step would settle it well and do nothing else:
// nothing sent, nothing written. Each case's answer is held against the step itself.
TEST(UploadItem, AFrameSettlesAtOnceOnlyWhereItsStepWouldDoNothingButSettle) {
  struct Case {
    std::string what;
    std::function<void(Rig&, const std::string& photo)> set_up;
    bool at_once;
  };
  auto filed = [](Rig& rig, const std::string& photo) {
    rig.holds(0, photo, 100, {1, 2});
    rig.run->filings = {{1, {photo}}, {2, {photo}}};
  };
  const Case cases[] = {
      {"held and filed as planned", filed, true},
      {"held, with a fix of its photo open",
       [&](Rig& rig, const std::string& photo) {
         filed(rig, photo);
         ul::FixEntry open;
         open.frame = rig.frame(0).frame;
         open.photo = photo;
         rig.run->record->reading.lock()->open_fixes.push_back(open);
       },
       false},
      {"held, its file changed since it was sent",
       [&](Rig& rig, const std::string& photo) {
         filed(rig, photo);
         rig.run->record->reading.lock()->frame_states[rig.frame(0).frame].copy->sha256 = "sha-then";
       },
       false},
      {"held, not yet filed under one of its passwords",
       [&](Rig& rig, const std::string& photo) {
         filed(rig, photo);
         rig.run->filings = {{1, {photo}}, {2, {}}};
         rig.run->record->reading.lock()->frame_states[rig.frame(0).frame].filed = {1};
       },
       false},
      {"never sent",
       [](Rig& rig, const std::string&) {
         rig.run->album_ids["3a/3b"] = 100;
         keep_listing(rig.run->held, 100, {});
         rig.run->albums.settled_at[100] = rig.clock->now;
       },
       false},
      {"held, but the run could not place it",
       [&](Rig& rig, const std::string& photo) {
         filed(rig, photo);
         rig.run->unplaced.insert(rig.frame(0).frame);
       },
       false},
  };
  for (const Case& c : cases) {
    Rig rig;
    c.set_up(rig, upload_one(rig.standin));
    const bool at_once = settles_at_once(*rig.run, rig.frame(0), kDigest);
    EXPECT_EQ(at_once, c.at_once) << c.what;
    const StepEnd step = rig.step(0);
    const bool only_settled = step == StepEnd{step_end::Settled{}} && rig.appended.empty() && rig.sent.empty();
    EXPECT_EQ(at_once, only_settled) << c.what << ": the step settled with nothing else done? " << only_settled;
  }
}

TEST(UploadItem, SendingChecks) {
  using FW = ul::FailedWhy;
  Rig rig;
  const std::string f = rig.frame(0).frame;
  rig.run->album_ids["3a/3b"] = 100;
  keep_listing(rig.run->held, 100, {});
  rig.run->record->reading.lock()->frame_states[f].named = ul::Named{"IMG_1.jpg", 100, false};
  EXPECT_EQ(rig.step(0), (StepEnd{step_end::PassAlbum{100}})) << "the album never settled";
  rig.run->albums.settled_at[100] = rig.clock->now;
  EXPECT_EQ(rig.step(0), (StepEnd{step_end::Again{}}));
  EXPECT_EQ(rig.sent, std::vector<std::string>{"IMG_1.jpg@100"});
  rig.clock->now += 300'001;
  EXPECT_EQ(rig.step(0), (StepEnd{step_end::PassAlbum{100}})) << "settled too long ago";
  rig.run->albums.settled_at[100] = rig.clock->now;

  rig.run->record->did_not_settle.set({{f, 2}});
  EXPECT_EQ(rig.step(0), (StepEnd{step_end::Settled{FW{FW::Arm::DidNotSettle, 0, {}}}}));
  rig.run->record->did_not_settle.set({});

  // Three sends within the hour were never answered.
  const std::int64_t now = now_ms();
  for (int i = 1; i <= 3; ++i) rig.run->record->reading.lock()->frame_states[f].unconfirmed.push_back({"IMG_1.jpg", 100, now - i * 60'000});
  rig.run->record->last_status.with([&](auto& statuses) { statuses[f] = 504; });
  EXPECT_EQ(rig.step(0), (StepEnd{step_end::Settled{FW{FW::Arm::NeverAnswered, 504, {}}}}));
  rig.run->record->reading.lock()->frame_states[f].unconfirmed[2].at_ms = now - 3'600'000;
  EXPECT_EQ(rig.step(0), (StepEnd{step_end::Again{}})) << "one of them an hour old";
  EXPECT_EQ(rig.sent.size(), 2u);

  // A replacement is not sent once three attempts fall within the hour.
  Rig resend;
  resend.holds(0, "00000000-0000-4000-8000-000000000001", 100, {1, 2});
  resend.run->record->reading.lock()->frame_states[f].copy->sha256 = "sha-then";
  EXPECT_EQ(resend.step(0), (StepEnd{step_end::Again{}}));
  EXPECT_EQ(resend.sent, std::vector<std::string>{"IMG.jpg@100 replacing 00000000-0000-4000-8000-000000000001"});
  for (int i = 1; i <= 3; ++i) resend.run->record->reading.lock()->frame_states[f].unconfirmed.push_back({"IMG.jpg", 100, now - i});
  EXPECT_EQ(resend.step(0), (StepEnd{step_end::Settled{FW{FW::Arm::NeverAnswered, 0, {}}}}));
  EXPECT_EQ(resend.sent.size(), 1u);
}

TEST(UploadItem, RefusalsFixesAndTheFramesLeftOut) {
  using FW = ul::FailedWhy;
  Rig rig;
  rig.run->unplaced = {rig.frame(1).frame};
  EXPECT_EQ(rig.step(1), (StepEnd{step_end::Settled{FW{FW::Arm::Unplaced, 0, {}}}}));
  rig.digest.reset();
  EXPECT_EQ(rig.step(0), (StepEnd{step_end::Settled{FW{FW::Arm::Unreadable, 0, {}}}}));
  rig.digest = FileDigest{"sha-cut", Refusal::CodeRemains, {}};
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(rig.step(0), (StepEnd{step_end::Settled{FW{FW::Arm::NotSent, 0, Refusal::CodeRemains}}}));
  ASSERT_EQ(rig.appended.size(), 1u) << "one refused line for the same bytes";
  EXPECT_EQ(rig.appended[0].kind, ul::Kind::Refused);

  // Ours in another album: one to-fix line, however often it is asked.
  Rig fix;
  fix.holds(0, "00000000-0000-4000-8000-000000000001", 60, {1, 2});
  fix.run->album_ids["3a/3b"] = 100;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(fix.step(0), (StepEnd{step_end::Settled{}}));
  ASSERT_EQ(fix.appended.size(), 1u);
  EXPECT_EQ(fix.appended[0].kind, ul::Kind::ToFix);
  EXPECT_EQ(fix.appended[0].fix.why, ul::Wrong::InAnotherAlbum);
  EXPECT_EQ(fix.run->record->reading.lock()->open_fixes.size(), 1u);

  // An album that is gone and not to be made halts the run.
  Rig gone;
  gone.run->albums_to_make.clear();
  EXPECT_EQ(gone.step(0), (StepEnd{Halt(Halt::AlbumMissing{})}));
}

}  // namespace

namespace {

// Frames whose album names differ only in letter case wait on one album's lock: the album is
// made once. An album the platform refuses to make stops the frame, and nothing is sent or kept.
TEST(UploadItem, NamesAlikeButForCaseMakeOneAlbumAndARefusedMakeSendsNothing) {
  {
    Rig rig;
    rig.run->record->plan.upload.frames[1].album = "3a/3b";
    asio::io_context io;
    int ends = 0;
    for (std::size_t i : {0u, 1u})
      asio::co_spawn(io, upload_item(rig.ctx, *rig.run, rig.frame(i)), [&](std::exception_ptr e, StepEnd) {
        if (e) std::rethrow_exception(e);
        ++ends;
      });
    io.run();
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(rig.standin.count("POST", "/v4/jobs/12/galleries"), 1u);
    EXPECT_EQ(rig.run->album_ids.size(), 1u);
  }
  {
    Rig rig;
    rig.standin.script("POST", "/v4/jobs/12/galleries", Step::answer(Reply::json(422, "{}")));
    const StepEnd end = rig.step(0);
    ASSERT_TRUE(std::holds_alternative<Halt>(end));
    EXPECT_TRUE(std::holds_alternative<JobStop>(std::get<Halt>(end).arm));
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_FALSE(rig.run->album_ids.contains("3a/3b"));
  }
}

}  // namespace
