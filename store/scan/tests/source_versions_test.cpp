#include "store/scan/source_versions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/support/text.hpp"

namespace pexa_store::scan {
namespace {

namespace json = pexa_core::json;
using pexa_core::photo::FileStamp;

FileStamp content(std::uint8_t fill) {
  std::array<std::uint8_t, 32> d{};
  d.fill(fill);
  return FileStamp::content(d);
}

std::string bytes_json(std::uint8_t fill) {
  std::string s = "[";
  for (int i = 0; i < 32; ++i) pexa_test::append(s, i ? "," : "", fill);
  s += ']';
  return s;
}

TEST(SourceVersions, WritesEntriesInByteOrderAndReadsThemBack) {
  pexa_platform::testing::TempDir dir;
  auto v = SourceVersions::read(dir.path());
  EXPECT_TRUE(v.snapshot().empty());
  ASSERT_TRUE(v.write().ok());
  EXPECT_EQ(*pexa_platform::read_file(dir / "source-versions.json"), "{}");

  v.record("b.jpg", content(2), std::string(64, 'b'));
  v.record("a.jpg", content(1), std::string(64, 'a'));
  v.record("\xC3\xA9.jpg", content(3), std::string(64, 'c'));
  v.record("Z.jpg", content(4), std::string(64, 'd'));
  ASSERT_TRUE(v.write().ok());
  auto member = [](std::string key, std::uint8_t fill, char digit) {
    return "\"" + key + "\":{\"stamp\":{\"kind\":\"content\",\"sha256\":" + bytes_json(fill) + "},\"sha256\":\"" +
           std::string(64, digit) + "\"}";
  };
  EXPECT_EQ(*pexa_platform::read_file(dir / "source-versions.json"),
            "{" + member("Z.jpg", 4, 'd') + "," + member("a.jpg", 1, 'a') + "," + member("b.jpg", 2, 'b') + "," +
                member("\xC3\xA9.jpg", 3, 'c') + "}");

  auto back = SourceVersions::read(dir.path());
  EXPECT_EQ(back.snapshot().size(), 4u);
  EXPECT_EQ(back.digest_if_same("a.jpg", content(1)), std::string(64, 'a'));
  EXPECT_EQ(back.digest_if_same("a.jpg", content(9)), std::nullopt);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "source-versions.json");
  }
}

// Every entry is written as the general JSON writer writes its parts, whatever its key, stamp
// and digest hold.
TEST(SourceVersions, EntriesAreWrittenAsTheGeneralWriterWritesThem) {
  using pexa_core::photo::UnixStamp;
  using pexa_core::photo::WindowsStamp;
  const FileStamp unix_stamp{UnixStamp{2049, 1234567, 1797684517, 247000001}};
  const FileStamp extremes{UnixStamp{~0ull, 0, -5, -999'999'999}};
  const FileStamp windows{WindowsStamp{7, {}, 9, 10, 11}};
  const std::string digest(64, 'e');
  const std::vector<std::pair<std::string, VerifiedVersion>> entries = {
      {"/shoot/IMG_1.JPG", {unix_stamp, digest}},
      {"/shoot/\xC3\xA9t\xC3\xA9.jpg", {extremes, digest}},
      {"/shoot/a \"quoted\" \\ name\t\x01\x7F.jpg", {unix_stamp, "not \"hex\"\n"}},
      {"/shoot/win.jpg", {windows, digest}},
      {"/shoot/content.jpg", {content(5), digest}},
  };
  for (const auto& [key, v] : entries) {
    SCOPED_TRACE(key);
    const std::string general = "{" + json::compact(json::Ordered(key)) + ":{\"stamp\":" +
                                json::compact(pexa_core::photo::to_json(v.stamp)) +
                                ",\"sha256\":" + json::compact(json::Ordered(v.sha256)) + "}}";
    const VersionMap one{{key, v}};
    EXPECT_EQ(serialize_source_versions(one), general);
    const auto back = parse_source_versions(general);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->at(key).sha256, v.sha256);
    EXPECT_EQ(back->at(key).stamp, v.stamp);
  }
}

