#include "commit/scan_ledger.hpp"

#include <gtest/gtest.h>

#include "commit/rebase.hpp"
#include "photo/tests/synth.hpp"
#include "platform/file.hpp"
#include "scan/tests/scan_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace synth = pexa_photo::synth;
namespace embed = pexa_embed;
namespace ledger = pexa_embed::ledger;
namespace rebase = pexa_commit::rebase;
using pexa_core::photo::TagState;
using pexa_scan::Scanned;
using pexa_scan::testing::Job;
using pexa_scan::testing::put;

// The counting reader's answers, with headers read from the disk.
class HeaderReader final : public pexa_photo::PhotoReader {
 public:
  explicit HeaderReader(const pexa_photo::PhotoReader& base) : base_(base) {}
  pexa_core::photo::MetaResult read_meta(const Path& p, Container k) const override { return base_.read_meta(p, k); }
  pexa_photo::preview::Answer<std::optional<std::string>> header_thumbnail(const Path& p, Container k) const override {
    return base_.header_thumbnail(p, k);
  }
  pexa_photo::preview::Answer<std::string> large_source(const Path& p, Container k) const override {
    return base_.large_source(p, k);
  }
  pexa_photo::thumbs::Done make_thumbnail(std::string_view b, std::uint8_t o, const Path& t,
                                          pexa_photo::ImageKind k) const override {
    return base_.make_thumbnail(b, o, t, k);
  }
  pexa_photo::thumbs::Done tile_from_header(std::string_view j, std::uint8_t o, const Path& t) const override {
    return base_.tile_from_header(j, o, t);
  }
  std::optional<pexa_photo::screen::ScreenReading> decode_screen(std::string_view b) const override {
    return base_.decode_screen(b);
  }
  std::optional<pexa_photo::screen::ScreenReading> decode_screen_hard(std::string_view b) const override {
    return base_.decode_screen_hard(b);
  }
  pexa_core::Result<pexa_photo::header::HeaderRead, std::string> read_header(const Path& p, Container k) const override {
    return pexa_photo::header::read_header(p, k);
  }

 private:
  const pexa_photo::PhotoReader& base_;
};

std::string with_copyright(std::string_view text) { return synth::copyright_jpeg(text); }

struct ScanMeetsCommit : ::testing::Test {
  Job job;
  HeaderReader reader{job.io};
  fs::path photo = job.folder / "a0.jpg";
  std::shared_ptr<const pexa_core::CodeIndex> codes;

  void SetUp() override {
    // The commit ledger's answers over the fixture's upload answers (no upload is under way).
    const pexa_scan::ledgers::Ledgers commit = pexa_commit::scan_ledgers();
    job.ledgers.replay = commit.replay;
    job.ledgers.rows_by_photo = commit.rows_by_photo;
    job.ledgers.held_rows_by_photo = commit.held_rows_by_photo;
    job.reader = &reader;
    const std::vector<std::int64_t> ids{1, 2};
    codes = std::make_shared<pexa_core::CodeIndex>(pexa_core::CodeIndex::build({{1, {"ab12"}}, {2, {"zz99"}}}, 10, ids, 20));
    job.tags.prefix = "CODE=";
    job.tags.codes = codes;
  }
  TagState tag() { return pexa_store::scan::read_photos(job.scan_dir)->at("a0.jpg").tag; }
  TagState subjects(std::vector<std::int64_t> ids) {
    return TagState::Subjects{std::move(ids), pexa_scan::tag::against_of(codes->against)};
  }
  std::vector<pexa_store::ledger::LedgerRow> rows() {
    return *pexa_store::ledger::read_rows(job.scan_dir / pexa_store::ledger::kCommitFile);
  }
  void finished() {
    const Scanned s = job.scan();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(s.arm)) << Scanned::write(s).dump();
  }
};

