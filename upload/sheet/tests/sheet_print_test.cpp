#include <gtest/gtest.h>

#include "provider/provider.hpp"
#include "provider/upload.hpp"
#include "upload/sheet/sheet_print.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ps = photo_state;
using pexa_provider::ConfirmedUpload;
using pexa_provider::FrameKind;
using pexa_provider::PlannedFrame;

const PasswordNames kNames{{1, {"s1", "Ada Lovelace"}}, {2, {"s2", "Alan Turing"}}};

ConfirmedUpload plan() {
  ConfirmedUpload p;
  p.job = 7;
  p.one_album = "Job 7";
  p.scheme = {"Group", "Teacher"};
  p.frames = {PlannedFrame{"a.jpg", {1, 2}, "Class Σ", 0, {}, FrameKind::Person},
              PlannedFrame{"b.jpg", {}, std::nullopt, 1, {}, FrameKind::Group}};
  return p;
}

TEST(SheetPrint, PlanDigest) {
  const auto base = plan_digest(plan(), kNames);
  EXPECT_EQ(base.size(), 64u);
  auto same = plan();
  std::swap(same.frames[0], same.frames[1]);
  std::swap(same.frames[1].passwords[0], same.frames[1].passwords[1]);
  same.frames[1].album = "CLASS Σ";
  same.frames[1].format = pexa_provider::PhotoFormat::Png;
  EXPECT_EQ(plan_digest(same, kNames), base);

  const std::vector<std::pair<const char*, std::function<void(ConfirmedUpload&, PasswordNames&)>>> changes{
      {"order", [](auto& p, auto&) { p.frames[0].order = 5; }},
      {"album", [](auto& p, auto&) { p.frames[0].album = "Class B"; }},
      {"group mark", [](auto& p, auto&) { p.frames[1].kind = FrameKind::Person; }},
      {"a person's key", [](auto&, auto& n) { n[1].first = "s9"; }},
      {"a person's name", [](auto&, auto& n) { n[2].second = "Alan M. Turing"; }},
      {"the fields' order", [](auto& p, auto&) { p.scheme = {"Teacher", "Group"}; }},
  };
  for (const auto& [name, change] : changes) {
    auto p = plan();
    auto n = kNames;
    change(p, n);
    EXPECT_NE(plan_digest(p, n), base) << name;
  }
  ConfirmedUpload empty;
  empty.one_album = "Job 7";
  EXPECT_EQ(plan_text(empty, {}), "\n");
  EXPECT_EQ(plan_text(plan(), {{1, {"s1", "Ada"}}}),
            "Group,Teacher\na.jpg\t0\t1\x1Fs1\x1F" "Ada\x1E" "2\tclass σ\nb.jpg\t1\t\tjob 7\tgroup");
}

TEST(SheetPrint, APlanDigestsAsItsSection) {
  // The press weighs the plan it built without copying its section out: the digest is the section's.
  const auto rules = pexa_provider::GotPhoto().upload_rules().upload;
  const std::vector<pexa_core::album::AlbumScheme> schemes{pexa_core::album::One{},
                                                           pexa_core::album::FieldScheme{rules, {"Group", "Teacher"}}};
  for (const auto& scheme : schemes) {
    pexa_provider::UploadPlan p;
    p.job = 7;
    p.one_album = "Job 7";
    p.scheme = scheme;
    p.frames = plan().frames;
    p.raws = {"c.cr3"};
    EXPECT_EQ(plan_digest(p, kNames), plan_digest(pexa_provider::upload::confirmed_section(p), kNames))
        << scheme.index();
  }
}

TEST(SheetPrint, WhatThePrintFollows) {
  const std::map<std::string, PhotoState> states{{"a.jpg", ps::New{100}},
                                                 {"b.jpg", ps::ElsewhereUpdated{-4, 20}},
                                                 {"c.jpg", ps::Here{}}};
  const std::map<std::string, std::string> digests{{"a.jpg", "aa"}, {"c.jpg", "cc"}};
  const auto digest = plan_digest(plan(), kNames);
  const auto base = sheet_print(digest, false, true, states, digests);
  EXPECT_NE(sheet_print(digest, true, true, states, digests), base);   // selling changes the print...
  EXPECT_EQ(plan_digest(plan(), kNames), digest);                     // ...and not the plan digest
  EXPECT_NE(sheet_print(digest, false, false, states, digests), base);
  auto more = states;
  more["a.jpg"] = ps::New{999};  // a new frame's bytes are not printed
  EXPECT_EQ(sheet_print(digest, false, true, more, digests), base);
  more["b.jpg"] = ps::ElsewhereUpdated{-4, 21};
  EXPECT_NE(sheet_print(digest, false, true, more, digests), base);
  auto other = digests;
  other["c.jpg"] = "cd";
  EXPECT_NE(sheet_print(digest, false, true, states, other), base);

  const std::vector<std::pair<PhotoState, std::string>> texts{
      {ps::New{5}, "new"},
      {ps::Updated{5}, "updated 5"},
      {ps::Here{}, "here"},
      {ps::ElsewhereLeft{-3}, "elsewhere -3"},
      {ps::ElsewhereUpdated{12, 0}, "elsewhere 12 updated 0"},
      {ps::ElsewhereDeleted{12}, "elsewhere 12 deleted"},
  };
  for (const auto& [state, text] : texts) EXPECT_EQ(print_text(state), text);
  EXPECT_EQ(hex_digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // The printed text: the plan digest, selling, fits, then a row per state in frame order.
  EXPECT_EQ(sheet_print("D", false, true, states, digests),
            hex_digest("D\nfalse\ntrue\na.jpg\tnew\taa\nb.jpg\telsewhere -4 updated 20\t\nc.jpg\there\tcc"));
  EXPECT_EQ(sheet_print("D", true, false, {}, {}), hex_digest("D\ntrue\nfalse\n"));
}

TEST(SheetPrint, PasswordEntriesSortByTheirBytes) {
  ConfirmedUpload p;
  p.one_album = "Job";
  p.frames = {PlannedFrame{"z.jpg", {10, 1, -5}, "B", 3, {}, FrameKind::Person},
              PlannedFrame{"a.jpg", {7}, std::nullopt, 2, {}, FrameKind::Person}};
  EXPECT_EQ(plan_text(p, {{10, {"k", "N"}}}), "\na.jpg\t2\t7\tjob\nz.jpg\t3\t-5\x1E" "1\x1E" "10\x1Fk\x1FN\tb");
}

TEST(SheetPrint, EachRowTakesItsOwnAlbumsKeyWhateverTheFramesBefore) {
  // Albums met again after others, spelt apart, and the one album in between: each row its own key.
  ConfirmedUpload p;
  p.one_album = "Jöb";
  p.frames = {PlannedFrame{"e.jpg", {5}, "Klasse Ä", 0, {}, FrameKind::Person},
              PlannedFrame{"d.jpg", {4}, "B", 1, {}, FrameKind::Person},
              PlannedFrame{"c.jpg", {3}, std::nullopt, 2, {}, FrameKind::Person},
              PlannedFrame{"b.jpg", {2}, "KLASSE Ä", 3, {}, FrameKind::Person},
              PlannedFrame{"a.jpg", {1}, "Klasse Ä", 4, {}, FrameKind::Group}};
  EXPECT_EQ(plan_text(p, {}),
            "\na.jpg\t4\t1\tklasse ä\tgroup\nb.jpg\t3\t2\tklasse ä\nc.jpg\t2\t3\tjöb\nd.jpg\t1\t4\tb\ne.jpg\t0\t5\tklasse ä");
}

}  // namespace
