// The answer of "set_aside_upload_record" as the bridge sends it.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "desktop/upload/set_aside.hpp"

namespace pexa_desktop::upload {
namespace {

using Outcome = SetAside::Outcome;

TEST(SetAsideAnswer, WrittenWithItsOutcomeFirst) {
  // One answer at a time, each held only while it is checked.
  auto writes = [](const SetAside& answer, std::string_view json) { EXPECT_EQ(Wire<SetAside>::write(answer).dump(), json); };
  writes({Outcome::SetAside, {}}, R"({"outcome":"set-aside"})");
  writes({Outcome::NothingToSetAside, {}}, R"({"outcome":"nothing-to-set-aside"})");
  writes({Outcome::AScanIsRunning, {}}, R"({"outcome":"a-scan-is-running"})");
  writes({Outcome::NoLogin, {}}, R"({"outcome":"no-login"})");
  writes({Outcome::CouldNot, "Permission denied"}, R"({"outcome":"could-not","why":"Permission denied"})");
  EXPECT_EQ(set_aside_stamp(std::nullopt), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(set_aside_stamp(1700000000123), 1700000000123);
}

}  // namespace
}  // namespace pexa_desktop::upload
