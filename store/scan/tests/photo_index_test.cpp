#include "store/scan/photo_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"

namespace pexa_store::scan {
namespace {

namespace photo = pexa_core::photo;
using pexa_platform::testing::TempDir;
using pexa_store::testing::put;
using pexa_store::testing::slurp;

// A row as the tile pass leaves it, every member present.
PhotoRow full_row(std::string id) {
  PhotoRow r;
  r.physical_id = "@phys/" + id;
  r.id = std::move(id);
  r.size = 5'000'000;
  r.mtime_ms = 1714557600250;
  std::array<std::uint8_t, 32> digest{};
  digest[0] = 0xab;
  r.stamp = photo::FileStamp::content(digest);
  r.container = Container::Tiff;
  r.meta = PhotoMeta{"Canon EOS R5", "012345", 1714557600250, true, 6, 8192, 5464};
  r.thumb = ThumbState::Made{photo::ThumbFrom::FullDecode};
  r.code = CodeState::Decoded{1714557601000, "0042", photo::Rung::Third};
  r.tag = TagState::Subjects{{7, 9}, photo::Against{11, 12, std::nullopt, 13}};
  r.read_by = 2;
  return r;
}

const char* kLeanLine =
    R"({"id":"a.jpg","size":10,"mtime_ms":20,"container":"jpeg","meta":{"Err":{"why":"no-exif"}},)"
    R"("thumb":{"thumb":"pending"},"code":{"code":"not-a-candidate"}})";

PhotoRow lean_row() {
  PhotoRow r;
  r.id = "a.jpg";
  r.size = 10;
  r.mtime_ms = 20;
  r.meta = pexa_core::err(Unreadable::no_exif());
  return r;
}

TEST(PhotoRowForm, WritesEveryMemberInOrderAndReadsItBack) {
  const PhotoRow r = full_row("x/b.cr2");
  std::string digest = "171";
  for (int i = 1; i < 32; ++i) digest += ",0";
  const std::string expected =
      R"({"physical_id":"@phys/x/b.cr2","id":"x/b.cr2","size":5000000,"mtime_ms":1714557600250,)"
      R"("stamp":{"kind":"content","sha256":[)" +
      digest +
      R"(]},"container":"tiff","meta":{"Ok":{"model":"Canon EOS R5","body":"012345","shot_at_ms":1714557600250,)"
      R"("subsecond":true,"orientation":6,"width":8192,"height":5464}},"thumb":{"thumb":"made","from":"full-decode"},)"
      R"("code":{"code":"decoded","epoch_ms":1714557601000,"session":"0042","rung":"third"},)"
      R"("tag":{"is":"subjects","subjects":[7,9],"against":{"codes":11,"roster":12,"roster_at_ms":13}},"read_by":2})";
  EXPECT_EQ(*serialize_row(r), expected);
  auto back = deserialize_row(expected);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, r);
  // The lean row: no physical id, stamp or tag; absent read_by reads 0 and is written.
  PhotoRow lean = lean_row();
  EXPECT_EQ(*deserialize_row(kLeanLine), lean);
  EXPECT_EQ(*serialize_row(lean), std::string(kLeanLine).substr(0, std::strlen(kLeanLine) - 1) + R"(,"read_by":0})");
}

TEST(PhotoRowForm, ReadsMembersByTheirRules) {
  const std::string head = R"({"id":"a.jpg","size":10,"mtime_ms":20,)";
  const std::string meta_ok =
      R"x("meta":{"Ok":{"model":"m","body":"m (no serial)","shot_at_ms":1,"subsecond":false,"orientation":1,"width":null,"height":null}})x";
  const std::string rest = R"("thumb":{"thumb":"pending"},"code":{"code":"pending"})";
  auto row = [&](std::string container, std::string meta, std::string more = "") {
    return head + R"("container":)" + container + "," + meta + "," + rest + more + "}";
  };
  struct Case {
    const char* what;
    std::string text;
    std::string refusal;  // empty: reads
  } cases[] = {
      {"width and height null", row("\"png\"", meta_ok), ""},
      {"physical_id null", row("\"png\"", meta_ok, R"(,"physical_id":null)"), ""},
      {"a member of another name", row("\"png\"", meta_ok, R"(,"extra":{"a":1})"), ""},
      {"container as an object", row(R"({"cr3":null})", meta_ok), ""},
      {"webp container", row("\"webp\"", meta_ok), "unknown variant `webp`, expected one of `jpeg`, `png`, `tiff`, `cr3`"},
      {"meta of another arm", row("\"png\"", R"("meta":{"Fine":{}})"), "unknown variant `Fine`, expected `Ok` or `Err`"},
      {"unreadable without its detail", row("\"png\"", R"("meta":{"Err":{"why":"container"}})"),
       "missing field `detail`"},
      {"meta without width and height",
       row("\"png\"", R"("meta":{"Ok":{"model":"m","body":"b","shot_at_ms":1,"subsecond":false,"orientation":1}})"), ""},
      {"stamp null", row("\"png\"", meta_ok, R"(,"stamp":null)"), ""},
      {"an array of the nine required members",
       R"x([null,"a.jpg",10,20,null,"jpeg",{"Err":{"why":"no-exif"}},{"thumb":"pending"},{"code":"pending"}])x", ""},
      {"meta without orientation",
       row("\"png\"", R"("meta":{"Ok":{"model":"m","body":"b","shot_at_ms":1,"subsecond":false}})"),
       "missing field `orientation`"},
      {"missing thumb", head + R"("container":"png",)" + meta_ok + R"(,"code":{"code":"pending"}})",
       "missing field `thumb`"},
      {"a repeated member", row("\"png\"", meta_ok, R"(,"size":3)"), "duplicate field `size`"},
      {"thumb made without from", row("\"png\"", meta_ok, "").replace(row("\"png\"", meta_ok).find("pending"), 7, "made"),
       "missing field `from`"},
      {"rung by index", row("\"png\"", meta_ok, "").replace(row("\"png\"", meta_ok).find(R"({"code":"pending"})"), 18,
                                                            R"({"code":"decoded","epoch_ms":1,"session":"0042","rung":2})"),
       ""},
      {"rung 3", row("\"png\"", meta_ok, "").replace(row("\"png\"", meta_ok).find(R"({"code":"pending"})"), 18,
                                                     R"({"code":"none","rung":3})"),
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"unknown tag without against", row("\"png\"", meta_ok, R"(,"tag":{"is":"unknown"})"), "missing field `against`"},
      {"subjects against nothing", row("\"png\"", meta_ok, R"(,"tag":{"is":"subjects","subjects":[7],"against":{}})"),
       ""},
      {"a size beyond 64 bits", head.substr(0, head.find("10")) + "18446744073709551616" +
                                    head.substr(head.find("10") + 2) + R"("container":"png",)" + meta_ok + "," + rest + "}",
       "expected u64"},
      {"an array too short", R"(["a.jpg",1,2])", "invalid length 3, expected struct PhotoRow with 11 elements"},
  };
  for (const auto& c : cases) {
    auto r = deserialize_row(c.text);
    if (c.refusal.empty()) {
      EXPECT_TRUE(r.ok()) << c.what << ": " << (r.ok() ? "" : r.error().text());
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_NE(r.error().message.find(c.refusal), std::string::npos) << c.what << ": " << r.error().message;
    }
  }
}

TEST(PhotoIndex, ReadsFoldingByIdWithTheTornTailRule) {
  const std::string a1 = *serialize_row(lean_row());
  PhotoRow a2_row = lean_row();
  a2_row.read_by = 2;
  const std::string a2 = *serialize_row(a2_row);
  const std::string b = *serialize_row(full_row("b.jpg"));
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: no file
    std::string read;                  // "id:read_by …", or the fault's text
  } cases[] = {
      {"no file", std::nullopt, ""},
      {"empty file", "", ""},
      {"half a row at the end is dropped", a1 + "\n" + b.substr(0, 40), "a.jpg:0"},
      {"a whole last row without its line feed reads", a1 + "\n" + b, "a.jpg:0 b.jpg:2"},
      {"the later row of one id stands", a2 + "\n" + b + "\n" + a1 + "\n", "a.jpg:0 b.jpg:2"},
      {"a bad row anywhere fails naming its line", a1 + "\n{\"id\":1}\n" + b + "\n",
       "line 2: invalid type: integer `1`, expected a string at line 1 column 8"},
      {"an empty line fails", a1 + "\n\n" + b + "\n", "line 2: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
      {"CR LF line ends", a1 + "\r\n" + b + "\r\n", "a.jpg:0 b.jpg:2"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.text) put(dir / "photos.jsonl", *c.text);
    auto index = read_photos(dir.path());
    std::string got;
    if (!index) {
      got = index.error().text();
    } else {
      for (const auto& [id, row] : *index) got += (got.empty() ? "" : " ") + id + ":" + std::to_string(row.read_by);
    }
    EXPECT_EQ(got, c.read) << c.what;
  }
}

TEST(PhotoIndex, WritesWholeInIdOrderAndNeverOverAnIndexThatWillNotRead) {
  TempDir dir;
  PhotoIndex rows{{"b.jpg", full_row("b.jpg")}, {"a.jpg", lean_row()}};
  ASSERT_TRUE(write_photos(dir.path(), rows).ok());
  EXPECT_EQ(slurp(dir / "photos.jsonl"), *serialize_row(rows.at("a.jpg")) + "\n" + *serialize_row(rows.at("b.jpg")) + "\n");
  EXPECT_EQ(*read_photos(dir.path()), rows);
  ASSERT_TRUE(write_photos(dir.path(), {}).ok());
  EXPECT_EQ(slurp(dir / "photos.jsonl"), "");
  // The index is written through its own named temporary: a crash's leftover is taken up and gone.
  put(dir / "photos.jsonl.writing", "stale");
  ASSERT_TRUE(write_photos(dir.path(), rows).ok());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  put(dir / "photos.jsonl", "{\"id\":\n");
  auto refused = write_photos(dir.path(), rows);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().line, 1u);
  EXPECT_EQ(slurp(dir / "photos.jsonl"), "{\"id\":\n");
}

