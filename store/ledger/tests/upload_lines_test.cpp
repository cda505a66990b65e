#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/ledger/upload_lines.hpp"

namespace pexa_store::upload_ledger {
namespace {

std::string written(const Row& row) {
  std::string out;
  EXPECT_TRUE(write_event(out, row).ok());
  return out;
}

// The example lines of the format, written and read byte-exact.
TEST(UploadLines, ExampleLinesRoundTripByteExact) {
  const std::vector<std::string> lines = {
      R"({"at_ms":1718000000000,"kind":"begun","frames":412})",
      R"({"at_ms":1718000000000,"kind":"planned","bytes":2147483648,"subjects":[{"password":50123,"subject":881}]})",
      R"({"at_ms":1718000012345,"kind":"sending","frame":"IMG_0001.JPG","album":7001,"name":"IMG_0001.JPG","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","sent":{"size":5242880,"crc":305419896},"original":{"size":5243001,"crc":2882400001},"replacing":null})",
      R"({"at_ms":1718000020000,"kind":"filed","frame":"IMG_0001.JPG","photo":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","passwords":[]})",
      R"({"at_ms":1718000030000,"kind":"stopped","remedy":{"remedy":"try-later"},"cause":{"cause":"unreachable"}})",
      R"({"at_ms":1718000040000,"kind":"cleared"})",
      R"({"at_ms":1718000050000,"kind":"ended","how":"read-back"})",
  };
  for (const auto& line : lines) {
    auto row = parse_line(line);
    ASSERT_TRUE(row.ok()) << line << ": " << row.error().text();
    EXPECT_EQ(written(*row), line);
  }
  auto sending = parse_line(lines[2]);
  EXPECT_EQ(sending->event.kind, Kind::Sending);
  EXPECT_EQ(sending->event.original, (SizeCrc{5243001, 2882400001u}));
  EXPECT_FALSE(sending->event.replacing);
  auto ended = parse_line(lines[6]);
  EXPECT_TRUE(ended->event.failed.empty());
  EXPECT_TRUE(ended->event.failures.empty());
}

