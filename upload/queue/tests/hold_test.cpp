// The upload activity and the keep-awake choice.
#include "upload/queue/hold.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/file.hpp"
#include "tests/support/forked.hpp"
#include "upload/queue/awake.hpp"

namespace pexa_upload::hold {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() : path(*pexa_platform::create_temp_directory("pexa-hold-test-")) {}
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

TEST(Activity, UploadingInstallAndWorkerExcludeEachOther) {
  Activity activity(awake::Holder::unheld(), true);
  EXPECT_EQ(activity.begin_install(), Begin::Taken);
  EXPECT_EQ(activity.begin_install(), Begin::Refused);
  EXPECT_EQ(activity.begin_worker(), Begin::Refused);
  {
    // Running upload holds do not stop an install.
    auto hold = activity.hold_upload();
    EXPECT_TRUE(activity.uploading());
  }
  EXPECT_FALSE(activity.uploading());
  activity.end_install();
  EXPECT_EQ(activity.begin_worker(), Begin::Taken);
  EXPECT_TRUE(activity.uploading());
  EXPECT_EQ(activity.begin_worker(), Begin::Refused);
  EXPECT_EQ(activity.begin_install(), Begin::Refused);
  activity.end_worker();
  EXPECT_FALSE(activity.uploading());
  EXPECT_EQ(activity.holder_name(), "Unheld");
}

TEST(Activity, AskingFlagIsTakenOnce) {
  Activity activity(awake::Holder::unheld(), true);
  EXPECT_TRUE(activity.take_asking());
  EXPECT_FALSE(activity.take_asking());
  activity.clear_asking();
  EXPECT_TRUE(activity.take_asking());
}

TEST(Activity, AsksTheHolderToHoldOnlyWhileUploadingAndChosen) {
  auto requests = std::make_shared<awake::Requests>();
  Activity activity(awake::Holder(requests), false);
  auto first = activity.hold_upload();
  EXPECT_EQ(requests->latest(), std::nullopt);  // the choice lets the system sleep
  activity.set_keep_awake(true);
  EXPECT_EQ(requests->latest(), std::optional<bool>(true));
  auto second = activity.hold_upload();
  first.release();
  EXPECT_EQ(requests->latest(), std::optional<bool>(true));
  second = Activity::Hold();
  EXPECT_EQ(requests->latest(), std::optional<bool>(false));
  activity.set_keep_awake(false);
  EXPECT_EQ(activity.begin_worker(), Begin::Taken);
  EXPECT_EQ(requests->latest(), std::optional<bool>(false));
}

// Whether `count` threads named "keep-awake" are running, waited for ten seconds at most.
bool keep_awake_threads_reach(std::size_t count) {
  return pexa_test::live_threads_named_reach("keep-awake", count, std::chrono::seconds(10));
}

// The thread runs while any copy of its holder does, and is gone once the last copy is, whether
// it was last asked to hold or nothing: a holder dropped leaves no thread and no inhibitor behind.
TEST(KeepAwake, TheThreadEndsWithTheLastCopyOfItsHolder) {
  const pexa_platform::InhibitBuses nowhere{"unix:path=/nonexistent/pexa-test-bus", "unix:path=/nonexistent/pexa-test-bus"};
  const std::optional<std::size_t> before = pexa_test::live_threads_named("keep-awake");
  ASSERT_TRUE(before);
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "dropped while asked to hold" : "dropped never asked");
    {
      auto spawned = awake::spawn_keep_awake(nowhere);
      ASSERT_TRUE(spawned);
      std::optional<awake::Holder> first(std::move(spawned).value());
      ASSERT_TRUE(keep_awake_threads_reach(*before + 1));
      if (held) first->want(true);
      const awake::Holder copy = *first;
      first.reset();
      // The copy keeps it running. Counted as a wait, not at one instant: a thread the hold starts
      // (the bus library's own) carries the name of the thread that started it until it names itself.
      EXPECT_TRUE(keep_awake_threads_reach(*before + 1)) << *pexa_test::live_threads_named("keep-awake") << " running";
    }
    EXPECT_TRUE(keep_awake_threads_reach(*before)) << *pexa_test::live_threads_named("keep-awake") << " running";
  }
}

TEST(KeepAwakeSetting, MarkerLetsTheSystemSleep) {
  Folder temp;
  fs::path data = temp.path / "data";
  EXPECT_TRUE(awake::read_setting(data));
  ASSERT_TRUE(awake::write_setting(data, false));
  EXPECT_TRUE(fs::exists(data / "LetSleepWhileUploading"));
  EXPECT_FALSE(awake::read_setting(data));
  ASSERT_TRUE(awake::write_setting(data, true));
  EXPECT_TRUE(awake::read_setting(data));
  ASSERT_TRUE(awake::write_setting(data, true));
  // A folder that cannot be made keeps nothing.
  ASSERT_TRUE(pexa_platform::replace_file(temp.path / "file", "x").ok());
  EXPECT_FALSE(awake::write_setting(temp.path / "file" / "data", false));
}

}  // namespace
}  // namespace pexa_upload::hold
