#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "provider/provider.hpp"
#include "store/tests/test_files.hpp"
#include "upload/ledger/confirmed_file.hpp"

namespace pexa_upload::engine {
namespace {

using pexa_platform::testing::TempDir;
using pexa_provider::FrameKind;
using pexa_provider::PhotoFormat;
using pexa_provider::PlannedFrame;
using pexa_store::testing::put;
using pexa_store::testing::slurp;

const pexa_core::Upload& rules() {
  static const pexa_core::Upload u = pexa_provider::GotPhoto().upload_rules().upload;
  return u;
}

ConfirmedPlan one_album_plan() {
  ConfirmedPlan p;
  p.folder = "/shoot";
  p.upload.job = 1234;
  p.upload.one_album = "1234";
  p.upload.scheme = pexa_core::album::One{};
  p.upload.frames = {PlannedFrame{"a.jpg", {7}, std::nullopt, 1, PhotoFormat::Jpeg, FrameKind::Person},
                     PlannedFrame{"g.png", {}, "Class", 1, PhotoFormat::Png, FrameKind::Group}};
  return p;
}

// The one-album plan's written text with its first `from` put as `to`.
std::string written_with(const std::string& from, const std::string& to) {
  std::string s = *confirmed_bytes(one_album_plan());
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

TEST(ConfirmedFile, GoldenBytesRoundTrip) {
  const ConfirmedPlan plan = one_album_plan();
  const std::string golden = R"({
  "paths": {},
  "version": 1,
  "folder": "/shoot",
  "upload": {
    "job": 1234,
    "scheme": [],
    "one_album": "1234",
    "frames": [
      {
        "frame": "a.jpg",
        "format": "jpeg",
        "album": null,
        "passwords": [
          7
        ],
        "order": 1
      },
      {
        "frame": "g.png",
        "format": "png",
        "kind": "group",
        "album": "Class",
        "passwords": [],
        "order": 1
      }
    ]
  },
  "press": null
})";
  TempDir dir;
  ASSERT_TRUE(write_confirmed(dir / "scans" / "1234", plan).ok());
  EXPECT_EQ(slurp(dir / "scans" / "1234" / "upload.confirmed.json"), golden);
  auto back = read_confirmed(dir / "scans" / "1234", rules());
  ASSERT_TRUE(back.ok());
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ(**back, plan);

