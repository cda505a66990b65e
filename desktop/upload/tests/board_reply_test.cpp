// The reply of "uploads" as the bridge sends it: the board's records' own text, with a text that
// is not valid UTF-8 written with U+FFFD for each byte that does not decode.
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "desktop/command.hpp"
#include "upload/board/board_records.hpp"
#include "upload/board/tests/fixes.hpp"

namespace pexa_desktop::upload::board {
namespace {

using namespace pexa_upload::board;
using pexa_upload::board::fixtures::move_fix;

std::string text(const json::Ordered& j) { return json::compact(j); }

TEST(BoardRecords, TheReplyIsTheRecordsTextEscapedAsTheTreeAndDegradedWhereItIsNotUtf8) {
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

  // Only the texts that will not decode change, each undecodable byte becoming U+FFFD; the
  // quote that ends a cut-off sequence is kept, and the rest of the board stands.
  const std::string r = "\xef\xbf\xbd";
  const std::vector<std::pair<std::string, std::string>> bad{
      {"\xff", r},                    // never a UTF-8 byte
      {"\xc3", r},                    // cut off by the closing quote
      {"\xf0\x9f", r + r},            // cut off after two of four bytes
      {"\xed\xa0\x80", r + r + r},    // a surrogate
      {"\xc0\xaf", r + r},            // an overlong slash
      {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
  };
  for (const auto& [bytes, shown] : bad) {
    const auto reply = reply_text(named("Ann " + bytes));
    ASSERT_TRUE(reply) << pexa_core::text::hex(bytes);
    ASSERT_TRUE(pexa_core::text::is_valid_utf8(*reply)) << pexa_core::text::hex(bytes);
    const auto tree = json::Ordered::parse(*reply);
    const auto& row = tree["rows"][0];
    EXPECT_EQ(row["name"], "Ann " + shown) << pexa_core::text::hex(bytes);
    EXPECT_EQ(row["standing"]["cause"]["error"], "Ann " + shown) << pexa_core::text::hex(bytes);
    EXPECT_EQ(row["standing"]["toFix"][0]["fix"]["to"], "Ann") << pexa_core::text::hex(bytes);
    EXPECT_EQ(row["job"], -3) << pexa_core::text::hex(bytes);
  }
}

}  // namespace
}  // namespace pexa_desktop::upload::board