TEST_F(ScanMeetsCommit, AWrittenPhotoIsJudgedByItsFirstHeaderAndAReplacedOneIsRebased) {
  put(photo, with_copyright("CODE=zz99"));
  finished();
  EXPECT_EQ(tag(), subjects({2}));

  // The commit writes another person's code: the rescan still reads the photographer's.
  {
    ledger::Ledger l(job.scan_dir);
    const auto r = *ledger::replay(l);
    ASSERT_TRUE(embed::write_codes(l, r, photo, "CODE=", "CODE=ab12", {1}, 5).ok());
  }
  finished();
  EXPECT_EQ(tag(), subjects({2}));
  EXPECT_EQ(rows().size(), 1u) << "a photo as the commit left it is not rebased";

  // Copied away and back as the commit wrote it: its content is the ledger's, so nothing is rebased.
  const std::string written = *pexa_platform::read_file(photo);
  fs::remove(photo);
  put(photo, written);
  finished();
  EXPECT_EQ(rows().size(), 1u) << "a copy of the written photo is known content";
  EXPECT_EQ(tag(), subjects({2}));

  // Exported again from the camera over the written file: a rewritten photo, taken as the new base.
  put(photo, with_copyright("Studio X"));
  finished();
  EXPECT_EQ(tag(), TagState::Untagged{});
  const auto after = rows();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].kind, pexa_store::ledger::RowKind::Rebased);
  EXPECT_FALSE(after[1].tag_origin.has_value()) << "it carries no code";
  EXPECT_EQ(ledger::open_backup(job.scan_dir, after[1].backup_key->text()).value(),
            with_copyright("Studio X").substr(0, pexa_embed::ifd0::jpeg_segments(with_copyright("Studio X"))->sos));
  EXPECT_TRUE(fs::is_empty(job.scan_dir / "rescan-sources")) << "the staged header goes with the scan";

  // Scanned again unchanged: nothing more is recorded.
  finished();
  EXPECT_EQ(rows().size(), 2u);
}

// A scan settles its files by the ledger's latest rows as they are when it starts, though an earlier
// scan of the process left an index of the rows as they were: a photo written between two scans and
// then removed is named as missing, once for each write.
TEST_F(ScanMeetsCommit, ARefreshSeesTheRowsTheLedgerHasNow) {
  const fs::path other = job.folder / "b0.jpg";
  put(photo, with_copyright("Studio"));
  put(other, with_copyright("Studio"));
  const auto missing = [this] {
    const Scanned s = job.scan();
    const auto* done = std::get_if<Scanned::Finished>(&s.arm);
    return done ? done->missing : std::vector<std::string>{"(not finished)"};
  };
  const auto write = [this](const fs::path& path, const char* text) {
    ledger::Ledger l(job.scan_dir);
    const auto r = *ledger::replay(l);
    ASSERT_TRUE(embed::write_codes(l, r, path, "CODE=", text, {1}, 5).ok());
  };
  EXPECT_EQ(missing(), std::vector<std::string>{});
  write(photo, "CODE=ab12");
  EXPECT_EQ(missing(), std::vector<std::string>{}) << "the written photo is there";
  fs::remove(photo);
  EXPECT_EQ(missing(), std::vector<std::string>{"a0.jpg"});
  write(other, "CODE=zz99");
  fs::remove(other);
  EXPECT_EQ(missing(), (std::vector<std::string>{"a0.jpg", "b0.jpg"}));
}

TEST_F(ScanMeetsCommit, CodesCarriedOverByAnExportAreTracedToTheirCommit) {
  put(photo, with_copyright("Studio"));
  finished();
  {
    ledger::Ledger l(job.scan_dir);
    const auto r = *ledger::replay(l);
    ASSERT_TRUE(embed::write_codes(l, r, photo, "CODE=", "CODE=ab12", {1}, 5).ok());
  }
  // Another tool rewrote the header, keeping the written code and the picture: traced to the
  // commit, and judged by the header kept before it.
  put(photo, with_copyright("CODE=ab12"));
  finished();
  auto after = rows();
  ASSERT_EQ(after.size(), 2u);
  ASSERT_TRUE(after[1].tag_origin.has_value());
  EXPECT_EQ(after[1].tag_origin->codes_sha256, *after[0].written_codes_sha256);
  EXPECT_EQ(after[1].tag_origin->backup_key, after[0].key());
  EXPECT_FALSE(after[1].tag_origin->unknown);
  EXPECT_EQ(tag(), TagState::Untagged{});

  // The picture changed as well: the code is traced, but whose it is cannot be told.
  put(photo, with_copyright("CODE=ab12") + "tail");
  finished();
  after = rows();
  ASSERT_EQ(after.size(), 3u);
  ASSERT_TRUE(after[2].tag_origin.has_value());
  EXPECT_TRUE(after[2].tag_origin->unknown);
  EXPECT_EQ(tag(), (TagState::Unknown{pexa_scan::tag::against_of(codes->against)}));
}

