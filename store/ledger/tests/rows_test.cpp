#include "store/ledger/rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"
#include "tests/support/text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pexa_store::ledger;
using pexa_store::testing::put;
using pexa_store::testing::slurp;

std::string d(char c) { return std::string(64, c); }

LedgerRow example() {
  LedgerRow r;
  r.photo = "/shoot/Day 1\\a \"b\" \xC3\xA9.JPG";
  r.kind = RowKind::Committed;
  r.before = {d('1'), 4816233, 1717410930512};
  r.after = {d('2'), 4816301, 1717500000418};
  r.scan_sha256 = d('3');
  r.written_codes_sha256 = d('4');
  r.at_ms = 1717500000123;
  r.review_ms = 5400000;
  r.subjects = std::vector<std::int64_t>{1043, 1187};
  r.header_sha256 = d('5');
  r.scan_sample_sha256 = d('6');
  return r;
}

LedgerRow small(std::string photo) {
  LedgerRow r;
  r.photo = std::move(photo);
  r.before = {d('a'), 1, -5};
  r.after = {d('b'), 2, 7};
  r.scan_sha256 = d('c');
  r.at_ms = 9;
  return r;
}

TEST(LedgerRows, ExactBytesAndRoundTrip) {
  const std::string want =
      "{\"photo\":\"/shoot/Day 1\\\\a \\\"b\\\" \xC3\xA9.JPG\",\"kind\":\"committed\",\"before\":{\"sha256\":\"" + d('1') +
      "\",\"size\":4816233,\"mtime_ms\":1717410930512},\"after\":{\"sha256\":\"" + d('2') +
      "\",\"size\":4816301,\"mtime_ms\":1717500000418},\"scan_sha256\":\"" + d('3') + "\",\"written_codes_sha256\":\"" +
      d('4') + "\",\"at_ms\":1717500000123,\"review_ms\":5400000,\"subjects\":[1043,1187],\"header_sha256\":\"" + d('5') +
      "\",\"scan_sample_sha256\":\"" + d('6') + "\"}\n";
  EXPECT_EQ(row_line(example()), want);
  EXPECT_EQ(*parse_row(want.substr(0, want.size() - 1)), example());

  auto bare = small("p");
  bare.tag_origin = TagOrigin{"k", "", true};
  bare.backup_key = "k";
  EXPECT_EQ(*parse_row(row_line(bare)), bare);
  EXPECT_EQ(row_line(small("x\t\x01")).substr(0, 21), "{\"photo\":\"x\\t\\u0001\",");

  // Readers: unknown members skipped, null optional absent, missing `unknown` false; refusals.
  const std::string fp = "{\"sha256\":\"a\",\"size\":1,\"mtime_ms\":2}";
  const std::string head = "{\"photo\":\"p\",\"kind\":\"restored\",\"before\":" + fp + ",\"after\":" + fp + ",\"scan_sha256\":\"s\"";
  auto lenient = parse_row(head + ",\"at_ms\":1,\"x\":[1],\"backup_key\":null,\"tag_origin\":{\"backup_key\":\"k\",\"codes_sha256\":\"c\"}}\r");
  ASSERT_TRUE(lenient.ok()) << lenient.error().text();
  EXPECT_FALSE(lenient->backup_key.has_value());
  EXPECT_FALSE(lenient->tag_origin->unknown);
  for (std::string bad : {head + "}", head + ",\"at_ms\":1,\"at_ms\":1}", head + ",\"at_ms\":1} {}",
                          head + ",\"at_ms\":1,\"kind\":\"other\"}", head + ",\"at_ms\":1e3}", std::string("")}) {
    EXPECT_FALSE(parse_row(bad).ok()) << bad;
  }
}