TEST(SourceVersions, MalformedFilesReadEmpty) {
  const std::string entry = "{\"stamp\":{\"kind\":\"content\",\"sha256\":" + bytes_json(1) + "},\"sha256\":\"x\"}";
  struct Case {
    std::string text;
    std::size_t entries;
  };
  const std::vector<Case> cases = {
      {"{}", 0},
      {" \t\r\n{}\n", 0},
      {"{\"a\":" + entry + "}", 1},
      {"{\"a\":" + entry + ",}", 0},
      {"{\"a\":" + entry + "}{}", 0},
      {"{\"a\":{\"stamp\":{\"kind\":\"content\",\"sha256\":" + bytes_json(1) + "}}}", 0},
      {"{\"a\":{\"stamp\":{\"kind\":\"content\",\"sha256\":" + bytes_json(1) + "},\"sha256\":\"x\",\"more\":1}}", 1},
      {"{\"a\":{\"sha256\":\"x\",\"stamp\":{\"sha256\":" + bytes_json(1) + ",\"kind\":\"content\"}}}", 1},
      {"{\"a\":{\"stamp\":{\"kind\":\"mac\"},\"sha256\":\"x\"}}", 0},
      {"{\"a\":{\"stamp\":null,\"sha256\":\"x\"}}", 0},
      {"{\"a\":" + entry + ",\"a\":{\"stamp\":{\"kind\":\"content\",\"sha256\":" + bytes_json(2) + "},\"sha256\":\"y\"}}", 1},
      {"[]", 0},
  };
  pexa_platform::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(pexa_platform::replace_file(dir / "source-versions.json", c.text).ok());
    auto v = SourceVersions::read(dir.path());
    EXPECT_EQ(v.snapshot().size(), c.entries);
    EXPECT_EQ(*pexa_platform::read_file(dir / "source-versions.json"), c.text);  // left untouched
  }
  // The same key twice: the later entry is held.
  ASSERT_TRUE(pexa_platform::replace_file(dir / "source-versions.json", cases[10].text).ok());
  EXPECT_EQ(SourceVersions::read(dir.path()).digest_if_same("a", content(2)), std::string("y"));
}

// The file as the writer leaves it and the same map in any other JSON form read alike; a repeat
// in either keeps the later entry.
TEST(SourceVersions, TheWrittenFormAndOtherFormsReadAlike) {
  using pexa_core::photo::UnixStamp;
  const FileStamp unix_stamp{UnixStamp{2049, 1234567, 1797684517, -5}};
  const VersionMap map{{"/a.jpg", {unix_stamp, std::string(64, 'a')}},
                       {"/b.jpg", {content(7), "not hex"}},
                       {"/c \"q\".jpg", {unix_stamp, std::string(64, 'c')}}};
  const std::string written = serialize_source_versions(map);
  const std::string first = written.substr(0, written.find(",\"/b.jpg\""));
  auto replace = [](std::string s, std::string_view from, std::string_view to) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
  };
  struct Case {
    std::string name;
    std::string text;
    std::optional<VersionMap> read;
  };
  const std::vector<Case> cases = {
      {"as written", written, map},
      {"spaced", replace(written, ":{", ": {"), map},
      {"members swapped", replace(replace(written, "{\"stamp\":", "{\"x\":0,\"stamp\":"), "\"sha256\":\"", "\"sha256\" :\""), map},
      {"a repeat, later wins", replace(first, std::string(64, 'a'), std::string(64, 'f')) + "," + written.substr(1), map},
      {"cut short", written.substr(0, written.size() - 1), std::nullopt},
      {"trailing text", written + "x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto back = parse_source_versions(c.text);
    ASSERT_EQ(back.has_value(), c.read.has_value());
    if (!back) continue;
    ASSERT_EQ(back->size(), c.read->size());
    for (const auto& [key, v] : *c.read) {
      ASSERT_TRUE(back->contains(key)) << key;
      EXPECT_EQ(back->at(key).stamp, v.stamp);
      EXPECT_EQ(back->at(key).sha256, v.sha256);
    }
  }
}