// A day's index of rows named in id order, some of them with a model that is not UTF-8 (a row
// that will not serialize).
PhotoIndex rows_of(std::size_t n, const std::vector<std::size_t>& unwritable) {
  PhotoIndex rows;
  for (std::size_t i = 0; i < n; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%06zu.jpg", i);
    PhotoRow r = full_row(id);
    if (std::ranges::find(unwritable, i) != unwritable.end()) r.meta = PhotoMeta{"EOS \xff", "1", 1, false, 1, 2, 3};
    rows.emplace(id, std::move(r));
  }
  return rows;
}

TEST(PhotoIndex, TheWholeTextIsEveryRowsLineInIdOrderAndNamesTheFirstRowThatWillNotBeWritten) {
  struct Case {
    const char* what;
    std::size_t rows;
    std::vector<std::size_t> unwritable;
    std::string refused;  // the id named, empty where the text is made
  } cases[] = {
      {"no rows", 0, {}, ""},
      {"one row", 1, {}, ""},
      {"rows for one thread", 2'047, {}, ""},
      {"rows for several threads, a few over", 4 * 2'048 + 3, {}, ""},
      {"rows for more threads than are used", 6 * 2'048 + 1, {}, ""},
      {"the very last row will not be written", 4 * 2'048 + 3, {4 * 2'048 + 2}, "008194.jpg"},
      {"a late row and an early one: the early one is named", 4 * 2'048 + 3, {7'000, 2'049}, "002049.jpg"},
      {"the first row", 3 * 2'048, {0, 6'000}, "000000.jpg"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const PhotoIndex rows = rows_of(c.rows, c.unwritable);
    auto text = photos_text(dir.path(), rows);
    if (!c.refused.empty()) {
      ASSERT_FALSE(text.ok()) << c.what;
      EXPECT_EQ(text.error().text().find("photo " + c.refused + ": "), 0u) << c.what << ": " << text.error().text();
      continue;
    }
    ASSERT_TRUE(text.ok()) << c.what << ": " << text.error().text();
    std::string lines;
    for (const auto& [id, row] : rows) lines += *serialize_row(row) + "\n";
    EXPECT_EQ(*text, lines) << c.what;
  }
}

TEST(PhotoIndex, RowsPutInPlaceWithTheirTextAnswerTheNextReadOnlyWhereTheyAreWhatTheFileReadsAs) {
  struct Case {
    const char* what;
    PhotoIndex rows;
    bool written_over;   // the file written again by another writer after
    bool served;         // the rows themselves answer the read
  } cases[] = {
      {"rows each under its own id", {{"a.jpg", lean_row()}, {"b.jpg", full_row("b.jpg")}}, false, true},
      {"a row under another key than its id", {{"a.jpg", lean_row()}, {"c.jpg", full_row("b.jpg")}}, false, false},
      {"the file written over since", {{"a.jpg", lean_row()}, {"b.jpg", full_row("b.jpg")}}, true, false},
  };
  for (auto& c : cases) {
    TempDir dir;
    auto rows = std::make_shared<const PhotoIndex>(c.rows);
    std::string text;
    for (const auto& [id, row] : *rows) text += *serialize_row(row) + "\n";
    ASSERT_TRUE(replace_photos(dir.path(), text, rows).ok()) << c.what;
    if (c.written_over) put(dir / "photos.jsonl", *serialize_row(full_row("d.jpg")) + "\n");
    auto read = read_photos_kept(dir.path());
    ASSERT_TRUE(read.ok()) << c.what;
    EXPECT_EQ(read->get() == rows.get(), c.served) << c.what;
    // Whatever answers is what the file reads as.
    EXPECT_EQ(**read, *parse_photos(slurp(dir / "photos.jsonl"))) << c.what;
  }
}

TEST(PhotoIndex, TheAppenderRepairsATornTailBeforeItsRows) {
  TempDir dir;
  const std::string a = *serialize_row(lean_row());
  // A pass cut short by a quit left half a row.
  put(dir / "photos.jsonl", a + "\n" + a.substr(0, 30));
  auto appender = PhotoAppender::open(dir.path());
  ASSERT_TRUE(appender.ok());
  ASSERT_TRUE(appender->append(full_row("b.jpg")).ok());
  ASSERT_TRUE(appender->append(full_row("c.jpg")).ok());
  ASSERT_TRUE(appender->close().ok());
  auto index = read_photos(dir.path());
  ASSERT_TRUE(index.ok()) << index.error().text();
  EXPECT_EQ(index->size(), 3u);
  EXPECT_EQ(index->at("c.jpg"), full_row("c.jpg"));

  // A missing index is created.
  TempDir fresh;
  auto second = PhotoAppender::open(fresh.path());
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE(second->append(lean_row()).ok());
  ASSERT_TRUE(second->close().ok());
  EXPECT_EQ(slurp(fresh / "photos.jsonl"), a + "\n");
}

}  // namespace
}  // namespace pexa_store::scan
