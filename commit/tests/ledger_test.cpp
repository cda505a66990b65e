#include "embed/ledger.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "commit/rebase.hpp"
#include "core/crypto.hpp"
#include "embed/write.hpp"
#include "photo/tests/synth.hpp"
#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/files.hpp"
#include "tests/support/cards.hpp"

namespace {

namespace synth = pexa_photo::synth;
namespace embed = pexa_embed;
namespace ledger = pexa_embed::ledger;
namespace rebase = pexa_commit::rebase;
namespace rows = pexa_store::ledger;
using pexa_embed::carried::Carried;
using Origin = ledger::HeaderOrigin::Kind;

void put(const std::filesystem::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }
std::string slurp(const std::filesystem::path& p) { return *pexa_platform::read_file(p); }
std::string sha(std::string_view b) { return pexa_embed::ifd0::sha256_parts({b}); }

rows::LedgerRow row(std::string photo, rows::RowKind kind, std::string before, std::string after) {
  rows::LedgerRow r;
  r.photo = std::move(photo);
  r.kind = kind;
  r.before = {std::move(before), 10, 1};
  r.after = {std::move(after), 11, 2};
  r.scan_sha256 = "s";
  return r;
}

class LedgerFiles : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(scan_dir()); }
  std::filesystem::path scan_dir() const { return dir_ / "scan"; }
  void rows_are(const std::vector<rows::LedgerRow>& list) {
    std::string text;
    for (const auto& r : list) text += rows::row_line(r);
    put(scan_dir() / "commit.jsonl", text);
  }
  pexa_platform::testing::TempDir dir_;
};

TEST_F(LedgerFiles, Readings) {
  ledger::Ledger l(scan_dir());
  EXPECT_FALSE(l.first_review_ms().has_value());
  auto a1 = row("/p/a.jpg", rows::RowKind::Committed, "x", "y");
  auto a2 = row("/p//a.jpg", rows::RowKind::Restored, "y", "x");
  auto a3 = row("/p/a.jpg", rows::RowKind::Committed, "x", "z");
  a3.review_ms = 77;
  auto b = row("/p/b.jpg", rows::RowKind::Committed, "q", "z");
  auto reset = row("/p/c.jpg", rows::RowKind::Committed, "q", "w");
  reset.written_codes_sha256 = "";
  auto rb1 = row("/p/d.jpg", rows::RowKind::Rebased, "r", "r");
  rb1.backup_key = "k1";
  auto rb2 = rb1;
  rb2.backup_key = "k2";
  auto rb0 = row("/p/e.jpg", rows::RowKind::Rebased, "r", "r");
  rows_are({a1, a2, a3, b, reset, rb1, rb1, rb2, rb0});

  auto latest = ledger::rows_by_photo(l);
  ASSERT_TRUE(latest.ok());
  EXPECT_EQ(latest->at("/p/a.jpg"), a3);
  auto written = ledger::written_by_digest(l);
  EXPECT_EQ(written->at("z"), b);
  EXPECT_EQ(written->count("w"), 0u);
  EXPECT_EQ(*ledger::rebased_backups(l), (std::set<std::pair<std::string, std::string>>{{"/p/d.jpg", "k1"}, {"/p/d.jpg", "k2"}}));
  EXPECT_EQ(l.first_review_ms(), 77);

  put(scan_dir() / "commit.jsonl", rows::row_line(a3) + "\n" + rows::row_line(b));
  EXPECT_FALSE(l.first_review_ms().has_value());
  EXPECT_FALSE(ledger::replay(l).ok());
}