// A reader whose header answer a test sets, counting the asks.
class SetHeader final : public pexa_photo::PhotoReader {
 public:
  mutable int asked = 0;
  pexa_core::Result<pexa_photo::header::HeaderRead, std::string> answer = pexa_core::err(std::string("gone"));
  pexa_core::photo::MetaResult read_meta(const Path&, Container) const override { return pexa_core::photo::PhotoMeta{}; }
  pexa_photo::preview::Answer<std::optional<std::string>> header_thumbnail(const Path&, Container) const override {
    return std::optional<std::string>();
  }
  pexa_photo::preview::Answer<std::string> large_source(const Path&, Container) const override { return std::string(); }
  pexa_photo::thumbs::Done make_thumbnail(std::string_view, std::uint8_t, const Path&, pexa_photo::ImageKind) const override {
    return pexa_core::Unit{};
  }
  pexa_photo::thumbs::Done tile_from_header(std::string_view, std::uint8_t, const Path&) const override {
    return pexa_core::Unit{};
  }
  std::optional<pexa_photo::screen::ScreenReading> decode_screen(std::string_view) const override { return {}; }
  std::optional<pexa_photo::screen::ScreenReading> decode_screen_hard(std::string_view) const override { return {}; }
  pexa_core::Result<pexa_photo::header::HeaderRead, std::string> read_header(const Path&, Container) const override {
    ++asked;
    return answer;
  }
};

TEST(TagOfPhoto, ReadsTheFirstHeaderAndHonoursTheContext) {
  namespace header = pexa_photo::header;
  pexa_platform::testing::TempDir tmp;
  ledger::Ledger l(tmp.path());
  const std::vector<std::int64_t> ids{1};
  auto codes = std::make_shared<pexa_core::CodeIndex>(pexa_core::CodeIndex::build({{1, {"ab12"}}}, 1, ids, 2));
  const auto against = pexa_scan::tag::against_of(codes->against);
  const std::string coded = with_copyright("CODE=ab12");
  const std::string coded_header = coded.substr(0, pexa_embed::ifd0::jpeg_segments(coded)->sos);
  const std::string plain = with_copyright("Studio");
  const std::string plain_header = plain.substr(0, pexa_embed::ifd0::jpeg_segments(plain)->sos);
  header::CodeFields raw_coded;
  raw_coded.copyright = header::RawField{2, true, std::string("CODE=ab12\0", 10)};
  using Kind = ledger::HeaderOrigin::Kind;
  struct Case {
    std::string name;
    pexa_scan::tag::TagContext ctx;
    std::optional<ledger::HeaderOrigin> known;
    pexa_core::Result<header::HeaderRead, std::string> read;
    std::optional<TagState> want;
    int asked;
  };
  const pexa_scan::tag::TagContext held{"CODE=", codes, false};
  const std::vector<Case> cases{
      {"no prefix: untagged, unread", {std::nullopt, codes, false}, {}, header::HeaderRead{header::Jpeg{coded_header}},
       TagState::Untagged{}, 0},
      {"a reader failure changes nothing", held, {}, pexa_core::err(std::string("gone")), std::nullopt, 1},
      {"its own code", held, ledger::HeaderOrigin{Kind::Own, {}}, header::HeaderRead{header::Jpeg{coded_header}},
       TagState::Subjects{{1}, against}, 1},
      {"the kept header wins", held, ledger::HeaderOrigin{Kind::Kept, plain_header},
       header::HeaderRead{header::Jpeg{coded_header}}, TagState::Untagged{}, 1},
      {"an unknown first header: unknown", held, ledger::HeaderOrigin{}, header::HeaderRead{header::Jpeg{coded_header}},
       TagState::Unknown{against}, 1},
      {"an unknown first header, no codes: unresolved", {"CODE=", nullptr, false}, ledger::HeaderOrigin{},
       header::HeaderRead{header::Jpeg{coded_header}}, TagState::Unresolved{}, 1},
      {"an unknown first header carrying nothing", held, ledger::HeaderOrigin{},
       header::HeaderRead{header::Jpeg{plain_header}}, TagState::Untagged{}, 1},
      {"kept when carrying something", {"CODE=", codes, true}, ledger::HeaderOrigin{Kind::Own, {}},
       header::HeaderRead{header::Jpeg{coded_header}}, std::nullopt, 1},
      {"kept flag, nothing carried", {"CODE=", codes, true}, ledger::HeaderOrigin{Kind::Own, {}},
       header::HeaderRead{header::Jpeg{plain_header}}, TagState::Untagged{}, 1},
      {"a refused header", held, ledger::HeaderOrigin{Kind::Own, {}}, header::HeaderRead{header::Nothing{}},
       TagState::Unreadable{}, 1},
      // Without the ledger's replay nothing tells the program's own codes from the photographer's,
      // in a JPEG or in any other container.
      {"no replay, a JPEG: unknown", held, {}, header::HeaderRead{header::Jpeg{coded_header}},
       TagState::Unknown{against}, 1},
      {"no replay, a raw file: unknown", held, {}, header::HeaderRead{header::Tiff{raw_coded}},
       TagState::Unknown{against}, 1},
      {"a raw file's own code", held, ledger::HeaderOrigin{Kind::Own, {}}, header::HeaderRead{header::Tiff{raw_coded}},
       TagState::Subjects{{1}, against}, 1},
  };
  for (const auto& c : cases) {
    SetHeader reader;
    reader.answer = c.read;
    const rebase::OriginSource source{c.known, &l, nullptr};
    EXPECT_EQ(rebase::tag_of_photo(reader, c.ctx, source, tmp.path() / "a.jpg", 1, 1, pexa_core::photo::Container::Jpeg),
              c.want)
        << c.name;
    EXPECT_EQ(reader.asked, c.asked) << c.name;
  }
}