// Two readings of one file share what was read of it: what one records is its own until written,
// wins over the entry read for the same path, and is written among the read entries in byte order.
TEST(SourceVersions, RecordsOverTheReadEntriesStayTheReadingsOwnUntilWritten) {
  pexa_platform::testing::TempDir dir;
  {
    auto first = SourceVersions::read(dir.path());
    first.record("a.jpg", content(1), std::string(64, 'a'));
    first.record("c.jpg", content(3), std::string(64, 'c'));
    first.record("e.jpg", content(5), std::string(64, 'e'));
    ASSERT_TRUE(first.write().ok());
  }
  auto one = SourceVersions::read(dir.path());
  auto other = SourceVersions::read(dir.path());
  one.record("c.jpg", content(7), std::string(64, '7'));
  one.record("b.jpg", content(2), std::string(64, 'b'));
  one.record("f.jpg", content(6), std::string(64, 'f'));
  struct Case {
    const char* path;
    std::uint8_t fill;
    char digit;
  };
  for (const auto& c : std::vector<Case>{{"a.jpg", 1, 'a'}, {"b.jpg", 2, 'b'}, {"c.jpg", 7, '7'}, {"e.jpg", 5, 'e'}, {"f.jpg", 6, 'f'}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(one.digest_if_same(c.path, content(c.fill)), std::string(64, c.digit));
    ASSERT_TRUE(one.held(c.path));
    EXPECT_EQ(one.held(c.path)->sha256, std::string(64, c.digit));
  }
  EXPECT_EQ(one.digest_if_same("c.jpg", content(3)), std::nullopt);
  EXPECT_EQ(other.digest_if_same("c.jpg", content(3)), std::string(64, 'c'));
  EXPECT_FALSE(other.held("b.jpg"));
  EXPECT_EQ(other.snapshot().size(), 3u);
  EXPECT_EQ(one.snapshot().size(), 5u);

  ASSERT_TRUE(one.write().ok());
  const auto text = pexa_platform::read_file(dir / "source-versions.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, serialize_source_versions(one.snapshot()));
  const auto back = parse_source_versions(*text);
  ASSERT_TRUE(back);
  std::string keys, digits;
  for (const auto& [key, v] : *back) {
    keys += key.substr(0, 1);
    digits += v.sha256.substr(0, 1);
  }
  EXPECT_EQ(keys, "abcef");
  EXPECT_EQ(digits, "ab7ef");
  // The reading that recorded nothing still holds the file as it read it.
  EXPECT_EQ(other.digest_if_same("c.jpg", content(3)), std::string(64, 'c'));
}

TEST(SourceVersions, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  pexa_platform::testing::TempDir dir;
  // The target is a folder, so the rename over it fails after the temporary was written.
  std::filesystem::create_directory(dir / "source-versions.json");
  std::ofstream(dir / "source-versions.json" / "kept") << "x";
  auto v = SourceVersions::read(dir.path());
  v.record("a.jpg", content(1), "d");
  EXPECT_FALSE(v.write().ok());
  EXPECT_TRUE(std::filesystem::exists(dir / "source-versions.json" / "kept"));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".tmp", 0), std::string::npos) << entry.path();
  }
}

TEST(SourceVersions, RecordsMadeWhileWritingAreNotLost) {
  pexa_platform::testing::TempDir dir;
  auto v = SourceVersions::read(dir.path());
  std::thread writer([&] {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(v.write().ok());
  });
  for (int i = 0; i < 200; ++i) v.record(pexa_test::cat("f", i), content(static_cast<std::uint8_t>(i)), "d");
  writer.join();
  ASSERT_TRUE(v.write().ok());
  EXPECT_EQ(SourceVersions::read(dir.path()).snapshot().size(), 200u);
}

}  // namespace
}  // namespace pexa_store::scan