// A digest member holding anything but 64 lowercase hexadecimal digits reads as it is and is
// written back byte for byte, in every digest member; it never equals the lowercase digest.
TEST(LedgerRows, DigestsOfAnyTextWriteBackAsRead) {
  const std::string upper = "ABCDEF0123456789" + std::string(48, 'A');
  const std::vector<std::string> texts = {upper, "abcdef0123456789" + std::string(47, 'a') + "A", std::string(63, 'a'),
                                          std::string(65, 'a'), std::string(64, 'g'), "", "k",
                                          "a \"quoted\" \\ key\tÃ©", d('e')};
  using Set = void (*)(LedgerRow&, const std::string&);
  const std::vector<std::pair<std::string, Set>> members = {
      {"before", [](LedgerRow& r, const std::string& t) { r.before.sha256 = t; }},
      {"after", [](LedgerRow& r, const std::string& t) { r.after.sha256 = t; }},
      {"scan", [](LedgerRow& r, const std::string& t) { r.scan_sha256 = t; }},
      {"backup key", [](LedgerRow& r, const std::string& t) { r.backup_key = t; }},
      {"origin key", [](LedgerRow& r, const std::string& t) { r.tag_origin = TagOrigin{t, d('1'), false}; }},
      {"origin codes", [](LedgerRow& r, const std::string& t) { r.tag_origin = TagOrigin{d('1'), t, true}; }},
      {"written codes", [](LedgerRow& r, const std::string& t) { r.written_codes_sha256 = t; }},
      {"header", [](LedgerRow& r, const std::string& t) { r.header_sha256 = t; }},
      {"sample", [](LedgerRow& r, const std::string& t) { r.scan_sample_sha256 = t; }},
  };
  for (const auto& text : texts) {
    for (const auto& [name, set] : members) {
      SCOPED_TRACE(name + ": " + text);
      LedgerRow r = example();
      set(r, text);
      const std::string line = row_line(r);
      const auto back = parse_row(line.substr(0, line.size() - 1));
      ASSERT_TRUE(back.ok()) << back.error().text();
      EXPECT_EQ(*back, r);
      EXPECT_EQ(row_line(*back), line);
      const auto general = parse_row_generally(line.substr(0, line.size() - 1));
      ASSERT_TRUE(general.ok());
      EXPECT_EQ(row_line(*general), line);
    }
  }
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const Digest digest(text);
    EXPECT_EQ(digest.text(), text);
    EXPECT_TRUE(digest == text);
  }
  EXPECT_NE(Digest(upper), Digest("abcdef0123456789" + std::string(48, 'a')));
  EXPECT_FALSE(Digest("abcdef0123456789" + std::string(48, 'a')) == upper);
  EXPECT_TRUE(Digest(d('e')).bytes());
  EXPECT_FALSE(Digest(upper).bytes());
}

// The direct reader of written lines answers exactly what the general reader answers, for lines
// as written and for lines just off that form.
TEST(LedgerRows, WrittenLinesReadDirectlyAsTheGeneralReaderReadsThem) {
  auto origin = small("o");
  origin.kind = RowKind::Rebased;
  origin.backup_key = "k";
  origin.tag_origin = TagOrigin{"k", "c", false};
  auto nobody = small("n");
  nobody.kind = RowKind::Restored;
  nobody.subjects = std::vector<std::int64_t>{};
  nobody.written_codes_sha256 = "";
  std::vector<std::string> lines;
  for (const auto& r : {example(), small("p"), origin, nobody}) {
    const std::string line = row_line(r);
    lines.push_back(line.substr(0, line.size() - 1));
  }
  const std::string plain = lines[1];
  lines.push_back(plain + " ");                                            // a space after
  lines.push_back(plain.substr(0, plain.size() - 1) + ",\"x\":1}");       // an unknown member
  lines.push_back(std::string(plain).replace(plain.find("\"at_ms\":9"), 10, "\"at_ms\":-0"));
  lines.push_back(std::string(plain).replace(plain.find("\"at_ms\":9"), 10, "\"at_ms\":9.5"));
  lines.push_back(std::string(plain).replace(plain.find("committed"), 9, "other"));
  lines.push_back(std::string(plain).replace(plain.find("\"size\":1"), 9, "\"size\":-1"));
  lines.push_back(plain.substr(0, plain.size() - 1));                       // cut short
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    const auto direct = parse_row(line);
    const auto general = parse_row_generally(line);
    ASSERT_EQ(direct.ok(), general.ok());
    if (direct.ok())
      EXPECT_EQ(*direct, *general);
    else
      EXPECT_EQ(direct.error(), general.error());
  }
}

