// The upload activity and the keep-awake choice.
#include "upload/queue/hold.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/file.hpp"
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
