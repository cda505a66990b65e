#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upload/albums/names.hpp"
#include "upload/ledger/remedy.hpp"

namespace {

using namespace pexa_upload::engine;
using pexa_provider::ErrorKind;
using pexa_provider::ProviderError;

TEST(UploadNames, KeysSplitsAndMatches) {
  const std::pair<std::string, std::string> same[] = {
      {"Photo.JPG", "photo.jpg"},
      {"e\xCC\x81.jpg", "\xC3\xA9.jpg"},
      {"M\xC3\xBCller.JPG", "muller.jpg"},
      {"MU\xCC\x88LLER.jpg", "muller.jpg"},
      {"stra\xC3\x9F" "e", "STRASSE"},
      {"a\xC2\xAD" "b", "ab"},
      {"a\xE2\x80\x8B" "b", "ab"},
      {"\xEF\xBC\xA1.jpg", "a.jpg"},  // full-width A
      {" Photo.jpg\t", "photo.jpg"},
      {"\xE3\x80\x80photo.jpg\xC2\xA0", "photo.jpg"},  // ideographic space, no-break space
      {"\xE2\x80\x8B photo.jpg", "photo.jpg"},           // white space behind a dropped character
      {"\xEF\xAC\x81le", "file"},                 // ligature fi
      {"\xE2\x84\xAA" "elvin", "kelvin"},          // Kelvin sign
      {"a\xEF\xBB\xBF" "b", "ab"},                // BOM
      {"a\xF3\xA0\x80\x81" "b", "ab"},           // tag character
      {"a\xE0\xA4\x83" "b", "ab"},                // a spacing mark (Mc)
      {"a\xE2\x83\x9D" "b", "ab"},                // an enclosing mark (Me)
      {"\xE1\xBA\x9E", "ss"},                    // capital sharp s
      {"\xC7\x85", "dz\xCC\x8C" },              // title-case dz caron, mark dropped: compare with the key
      {"\xE2\x84\x8C.jpg", "h.jpg"},                           // folded after its compatibility form
      {"\xE3\x8E\x92", "mhz"},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(name_key(a), name_key(b)) << a;
  EXPECT_NE(name_key("a.jpg"), name_key("b.jpg"));
  EXPECT_NE(name_key("a b.jpg"), name_key("ab.jpg"));
  EXPECT_EQ(name_key(" \t "), "");

  // A name of ASCII characters alone keys as it would with a character beside it that the key
  // drops (a zero-width space), which takes it through the whole Unicode folding: each character
  // alone and at either end of a name, and names with white space inside and around them.
  const std::string dropped = "\xE2\x80\x8B";
  std::vector<std::string> ascii;
  for (int c = 0; c < 0x80; ++c) {
    const std::string one(1, static_cast<char>(c));
    ascii.push_back(one);
    ascii.push_back(one + "Ab.JPG");
    ascii.push_back("Ab.JPG" + one);
    ascii.push_back("A" + one + "b");
  }
  for (const std::string name : {"", " ", "\v\fIMG_0001.JPG\r\n", "\x1f" "a\x1c", "Class 4A - Group.PNG", "a  B", "\t \t"})
    ascii.push_back(name);
  for (const auto& name : ascii) {
    EXPECT_EQ(name_key(name), name_key(name + dropped)) << testing::PrintToString(name);
    EXPECT_EQ(name_key(name), name_key(dropped + name)) << testing::PrintToString(name);
  }
  EXPECT_EQ(sanitize_name(std::string("a\nb\rc\"d\\e\0f/g", 13)), "a_b_c_d_e_f/g");

  struct Split {
    std::string key;
    SplitName want;
  };
  const Split splits[] = {
      {"Class 3a/IMG_0001.jpg", {"IMG_0001.jpg", "Class 3a"}},
      {"Day 1/Class 3a/IMG_0001.jpg", {"IMG_0001.jpg", "Class 3a"}},
      {"IMG_0001.jpg", {"IMG_0001.jpg", std::nullopt}},
      {"@selected/IMG_0001.jpg", {"IMG_0001.jpg", std::nullopt}},
      {"a//b.jpg", {"b.jpg", std::nullopt}},
      {"a/", {"", "a"}},
  };
  for (const auto& c : splits) EXPECT_EQ(split_frame_path(c.key), c.want) << c.key;
  EXPECT_EQ(upload_name(split_frame_path("a//b.jpg"), 1), "b.jpg");

  const SplitName frame = split_frame_path("Class 3a/IMG_0001.jpg");
  const std::pair<std::string, std::optional<std::uint32_t>> listed[] = {
      {"img_0001.jpg", 0u},
      {"class 3a_IMG_0001.jpg", 1u},
      {"Class 3a_2_IMG_0001.jpg", 2u},
      {"Class 3a_17_IMG_0001.jpg", 17u},
      {"Class 3a_4294967295_IMG_0001.jpg", 4294967295u},
      {"Class 3a_+2_IMG_0001.jpg", 2u},
      {"Class 3a_+4294967295_IMG_0001.jpg", 4294967295u},
      {" IMG_0001.jpg ", 0u},
      {"Class 3a_+02_IMG_0001.jpg", std::nullopt},
      {"Class 3a_+_IMG_0001.jpg", std::nullopt},
      {"Class 3a_++2_IMG_0001.jpg", std::nullopt},
      {"Class 3a_-2_IMG_0001.jpg", std::nullopt},
      {"Class 3a_1_IMG_0001.jpg", std::nullopt},
      {"Class 3a_0_IMG_0001.jpg", std::nullopt},
      {"Class 3a_02_IMG_0001.jpg", std::nullopt},
      {"Class 3a_x_IMG_0001.jpg", std::nullopt},
      {"Class 3a__IMG_0001.jpg", std::nullopt},
      {"Class 3a_4294967296_IMG_0001.jpg", std::nullopt},
      {"Class 3b_2_IMG_0001.jpg", std::nullopt},
  };
  for (const auto& [name, want] : listed) EXPECT_EQ(match_upload_name(frame, name_key(name)), want) << name;
  const SplitName bare = split_frame_path("IMG_0001.jpg");
  EXPECT_EQ(match_upload_name(bare, name_key("2_IMG_0001.jpg")), 2u);
  EXPECT_EQ(match_upload_name(bare, name_key("IMG_0001.jpg")), 0u);
  EXPECT_EQ(upload_name(frame, 2), "Class 3a_2_IMG_0001.jpg");
  EXPECT_EQ(upload_name(bare, 3), "3_IMG_0001.jpg");
}

// A planned name against names as the platform lists them, neither keyed nor cleaned beforehand.
TEST(UploadNames, AListedNameIsAFormOfThePlannedName) {
  const struct {
    std::string planned;
    std::string listed;
    std::optional<std::uint32_t> rank;
  } cases[] = {
      {"Class 3a/M\xC3\xBCller.jpg", "MU\xCC\x88LLER.JPG", 0u},
      {"Class 3a/M\xC3\xBCller.jpg", "class 3A_muller.jpg", 1u},
      {"Class 3a/M\xC3\xBCller.jpg", "CLASS 3a_12_M\xC3\xBCller.jpg", 12u},
      {"Class 3a/M\xC3\xBCller.jpg", "Class 3a_1_M\xC3\xBCller.jpg", std::nullopt},
      {"Class 3a/M\xC3\xBCller.jpg", "Class 3b_M\xC3\xBCller.jpg", std::nullopt},
      {"Class 3a/M\xC3\xBCller.jpg", "Miller.jpg", std::nullopt},
      {"Day 1/Class 3a/a.jpg", "Class 3a_a.jpg", 1u},
      {"Day 1/Class 3a/a.jpg", "Day 1_Class 3a_a.jpg", std::nullopt},
      {"@selected/a.jpg", "a.jpg", 0u},
      {"@selected/a.jpg", "@selected_a.jpg", std::nullopt},
      {"@selected/a.jpg", "2_a.jpg", 2u},
      {"Say \"hi\"/a\\b.jpg", "Say _hi__a_b.jpg", 1u},
      {"a.jpg", "a\xE2\x80\x8B.jpg", 0u},
      {"a.jpg", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(album_name_matches(c.planned, c.listed), c.rank) << c.planned << " / " << c.listed;
}

TEST(Remedies, EveryStopGetsItsRemedy) {
  using A = Remedy::Arm;
  auto refusal = [](ErrorKind k) { return ProviderError{k, 0}; };
  const std::pair<JobStop, Remedy> cases[] = {
      {JobStop::NotKept{}, {A::ContactSupport, 0, 0, {}}},
      {JobStop::NotThisJob{}, {A::ContactSupport, 0, 0, {}}},
      {JobStop::LedgerUnreadable{}, {A::ContactSupport, 0, 0, {}}},
      {JobStop::LedgerNotKept{"disk full"}, {A::ContactSupport, 0, 0, {}}},
      {JobStop::NoRoom{500, 20}, {A::FreeSpace, 500, 20, {}}},
      {JobStop::JobNotFound{}, {A::DownloadAgain, 0, 0, {}}},
      {JobStop::PasswordsChanged{7}, {A::DownloadAgain, 0, 0, {}}},
      {JobStop::AlbumNotFound{}, {A::TryLater, 0, 0, {}}},
      {JobStop::AlbumWillNotList{3}, {A::TryLater, 0, 0, {}}},
      {JobStop::Faulted{503}, {A::TryLater, 0, 0, {}}},
      {JobStop::IntoAlbumForEveryone{{"All", "Staff"}}, {A::AlbumForEveryone, 0, 0, {"All", "Staff"}}},
      {JobStop::AlbumNotMade{refusal(ErrorKind::Unauthorized)}, {A::SignInAgain, 0, 0, {}}},
      {JobStop::Refused{refusal(ErrorKind::Unauthorized)}, {A::SignInAgain, 0, 0, {}}},
      {JobStop::Refused{refusal(ErrorKind::Forbidden)}, {A::ContactSupport, 0, 0, {}}},
      {JobStop::Refused{refusal(ErrorKind::UnexpectedStatus)}, {A::ContactSupport, 0, 0, {}}},
      {JobStop::Refused{refusal(ErrorKind::UnreadableBody)}, {A::ContactSupport, 0, 0, {}}},
      {JobStop::AlbumNotMade{refusal(ErrorKind::NotFound)}, {A::DownloadAgain, 0, 0, {}}},
      {JobStop::Refused{refusal(ErrorKind::RateLimited)}, {A::TryLater, 0, 0, {}}},
      {JobStop::Refused{refusal(ErrorKind::ServerError)}, {A::TryLater, 0, 0, {}}},
      {JobStop::Refused{refusal(ErrorKind::TooManyPages)}, {A::TryLater, 0, 0, {}}},
      {JobStop::AlbumNotMade{refusal(ErrorKind::NoStatus)}, {A::TryLater, 0, 0, {}}},
  };
  for (const auto& [stop, want] : cases) {
    auto got = remedy_for(stop);
    ASSERT_TRUE(got) << stop.arm.index();
    EXPECT_EQ(got->remedy, want) << stop.arm.index();
    EXPECT_EQ(got->stop, stop);
  }
  for (const JobStop& no_stop : {JobStop(JobStop::Discarded{}), JobStop(JobStop::PressSuperseded{}),
                                 JobStop(JobStop::UploadEnded{})})
    EXPECT_FALSE(remedy_for(no_stop)) << no_stop.arm.index();
}

}  // namespace