// The latest rows read from the job's folder alone are the ledger's own: before any index of the
// rows was kept, from the index kept of them, and once the ledger has grown past the index kept
// (which then no longer speaks for it); a ledger that will not read fails with the same words.
TEST_F(LedgerFiles, TheLatestRowsReadFromTheFolderAreTheLedgersOwn) {
  const auto a1 = row("/p/a.jpg", rows::RowKind::Committed, "x", "y");
  const auto a2 = row("/p//a.jpg", rows::RowKind::Restored, "y", "x");
  const auto b = row("/p/b.jpg", rows::RowKind::Committed, "q", "z");
  const auto c = row("/p/c.jpg", rows::RowKind::Committed, "q", "w");
  const struct {
    const char* what;
    std::vector<rows::LedgerRow> rows;
    bool index_kept;
    std::size_t photos;
  } cases[] = {
      {"no index kept", {a1, b}, false, 2},
      {"the index kept of these rows", {a1, b, a2}, true, 2},
      {"the ledger grown past the index kept", {a1, b, a2, c}, false, 3},
  };
  std::shared_ptr<const ledger::IndexedRows> held;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    rows_are(k.rows);
    if (k.index_kept) held = *ledger::read_indexed(scan_dir());
    const auto own = ledger::rows_by_photo(ledger::Ledger(scan_dir()));
    const auto read = ledger::rows_by_photo(scan_dir());
    ASSERT_TRUE(own.ok());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, *own);
    EXPECT_EQ(read->size(), k.photos);
    // The rows the pass's index points to: each photo named as its first row names it.
    ledger::LatestRows indexed;
    for (const auto& [path, row] : ledger::index_rows(k.rows).latest) indexed.emplace(path, *row);
    const auto spelled = [](const ledger::LatestRows& rows) {
      std::vector<std::string> out;
      for (const auto& [path, row] : rows) out.push_back(path.native());
      return out;
    };
    EXPECT_EQ(*read, indexed);
    EXPECT_EQ(*own, indexed);
    EXPECT_EQ(spelled(*read), spelled(indexed));
    EXPECT_EQ(spelled(*own), spelled(indexed));
  }
  put(scan_dir() / "commit.jsonl", "{not a row}\n");
  const auto own = ledger::rows_by_photo(ledger::Ledger(scan_dir()));
  const auto read = ledger::rows_by_photo(scan_dir());
  ASSERT_FALSE(own.ok());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), own.error());
}

// A ledger's rows are held once: replays of the ledger as it is share the rows its reading
// indexed, and once the ledger has grown, a replay lets the earlier rows go.
TEST_F(LedgerFiles, RowsAreHeldOnce) {
  ledger::Ledger l(scan_dir());
  rows_are({row("/p/a.jpg", rows::RowKind::Committed, "x", "y"), row("/p/b.jpg", rows::RowKind::Committed, "q", "z")});
  std::weak_ptr<const std::vector<rows::LedgerRow>> first;
  {
    const auto indexed = ledger::read_indexed(scan_dir());
    ASSERT_TRUE(indexed.ok());
    first = (*indexed)->rows;
    const auto a = ledger::replay(l);
    const auto b = ledger::replay(l);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_EQ(a->rows.size(), 2u);
    EXPECT_EQ(&a->rows[0], &b->rows[0]);
    EXPECT_EQ(&a->rows[0], &(*first.lock())[0]);
  }
  ASSERT_TRUE(ledger::append_row(l, row("/p/c.jpg", rows::RowKind::Committed, "r", "s")).ok());
  const auto grown = ledger::replay(l);
  ASSERT_TRUE(grown.ok());
  EXPECT_EQ(grown->rows.size(), 3u);
  EXPECT_TRUE(first.expired()) << "the rows read before the ledger grew are still held";
}

TEST_F(LedgerFiles, ReplayCompactsProvenanceAndSeesTheCatalog) {
  ledger::Ledger l(scan_dir());
  rows::Known a{"/p/a.jpg", 1, 2, "h", "s", "d1"};
  rows::Known a2 = a;
  a2.sha256 = "d2";
  rows::Known b{"/p/b.jpg", 1, 2, "h", "s", "d3"};
  const auto prov = scan_dir() / "provenance.jsonl";
  put(prov, rows::known_line(a) + "oops\n" + rows::known_line(b) + rows::known_line(a2));
  auto r = ledger::replay(l);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->known, (std::vector<rows::Known>{a2, b}));
  EXPECT_EQ(slurp(prov), rows::known_line(a2) + rows::known_line(b));
  EXPECT_FALSE(r->catalog_present);
  put(scan_dir() / "sources.json", "{}");
  EXPECT_TRUE(ledger::replay(l)->catalog_present);
}