// Every kind with every optional member set survives a write and a read.
TEST(UploadLines, EveryKindRoundTrips) {
  for (int k = 0; k < kKinds; ++k) {
    Row row;
    row.at_ms = -5;
    Event& e = row.event;
    e.kind = static_cast<Kind>(k);
    e.frame = "F \"1\"\n\x01é";
    e.album = -7;
    e.name = std::string("n");
    e.photo = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    e.sha256 = "ab";
    e.sent = {1, 2};
    e.original = {3, 4294967295u};
    e.stored = {5, 0};
    e.replacing = e.photo;
    e.order = 9;
    e.album_name = "Class 1";
    e.passwords = {1, -2};
    e.ours = e.mismatch = e.adopted = true;
    e.frames = 3;
    e.bytes = 18446744073709551615ull;
    e.active_ms = 8;
    e.to_fix = 2;
    e.failed_count = 1;
    e.how = How::Discarded;
    e.failed = {"a"};
    e.failures = {FailedFrame{"a", FailedWhy{FailedWhy::Arm::NotSent, 0, Refusal::Unreadable}, {4}, true}};
    e.subjects = {{1, 2}};
    e.why = Refusal::Unreadable;
    e.fix = Fix{Fix::Arm::Move, 1, 2, Wrong::FiledUnderSomebodyElse};
    e.about = FixAbout{{1}, {2}, true, "A", "B"};
    e.remedy = Remedy{Remedy::Arm::AlbumForEveryone, 0, 0, {"x"}};
    e.cause = StopCause{StopCause::Arm::NoRoom, "", 10, 20, {}, 0};
    const std::string text = written(row);
    auto back = parse_line(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().text();
    EXPECT_EQ(written(*back), text);
  }
}

TEST(UploadLines, ReadingRules) {
  struct Case {
    std::string line;
    bool reads;
  };
  const std::string sending_head =
      R"({"at_ms":1,"kind":"sending","frame":"F","album":7,"name":"N","sha256":"s","sent":{"size":1,"crc":2},"original":{"size":1,"crc":2})";
  const std::string photo = R"("photo":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")";
  const std::vector<Case> cases = {
      {sending_head + "}", true},                       // replacing absent
      {sending_head + R"(,"replacing":null})", true},
      {sending_head + R"(,"order":0})", false},
      {sending_head + R"(,"order":4294967295})", true},
      {sending_head + R"(,"note":{"x":[1]}})", true},   // a member the kind does not name
      {sending_head + R"(,"frame":"G"})", false},       // doubled
      {R"({"kind":"sending","frame":"F","album":7,"name":"N","sha256":"s","sent":[1,2],"original":{"crc":2,"size":1},"at_ms":1})", true},
      {R"({"at_ms":1,"kind":"Sending"})", false},
      {R"({"at_ms":1,"kind":"send"})", false},
      {R"({"at_ms":1,"kind":21})", true},
      {R"({"at_ms":1,"kind":22})", false},
      {R"({"at_ms":1,"kind":"cleared","kind":"cleared"})", false},
      {R"({"kind":"cleared"})", false},
      {R"({"at_ms":1,"at_ms":1,"kind":"cleared"})", false},
      {R"({"at_ms":1.5,"kind":"cleared"})", false},
      {R"({"at_ms":-1,"kind":"cleared","extra":1})", true},
      {R"({"at_ms":1,"kind":"cleared"}   )", true},
      {"{\"at_ms\":1,\"kind\":\"cleared\"}\r", true},
      {R"({"at_ms":1,"kind":"cleared"}x)", false},
      {"", false},
      {"  ", false},
      {R"([1])", false},
      {R"({"at_ms":1,"kind":"named","frame":"F","album":"7","name":"N"})", false},
      {R"({"at_ms":1,"kind":"named","frame":"F","album":-7,"name":"N"})", true},
      {R"({"at_ms":1,"kind":"planned","bytes":-1})", false},
      {R"({"at_ms":1,"kind":"filed","frame":"F",)" + photo + "}", false},
      {R"({"at_ms":1,"kind":"filed","frame":"F",)" + photo + R"(,"passwords":[]})", true},
      {R"({"at_ms":1,"kind":"adopted","frame":"F","album":1,"name":"N",)" + photo +
           R"(,"sha256":"s","sent":[1,2],"original":[1,2],"ours":false})", true},
      {R"({"at_ms":1,"kind":"adopted","frame":"F","album":1,"name":"N",)" + photo +
           R"(,"sha256":"s","sent":[1,2],"original":[1,2],"ours":null})", false},
      {R"({"at_ms":1,"kind":"stored","frame":"F",)" + photo + R"(,"sent":{"size":1,"crc":4294967296},"stored":[1,2]})", false},
      {R"({"at_ms":1,"kind":"refused","frame":"F","sha256":"s","why":1})", true},
      {R"({"at_ms":1,"kind":"refused","frame":"F","sha256":"s","why":2})", false},
      {R"({"at_ms":1,"kind":"refused","frame":"F","sha256":"s","why":{"code-remains":null}})", true},
      {R"({"at_ms":1,"kind":"refused","frame":"F","sha256":"s","why":"other"})", false},
      // fixes
      {R"({"fix":"move","from":1,"to":2,"at_ms":1,"kind":"to-fix","frame":"F",)" + photo + R"(,"name":"N"})", true},
      {R"({"at_ms":1,"kind":"to-fix","frame":"F",)" + photo + R"(,"name":"N","fix":"move","from":1})", false},
      {R"({"at_ms":1,"kind":"to-fix","frame":"F",)" + photo + R"(,"name":"N","fix":"delete"})", false},
      {R"({"at_ms":1,"kind":"to-fix","frame":"F",)" + photo + R"(,"name":"N","from":1,"to":2})", false},
      {R"({"at_ms":1,"kind":"to-fix","frame":"F",)" + photo + R"(,"name":"N","fix":"move","fix":"move","from":1,"to":2})", false},
      {R"({"at_ms":1,"kind":"to-fix","frame":"F",)" + photo + R"(,"name":"N","fix":"maybe-duplicate","from":"x"})", true},
      {R"({"at_ms":1,"kind":"to-fix","frame":"F",)" + photo + R"(,"name":"N","fix":"maybe-duplicate","about":null})", false},
      {R"({"at_ms":1,"kind":"to-fix","frame":"F",)" + photo + R"(,"name":"N","fix":"maybe-duplicate","about":{"album":null,"group":false}})", true},
      // nested tagged values
      {R"({"at_ms":1,"kind":"stopped","remedy":{"x":1},"cause":{"cause":"unreachable"}})", false},
      {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"try-later"},"cause":{"x":1}})", false},
      {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"album-for-everyone","albums":[]},"cause":{"cause":"faulted","status":65535}})", true},
      {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"try-later"},"cause":{"cause":"faulted","status":65536}})", false},
      {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"try-later"},"cause":{"cause":"other"}})", false},
      {R"({"at_ms":1,"kind":"ended","how":"read-back","failures":[{"frame":"a","why":{"failure":"unplaced","status":3}}]})", true},
      {R"({"at_ms":1,"kind":"ended","how":"read-back","failures":[{"frame":"a","why":{"failure":"not-filed","status":-1}}]})", false},
      {R"({"at_ms":1,"kind":"ended","how":"read-back","failures":[{"frame":"a","why":{"failure":"not-filed","status":0}}]})", true},
      {R"({"at_ms":1,"kind":"ended","how":"read-back","failed":null})", false},
      {R"({"at_ms":1,"kind":"ended","how":"other"})", false},
      {" \t\n{\"at_ms\":1,\"kind\":\"cleared\"}", true},
      {R"({"at_ms":1,"kind":"begun","frames":null})", true},
      {R"({"at_ms":1,"kind":"begun","frames":-1})", false},
      {R"({"at_ms":1,"kind":"begun"})", true},
      {R"({"at_ms":1,"kind":4.0})", false},
      {R"({"at_ms":1,"kind":-1})", false},
      {R"({"at_ms":1,"kind":true})", false},
      {R"({"at_ms":"1","kind":"cleared"})", false},
      {R"({"at_ms":9223372036854775808,"kind":"cleared"})", false},
      {R"({"at_ms":-9223372036854775808,"kind":"cleared"})", true},
      {R"({"at_ms":1,"kind":"let-go","to_fix":1})", false},
      {R"({"at_ms":1,"kind":"let-go","to_fix":1,"failed":2})", true},
      {R"({"at_ms":1,"kind":"spent","bytes":1,"active_ms":2})", true},
      {R"({"at_ms":1,"kind":"spent","bytes":1})", false},
      {sending_head + R"(,"order":null,"album_name":null})", true},
      {sending_head + R"(,"replacing":"nope"})", false},
      {sending_head + R"(,"order":4294967296})", false},
      {sending_head + R"(,"album_name":7})", false},
      {R"({"at_ms":1,"kind":"read-back-due","frame":"F",)" + photo + R"(,"mismatch":null})", false},
      {R"({"at_ms":1,"kind":"read-back-due","frame":"F",)" + photo + R"(,"mismatch":true})", true},
      {R"({"at_ms":1,"kind":"planned","bytes":1,"subjects":[{"password":1}]})", false},
      {R"({"at_ms":1,"kind":"planned","bytes":1,"subjects":null})", false},
      {R"({"at_ms":1,"kind":"planned","bytes":1,"subjects":[{"subject":2,"password":1,"x":0}]})", true},
      {R"({"at_ms":1,"kind":"ended","how":"discarded","failures":[{"frame":"a","why":{"failure":"unplaced"},"group":null}]})", false},
      {R"({"at_ms":1,"kind":"ended","how":"discarded","failures":[{"frame":"a","why":{"failure":"unplaced"},"passwords":null}]})", false},
      {R"({"at_ms":1,"kind":"ended","how":"discarded","failures":[{"frame":"a"}]})", false},
      {R"({"at_ms":1,"kind":"ended"})", false},
      {R"({"at_ms":1,"kind":"answered","frame":7,)" + photo + "}", false},
      {R"({"at_ms":1,"kind":"moved","frame":"F",)" + photo + R"(,"album":1,"name":"N","adopted":false})", true},
      {R"({"at_ms":1,"kind":"filed","frame":"F",)" + photo + R"(,"passwords":[1.5]})", false},
      {R"({"at_ms":1,"kind":"cleared","frame":[1,2]})", true},
      // Nested values.
      {R"({"at_ms":1,"kind":"to-fix","frame":"F",)" + photo + R"(,"name":"N","fix":"delete","why":{"kind-changed":null}})", true},
      {R"({"at_ms":1,"kind":"to-fix","frame":"F",)" + photo + R"(,"name":"N","fix":"delete","why":"kind-changed","about":[[1],[2],true,"A","B"]})", true},
      {R"({"at_ms":1,"kind":"to-fix","frame":"F",)" + photo + R"(,"name":"N","fix":"maybe-duplicate","about":{"filed":[1,"x"]}})", false},
      {R"({"at_ms":1,"kind":"to-fix","frame":"F",)" + photo + R"(,"name":"N","fix":"replace-code","from":9223372036854775808,"to":1})", false},
      {R"({"at_ms":1,"kind":"to-fix","frame":"F",)" + photo + R"(,"name":"N","fix":"move","from":1,"to":2,"about":{},"frame":"G"})", false},
      {R"({"at_ms":1,"kind":"to-fix","fix":"move","from":1,"to":2,"about":{"group":false},"frame":"F",)" + photo + R"(,"name":"N"})", true},
      {R"({"at_ms":1,"kind":"to-fix","frame":"F","photo":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4","name":"N","fix":"maybe-duplicate"})", false},
      {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"free-space","needed":1},"cause":{"cause":"unreachable"}})", false},
      {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"free-space","needed":-1,"free":1},"cause":{"cause":"unreachable"}})", false},
      {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"free-space","needed":18446744073709551615,"free":0},"cause":{"cause":"no-room","needed":1,"free":2}})", true},
      {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"try-later","remedy":"try-later"},"cause":{"cause":"unreachable"}})", false},
      {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"try-later"},"cause":{"cause":"ledger-not-kept"}})", false},
      {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"try-later"},"cause":{"cause":"album-will-not-list","album":7}})", false},
      {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"try-later"},"cause":{"cause":"passwords-changed","password":"7"}})", true},
      {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"contact-support","albums":7},"cause":{"cause":"login-refused","why":3}})", true},
      {R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"album-for-everyone","albums":[1]},"cause":{"cause":"unreachable"}})", false},
      {R"({"at_ms":1,"kind":"ended","how":"read-back","failures":[{"frame":"a","why":{"failure":"not-sent"}}]})", false},
      {R"({"at_ms":1,"kind":"ended","how":"read-back","failures":[{"frame":"a","why":{"failure":"not-sent","refusal":"unreadable"}}]})", true},
      {R"({"at_ms":1,"kind":"ended","how":"read-back","failures":[{"frame":"a","why":{"failure":"refused","status":"5"}}]})", false},
      {R"({"at_ms":1,"kind":"ended","how":"read-back","failures":[{"frame":"a","why":{"status":5}}]})", false},
      {R"({"at_ms":1,"kind":"stored","frame":"F",)" + photo + R"(,"sent":{"size":18446744073709551615,"crc":0},"stored":{"size":0,"crc":4294967295}})", true},
      {R"({"at_ms":1,"kind":"stored","frame":"F",)" + photo + R"(,"sent":{"size":1},"stored":{"size":0,"crc":4}})", false},
  };
  for (const auto& c : cases) {
    auto row = parse_line(c.line);
    EXPECT_EQ(row.ok(), c.reads) << c.line << (row.ok() ? "" : ": " + row.error().text());
  }
}

