#include "scan/tag_read.hpp"

#include <gtest/gtest.h>

#include "photo/tests/synth.hpp"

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
  struct Case {
    const TagContext* ctx;
    Carried carried;
    TagState want;
  };
  const std::vector<Case> cases{
      {&held, {Kind::Nothing, {}}, TagState::Untagged{}},
      {&held, {Kind::Unreadable, {}}, TagState::Unreadable{}},
      {&held, {Kind::Codes, {"cd34", "ab12"}}, TagState::Subjects{{1, 2}, against}},
      {&held, {Kind::Codes, {"AB12"}}, TagState::Subjects{{1}, against}},  // letters fold
      {&held, {Kind::Codes, {"ab12", "zz99"}}, TagState::Unknown{against}},  // one not held
      {&held, {Kind::Codes, {"shared"}}, TagState::Unknown{against}},        // names two people
      {&held, {Kind::AnotherCode, {}}, TagState::Unknown{against}},
      {&none, {Kind::Codes, {"ab12"}}, TagState::Unresolved{}},
      {&none, {Kind::AnotherCode, {}}, TagState::Unresolved{}},
      {&none, {Kind::Nothing, {}}, TagState::Untagged{}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(resolve(*cases[i].ctx, cases[i].carried), cases[i].want) << i;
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

}  // namespace
}  // namespace pexa_scan::tag