TEST_F(LedgerFiles, KeptHeadersAndSamples) {
  ledger::Ledger l(scan_dir());
  ASSERT_TRUE(ledger::store_backup(l, "k", "first").ok());
  const auto at = std::filesystem::last_write_time(ledger::backup_path(scan_dir(), "k"));
  ASSERT_TRUE(ledger::store_backup(l, "k", "first").ok());
  EXPECT_EQ(std::filesystem::last_write_time(ledger::backup_path(scan_dir(), "k")), at);
  auto other = ledger::store_backup(l, "k", "second");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().text(), "a backup of this file is already there and differs");
  EXPECT_EQ(slurp(ledger::backup_path(scan_dir(), "k")), "first");
  EXPECT_EQ(ledger::open_backup(scan_dir(), "none").error().kind, embed::WriteFault::Kind::BackupMissing);

  auto r = row("/p/a.jpg", rows::RowKind::Committed, "x", "y");
  r.backup_key = "missing";
  EXPECT_TRUE(ledger::check_photo(l, r, "CODE="));
  r.backup_key = "clean";
  ASSERT_TRUE(ledger::store_backup(l, "clean", std::string("\xFF\xD8", 2) + synth::segment(0xE0, "JFIF")).ok());
  EXPECT_FALSE(ledger::check_photo(l, r, "CODE="));

  const auto f = dir_ / "f.bin";
  put(f, "12345");
  EXPECT_EQ(ledger::scan_sample_sha256(f, 5), sha(std::string(8, '\0')));
  EXPECT_FALSE(ledger::scan_sample_sha256(f, 6).has_value());
}


