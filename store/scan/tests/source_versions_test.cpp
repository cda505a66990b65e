#include "store/scan/source_versions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/support/text.hpp"

namespace pexa_store::scan {
namespace {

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