TEST(LedgerRows, TornTailsAndBadLines) {
  pexa_platform::testing::TempDir dir;
  const auto file = dir / "commit.jsonl";
  EXPECT_TRUE(read_rows(file)->empty());
  EXPECT_TRUE(read_rows(dir / "missing" / "commit.jsonl")->empty());

  const std::string one = row_line(small("one"));
  const std::string two = row_line(small("two"));
  // A parsable torn tail is kept and ended; half a line is cut; a tail-only file is cut to nothing.
  struct Case {
    std::string before;
    std::size_t rows_read;
    std::string after;
  } cases[] = {
      {one.substr(0, one.size() - 1), 1, one + two},
      {one + one.substr(0, 30), 1, one + two},
      {one.substr(0, 30), 0, two},
  };
  for (const auto& c : cases) {
    put(file, c.before);
    EXPECT_EQ(read_rows(file)->size(), c.rows_read);
    ASSERT_TRUE(append_row_lines(file, row_line(small("two"))).ok());
    EXPECT_EQ(slurp(file), c.after);
  }
  // An empty line or an unknown kind before the end fails every read; as the last piece it is ignored.
  std::string unknown = one;
  unknown.replace(unknown.find("committed"), 9, "written");
  for (const std::string& bad : {std::string("\n"), unknown}) {
    put(file, one + bad + two);
    auto r = read_rows(file);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, std::errc::invalid_argument);
    put(file, one + bad.substr(0, bad.size() - 1));
    EXPECT_EQ(read_rows(file)->size(), 1u);
  }
}

// Every read of a ledger answers what a first read of the same bytes answers, whatever was read
// of it before: appends, a torn tail, a rewrite of earlier bytes, a bad line, a removal.
TEST(LedgerRows, ReadingAgainAnswersAsAFirstReading) {
  pexa_platform::testing::TempDir dir;
  const auto file = dir / "commit.jsonl";
  const auto fresh = [&](std::string_view bytes) {
    static int n = 0;
    const auto other = dir / ("first-" + std::to_string(++n) + ".jsonl");
    put(other, bytes);
    return *read_rows(other);
  };
  // The rows of each line parsed on its own, and of a last piece without its line feed that parses.
  const auto line_by_line = [](std::string_view bytes) {
    std::vector<LedgerRow> out;
    while (!bytes.empty()) {
      const auto nl = bytes.find('\n');
      auto row = parse_row(bytes.substr(0, nl));
      if (row) out.push_back(std::move(row).value());
      bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
    }
    return out;
  };
  const std::string one = row_line(small("one")), two = row_line(small("two")), six = row_line(small("six"));
  std::string unknown = two;
  unknown.replace(unknown.find("committed"), 9, "written");
  // Past a megabyte: lines that the pieces of a read cut.
  std::string many;
  for (int i = 0; many.size() < (3 << 20) / 2; ++i) many += row_line(small(pexa_test::cat("/shoot/IMG_", i, ".JPG")));
  std::string many_other = many;
  many_other[many_other.find("IMG_7")] = 'J';
  const std::string steps[] = {
      one,
      one + two,
      one + two + two.substr(0, 30),  // a torn tail
      one + two + six,                // the tail completed otherwise
      six + two + one,                // the same length, other bytes
      six + unknown + one,            // a bad line
      six + two + one + one,
      one,                            // shorter
      many,                           // over several pieces
      many + two + six.substr(0, 40),
      many + two + six,
      many_other + two + six,         // other bytes in the first piece, the same length
      many_other + two + unknown,     // a bad line past the first piece
      many_other + two + six + one,
  };
  // Every other step holds on to the rows it was answered: a later read leaves them as they were.
  std::shared_ptr<const std::vector<LedgerRow>> held;
  std::vector<LedgerRow> held_as_read;
  bool hold = false;
  for (const auto& bytes : steps) {
    put(file, bytes);
    const auto r = read_rows(file);
    if (held) {
      EXPECT_EQ(*held, held_as_read);
    }
    held.reset();
    if (bytes.find("written") != std::string::npos) {
      EXPECT_FALSE(r.ok());
      continue;
    }
    ASSERT_TRUE(r.ok()) << bytes.substr(0, 200);
    EXPECT_EQ(*r, fresh(bytes)) << bytes.substr(0, 200);
    EXPECT_EQ(*r, line_by_line(bytes)) << bytes.substr(0, 200);
    EXPECT_EQ(**read_rows_shared(file), *r) << bytes.substr(0, 200);
    if ((hold = !hold)) {
      held = *read_rows_shared(file);
      held_as_read = *r;
    }
  }
  fs::remove(file);
  EXPECT_TRUE(read_rows(file)->empty());
  put(file, two);
  EXPECT_EQ(*read_rows(file), fresh(two));
}