TEST(UploadLines, PhotoIds) {
  EXPECT_EQ(*parse_photo_id("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  for (const char* bad : {"{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}", "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d",
                          "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d-1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g", ""}) {
    auto r = parse_photo_id(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message, "not a photo id");
  }
  // An upper-case id in a line is held and written in lower case.
  auto row = parse_line(R"({"at_ms":1,"kind":"gone","frame":"F","photo":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})");
  ASSERT_TRUE(row.ok());
  EXPECT_EQ(written(*row), R"({"at_ms":1,"kind":"gone","frame":"F","photo":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"})");
}

TEST(UploadLines, WrittenFormsOfOptionalPartsAndTexts) {
  Row row{1, {}};
  row.event.kind = Kind::ToFix;
  row.event.frame = "F";
  row.event.photo = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  row.event.name = "tab\there \x1f \xc3\xa9";
  row.event.fix = Fix{Fix::Arm::Delete, 0, 0, Wrong::InAnotherAlbum};
  EXPECT_EQ(written(row),
            R"({"at_ms":1,"kind":"to-fix","frame":"F","photo":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","name":"tab\there \u001f é","fix":"delete","why":"in-another-album"})");
  row.event.about.album = "A";
  EXPECT_NE(written(row).find(R"(,"about":{"album":"A"}})"), std::string::npos);

  Row adopted{1, {}};
  adopted.event.kind = Kind::Moved;
  adopted.event.photo = row.event.photo;
  EXPECT_EQ(written(adopted).find("adopted"), std::string::npos);  // a false flag is not written

  // Escapes, signs and the members of nested values in their written order.
  {
    Row t{-5, {}};
    t.event.kind = Kind::Named;
    t.event.frame = "a\bb\fc\rd\x7f/e\"\\";
    t.event.album = -3;
    t.event.name = "\x01";
    EXPECT_EQ(written(t), "{\"at_ms\":-5,\"kind\":\"named\",\"frame\":\"a\\bb\\fc\\rd\x7f/e\\\"\\\\\",\"album\":-3,\"name\":\"\\u0001\"}");
    Row e{1, {}};
    e.event.kind = Kind::Ended;
    e.event.how = How::Discarded;
    e.event.failed = {"b", "a"};
    e.event.failures = {FailedFrame{"b", FailedWhy{FailedWhy::Arm::Unplaced}, {}, true}};
    EXPECT_EQ(written(e), R"({"at_ms":1,"kind":"ended","how":"discarded","failed":["b","a"],"failures":[{"frame":"b","why":{"failure":"unplaced"},"group":true}]})");
    Row l{1, {}};
    l.event.kind = Kind::LetGo;
    l.event.to_fix = 2;
    l.event.failed_count = 3;
    EXPECT_EQ(written(l), R"({"at_ms":1,"kind":"let-go","to_fix":2,"failed":3})");
    Row s2{1, {}};
    s2.event.kind = Kind::Sending;
    s2.event.frame = "F"; s2.event.album = 1; s2.event.name = "N"; s2.event.sha256 = "h";
    s2.event.sent = {1, 2}; s2.event.original = {3, 4};
    s2.event.replacing = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"; s2.event.order = 7; s2.event.album_name = "A";
    EXPECT_EQ(written(s2), R"({"at_ms":1,"kind":"sending","frame":"F","album":1,"name":"N","sha256":"h","sent":{"size":1,"crc":2},"original":{"size":3,"crc":4},"replacing":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","order":7,"album_name":"A"})");
    Row a{1, {}};
    a.event.kind = Kind::Adopted;
    a.event.frame = "F"; a.event.album = 1; a.event.name = "N"; a.event.photo = s2.event.replacing.value(); a.event.sha256 = "h";
    a.event.sent = {1, 2}; a.event.original = {3, 4}; a.event.ours = true;
    EXPECT_EQ(written(a), R"({"at_ms":1,"kind":"adopted","frame":"F","album":1,"name":"N","photo":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","sha256":"h","sent":{"size":1,"crc":2},"original":{"size":3,"crc":4},"ours":true})");
  }
  {
    Row t{1, {}};
    t.event.kind = Kind::ToFix;
    t.event.frame = "F";
    t.event.photo = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    t.event.name = "N";
    t.event.fix = Fix{Fix::Arm::ReplaceCode, -1, 2};
    t.event.about = FixAbout{{1, 2}, {3}, true, "A", "B"};
    EXPECT_EQ(written(t), R"({"at_ms":1,"kind":"to-fix","frame":"F","photo":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","name":"N","fix":"replace-code","from":-1,"to":2,"about":{"filed":[1,2],"wanted":[3],"group":true,"album":"A","belongs_in":"B"}})");
    Row st{1, {}};
    st.event.kind = Kind::Stopped;
    st.event.remedy = Remedy{Remedy::Arm::FreeSpace, 5, 6, {}};
    st.event.cause.arm = StopCause::Arm::NoRoom;
    st.event.cause.needed = 5;
    st.event.cause.free = 6;
    EXPECT_EQ(written(st), R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"free-space","needed":5,"free":6},"cause":{"cause":"no-room","needed":5,"free":6}})");
    st.event.remedy = Remedy{Remedy::Arm::AlbumForEveryone, 0, 0, {"X", "Y"}};
    st.event.cause = StopCause{StopCause::Arm::AlbumWillNotList, "12"};
    EXPECT_EQ(written(st), R"({"at_ms":1,"kind":"stopped","remedy":{"remedy":"album-for-everyone","albums":["X","Y"]},"cause":{"cause":"album-will-not-list","album":"12"}})");
    Row e{1, {}};
    e.event.kind = Kind::Ended;
    e.event.failures = {FailedFrame{"a", FailedWhy{FailedWhy::Arm::NotSent, 0, Refusal::Unreadable}, {4, -5}}};
    e.event.failed = {"a"};
    EXPECT_EQ(written(e), R"({"at_ms":1,"kind":"ended","how":"read-back","failed":["a"],"failures":[{"frame":"a","why":{"failure":"not-sent","refusal":"unreadable"},"passwords":[4,-5]}]})");
  }
  Row bad{1, {}};
  bad.event.kind = Kind::Failed;
  bad.event.frame = "\xff";
  std::string out = "kept";
  EXPECT_FALSE(write_event(out, bad).ok());
  EXPECT_EQ(out, "kept");
}