  ConfirmedPlan fuller = plan;
  fuller.press = 3;
  fuller.paths = {{"a.jpg", "/elsewhere/a.jpg"}, {"b.jpg", "/elsewhere/b.jpg"}, {"c.png", "/x/c.png"}};
  fuller.upload.raws = {"x.cr3"};
  ASSERT_TRUE(write_confirmed(dir.path(), fuller).ok());
  EXPECT_EQ(**read_confirmed(dir.path(), rules()), fuller);
}

// The file's text is written straight, not through a tree: it must be the tree's pretty form of
// what it holds, byte for byte, whatever the plan holds (paths, raws, a press, texts that need
// escapes or go beyond ASCII, lists of one and of several, and nothing at all). A text that is
// not UTF-8 is replaced as the tree replaces it.
TEST(ConfirmedFile, TheTextWrittenStraightIsTheTreesPrettyForm) {
  ConfirmedPlan empty;
  ConfirmedPlan fuller = one_album_plan();
  fuller.press = 4294967295u;
  fuller.paths = {{"a.jpg", "/elsewhere/a.jpg"}, {"q\"\\\n\x01.jpg", "/x/\xC3\xA9t\xC3\xA9/q.jpg"}};
  fuller.upload.raws = {"x.cr3", "y \"raw\".cr3"};
  fuller.upload.frames.push_back(
      PlannedFrame{"q\"\\\n\x01.jpg", {7, -2, 9}, "Class\t1 \xE2\x80\x94 \xF0\x9F\x93\xB7", 2,
                   PhotoFormat::Png, FrameKind::Person});
  ConfirmedPlan not_utf8 = one_album_plan();
  not_utf8.upload.frames.front().frame = "bad\xFF.jpg";
  not_utf8.upload.frames.back().album = "Cl\xC3ss";
  for (const ConfirmedPlan* plan : {&empty, &fuller, &not_utf8}) {
    const auto bytes = confirmed_bytes(*plan);
    ASSERT_TRUE(bytes.ok());
    auto parsed = pexa_core::json::parse(*bytes);
    ASSERT_TRUE(parsed.ok()) << *bytes;
    EXPECT_EQ(*bytes, pexa_core::json::pretty(pexa_core::json::to_ordered(*parsed)));
  }
  EXPECT_EQ(parse_confirmed(*confirmed_bytes(fuller), rules()), fuller) << "what the text holds reads back";
  ConfirmedPlan grouped = one_album_plan();
  grouped.upload.scheme = pexa_core::album::FieldScheme{rules(), {"Group"}};
  const std::string by_group = *confirmed_bytes(grouped);
  EXPECT_NE(by_group.find("\"scheme\": [\n      \"Group\"\n    ],"), std::string::npos) << by_group;
  EXPECT_EQ(parse_confirmed(by_group, rules()), grouped) << "the scheme's fields read back";
  const std::string replaced = *confirmed_bytes(not_utf8);
  EXPECT_NE(replaced.find("\"bad\xEF\xBF\xBD.jpg\""), std::string::npos) << replaced;
  EXPECT_NE(replaced.find("\"Cl\xEF\xBF\xBDss\""), std::string::npos) << replaced;
}

TEST(ConfirmedFile, ReadsNoneForWhatBreaksTheShapeOrTheRules) {
  const std::string good = *confirmed_bytes(one_album_plan());
  const auto with = written_with;
  const std::vector<std::string> none = {
      "",
      good.substr(0, good.size() / 2),
      good + "x",
      with("\"version\": 1", "\"version\": 2"),
      with("\"order\": 1", "\"order\": 0"),
      with("\"job\": 1234,", "\"job\": 1234, \"job\": 1234,"),
      with("\"format\": \"jpeg\"", "\"format\": \"gif\""),
      with("\"passwords\": [\n          7\n        ]", "\"passwords\": []"),   // a person without passwords
      with("\"scheme\": []", "\"scheme\": [\"Nope\"]"),                       // a scheme no longer offered
      with("\"frame\": \"g.png\"", "\"frame\": \"a.jpg\""),                   // a frame twice
      with("\"album\": \"Class\"", "\"album\": \"   \""),
      with("\"album\": \"Class\"", "\"album\": \"\u3000\""),                     // Unicode white space alone
      with("\"one_album\": \"1234\"", "\"one_album\": \" \""),
      with("\"passwords\": []", "\"passwords\": [5]"),                       // a group photo with a password
      with("\"kind\": \"group\"", "\"kind\": \"class\""),
      with("\"order\": 1", "\"order\": 1.0"),
      with("\"job\": 1234", "\"job\": 1234.5"),
      with("\"press\": null", "\"press\": 4294967296"),
      with("\"folder\": \"/shoot\"", "\"folder\": 7"),
      "\xEF\xBB\xBF" + good,
      // Arrays short of a member that cannot be left out.
      R"([{}, 1, "/shoot"])",
      R"([{}, 1, "/shoot", [1234, [], "1234", [["a.jpg", "jpeg", null, null, [7]]]]])",
      R"([{}, 1, "/shoot", [1234, [], "1234", [["a.jpg", "jpeg", null, null, [7], 1]], [], 1]])",
  };
  for (const auto& text : none) EXPECT_FALSE(parse_confirmed(text, rules())) << text;
  // Extra members, "individual", a missing press and raws named twice read.
  auto extra = parse_confirmed(with("\"press\": null", "\"x\": [1]")
                                   .replace(good.find("\"format\": \"jpeg\","), 17, "\"format\": \"jpeg\", \"kind\": \"individual\","),
                               rules());
  EXPECT_TRUE(extra);
  auto raws = parse_confirmed(with("\"frames\": [", "\"raws\": [\"r\", \"r\"], \"frames\": ["), rules());
  ASSERT_TRUE(raws);
  EXPECT_EQ(raws->upload.raws.size(), 1u);
  // The array forms, without the members at their ends that may be left out.
  for (const std::string_view text : {
           R"([{}, 1, "/shoot", [1234, [], "1234", [["a.jpg", "jpeg", null, null, [7], 1]]]])",
           R"([{}, 1, "/shoot", [1234, [], "1234", [["a.jpg", "jpeg", null, null, [7], 1]], null], null])",
       }) {
    auto short_form = parse_confirmed(text, rules());
    ASSERT_TRUE(short_form) << text;
    EXPECT_EQ(short_form->press, std::nullopt);
    EXPECT_TRUE(short_form->upload.raws.empty());
    EXPECT_EQ(short_form->upload.frames, std::vector<PlannedFrame>{one_album_plan().upload.frames.front()});
  }
  auto full_form = parse_confirmed(
      R"([{"a.jpg": "/x/a.jpg"}, 1, "/shoot", [1234, [], "1234", [["a.jpg", "jpeg", null, null, [7], 1]], ["r"]], 4])",
      rules());
  ASSERT_TRUE(full_form);
  EXPECT_EQ(full_form->press, 4u);
  EXPECT_EQ(full_form->upload.raws.size(), 1u);
  // In "paths" a frame named twice keeps its last file.
  auto twice = parse_confirmed(with("\"paths\": {}", R"("paths": {"a.jpg": "/x", "a.jpg": "/y"})"), rules());
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->paths.at("a.jpg"), "/y");
  // Album names are cleaned by the platform's rule.
  auto cleaned = parse_confirmed(with("\"album\": \"Class\"", "\"album\": \"4a/" + std::string(130, 'b') + "\""), rules());
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->upload.frames[1].album, "4a-" + std::string(117, 'b'));
}

