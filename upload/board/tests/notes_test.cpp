#include "upload/board/notes.hpp"

#include <gtest/gtest.h>

namespace pexa_upload::board::notify {
namespace {

namespace board = pexa_upload::board;
using S = pexa_upload::engine::QueueState;

board::UploadRow row(std::int64_t job, board::RowShown standing, std::uint32_t press = 5) {
  return board::UploadRow{job, "Job " + std::to_string(job), true, press, std::move(standing), false, false};
}
board::RowShown waiting() { return board::RowShown{board::RowShown::Waiting{}}; }
board::RowShown uploading(std::uint32_t filled) {
  board::UploadingShown u;
  u.filled = filled;
  return board::RowShown{board::RowShown::Uploading{u}};
}
board::RowShown ended(std::size_t to_fix, std::size_t not_uploaded, std::size_t unconfirmed) {
  board::RowShown::Ended e;
  e.to_fix.resize(to_fix);
  e.not_uploaded.resize(not_uploaded);
  e.unconfirmed.resize(unconfirmed);
  return board::RowShown{e};
}
board::RowShown stopped(board::ul::Remedy remedy) {
  board::RowShown::Stopped s;
  s.remedy = std::move(remedy);
  return board::RowShown{s};
}

TEST(Notify, BodiesSayHowTheUploadEnded) {
  using A = board::ul::Remedy::Arm;
  struct Case {
    board::RowShown standing;
    std::optional<std::string> body;
  };
  const std::vector<Case> cases = {
      {ended(0, 0, 0), "Uploaded and filed in GotPhoto."},
      {ended(2, 1, 0), "Uploaded. 2 photos to fix in GotPhoto."},
      {ended(1, 0, 0), "Uploaded. 1 photo to fix in GotPhoto."},
      {ended(0, 1, 2), "3 photos did not upload to GotPhoto."},
      {stopped({A::FreeSpace, 2'460'000'000ull, 950'000'000ull, {}}),
       "Needs 2.5\u00A0GB, and 1\u00A0GB is free. Make room in GotPhoto, then upload again. Deleted albums use space "
       "until GotPhoto's trash is emptied."},
      {stopped({A::TryLater, 0, 0, {}}), "GotPhoto could not accept this job right now, so uploading stopped. Try again later."},
      {stopped({A::AlbumForEveryone, 0, 0, {"A", "B", "C"}}),
       "\u2068A\u2069, \u2068B\u2069, and \u2068C\u2069 are albums for everyone in GotPhoto, so a person's photos there "
       "would be offered to every customer. Rename them in GotPhoto or choose other albums."},
      {waiting(), std::nullopt},
      {board::RowShown{board::RowShown::Discarded{}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(row_text(c.standing, "GotPhoto"), c.body);
  EXPECT_EQ(album_for_everyone_text({"A", "B"}, "P").substr(0, 33), "\u2068A\u2069 and \u2068B\u2069 are albums fo");
  EXPECT_EQ(album_for_everyone_text({"A"}, "P").substr(0, 28), "\u2068A\u2069 is an album for ever");
  EXPECT_EQ(gigabytes(1'250'000'000), "1.3\u00A0GB");
  EXPECT_EQ(gigabytes(999'999'999), "1\u00A0GB");
  EXPECT_EQ(gigabytes(40'000'000), "0\u00A0GB");
  EXPECT_EQ(gigabytes(~0ull), "18446744073.7\u00A0GB");
}

TEST(Notify, OnlyAChangeFromARunningRowOwesANote) {
  board::UploadsShown last;
  last.queue.state = S::Running{1};
  last.rows = {row(1, uploading(5)), row(2, waiting()), row(3, board::RowShown{board::RowShown::Discarded{}}),
               row(4, waiting(), 1)};
  board::UploadsShown now;
  now.queue.state = S::Stopped{pexa_upload::engine::QueueStop::Unreachable{}};
  now.rows = {row(1, ended(0, 0, 0)), row(5, waiting()), row(3, ended(0, 0, 0)), row(4, ended(0, 0, 0), 2)};
  const auto notes = changes(last, now, "GotPhoto");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], (Note{"upload.1.5", "Job 1", "Uploaded and filed in GotPhoto."}));
  EXPECT_EQ(notes[1], (Note{"upload.5.5.queue", "Job 5", "Pexa could not reach GotPhoto, so uploading stopped. Try again later."}));
}

// An album's name holding bidirectional controls reorders nothing of the sentence it is set in: it
// stands isolated, its controls dropped. A job's name titles its note the same way, an override
// never drawing it reversed and an invisible character it does not need shown.
TEST(Notify, OutsideNamesInNotesAreDrawnWithoutBidiControls) {
  Platform platform;
  board::UploadsShown running;
  running.queue.state = S::Running{1};
  running.rows = {row(1, uploading(0)), row(2, uploading(0))};
  running.rows[0].name = "evil loohcS mlE\u202e";
  running.rows[1].name = "Oak\u200b Hall";
  (void)platform.notifications(running, true, 0, "GotPhoto");
  board::UploadsShown now = running;
  now.rows[0].standing = stopped({board::ul::Remedy::Arm::AlbumForEveryone, 0, 0,
                                  {"Elm School & \u202eevil", "Oak \u2069Hall", "\u2067Pine"}});
  now.rows[1].standing = ended(0, 0, 0);
  const auto owed = platform.notifications(now, true, 0, "GotPhoto");
  ASSERT_EQ(owed.notes.size(), 2u);
  EXPECT_EQ(owed.notes[0].title, "evil loohcS mlE");
  EXPECT_EQ(owed.notes[0].body,
            "\u2068Elm School & evil\u2069, \u2068Oak Hall\u2069, and \u2068Pine\u2069 are albums for "
            "everyone in GotPhoto, so a person's photos there would be offered to every customer. Rename them in "
            "GotPhoto or choose other albums.");
  EXPECT_EQ(owed.notes[1].title, "Oak\uFFFD Hall");
}

TEST(Notify, TheNotesOwedPassByPass) {
  Platform platform;
  board::UploadsShown running;
  running.queue.state = S::Running{1};
  running.rows = {row(1, uploading(429'900)), row(2, waiting())};
  auto owed = platform.notifications(running, true, 0, "GotPhoto");
  EXPECT_TRUE(owed.notes.empty()) << "the first reading has nothing to compare with";
  EXPECT_EQ(owed.taskbar, (TaskbarDecision{TaskbarDecision::Act::Set, 42}));
  platform.shown(owed.taskbar);
  EXPECT_EQ(platform.notifications(running, true, 0, "GotPhoto").taskbar, TaskbarDecision{}) << "the same value: nothing";

  // Unreachable twice under one restart count: one note.
  board::UploadsShown stopped_queue = running;
  stopped_queue.queue.state = S::Stopped{pexa_upload::engine::QueueStop::Unreachable{}};
  stopped_queue.rows[0] = row(1, waiting());
  owed = platform.notifications(stopped_queue, true, 7, "GotPhoto");
  ASSERT_EQ(owed.notes.size(), 1u);
  EXPECT_EQ(owed.taskbar.act, TaskbarDecision::Act::Clear);
  platform.shown(owed.taskbar);
  platform.notifications(running, true, 7, "GotPhoto");
  EXPECT_TRUE(platform.notifications(stopped_queue, true, 7, "GotPhoto").notes.empty());
  platform.notifications(running, true, 8, "GotPhoto");
  EXPECT_EQ(platform.notifications(stopped_queue, true, 8, "GotPhoto").notes.size(), 1u) << "a new restart count";

  // In front: nothing, and nothing later either.
  board::UploadsShown done = running;
  done.rows[0] = row(1, ended(0, 0, 0));
  platform.notifications(running, true, 8, "GotPhoto");
  EXPECT_TRUE(platform.notifications(done, false, 8, "GotPhoto").notes.empty());
  EXPECT_TRUE(platform.notifications(done, true, 8, "GotPhoto").notes.empty());

  // A sign-out while a job uploads.
  platform.notifications(running, true, 8, "GotPhoto");
  owed = platform.notifications(std::nullopt, true, 8, "GotPhoto");
  ASSERT_EQ(owed.notes.size(), 1u);
  EXPECT_EQ(owed.notes[0], (Note{"upload.1.5.queue", "Job 1", "Uploads are paused until you sign in."}));
  EXPECT_TRUE(platform.notifications(std::nullopt, true, 8, "GotPhoto").notes.empty());
}

// A sign-out owes the pause note from the reading before it, titled with its first waiting or
// uploading row, unless that reading already held the queue for a sign-in.
TEST(Notify, ThePauseNoteIsOwedUnlessTheQueueWasHeldForSignInAlready) {
  namespace E = pexa_upload::engine;
  struct Case {
    const char* name;
    S queue;
    std::vector<board::UploadRow> rows;
    std::optional<Note> note;
  };
  const Note paused{"upload.2.5.queue", "Job 2", "Uploads are paused until you sign in."};
  const std::vector<Case> cases = {
      {"running", S::Running{2}, {row(1, ended(0, 0, 0)), row(2, uploading(0))}, paused},
      {"stopped unreachable", S::Stopped{E::QueueStop::Unreachable{}}, {row(2, waiting())}, paused},
      {"paused renewing", S::Paused{E::Pause::Renewing{}}, {row(2, waiting()), row(3, waiting())}, paused},
      {"paused for sign-in", S::Paused{E::Pause::SignedOut{}}, {row(2, waiting())}, std::nullopt},
      {"the login refused", S::Stopped{E::QueueStop::LoginRefused{}}, {row(2, waiting())}, std::nullopt},
      {"nothing queued", S::Idle{}, {row(1, ended(0, 0, 0))}, std::nullopt},
  };
  for (const auto& c : cases) {
    board::UploadsShown last;
    last.queue.state = c.queue;
    last.rows = c.rows;
    EXPECT_EQ(paused_text(last), c.note) << c.name;
  }
}

// Row notes come in the new reading's order, an interrupted row among those that may owe one, then
// the queue's note; a queue that was stopped already owes none.
TEST(Notify, RowNotesComeInTheNewOrderThenTheQueuesNote) {
  board::UploadsShown last;
  last.rows = {row(3, board::RowShown{board::RowShown::Interrupted{}}), row(4, waiting()), row(6, waiting())};
  board::UploadsShown now;
  now.queue.state = S::Stopped{pexa_upload::engine::QueueStop::LoginRefused{}};
  now.rows = {row(6, waiting()), row(4, stopped({board::ul::Remedy::Arm::SignInAgain, 0, 0, {}})), row(3, ended(0, 0, 0))};
  const std::string refused = "GotPhoto would not accept this login, so uploading stopped. Sign out and in again under Account.";
  EXPECT_EQ(changes(last, now, "GotPhoto"),
            (std::vector<Note>{{"upload.4.5", "Job 4", refused},
                               {"upload.3.5", "Job 3", "Uploaded and filed in GotPhoto."},
                               {"upload.6.5.queue", "Job 6", refused}}));
  EXPECT_TRUE(changes(now, now, "GotPhoto").empty());
}

TEST(Notify, TextIsCleanedAndEscaped) {
  EXPECT_EQ(clean_text("A\x07 & <B>\tC\xEF\xBF\xBE\xFF"), "A & <B>\tC");
  EXPECT_EQ(escape_xml("\"Tom's\" <&>"), "&quot;Tom&apos;s&quot; &lt;&amp;&gt;");
  EXPECT_EQ(escape_xml("Zoë 😀"), "Zoë 😀");
}

TEST(Notify, SixteenNotesAreHeldTheOldestDroppedAndATagReplaced) {
  HeldNotes held;
  for (std::uint32_t i = 1; i <= 16; ++i) EXPECT_EQ(held.hold("upload." + std::to_string(i) + ".1", i).dropped, std::nullopt);
  const auto kept = held.hold("upload.17.1", 17);
  EXPECT_EQ(kept.dropped, 1u);
  EXPECT_EQ(held.id_of("upload.1.1"), std::nullopt);
  EXPECT_EQ(held.hold("upload.5.1", 50).replaced, 5u);
  EXPECT_EQ(held.tags().size(), 16u);
  EXPECT_EQ(held.tag_of(50), "upload.5.1");
  EXPECT_EQ(held.tags().back(), "upload.5.1");
}

TEST(Notify, TheDockDecision) {
  using A = TaskbarDecision::Act;
  EXPECT_EQ(taskbar_decision(42, std::nullopt), (TaskbarDecision{A::Set, 42}));
  EXPECT_EQ(taskbar_decision(42, 42), TaskbarDecision{});
  EXPECT_EQ(taskbar_decision(43, 42), (TaskbarDecision{A::Set, 43}));
  EXPECT_EQ(taskbar_decision(std::nullopt, 42), (TaskbarDecision{A::Clear, 0}));
  EXPECT_EQ(taskbar_decision(std::nullopt, std::nullopt), TaskbarDecision{});
}

}  // namespace
}  // namespace pexa_upload::board::notify
