#include "scan/tag_read.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "embed/write.hpp"
#include "photo/tests/synth.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_scan::tag {
namespace {

using pexa_core::photo::TagState;
using Kind = Carried::Kind;

TEST(TagResolve, WhatACarriedReadingComesTo) {
  const std::vector<std::int64_t> ids{1, 2, 3};
  auto codes = std::make_shared<pexa_core::CodeIndex>(
      pexa_core::CodeIndex::build({{1, {"ab12"}}, {2, {"cd34", "shared"}}, {3, {"SHARED"}}}, 7, ids, 9));
  const TagContext held{"CODE=", codes, false};
  const TagContext none{"CODE=", nullptr, false};
  const auto against = against_of(codes->against);
  // One reading at a time, each held only while it is checked.
  auto resolves = [](const TagContext& ctx, const Carried& carried, const TagState& want, int line) {
    EXPECT_EQ(resolve(ctx, carried), want) << "line " << line;
  };
  resolves(held, {Kind::Nothing, {}}, TagState::Untagged{}, __LINE__);
  resolves(held, {Kind::Unreadable, {}}, TagState::Unreadable{}, __LINE__);
  resolves(held, {Kind::Codes, {"cd34", "ab12"}}, TagState::Subjects{{1, 2}, against}, __LINE__);
  resolves(held, {Kind::Codes, {"AB12"}}, TagState::Subjects{{1}, against}, __LINE__);  // letters fold
  resolves(held, {Kind::Codes, {"ab12", "zz99"}}, TagState::Unknown{against}, __LINE__);  // one not held
  resolves(held, {Kind::Codes, {"shared"}}, TagState::Unknown{against}, __LINE__);  // names two people
  resolves(held, {Kind::AnotherCode, {}}, TagState::Unknown{against}, __LINE__);
  resolves(none, {Kind::Codes, {"ab12"}}, TagState::Unresolved{}, __LINE__);
  resolves(none, {Kind::AnotherCode, {}}, TagState::Unresolved{}, __LINE__);
  resolves(none, {Kind::Nothing, {}}, TagState::Untagged{}, __LINE__);
}

TEST(TagResolve, RawTiffFieldsAreReadLikeAnIfdsPlaces) {
  namespace header = pexa_photo::header;
  const auto field = [](std::string_view text) {
    return header::RawField{2, true, std::string(text) + std::string(1, '\0')};
  };
  header::CodeFields code;
  code.copyright = field("CODE=ab12");
  header::CodeFields other;
  other.copyright = field("Studio");
  other.user_comment = field("see CODE=zz9");
  struct Case {
    header::HeaderRead read;
    Kind want;
  };
  const std::vector<Case> cases{
      {{header::Tiff{code}}, Kind::Codes},
      {{header::Tiff{other}}, Kind::AnotherCode},
      {{header::Tiff{std::nullopt}}, Kind::Nothing},
      {{header::Nothing{}}, Kind::Unreadable},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(carried_by_header(cases[i].read, "CODE=").kind, cases[i].want) << i;
}

// A camera that keeps binary data of its own under the UserComment's undefined character code: its
// untouched photo reads as carrying nothing, and once written, the code it was given.
TEST(TagRead, CamerasBinaryUserCommentReadsUntouched) {
  namespace synth = pexa_photo::synth;
  synth::TiffSpec t;
  t.ifd0.entries = {synth::ascii(0x0110, "Caplio")};
  t.exif = synth::Ifd{{synth::ascii(0x9003, "2024:05:06 07:08:09"),
                       synth::user_comment(std::string(8, '\0'), "abcd")}};
  pexa_platform::testing::TempDir dir;
  const auto photo = dir / "R0010001.JPG";
  std::ofstream(photo, std::ios::binary) << synth::jpeg(synth::app1_exif(synth::tiff(t)));
  const std::vector<std::int64_t> ids{1};
  auto codes = std::make_shared<pexa_core::CodeIndex>(pexa_core::CodeIndex::build({{1, {"ab12"}}}, 7, ids, 9));
  const TagContext ctx{"CODE=", codes, false};
  const auto read = [&] {
    auto h = pexa_photo::header::read_header(photo, pexa_core::photo::Container::Jpeg);
    EXPECT_TRUE(h.ok());
    return resolve(ctx, carried_by_header(*h, "CODE="));
  };
  EXPECT_EQ(read(), TagState::Untagged{});

  std::filesystem::create_directories(dir / "scan");
  pexa_embed::ledger::Ledger ledger(dir / "scan");
  auto w = pexa_embed::write_codes(ledger, *pexa_embed::ledger::replay(ledger), photo, "CODE=", "CODE=ab12", {1}, 1);
  ASSERT_TRUE(w.ok()) << w.error().text();
  EXPECT_EQ(read(), (TagState::Subjects{{1}, against_of(codes->against)}));
}

}  // namespace
}  // namespace pexa_scan::tag