// A run reads the file the press wrote a moment before, directly while it stands in the form
// written, and must then read what the general reader reads: the same plan, or the same refusal.
// Any other form (other spacing, an escape, a member left out or in another place, a number
// written otherwise) is the general reader's alone.
TEST(ConfirmedFile, TheWrittenFormIsReadDirectlyAsTheGeneralReaderReadsIt) {
  ConfirmedPlan fuller = one_album_plan();
  fuller.press = 4294967295u;
  fuller.paths = {{"a.jpg", "/elsewhere/a.jpg"}, {"g.png", "/x/\xC3\xA9t\xC3\xA9/g.png"}};
  fuller.upload.raws = {"x.cr3", "y.cr3"};
  fuller.upload.frames.push_back(PlannedFrame{"c.jpg", {7, -2, 9}, "Class 1 \xE2\x80\x94", 2, PhotoFormat::Png,
                                              FrameKind::Person});
  ConfirmedPlan grouped = one_album_plan();
  grouped.upload.scheme = pexa_core::album::FieldScheme{rules(), {"Group"}};
  ConfirmedPlan escaped = one_album_plan();
  escaped.upload.frames.front().frame = "q\"uote.jpg";
  for (const ConfirmedPlan* plan : {&fuller, &grouped, &escaped}) {
    const std::string bytes = *confirmed_bytes(*plan);
    EXPECT_EQ(parse_confirmed(bytes, rules()), *plan) << bytes;
    EXPECT_EQ(read_written_confirmed(bytes, rules()).has_value(), plan != &escaped) << bytes;
  }

  const std::string good = *confirmed_bytes(one_album_plan());
  const auto with = written_with;
  const struct Case {
    std::string text;
    bool direct;  // the direct reader answers it
    bool reads;
  } cases[] = {
      {good, true, true},
      {with("\"paths\": {}", "\"paths\": {\n    \"a.jpg\": \"/x\",\n    \"a.jpg\": \"/y\"\n  }"), true, true},
      {with("\"paths\": {}", "\"paths\": {\n    \"b.jpg\": \"/b\",\n    \"a.jpg\": \"/a\"\n  }"), true, true},
      {with("\n    ]\n  },", "\n    ],\n    \"raws\": [\n      \"r\",\n      \"r\"\n    ]\n  },"), true, true},
      {with("\n    ]\n  },", "\n    ],\n    \"raws\": []\n  },"), true, true},
      {with("\"press\": null", "\"press\": 0"), true, true},
      {with("\"passwords\": [\n          7\n        ]", "\"passwords\": []"), true, false},  // by the rules
      {with("\"frame\": \"g.png\"", "\"frame\": \"a.jpg\""), true, false},  // a frame twice
      {with("\"format\": \"jpeg\",", "\"format\": \"jpeg\",\n        \"kind\": \"individual\","), false, true},
      {with("\"job\": 1234", "\"job\":  1234"), false, true},
      {with("\"folder\": \"/shoot\"", "\"folder\": \"/sh\\u006fot\""), false, true},
      {with("\"press\": null", "\"press\": null, \"x\": 1"), false, true},
      {with("\"order\": 1\n      },", "\"order\": 01\n      },"), false, false},
      {with("\"order\": 1\n      },", "\"order\": 0\n      },"), false, false},
      {with("\"press\": null", "\"press\": 4294967296"), false, false},
      {with("\"version\": 1", "\"version\": 2"), false, false},
      {with("\"format\": \"jpeg\"", "\"format\": \"gif\""), false, false},
      {good + "\n", false, true},
      {good.substr(0, good.size() - 1), false, false},
      // Text that is not UTF-8 is refused however it stands.
      {"\xEF\xBB\xBF" + good, false, false},
      {with("\"frame\": \"a.jpg\"", "\"frame\": \"a\xFF.jpg\""), false, false},
      {with("\"folder\": \"/shoot\"", "\"folder\": \"/sh\xED\xA0\x80oot\""), false, false},
  };
  for (const auto& c : cases) {
    const auto general = parse_confirmed_generally(c.text, rules());
    EXPECT_EQ(general.has_value(), c.reads) << c.text;
    EXPECT_EQ(parse_confirmed(c.text, rules()), general) << c.text;
    const auto direct = read_written_confirmed(c.text, rules());
    EXPECT_EQ(direct.has_value(), c.direct && c.reads) << c.text;
    if (direct) {
      EXPECT_EQ(direct, general) << c.text;
    }
  }
}

