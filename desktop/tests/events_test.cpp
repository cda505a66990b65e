// Typed events: the payloads as the page reads them, sending through the mounted registry,
// and the two senders of the bridge.
#include <gtest/gtest.h>

#include "desktop/events.hpp"
#include "upload/board/notes.hpp"
#include "desktop/upload/watcher.hpp"
#include "desktop/tests/fake_shell.hpp"

namespace pexa_desktop {
namespace {

using testing::FakeShell;

class Events : public ::testing::Test {
 protected:
  void SetUp() override { mount_events(app); }
  FakeShell shell;
  Runtime runtime{1, 1};
  App app{shell, runtime, std::nullopt};

  std::vector<std::pair<std::string, std::string>> sent() {
    std::lock_guard lock(shell.mutex);
    return shell.events;
  }
};

TEST_F(Events, PayloadsAreWrittenAsThePageReadsThem) {
  using Finish = pexa_jobs::roster::RowOffer;
  ASSERT_TRUE(emit(app, OpenDiagnostics{}));
  ASSERT_TRUE(emit(app, ActOnTheSelectedJob{Finish{Finish::Act::Finish, dto::CloseControlDto::RemoveFromDevice}}));
  ASSERT_TRUE(emit(app, ActOnTheSelectedJob{Finish{Finish::Act::Download, {}}}));
  ASSERT_TRUE(emit(app, TileZoom{false}));
  ASSERT_TRUE(emit(app, GroupBy{std::nullopt}));
  ASSERT_TRUE(emit(app, flag_menu::FlagFromMenu{dto::JobKey{-3}, "subject:9", dto::FlagKindDto::EyesClosed, true}));
  ASSERT_TRUE(emit(app, PhotosMenuPressed{menu::PhotosMenuAct::RemoveName}));
  ASSERT_TRUE(emit(app, update::UpdateChecked{{update::CheckOutcome::Kind::Available, "0.5.0"}}));
  ASSERT_TRUE(emit(app, update::UpdateProgress{{update::UpdateStep::Kind::Downloading, 10, std::nullopt}}));
  ASSERT_TRUE(emit(app, TipsChanged{{true, {tips::Tip::Folder, tips::Tip::Finish}}}));
  ASSERT_TRUE(emit(app, GuideChanged{{true, false, true}}));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"open-diagnostics", "null"},
      {"act-on-the-selected-job", R"({"act":{"act":"finish","control":"remove-from-device"}})"},
      {"act-on-the-selected-job", R"({"act":{"act":"download"}})"},
      {"tile-zoom", R"({"larger":false})"},
      {"group-by", R"({"field":null})"},
      {"flag-from-menu", R"({"job":-3,"key":"subject:9","flag":"eyes-closed","raised":true})"},
      {"photos-menu-pressed", R"({"act":"removeName"})"},
      {"update-checked", R"({"outcome":{"outcome":"available","version":"0.5.0"}})"},
      {"update-progress", R"({"step":{"step":"downloading","downloaded":10,"total":null}})"},
      {"tips-changed", R"({"kept":{"hidden":true,"retired":["folder","finish"]}})"},
      {"guide-changed", R"({"guide":{"opened":true,"finished":false,"declined":true}})"},
  };
  EXPECT_EQ(sent(), expected);
}

TEST_F(Events, ScanSlotPairAndNotificationPress) {
  events::emit_scan_slot_events(app, false);
  events::emit_scan_slot_events(app, true);
  for (std::string tag : {"upload.12.done", "upload.1234.5.queue", "upload.-5", "upload.+7", "upload", "upload.", "upload.x1", "upload.1x.y",
                          "download.12", "upload.99999999999999999999", "upload.+-5", "upload.-",
                          "upload.-9223372036854775808", "upload.9223372036854775808"}) {
    events::emit_show_uploaded_job(app, tag);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"scan-slot-freed", "null"},           {"photos-reread", "null"},
      {"show-uploaded-job", R"({"job":12})"}, {"show-uploaded-job", R"({"job":1234})"},
      {"show-uploaded-job", R"({"job":-5})"},
      {"show-uploaded-job", R"({"job":7})"},  {"show-uploaded-job", R"({"job":-9223372036854775808})"},
  };
  EXPECT_EQ(sent(), expected);
  std::lock_guard lock(shell.mutex);
  EXPECT_EQ(shell.forwarded, (std::vector<std::string>{"main", "main", "main", "main", "main"}));
}

TEST_F(Events, APressedNoteShowsItsJobWhileItsTagIsHeld) {
  // Presses before the setup pointed the callback anywhere do nothing.
  auto held = upload::held_notes(app);
  held->hold("upload.1234.5.queue", 40);
  upload::note_pressed(app, 40);
  EXPECT_TRUE(sent().empty());

  upload::show_pressed_jobs(app);
  held->hold("upload.7.2", 41);
  held->hold("uploads.8.1", 42);
  held->hold("upload.9.1", 43);
  held->hold("upload.9.1", 44);  // the same tag again: the note 43 is replaced
  struct Case {
    std::uint32_t id;
    std::optional<std::string> payload;
  };
  const std::vector<Case> cases = {
      {40, R"({"job":1234})"}, {41, R"({"job":7})"}, {42, std::nullopt},
      {43, std::nullopt},      {44, R"({"job":9})"}, {99, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto before = sent().size();
    upload::note_pressed(app, c.id);
    const auto now = sent();
    if (!c.payload) {
      EXPECT_EQ(now.size(), before) << c.id;
      continue;
    }
    ASSERT_EQ(now.size(), before + 1) << c.id;
    EXPECT_EQ(now.back(), (std::pair<std::string, std::string>{"show-uploaded-job", *c.payload})) << c.id;
  }
  // The seventeenth note pushes the oldest out: its press no longer shows anything.
  for (std::uint32_t id = 100; id < 100 + notify::HeldNotes::kMost; ++id) held->hold("upload." + std::to_string(id) + ".1", id);
  const auto before = sent().size();
  upload::note_pressed(app, 40);
  EXPECT_EQ(sent().size(), before);
  upload::note_pressed(app, 100);
  EXPECT_EQ(sent().back(), (std::pair<std::string, std::string>{"show-uploaded-job", R"({"job":100})"}));
}

TEST(EventNames, OnlyTheFrameworksCharacters) {
  for (const EventDecl& e : event_table()) EXPECT_TRUE(legal_event_name(e.name)) << e.name;
  for (std::string_view bad : {"", "a b", "a.b", "ä", "a\n"}) EXPECT_FALSE(legal_event_name(bad)) << bad;
  EXPECT_TRUE(legal_event_name("a/b:c_d-9"));
}

void send_unmounted() {
  FakeShell shell;
  Runtime runtime{1, 1};
  App app{shell, runtime, std::nullopt};
  (void)emit(app, Search{});
}

TEST(EventsDeathTest, SendingBeforeMountingStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(send_unmounted(), "before the events were mounted");
}

}  // namespace
}  // namespace pexa_desktop