// Readers on several threads while rows are appended each see whole rows, in order.
TEST(LedgerRows, ReadsWhileAppending) {
  pexa_platform::testing::TempDir dir;
  const auto file = dir / "commit.jsonl";
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<int> faults{0};
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      std::size_t seen = 0;
      while (!done.load()) {
        auto r = read_rows(file);
        if (!r.ok() || r->size() < seen) ++faults;
        if (!r.ok()) continue;
        seen = r->size();
        for (std::size_t i = 0; i < r->size(); ++i)
          if ((*r)[i].photo != pexa_test::cat("p", i)) ++faults;
      }
    });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(append_row_lines(file, row_line(small(pexa_test::cat("p", i)))).ok());
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(read_rows(file)->size(), 200u);
}

TEST(LedgerRows, ProvenanceCompacts) {
  Known a{"/p/a.jpg", 1, 2, d('1'), d('2'), d('3')};
  Known a2 = a;
  a2.sha256 = d('4');
  Known b{"/p/b.jpg", 5, 6, d('5'), d('6'), d('7')};
  auto lines = parse_known_lines(known_line(b) + known_line(a) + "{not json\n" + known_line(a2) + "\n");
  EXPECT_TRUE(lines.wants_compacting);
  EXPECT_EQ(lines.records, (std::vector<Known>{a2, b}));
  EXPECT_EQ(known_file_text(lines.records), known_line(a2) + known_line(b));
  EXPECT_FALSE(parse_known_lines(known_line(a) + known_line(b)).wants_compacting);
}

TEST(LedgerRows, RowThatKnowsAFile) {
  auto row = [](std::string photo, std::string before, std::string after, std::optional<std::string> key) {
    LedgerRow r = small(std::move(photo));
    r.before.sha256 = std::move(before);
    r.after.sha256 = std::move(after);
    r.backup_key = std::move(key);
    return r;
  };
  const std::vector<LedgerRow> rows = {row("/a", "x", "y", std::nullopt), row("/b", "x", "z", std::nullopt),
                                       row("/c", "u", "v", "K1"), row("/c", "v", "w", "K2")};
  const RowLookup lookup(rows);
  EXPECT_EQ(lookup.provenance_row(false, "/a", "x"), 1u) << "without a catalog, any photo's row";
  EXPECT_EQ(lookup.provenance_row(true, "/a", "x"), 0u) << "with one, the photo's own";
  EXPECT_EQ(lookup.provenance_row(true, "/c", "v"), 3u);
  EXPECT_EQ(lookup.provenance_row(true, "/c", "u"), std::nullopt) << "the photo's last key decides";
  EXPECT_TRUE(lookup.names("/b"));
  EXPECT_FALSE(lookup.names("/d"));
}