TEST(TagOfPhoto, ARereadingNamesItsFirstHeader) {
  pexa_platform::testing::TempDir tmp;
  ledger::Ledger l(tmp.path());
  ASSERT_TRUE(ledger::store_backup(l, "kept-key", "first header").ok());
  using Kind = ledger::HeaderOrigin::Kind;
  const auto origin = [](const char* key, bool unknown) {
    pexa_store::ledger::TagOrigin o;
    o.backup_key = key;
    o.unknown = unknown;
    return std::optional<pexa_store::ledger::TagOrigin>(o);
  };
  struct Case {
    const char* name;
    std::optional<pexa_store::ledger::TagOrigin> origin;
    Kind kind;
    std::string kept;
  };
  const std::vector<Case> cases{
      {"no tag origin: its own header", std::nullopt, Kind::Own, ""},
      {"marked unknown", origin("kept-key", true), Kind::Unknown, ""},
      {"the kept header its key names", origin("kept-key", false), Kind::Kept, "first header"},
      {"a key that does not open", origin("missing-key", false), Kind::Unknown, ""},
  };
  for (const auto& c : cases) {
    const auto got = rebase::origin_of_rereading(tmp.path(), c.origin);
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_EQ(got.kept, c.kept) << c.name;
  }
}

TEST(StageHeader, MakesAFreshNameOrGivesUp) {
  pexa_platform::testing::TempDir tmp;
  auto a = pexa_commit::stage_header(tmp.path() / "staging", "abc");
  auto b = pexa_commit::stage_header(tmp.path() / "staging", "def");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(a->filename().string().starts_with(".tmp"));
  EXPECT_EQ(a->filename().string().size(), 10u);
  EXPECT_EQ(*pexa_scan::testing::slurp(*a), "abc");
  auto none = pexa_commit::stage_header(tmp.path() / "staging", "x", 0);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), pexa_commit::kTooManyTemporaries);
}

}  // namespace
