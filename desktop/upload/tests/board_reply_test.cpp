// The reply of "uploads" as the bridge sends it: the board's records' own text, refused where a
// text in it is not valid UTF-8.
#include <gtest/gtest.h>

#include "desktop/command.hpp"
#include "upload/board/board_records.hpp"
#include "upload/board/tests/fixes.hpp"

namespace pexa_desktop::upload::board {
namespace {

using namespace pexa_upload::board;
using pexa_upload::board::fixtures::move_fix;

std::string text(const json::Ordered& j) { return json::compact(j); }

TEST(BoardRecords, TheReplyIsTheRecordsTextEscapedAsTheTreeAndRefusedWhereItIsNotUtf8) {
  auto named = [](std::string name) {
    UploadsShown shown;
    RowShown::Stopped stopped;
    stopped.remedy.arm = ul::Remedy::Arm::TryLater;
    stopped.cause.arm = ul::StopCause::Arm::Refused;
    stopped.cause.text = name;
    stopped.to_fix = {move_fix()};
    shown.rows.push_back(UploadRow{-3, name, true, 2, RowShown{stopped}, false, false});
    return shown;
  };
  const std::string odd = "Ann \"B\"\\\b\f\n\r\t\x01\x1f\x7f/\xc3\xa9\xf0\x9f\x93\xb7";
  const std::string written = R"("Ann \"B\"\\\b\f\n\r\t\u0001\u001f)" "\x7f/\xc3\xa9\xf0\x9f\x93\xb7\"";
  const auto reply = reply_text(named(odd));
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, R"({"queue":{"state":"idle"},"rows":[{"job":-3,"name":)" + written +
                        R"(,"listed":true,"press":2,"standing":{"standing":"stopped","atMs":0,)"
                        R"("photos":{"uploaded":0,"confirmed":null},"remedy":{"remedy":"try-later"},)"
                        R"("cause":{"cause":"refused","error":)" + written +
                        R"(},"toFix":[{"frame":"a/1.jpg","photo":"p1","name":"1.jpg",)"
                        R"("fix":{"fix":"move","from":null,"to":"Ann"},"group":false,"listed":3}],"fixed":[]},)"
                        R"("stopping":false,"cleared":false}],"elsewhere":null,"started":null,"rereads":[]})");
  EXPECT_EQ(*reply, text(json::Ordered::parse(*reply))) << "the tree reads back to the same text";

  for (const std::string bad : {"\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"}) {
    const auto refused = reply_text(named("Ann " + bad));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "a text is not valid UTF-8");
  }
}

}  // namespace
}  // namespace pexa_desktop::upload::board
