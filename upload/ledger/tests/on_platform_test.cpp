// Which photos the platform holds, from the lines of an upload ledger: a frame counts while a
// copy of it is there (answered or adopted, not reported gone) and while a sending of it is
// outstanding or failed, as that photo may have arrived all the same.
#include "upload/ledger/on_platform.hpp"

#include <gtest/gtest.h>

#include "store/ledger/upload_file.hpp"

namespace pexa_upload {
namespace {

const std::string kP1 = "11111111-1111-1111-1111-111111111111";
const std::string kP2 = "22222222-2222-2222-2222-222222222222";

std::string sending(const std::string& frame) {
  return R"({"at_ms":2,"kind":"sending","frame":")" + frame +
         R"(","album":7,"name":"N","sha256":"s","sent":{"size":5,"crc":1},"original":[6,2],"replacing":null})";
}
std::string with_photo(const char* kind, const std::string& frame, const std::string& photo) {
  return std::string(R"({"at_ms":3,"kind":")") + kind + R"(","frame":")" + frame + R"(","photo":")" + photo + "\"}";
}
std::string answered(const std::string& frame, const std::string& photo = kP1) { return with_photo("answered", frame, photo); }
std::string gone(const std::string& frame, const std::string& photo = kP1) { return with_photo("gone", frame, photo); }
std::string failed(const std::string& frame) { return R"({"at_ms":3,"kind":"failed","frame":")" + frame + "\"}"; }
std::string adopted(const std::string& frame) {
  return R"({"at_ms":3,"kind":"adopted","frame":")" + frame + R"(","album":7,"name":"N","photo":")" + kP2 +
         R"(","sha256":"s","sent":[1,2],"original":[1,2],"ours":false})";
}

pexa_store::upload_ledger::Record fold(const std::vector<std::string>& lines) {
  std::string bytes = "{\"at_ms\":1,\"kind\":\"begun\",\"frames\":2}\n";
  for (const auto& line : lines) bytes += line + "\n";
  auto r = pexa_store::upload_ledger::fold_bytes(bytes);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : pexa_store::upload_ledger::Record{};
}

TEST(OnPlatform, EachLineOfAFramesStoryTable) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    bool on;
  } cases[] = {
      {"never sent", {}, false},
      {"sending outstanding", {sending("a.jpg")}, true},
      {"sent and answered", {sending("a.jpg"), answered("a.jpg")}, true},
      {"sending failed", {sending("a.jpg"), failed("a.jpg")}, true},
      {"adopted", {adopted("a.jpg")}, true},
      {"answered, then gone", {sending("a.jpg"), answered("a.jpg"), gone("a.jpg")}, false},
      {"gone names another photo", {sending("a.jpg"), answered("a.jpg"), gone("a.jpg", kP2)}, true},
      {"an answer with nothing outstanding", {answered("a.jpg")}, false},
      {"gone, then sent again", {sending("a.jpg"), answered("a.jpg"), gone("a.jpg"), sending("a.jpg")}, true},
      {"another frame's sending", {sending("b.jpg"), answered("b.jpg")}, false},
  };
  for (const auto& c : cases) {
    const auto record = fold(c.lines);
    EXPECT_EQ(frames_on_platform(record).contains("a.jpg"), c.on) << c.what;
    EXPECT_EQ(count_on_platform(record, {"a.jpg"}), c.on ? 1u : 0u) << c.what;
  }
}

TEST(OnPlatform, EveryNamingOfAPhotoOnThePlatformCounts) {
  const auto record = fold({sending("a.jpg"), answered("a.jpg"), adopted("b.jpg")});
  EXPECT_EQ(count_on_platform(record, {"a.jpg", "a.jpg", "b.jpg", "c.jpg"}), 3u);
  EXPECT_EQ(count_on_platform(record, {}), 0u);
  EXPECT_EQ(count_on_platform(pexa_store::upload_ledger::Record{}, {"a.jpg"}), 0u);
}

}  // namespace
}  // namespace pexa_upload