// A PNG kept header is read by its layout; a length past its bytes reads as a JPEG header, which
// does not read, so it may carry a code.
TEST_F(LedgerFiles, PngKeptHeadersAreReadByTheirLayout) {
  ledger::Ledger l(scan_dir());
  auto be8 = [](std::uint64_t n) {
    std::string o(8, '\0');
    for (int i = 0; i < 8; ++i) o[7 - i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return o;
  };
  const std::string idat = synth::png_chunk("IDAT", "p");
  const std::string clean_head = synth::png("").substr(0, synth::png("").size() - 12);  // signature + IHDR
  const std::string iend = synth::png_chunk("IEND", "");
  const std::string coded_head = clean_head + synth::png_chunk("tEXt", std::string("Copyright\0CODE=ab12", 19));
  auto r = row("/p/a.png", rows::RowKind::Committed, "x", "y");
  struct C { std::string key, blob; bool carries; } cs[] = {
      {"pclean", be8(clean_head.size()) + clean_head + iend, false},
      {"pcoded", be8(coded_head.size()) + coded_head + iend, true},
      {"pbogus", be8(1000) + clean_head + iend, true},
  };
  for (const auto& c : cs) {
    ASSERT_TRUE(ledger::store_backup(l, c.key, c.blob).ok());
    r.backup_key = c.key;
    EXPECT_EQ(ledger::check_photo(l, r, "CODE="), c.carries) << c.key;
  }
}


// A row's line escapes only what it must, in lowercase; the one-stage replacement of the job's own
// files reuses a leftover temporary and makes a missing target by its rename.
TEST_F(LedgerFiles, LinesEscapeAndOwnFilesAreReplacedInOneStage) {
  auto r = row("a\x1B\x7F/\b\f\"\\\xC3\xA9", rows::RowKind::Rebased, "x", "x");
  const std::string line = rows::row_line(r);
  EXPECT_TRUE(line.starts_with("{\"photo\":\"a\\u001b\x7F/\\b\\f\\\"\\\\\xC3\xA9\",\"kind\":\"rebased\",")) << line;
  const auto bare = row("p", rows::RowKind::Committed, "x", "y");
  EXPECT_EQ(rows::row_line(bare), "{\"photo\":\"p\",\"kind\":\"committed\",\"before\":{\"sha256\":\"x\",\"size\":10,\"mtime_ms\":1},"
                                  "\"after\":{\"sha256\":\"y\",\"size\":11,\"mtime_ms\":2},\"scan_sha256\":\"s\",\"at_ms\":0}\n");
  // The one-stage replacement: a leftover temporary is reused; a missing target is made by the rename.
  const auto target = scan_dir() / "scan.json";
  put(scan_dir() / "scan.json.writing", std::string(100, 'z'));
  ASSERT_TRUE(pexa_scan::last_scan::write_through_temporary(target, "{}").ok());
  EXPECT_EQ(slurp(target), "{}");
  EXPECT_FALSE(std::filesystem::exists(scan_dir() / "scan.json.writing"));
  ASSERT_TRUE(pexa_scan::last_scan::write_through_temporary(target, "{\"a\":1}").ok());
  EXPECT_EQ(slurp(target), "{\"a\":1}");
}

TEST_F(LedgerFiles, IdentifyingFirstHeaders) {
  ledger::Ledger l(scan_dir());
  synth::TiffSpec t;
  t.ifd0.entries = {synth::ascii(0x8298, "CODE=zz99")};
  const std::string original = synth::jpeg(synth::app1_exif(synth::tiff(t)));
  const auto photo = dir_ / "a.jpg";
  put(photo, original);
  auto header_of = [](const std::string& b) { return b.substr(0, pexa_embed::ifd0::jpeg_segments(b)->sos); };

  // Never named, no size in common: its own header.
  auto r = *ledger::replay(l);
  EXPECT_EQ(ledger::original_header(l, r, photo, original.size(), 1, header_of(original), header_of(original).size()).kind,
            Origin::Own);

  // Written: the scan reads the code it carried before (from the kept header), not the written one.
  ASSERT_TRUE(embed::write_codes(l, r, photo, "CODE=", "CODE=ab12", {1}, 5).ok());
  r = *ledger::replay(l);
  const std::string now = slurp(photo);
  const auto mtime = r.rows.back().after.mtime_ms;
  const auto first = rebase::first_header_carried(&l, &r, std::nullopt, photo, now.size(), mtime,
                                                  pexa_photo::header::HeaderRead{pexa_photo::header::Jpeg{header_of(now)}}, "CODE=");
  EXPECT_EQ(first, (Carried{Carried::Kind::Codes, {"zz99"}}));
  // With another mtime the file is identified through its provenance record, to the same answer.
  EXPECT_EQ(ledger::original_header(l, r, photo, now.size(), mtime + 1, header_of(now), header_of(now).size()).kind,
            Origin::Kept);
  EXPECT_TRUE(std::filesystem::exists(scan_dir() / "provenance.jsonl"));

  // A tag origin marked unknown: codes found cannot be told from the program's.
  auto unknown = r.rows.back();
  unknown.tag_origin = rows::TagOrigin{"k", "", true};
  auto grown = r.rows.all();
  grown.push_back(unknown);
  r.rows = std::move(grown);
  EXPECT_EQ(ledger::original_header(l, r, photo, now.size(), mtime, header_of(now), header_of(now).size()).kind,
            Origin::Unknown);
  EXPECT_EQ(rebase::first_header_carried(&l, &r, std::nullopt, photo, now.size(), mtime, pexa_photo::header::HeaderRead{pexa_photo::header::Jpeg{header_of(now)}},
                                         "CODE=")
                .kind,
            Carried::Kind::AnotherCode);

  // A file that cannot be read; a PNG (no provenance record).
  EXPECT_EQ(ledger::append_provenance(l, r, dir_ / "gone.jpg", 1, 1, std::nullopt).kind, Origin::Unknown);
  const auto png = dir_ / "b.png";
  put(png, synth::png(synth::png_chunk("IDAT", "x")));
  const auto before = slurp(scan_dir() / "provenance.jsonl");
  EXPECT_EQ(ledger::append_provenance(l, r, png, 1, 1, std::nullopt).kind, Origin::Own);
  EXPECT_EQ(slurp(scan_dir() / "provenance.jsonl"), before);
}

// A card keeps times coarser than the writer first read them (FAT two seconds; a card served
// through FUSE does not tell its kind, and the coarsest is taken): a photo written there is known
// again by its header and sample when its time differs from the ledger's by less than the card's
// step, and only beyond it read whole.
class LedgerFilesOnCards : public LedgerFiles {};

TEST_F(LedgerFilesOnCards, TimesAreComparedAtTheCardsStep) {
  constexpr std::int64_t within = 1999, beyond = 2000;
  for (const auto kind : {pexa_test::CardKind::ExFat, pexa_test::CardKind::Fat32}) {
    SCOPED_TRACE(pexa_test::card_name(kind));
    pexa_test::CardDir card(kind);
    PEXA_NEED_CARD(card);
    std::filesystem::remove_all(scan_dir());
    std::filesystem::create_directories(scan_dir());
    ledger::Ledger l(scan_dir());
    synth::TiffSpec t;
    t.ifd0.entries = {synth::ascii(0x8298, "CODE=zz99")};
    const auto photo = card / "IMG_0001.JPG";
    put(photo, synth::jpeg(synth::app1_exif(synth::tiff(t))));
    auto r = *ledger::replay(l);
    ASSERT_TRUE(embed::write_codes(l, r, photo, "CODE=", "CODE=ab12", {1}, 5).ok());
    r = *ledger::replay(l);
    const std::string now = slurp(photo);
    const std::string header = now.substr(0, pexa_embed::ifd0::jpeg_segments(now)->sos);
    const auto mtime = r.rows.back().after.mtime_ms;
    const auto provenance = scan_dir() / "provenance.jsonl";
    for (const std::int64_t apart : {within, -within}) {
      EXPECT_EQ(ledger::original_header(l, r, photo, now.size(), mtime + apart, header, header.size()).kind,
                Origin::Kept);
      EXPECT_FALSE(std::filesystem::exists(provenance)) << apart;
    }
    EXPECT_EQ(ledger::original_header(l, r, photo, now.size(), mtime + beyond, header, header.size()).kind,
              Origin::Kept);
    EXPECT_TRUE(std::filesystem::exists(provenance));
  }
}

TEST_F(LedgerFiles, RebaseAndBodies) {
  ledger::Ledger l(scan_dir());
  const std::string bytes = synth::jpeg("");
  const auto photo = dir_ / "a.jpg";
  put(photo, bytes);
  pexa_core::photo::PhotoMeta meta;
  meta.body = "S1";
  meta.model = "M1";
  pexa_store::scan::PhotoIndex index;
  index["k1"].meta = meta;
  index["k1"].tag = pexa_core::photo::TagState::Untagged{};
  meta.model = "M2";
  index["k2"].meta = meta;
  index["k3"].tag = pexa_core::photo::TagState::Untagged{};  // metadata did not read

  rebase::Rereading re{photo, sha(bytes), bytes.size(), 7, "img", "header", std::nullopt, std::nullopt, std::nullopt, true};
  std::map<std::string, rebase::Rereading> rereadings{{"k1", re}, {"k3", re}};
  auto done = rebase::rebase_rereadings(l, index, rereadings, 99, {});
  ASSERT_TRUE(done.ok()) << done.error();
  const auto rows_now = *ledger::read_rows(l);
  ASSERT_EQ(rows_now.size(), 1u);
  EXPECT_EQ(rows_now[0].kind, rows::RowKind::Rebased);
  EXPECT_EQ(*rows_now[0].backup_key, "img-" + sha(bytes));
  EXPECT_EQ(rows_now[0].at_ms, 99);
  EXPECT_EQ(slurp(ledger::backup_path(scan_dir(), "img-" + sha(bytes))), "header");

  put(photo, bytes + "x");
  auto changed = rebase::rebase_rereadings(l, index, rereadings, 99, {});
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error(), "k1: the file changed since it was last written");
  EXPECT_EQ(ledger::read_rows(l)->size(), 1u);
  EXPECT_EQ(*rebase::rebase_rereadings(l, index, rereadings, 99, [] { return true; }), rebase::RebaseEnd::Stopped);

  EXPECT_EQ(rebase::body_counts(index), (std::vector<rebase::BodyCount>{{"S1", "M1", 2}}));
}