// The lookups answer as walking every row from the last answers, over a ledger of many photos
// written, put back and written again, some renamed, some sharing contents.
TEST(LedgerRows, LookupsAnswerAsTheRowsDo) {
  std::vector<LedgerRow> rows;
  const auto digest = [](int n) { return "d" + std::to_string(n); };
  for (int round = 0; round < 3; ++round)
    for (int p = 0; p < 40; ++p) {
      LedgerRow r = small("/shoot/" + std::to_string(p % (round == 2 ? 30 : 40)) + ".jpg");
      r.kind = round == 1 ? RowKind::Restored : p % 7 == 0 ? RowKind::Rebased : RowKind::Committed;
      r.before = {digest(p % 13 + round), static_cast<std::uint64_t>(100 + p % 5), 1};
      r.after = {digest(p % 11 + 20 + round), static_cast<std::uint64_t>(200 + p % 3), 2};
      if (p % 3 != 0) r.backup_key = "K" + std::to_string(p % 4 + (round == 2 ? 1 : 0));
      rows.push_back(std::move(r));
    }
  std::vector<Known> known = {{"/shoot/1.jpg", 1, 1, "h", "s", "a"}, {"/shoot/2.jpg", 1, 1, "h", "s", "b"},
                              {"/shoot/1.jpg", 2, 1, "h", "s", "c"}};
  const RowLookup lookup(rows, known);

  const auto walked = [&](bool catalog, const std::string& photo, const std::string& sha) -> std::optional<std::size_t> {
    auto knows = [&](const LedgerRow& r) { return r.before.sha256 == sha || r.after.sha256 == sha; };
    std::optional<std::size_t> last;
    for (std::size_t i = rows.size(); i-- > 0;)
      if (rows[i].photo == photo) {
        last = i;
        break;
      }
    for (std::size_t i = rows.size(); i-- > 0;) {
      const auto& r = rows[i];
      if (last && rows[*last].backup_key) {
        if (i > *last || r.photo != photo || r.backup_key != rows[*last].backup_key) continue;
      } else if (catalog && r.photo != photo) {
        continue;
      }
      if (knows(r)) return i;
    }
    return std::nullopt;
  };
  for (int p = 0; p < 42; ++p) {
    const std::string photo = "/shoot/" + std::to_string(p) + ".jpg";
    EXPECT_EQ(lookup.names(photo), p < 40) << photo;
    const auto own = lookup.of_photo(photo);
    std::vector<std::size_t> want;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].photo == photo) want.push_back(i);
    EXPECT_EQ(std::vector<std::size_t>(own.begin(), own.end()), want) << photo;
    for (int d = 0; d < 36; ++d)
      for (const bool catalog : {false, true})
        EXPECT_EQ(lookup.provenance_row(catalog, photo, digest(d)), walked(catalog, photo, digest(d)))
            << photo << " " << digest(d) << (catalog ? " with a catalog" : "");
  }
  for (int d = 0; d < 36; ++d) {
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].before.sha256 == digest(d) || rows[i].after.sha256 == digest(d)) last = i;
    EXPECT_EQ(lookup.last_knowing(digest(d)), last) << digest(d);
  }
  for (std::uint64_t size = 95; size < 210; ++size) {
    const bool left = std::any_of(rows.begin(), rows.end(), [&](const LedgerRow& r) {
      return (r.kind == RowKind::Committed ? r.after.size : r.before.size) == size;
    });
    EXPECT_EQ(lookup.leaves_size(size), left) << size;
  }
  const auto first = lookup.known_of("/shoot/1.jpg");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]->sha256, "a");
  EXPECT_EQ(first[1]->sha256, "c");
  EXPECT_TRUE(lookup.known_of("/shoot/3.jpg").empty());
}

}  // namespace