TEST(ConfirmedFile, MissingAndRefusedWrites) {
  TempDir dir;
  auto missing = read_confirmed(dir / "absent", rules());
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  // A folder that is not UTF-8 refuses the write before the file is touched.
  put(dir / "upload.confirmed.json", "earlier");
  ConfirmedPlan bad = one_album_plan();
  bad.folder = "/shoot\xff";
  auto refused = write_confirmed(dir.path(), bad);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), std::errc::illegal_byte_sequence);
  EXPECT_EQ(slurp(dir / "upload.confirmed.json"), "earlier");
  EXPECT_EQ(pexa_store::testing::names_in(dir.path()), (std::vector<std::string>{"upload.confirmed.json"}));

  // A sibling left by an earlier write is emptied first, then takes the file's place.
  put(dir / "upload.confirmed.json.writing", std::string(10'000, 'x'));
  ASSERT_TRUE(write_confirmed(dir.path(), one_album_plan()).ok());
  EXPECT_EQ(slurp(dir / "upload.confirmed.json"), *confirmed_bytes(one_album_plan()));
  EXPECT_EQ(pexa_store::testing::names_in(dir.path()), (std::vector<std::string>{"upload.confirmed.json"}));
}

// A read of the file just written answers what a read of its bytes does, whatever the plan holds
// (paths, raws, a press, a scheme of fields, an album name the rules change, texts that need
// escapes, an order of 0 the written form leaves to the general reader, a text that is not UTF-8),
// and only while the file holds the very bytes written: bytes put in their place since (the same
// length, another press) are read as they stand, and a second read of the same bytes too.
TEST(ConfirmedFile, AReadOfTheFileJustWrittenAnswersWhatItsBytesHold) {
  ConfirmedPlan fuller = one_album_plan();
  fuller.press = 3;
  fuller.paths = {{"a.jpg", "/elsewhere/a.jpg"}, {"c.png", "/x/c.png"}};
  fuller.upload.raws = {"x.cr3"};
  ConfirmedPlan grouped = one_album_plan();
  grouped.upload.scheme = pexa_core::album::FieldScheme{rules(), {"Group"}};
  grouped.upload.frames.back().album = std::string(300, 'k') + "/3a";
  ConfirmedPlan escaped = one_album_plan();
  escaped.upload.frames.front().frame = "q\"\\.jpg";
  ConfirmedPlan unordered = fuller;
  unordered.upload.frames.front().order = 0;
  ConfirmedPlan not_utf8 = one_album_plan();
  not_utf8.upload.frames.back().album = "Cl\xC3ss";
  for (const ConfirmedPlan* plan : {&fuller, &grouped, &escaped, &unordered, &not_utf8}) {
    TempDir dir;
    ASSERT_TRUE(write_confirmed(dir.path(), *plan).ok());
    const std::string bytes = slurp(dir / "upload.confirmed.json");
    const auto read = read_confirmed(dir.path(), rules());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, parse_confirmed(bytes, rules())) << bytes;
  }

  TempDir dir;
  ConfirmedPlan later = fuller;
  later.press = 4;
  ASSERT_EQ(confirmed_bytes(later)->size(), confirmed_bytes(fuller)->size());
  ASSERT_TRUE(write_confirmed(dir.path(), fuller).ok());
  put(dir / "upload.confirmed.json", *confirmed_bytes(later));
  EXPECT_EQ(*read_confirmed(dir.path(), rules()), later) << "bytes put in place since";
  ASSERT_TRUE(write_confirmed(dir.path(), fuller).ok());
  EXPECT_EQ(*read_confirmed(dir.path(), rules()), fuller);
  EXPECT_EQ(*read_confirmed(dir.path(), rules()), fuller) << "the same bytes read again";
}

}  // namespace
}  // namespace pexa_upload::engine
