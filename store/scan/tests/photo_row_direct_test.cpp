// The direct row reader against the general one: over rows of every shape as written, over lines
// just outside the written form, and over randomly mutated lines, the two must answer alike.
#include <gtest/gtest.h>

#include <random>

#include "store/scan/photo_row.hpp"

namespace pexa_store::scan {
namespace {

namespace photo = pexa_core::photo;

// Both readers' answers for one line: the same row, or the same refusal text. Where the direct
// reader takes the line, the general reader must take it as the same row.
void expect_agreement(const std::string& line) {
  const auto general = deserialize_row(line);
  const auto direct = read_written_row(line);
  if (direct) {
    ASSERT_TRUE(general.ok()) << "taken only by the direct reader: " << line << "\n" << general.error().text();
    ASSERT_TRUE(*direct == *general) << line;
  }
  const auto both = read_row(line);
  ASSERT_EQ(both.ok(), general.ok()) << line;
  if (general.ok()) {
    ASSERT_TRUE(*both == *general) << line;
  } else {
    ASSERT_EQ(both.error().text(), general.error().text()) << line;
  }
}

class RowMaker {
 public:
  explicit RowMaker(std::uint32_t seed) : rng_(seed) {}

  PhotoRow row() {
    PhotoRow r;
    if (pick(3) == 0) r.physical_id = text();
    r.id = text();
    r.size = number();
    r.mtime_ms = signed_number();
    switch (pick(4)) {
      case 0: r.stamp = photo::FileStamp::content(bytes<32>()); break;
      case 1: r.stamp = photo::FileStamp{photo::UnixStamp{number(), number(), signed_number(), signed_number()}}; break;
      case 2:
        r.stamp = photo::FileStamp{photo::WindowsStamp{number(), bytes<16>(), signed_number(), signed_number(), number()}};
        break;
      default: break;
    }
    r.container = static_cast<Container>(pick(4));
    if (pick(3) == 0) {
      const auto why = static_cast<Unreadable::Why>(pick(5));
      const bool detailed = why == Unreadable::Why::Container || why == Unreadable::Why::Io;
      r.meta = pexa_core::err(Unreadable{why, detailed ? text() : std::string()});
    } else {
      PhotoMeta m{text(), text(), signed_number(), pick(2) == 0, static_cast<std::uint8_t>(pick(256)), {}, {}};
      if (pick(2) == 0) m.width = static_cast<std::uint32_t>(number());
      if (pick(2) == 0) m.height = static_cast<std::uint32_t>(number());
      r.meta = std::move(m);
    }
    switch (pick(3)) {
      case 0: r.thumb = ThumbState::Pending{}; break;
      case 1: r.thumb = ThumbState::Made{static_cast<photo::ThumbFrom>(pick(2))}; break;
      default: r.thumb = ThumbState::Failed{text()};
    }
    const auto rung = static_cast<photo::Rung>(pick(3));
    switch (pick(4)) {
      case 0: r.code = CodeState::NotACandidate{}; break;
      case 1: r.code = CodeState::Pending{}; break;
      case 2: r.code = CodeState::Decoded{signed_number(), text(), rung}; break;
      default: r.code = CodeState::None{rung};
    }
    photo::Against against{number(), number(), {}, {}};
    if (pick(2) == 0) against.codes_at_ms = signed_number();
    if (pick(2) == 0) against.roster_at_ms = signed_number();
    switch (pick(6)) {
      case 0: r.tag = TagState::NotRead{}; break;
      case 1: r.tag = TagState::Untagged{}; break;
      case 2: {
        std::vector<std::int64_t> ids(pick(4));
        for (auto& id : ids) id = signed_number();
        r.tag = TagState::Subjects{std::move(ids), against};
        break;
      }
      case 3: r.tag = TagState::Unknown{against}; break;
      case 4: r.tag = TagState::Unresolved{}; break;
      default: r.tag = TagState::Unreadable{};
    }
    r.read_by = static_cast<std::uint32_t>(pick(3) == 0 ? number() : pick(3));
    return r;
  }

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  // Texts with quotes, back slashes, control characters and non-ASCII letters now and then.
  std::string text() {
    static const std::string_view pieces[] = {"a", "IMG_0001.CR2", "/", " ", "\"", "\\", "\n", "\x7f", "é", "€", "𝄞", ""};
    std::string s;
    for (std::size_t n = pick(5); n > 0; --n) s += pieces[pick(pick(4) == 0 ? std::size(pieces) : 4)];
    return s;
  }
  template <std::size_t N>
  std::array<std::uint8_t, N> bytes() {
    std::array<std::uint8_t, N> out{};
    for (auto& b : out) b = static_cast<std::uint8_t>(pick(3) == 0 ? 255 * pick(2) : pick(256));
    return out;
  }
  // Small numbers and the ends of the ranges.
  std::uint64_t number() {
    static const std::uint64_t edges[] = {0, 1, 9, 10, 255, 256, 4294967295ULL, 9223372036854775807ULL,
                                          18446744073709551615ULL};
    const auto n = pick(4) == 0 ? edges[pick(std::size(edges))] : static_cast<std::uint64_t>(pick(100000));
    return n > 4294967295ULL && pick(2) == 0 ? n % 4294967296ULL : n;
  }
  std::int64_t signed_number() {
    static const std::int64_t edges[] = {0, -1, 1, INT64_MIN, INT64_MAX, 1714557600250};
    return pick(3) == 0 ? edges[pick(std::size(edges))] : static_cast<std::int64_t>(pick(2000000)) - 1000000;
  }
  std::mt19937 rng_;
};

TEST(PhotoRowDirect, ReadsEveryWrittenRowAsTheGeneralReaderDoes) {
  RowMaker make(20240501);
  int direct = 0;
  for (int i = 0; i < 1000; ++i) {
    const PhotoRow row = make.row();
    const auto line = serialize_row(row);
    ASSERT_TRUE(line.ok());
    expect_agreement(*line);
    // Only a row with an escaped text is left to the general reader.
    if (auto r = read_written_row(*line)) {
      ++direct;
      ASSERT_TRUE(*r == row) << *line;
    } else {
      ASSERT_NE(line->find('\\'), std::string::npos) << *line;
    }
  }
  EXPECT_GT(direct, 500);
}

// The line written member by member against the one the value tree makes, over rows of every arm
// with texts that need escapes, texts beyond ASCII and texts that are not UTF-8 (both refuse).
TEST(PhotoRowDirect, WritesEveryRowAsTheValueTreeDoes) {
  RowMaker make(20270101);
  static const std::string_view bad[] = {"\xff", "\xc3", "\xed\xa0\x80", "a\x80" "b"};
  int refused = 0;
  for (int i = 0; i < 2000; ++i) {
    PhotoRow row = make.row();
    if (make.pick(8) == 0) {
      const std::string_view b = bad[make.pick(std::size(bad))];
      switch (make.pick(3)) {
        case 0: row.id += b; break;
        case 1: row.physical_id = std::string(b); break;
        default:
          if (row.meta.ok()) row.meta = PhotoMeta{std::string(b), "b", 1, false, 1, {}, {}};
          else row.id.insert(0, b);
      }
    }
    const auto general = serialize_row_general(row);
    const auto line = serialize_row(row);
    ASSERT_EQ(line.ok(), general.ok()) << (general.ok() ? *general : general.error().text());
    if (general.ok()) {
      ASSERT_EQ(*line, *general);
    } else {
      ++refused;
      ASSERT_EQ(line.error().text(), general.error().text());
    }
  }
  EXPECT_GT(refused, 50);
}

TEST(PhotoRowDirect, LeavesEverythingOutsideTheWrittenFormToTheGeneralReader) {
  const std::string base =
      R"({"id":"a.jpg","size":10,"mtime_ms":20,"container":"jpeg","meta":{"Ok":{"model":"m","body":"b",)"
      R"("shot_at_ms":-5,"subsecond":false,"orientation":6,"width":null,"height":300}},)"
      R"("thumb":{"thumb":"pending"},"code":{"code":"none","rung":"ladder"},)"
      R"("tag":{"is":"unknown","against":{"codes":1,"roster":2}},"read_by":2})";
  ASSERT_TRUE(read_written_row(base).has_value());
  auto with = [&](std::string_view from, std::string_view to) {
    std::string s = base;
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  struct Case {
    std::string line;
    bool refused;
  };
  const Case cases[] = {
      {with("\"size\":10", "\"size\":010"), true},
      {with("\"size\":10", "\"size\":-0"), false},
      {with("\"size\":10", "\"size\":10.0"), true},
      {with("\"size\":10", "\"size\":1e1"), true},
      {with("\"size\":10", "\"size\":18446744073709551616"), true},
      {with("\"size\":10", "\"size\":18446744073709551615"), false},
      {with("\"mtime_ms\":20", "\"mtime_ms\":-0"), false},
      {with("\"mtime_ms\":20", "\"mtime_ms\":-9223372036854775808"), false},
      {with("\"mtime_ms\":20", "\"mtime_ms\":-9223372036854775809"), true},
      {with("\"mtime_ms\":20", "\"mtime_ms\":9223372036854775808"), true},
      {with("\"orientation\":6", "\"orientation\":256"), true},
      {with("\"height\":300", "\"height\":4294967296"), true},
      {with("\"read_by\":2", "\"read_by\":4294967296"), true},
      {with("\"read_by\":2", "\"read_by\":null"), false},
      {with("\"a.jpg\"", "\"a\\u00e9.jpg\""), false},
      {with("\"a.jpg\"", "\"a\xc3\xa9.jpg\""), false},
      {with("\"a.jpg\"", "\"a\xc0\x80.jpg\""), true},
      {with("\"a.jpg\"", "\"a\xed\xa0\x80.jpg\""), true},
      {with("\"a.jpg\"", "\"a\xf4\x90\x80\x80.jpg\""), true},
      {with("\"a.jpg\"", "\"a\xe2\x82.jpg\""), true},
      {with("\"a.jpg\"", "\"a\t.jpg\""), true},
      {with("\"a.jpg\"", std::string("\"a\0.jpg\"", 8)), true},
      {with("\"size\":10", "\"size\":10,\"id\":\"b.jpg\""), true},
      {with("\"read_by\":2}", "\"read_by\":2,\"more\":1}"), false},
      {with("\"read_by\":2}", "\"read_by\":2} "), false},
      {with("\"read_by\":2}", "\"read_by\":2}x"), true},
      {with("\"read_by\":2}", "\"read_by\":2}\r"), false},
      {with("{\"id\"", " {\"id\""), false},
      {with("\"size\":10", "\"size\": 10"), false},
      {with("\"rung\":\"ladder\"", "\"rung\":2"), false},
      {with("\"rung\":\"ladder\"", "\"rung\":\"Ladder\""), true},
      {with("\"container\":\"jpeg\"", "\"container\":{\"jpeg\":null}"), false},
      {with("\"container\":\"jpeg\"", "\"container\":\"gif\""), true},
      {with("\"codes\":1", "\"codes\":null"), false},
      {with("\"width\":null", "\"width\":1.5"), true},
      {with("\"subsecond\":false", "\"subsecond\":0"), true},
      {with(",\"tag\":{\"is\":\"unknown\",\"against\":{\"codes\":1,\"roster\":2}}", ",\"tag\":{\"is\":\"not-read\"}"), false},
      {with("\"is\":\"unknown\"", "\"is\":\"subjects\""), true},
      {with("{\"is\":\"unknown\",", "{\"is\":\"subjects\",\"subjects\":[],"), false},
      {with("{\"is\":\"unknown\",", "{\"is\":\"subjects\",\"subjects\":[-0,1],"), false},
      {with("{\"is\":\"unknown\",", "{\"is\":\"subjects\",\"subjects\":[1,],"), true},
      {with("{\"Ok\":{", "{\"Err\":{\"why\":\"io\"}, \"x\":{"), true},
      {base.substr(0, base.size() - 1), true},
      {"[null,\"a.jpg\",10,20,null,\"jpeg\",{\"Err\":{\"why\":\"no-exif\"}},{\"thumb\":\"pending\"},{\"code\":\"pending\"}]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    expect_agreement(c.line);
    EXPECT_EQ(!deserialize_row(c.line).ok(), c.refused);
  }
}

TEST(PhotoRowDirect, AgreesOnRandomlyMutatedLines) {
  RowMaker make(7);
  static const std::string_view inserts[] = {"0", "-", ".", "e", "1", "9", ",", ":", "\"", "\\", "{", "}", "[",
                                             "]", " ", "null", "\xc3", "\xa9", "\xed\xa0\x80", "\x01"};
  for (int i = 0; i < 1500; ++i) {
    auto line = *serialize_row(make.row());
    for (std::size_t edits = 1 + make.pick(3); edits > 0 && !line.empty(); --edits) {
      const std::size_t at = make.pick(line.size());
      switch (make.pick(4)) {
        case 0: line.erase(at, 1 + make.pick(3)); break;
        case 1: line.insert(at, inserts[make.pick(std::size(inserts))]); break;
        case 2: line[at] = static_cast<char>(make.pick(256)); break;
        default: line = line.substr(0, at);
      }
    }
    expect_agreement(line);
  }
}

}  // namespace
}  // namespace pexa_store::scan