// A "named" line as the writer makes it is read directly, always as the general reader reads it;
// any other text, and every other kind, is the general reader's alone.
TEST(UploadLines, AWrittenNamedLineIsReadDirectlyAsTheGeneralReaderReadsIt) {
  Row named{1718000000000, {}};
  named.event.kind = Kind::Named;
  named.event.frame = "IMG_0001.JPG";
  named.event.album = 7001;
  named.event.name = "Uwe H. Moor \xc3\xa9";
  Row negative{-5, {}};
  negative.event.kind = Kind::Named;
  negative.event.album = -9223372036854775807 - 1;
  const std::string head = R"({"at_ms":1,"kind":"named","frame":"F","album":)";
  struct Case {
    std::string line;
    bool direct;  // read directly; otherwise left to the general reader
  };
  const std::vector<Case> cases = {
      {written(named), true},
      {written(negative), true},
      {head + R"(7,"name":"N"})", true},
      {head + R"(0,"name":""})", true},
      {head + R"(-0,"name":"N"})", false},
      {head + R"(7.0,"name":"N"})", false},
      {head + R"(9223372036854775808,"name":"N"})", false},
      {head + R"("7","name":"N"})", false},
      {head + R"(7,"name":"N\u0041"})", false},
      {head + R"(7,"name":"a\"b"})", false},
      {head + "7,\"name\":\"\xc3\"}", false},
      {head + "7,\"name\":\"\xed\xa0\x80\"}", false},
      {head + R"(7,"name":"N","name":"M"})", false},
      {head + R"(7,"name":"N","x":1})", false},
      {head + R"(7,"name":"N"} )", false},
      {head + R"(7,"name":"N"}x)", false},
      {head + R"(7})", false},
      {R"({"at_ms":1,"kind":"named","album":7,"frame":"F","name":"N"})", false},
      {R"({"kind":"named","at_ms":1,"frame":"F","album":7,"name":"N"})", false},
      {R"({"at_ms":1,"kind":"named" ,"frame":"F","album":7,"name":"N"})", false},
      {R"({"at_ms":01,"kind":"named","frame":"F","album":7,"name":"N"})", false},
      {R"({"at_ms":1,"kind":"failed","frame":"F"})", false},
      {R"({"at_ms":1,"kind":"cleared"})", false},
  };
  for (const auto& c : cases) {
    const auto general = parse_line_generally(c.line);
    const auto direct = read_written_line(c.line);
    EXPECT_EQ(direct.has_value(), c.direct) << c.line;
    if (direct) {
      ASSERT_TRUE(general.ok()) << c.line;
      EXPECT_EQ(*direct, *general) << c.line;
    }
    const auto both = parse_line(c.line);
    ASSERT_EQ(both.ok(), general.ok()) << c.line;
    if (both) {
      EXPECT_EQ(*both, *general) << c.line;
    }
  }
}

}  // namespace
}  // namespace pexa_store::upload_ledger