// Each case re-reads "a.jpg" (key k1) and "b.jpg" (key k2) as they were, then edits the files the
// case names before the finishing takes them into the ledger.
TEST_F(LedgerFiles, RebaseTakesOnlyWhatTheIndexStillReads) {
  using TagState = pexa_core::photo::TagState;
  struct Case {
    const char* name;
    std::optional<TagState> k1_tag;  // none: k1 left the index
    bool k1_meta;
    bool k1_rebase;
    bool edit_k1;
    bool edit_k2;
    const char* kept_k1;  // a header already under k1's key, or null
    const char* error;    // null: the finishing goes on
    std::vector<const char*> rows;  // the keys rebased, in order
  };
  const std::vector<Case> cases = {
      {"both rebased in key order", TagState{TagState::Untagged{}}, true, true, false, false, nullptr, nullptr, {"k1", "k2"}},
      {"left the index: not looked at", std::nullopt, true, true, true, false, nullptr, nullptr, {"k2"}},
      {"metadata did not read", TagState{TagState::Untagged{}}, false, true, true, false, nullptr, nullptr, {"k2"}},
      {"not-read", TagState{TagState::NotRead{}}, true, true, true, false, nullptr, nullptr, {"k2"}},
      {"unreadable", TagState{TagState::Unreadable{}}, true, true, true, false, nullptr, nullptr, {"k2"}},
      {"no rebase asked: nothing written", TagState{TagState::Untagged{}}, true, false, false, false, nullptr, nullptr, {"k2"}},
      {"no rebase asked: still compared", TagState{TagState::Untagged{}}, true, false, true, false, nullptr,
       "k1: the file changed since it was last written", {}},
      {"a later photo changed: earlier rows stay", TagState{TagState::Untagged{}}, true, true, false, true, nullptr,
       "k2: the file changed since it was last written", {"k1"}},
      {"same header kept by an earlier scan", TagState{TagState::Untagged{}}, true, true, false, false, "header-k1", nullptr,
       {"k1", "k2"}},
      {"another header under the key", TagState{TagState::Untagged{}}, true, true, false, false, "other",
       "k1: a backup of this file is already there and differs", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pexa_platform::testing::TempDir dir;
    const auto scan = dir.path() / "scan";
    std::filesystem::create_directories(scan);
    ledger::Ledger l(scan);
    pexa_store::scan::PhotoIndex index;
    std::map<std::string, rebase::Rereading> rereadings;
    for (const std::string key : {"k1", "k2"}) {
      const std::string bytes = synth::jpeg("") + key;
      const auto photo = dir.path() / (key + ".jpg");
      put(photo, bytes);
      pexa_core::photo::PhotoMeta meta;
      meta.body = "S";
      rows::TagOrigin origin;
      origin.backup_key = "ob-" + key;
      origin.codes_sha256 = "oc-" + key;
      const auto stamp = pexa_core::photo::FileStamp::content(pexa_core::crypto::sha256(bytes));
      rebase::Rereading re{photo,  sha(bytes), bytes.size(),  7, "img-" + key, "header-" + key,
                           origin, stamp,      std::nullopt, key == "k2" || c.k1_rebase};
      rereadings.emplace(key, re);
      if (key == "k1" && !c.k1_tag) continue;
      if (key == "k2" || c.k1_meta) index[key].meta = meta;
      index[key].tag = key == "k2" ? TagState{TagState::Untagged{}} : *c.k1_tag;
    }
    if (c.kept_k1) {
      const auto& re = rereadings.at("k1");
      const auto at = ledger::backup_path(scan, re.scan_sha256 + "-" + re.sha256);
      std::filesystem::create_directories(at.parent_path());
      put(at, c.kept_k1);
    }
    if (c.edit_k1) put(rereadings.at("k1").path, "edited");
    if (c.edit_k2) put(rereadings.at("k2").path, "edited");

    auto done = rebase::rebase_rereadings(l, index, rereadings, 99, {});
    if (c.error) {
      ASSERT_FALSE(done.ok());
      EXPECT_EQ(done.error(), c.error);
    } else {
      ASSERT_TRUE(done.ok()) << done.error();
      EXPECT_EQ(*done, rebase::RebaseEnd::Done);
    }
    std::vector<rows::LedgerRow> want;
    for (const std::string key : c.rows) {
      const auto& re = rereadings.at(key);
      rows::LedgerRow r;
      r.photo = ledger::path_text(re.path);
      r.kind = rows::RowKind::Rebased;
      r.before = {re.sha256, re.size, re.mtime_ms};
      r.after = r.before;
      r.scan_sha256 = re.scan_sha256;
      const std::string key_text = re.scan_sha256 + "-" + re.sha256;
      r.backup_key = key_text;
      r.tag_origin = re.tag_origin;
      r.at_ms = 99;
      want.push_back(r);
      EXPECT_EQ(slurp(ledger::backup_path(scan, key_text)), re.header);
      EXPECT_EQ(l.versions().digest_if_same(re.path, *re.stamp), re.sha256) << key << "'s stamp is renewed";
    }
    const auto rows_now = ledger::read_rows(l);
    ASSERT_TRUE(rows_now.ok());
    EXPECT_EQ(*rows_now, want);
    if (!c.k1_rebase) {
      EXPECT_EQ(l.versions().digest_if_same(rereadings.at("k1").path, *rereadings.at("k1").stamp), std::nullopt);
      EXPECT_FALSE(std::filesystem::exists(ledger::backup_path(scan, "img-k1-" + rereadings.at("k1").sha256)));
    }
  }
}

TEST_F(LedgerFiles, BodiesInByteOrderWithTheirFirstModel) {
  pexa_store::scan::PhotoIndex index;
  const auto add = [&](const char* key, const char* body, const char* model) {
    pexa_core::photo::PhotoMeta meta;
    meta.body = body;
    meta.model = model;
    index[key].meta = meta;
  };
  add("a", "b", "M-b1");
  add("b", "B", "M-B");
  add("c", "b", "M-b2");
  add("d", "a", "M-a");
  index["e"].tag = pexa_core::photo::TagState::Untagged{};  // metadata did not read
  EXPECT_EQ(rebase::body_counts(index),
            (std::vector<rebase::BodyCount>{{"B", "M-B", 1}, {"a", "M-a", 1}, {"b", "M-b1", 2}}));
}

}  // namespace
