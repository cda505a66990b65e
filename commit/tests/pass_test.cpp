// The commit pass and the put-back run over real photo files in a temporary job.
#include "commit/pass.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "commit/rebase.hpp"
#include "embed/write.hpp"
#include "embed/ifd0.hpp"
#include "photo/file_stamp.hpp"
#include "photo/tests/synth.hpp"
#include "platform/faults.hpp"
#include "tests/support/forked.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/support/cards.hpp"
#include "scan/catalog.hpp"
#include "scan/tests/helpers.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"
#include "tests/support/text.hpp"

namespace pexa_commit {
namespace {

namespace fs = std::filesystem;
namespace synth = pexa_photo::synth;
using pexa_scan::testing::put;
using pexa_scan::testing::slurp;

// A camera-like JPEG whose Copyright holds `copyright`.
std::string photo_bytes(int n, const std::string& copyright = "Photo by X") {
  synth::TiffSpec t;
  t.ifd0.entries = {synth::ascii(0x010F, "Maker"), synth::ascii(0x8298, copyright)};
  std::string jpeg = synth::jpeg(synth::app1_exif(synth::tiff(t)));
  jpeg.insert(jpeg.size() - 2, std::string(2000 + n, static_cast<char>('a' + n % 26)));
  return jpeg;
}

std::string sha(std::string_view b) { return pexa_embed::ifd0::sha256_parts({b}); }

struct Pass : ::testing::Test {
  pexa_platform::testing::TempDir dir;
  fs::path scan_dir = dir / "scan";
  fs::path shoot = dir / "shoot";
  std::map<std::string, std::string> originals;
  std::vector<CommitStep> steps;

  void SetUp() override {
    fs::create_directories(scan_dir);
    for (int i = 0; i < 4; ++i) photo(std::string(1, static_cast<char>('a' + i)) + ".jpg", photo_bytes(i));
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(shoot, 5)));
  }
  void photo(const std::string& name, const std::string& bytes) {
    put(shoot / name, bytes);
    originals[name] = bytes;
  }
  std::string now(const std::string& name) { return slurp(shoot / name).value_or(""); }
  std::string carried(const std::string& name) { return embed::carried_digest(now(name), "CODE=").value_or("?"); }

  WriteEntry entry(const std::string& name, std::vector<std::string> codes, std::vector<std::int64_t> subjects = {1}) {
    return {shoot / name, std::move(codes), std::move(subjects)};
  }
  // `count` photos "m0.jpg"… in the shoot, each to carry a code of its own.
  std::vector<WriteEntry> many_photos(int count) {
    std::vector<WriteEntry> out;
    for (int i = 0; i < count; ++i) {
      const std::string name = pexa_test::cat("m", i, ".jpg");
      photo(name, photo_bytes(i));
      out.push_back(entry(name, {pexa_test::cat("c", i)}, {i}));
    }
    return out;
  }
  PassInput input(std::vector<WriteEntry> entries) {
    PassInput in;
    in.scan_dir = scan_dir;
    in.folder = shoot;
    in.entries = std::move(entries);
    in.at_ms = 1000;
    in.processors = 4;
    in.progress = [this](const CommitStep& s) { steps.push_back(s); };
    return in;
  }
  CommitWritten pass(const PassInput& in) {
    steps.clear();
    auto out = run_pass(in);
    EXPECT_TRUE(out.written()) << (out.refused() ? refusal_tag(out.refused()->kind) : "blocked");
    return out.written() ? *out.written() : CommitWritten{};
  }
  // A put-back run over the job, its steps kept: its Restored answer, or none when it refused.
  std::optional<RestoreOutcome::Restored> put_back_run(std::int64_t at_ms = 2000) {
    steps.clear();
    auto out = restore_pass(scan_dir, [this](const CommitStep& s) { steps.push_back(s); }, at_ms);
    auto* r = std::get_if<RestoreOutcome::Restored>(&out.arm);
    return r ? std::optional(*r) : std::nullopt;
  }
  std::size_t ledger_rows() {
    embed::ledger::Ledger l(scan_dir);
    return embed::ledger::read_rows(l)->size();
  }
};

TEST(CodeText, PrefixThenCodesJoinedByCommas) {
  EXPECT_EQ(code_text("CODE=", {"ab12", "cd34"}), "CODE=ab12,cd34");
  EXPECT_EQ(code_text("CODE=", {"ab12"}), "CODE=ab12");
}

TEST(Workers, ProcessorsClampedThenItems) {
  const struct {
    unsigned processors;
    std::size_t items;
    unsigned workers;
  } cases[] = {{16, 10, 6}, {1, 10, 2}, {0, 10, 2}, {4, 10, 4}, {4, 3, 3}, {8, 0, 1}};
  for (const auto& c : cases) EXPECT_EQ(worker_count(c.processors, c.items), c.workers) << c.processors << "/" << c.items;
}

TEST_F(Pass, WritesEveryEntryAndASecondPassFindsThemCarrying) {
  const auto in = input({entry("a.jpg", {"ab12", "cd34"}, {2, 1}), entry("b.jpg", {"ef56"}), entry("c.jpg", {"gh78"})});
  const auto first = pass(in);
  EXPECT_EQ(first.written, 3u);
  EXPECT_TRUE(first.refused.empty());
  ASSERT_EQ(steps.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(steps[i], (CommitStep{CommitStep::Kind::Written, i + 1, 3}));
  EXPECT_EQ(carried("a.jpg"), pexa_embed::ifd0::codes_digest(pexa_embed::carried::CodeSet{"ab12", "cd34"}));
  EXPECT_EQ(ledger_rows(), 3u);
  EXPECT_TRUE(fs::exists(scan_dir / "source-versions.json"));

  const auto again = pass(in);
  EXPECT_EQ(again.written, 3u) << "already carrying counts as written";
  EXPECT_EQ(ledger_rows(), 3u) << "and adds no row";
}

TEST_F(Pass, APhotoLeavingThePlanIsPutBackAndOneHeldOutCountsEarlier) {
  pass(input({entry("a.jpg", {"ab12"}), entry("b.jpg", {"cd34"}), entry("c.jpg", {"ef56"})}));
  auto in = input({entry("a.jpg", {"ab12"})});
  in.over_code_limit = std::make_shared<OverCodeLimit>(OverCodeLimit{12, {{"c.jpg", 13}}, true, 0});
  const auto out = pass(in);
  EXPECT_EQ(out.written, 1u);
  EXPECT_EQ(out.put_back, 1u);
  ASSERT_TRUE(out.over_code_limit);
  EXPECT_EQ(out.over_code_limit->earlier, 1u);
  EXPECT_EQ(now("b.jpg"), originals["b.jpg"]);
  EXPECT_EQ(now("c.jpg"), originals["c.jpg"]);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), (CommitStep{CommitStep::Kind::Written, 3, 3}));

  const auto quiet = pass(input({entry("a.jpg", {"ab12"})}));
  EXPECT_EQ(quiet.put_back, 0u) << "nothing left to take out";
  EXPECT_EQ(steps.size(), 1u);
}

TEST_F(Pass, NothingToDoSendsNoStepAndStillSavesTheVersions) {
  const auto out = run_pass(input({}));
  ASSERT_TRUE(out.written());
  EXPECT_EQ(out.written()->written, 0u);
  EXPECT_EQ(out.written()->put_back, 0u);
  EXPECT_TRUE(out.written()->refused.empty());
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(fs::exists(scan_dir / "source-versions.json"));

  // A catalog that names no file offers nothing to take out, whatever the ledger says.
  pass(input({entry("a.jpg", {"ab12"})}));
  ASSERT_TRUE(pexa_scan::sources::write_catalog(pexa_scan::sources::Catalog::fresh(shoot), scan_dir).ok());
  EXPECT_EQ(pass(input({})).put_back, 0u);
  EXPECT_EQ(carried("a.jpg"), pexa_embed::ifd0::codes_digest(pexa_embed::carried::CodeSet{"ab12"}));
}

// A photo whose latest row traces the code it carries to an earlier commit (a tag origin, as a
// rescan records when another program rewrote the file keeping the written code): once it leaves
// the plan it is rewritten without any code, never given back the kept header that carries one;
// and the next pass leaves it alone.
TEST_F(Pass, APhotoWithATagOriginLeavingThePlanIsRewrittenWithoutACode) {
  pass(input({entry("a.jpg", {"ab12"}), entry("b.jpg", {"cd34"})}));
  const std::string exported = photo_bytes(7, "CODE=ab12");
  put(shoot / "a.jpg", exported);
  {
    embed::ledger::Ledger l(scan_dir);
    const auto replay = embed::ledger::replay(l);
    ASSERT_TRUE(replay.ok());
    const std::string a = embed::ledger::path_text(shoot / "a.jpg");
    const auto commit = std::find_if(replay->rows.begin(), replay->rows.end(), [&](const auto& r) { return r.photo == a; });
    ASSERT_NE(commit, replay->rows.end());
    ASSERT_TRUE(commit->written_codes_sha256);
    auto file = embed::read_file_for_write(*replay, shoot / "a.jpg");
    ASSERT_TRUE(file.ok());
    rebase::Rereading r;
    r.path = shoot / "a.jpg";
    r.sha256 = file->fingerprint.sha256.text();
    r.size = file->fingerprint.size;
    r.mtime_ms = file->fingerprint.mtime_ms;
    r.scan_sha256 = file->scan_sha256;
    r.header = embed::backup_bytes(file->split());
    r.tag_origin = pexa_store::ledger::TagOrigin{commit->key(), *commit->written_codes_sha256, false};
    pexa_store::scan::PhotoIndex index;
    index["a.jpg"].id = "a.jpg";
    index["a.jpg"].meta = pexa_core::photo::PhotoMeta{};
    index["a.jpg"].tag = pexa_core::photo::TagState::Untagged{};
    ASSERT_TRUE(rebase::rebase_rereadings(l, index, {{"a.jpg", r}}, 1500, {}).ok());
  }
  const auto rows = ledger_rows();
  ASSERT_EQ(embed::ledger::read_rows(embed::ledger::Ledger(scan_dir))->back().tag_origin.has_value(), true);

  const auto out = pass(input({entry("b.jpg", {"cd34"})}));
  EXPECT_EQ(out.put_back, 1u);
  EXPECT_TRUE(out.refused.empty());
  EXPECT_EQ(carried("a.jpg"), "") << "no code left, neither the written one nor the kept header's";
  const std::string reset = now("a.jpg");
  const auto split = embed::is_png(reset);
  const auto was = embed::is_png(exported);
  ASSERT_TRUE(split.ok() && was.ok());
  EXPECT_EQ(split->image_data, was->image_data) << "the exported picture stays";
  EXPECT_EQ(ledger_rows(), rows + 1);

  const auto again = pass(input({entry("b.jpg", {"cd34"})}));
  EXPECT_EQ(again.put_back, 0u) << "a photo already reset is left alone";
  EXPECT_EQ(ledger_rows(), rows + 1);
}

TEST_F(Pass, AHiddenPhotoIsNeverTakenOut) {
  pass(input({entry("a.jpg", {"ab12"}), entry("b.jpg", {"cd34"})}));
  auto in = input({entry("a.jpg", {"ab12"})});
  in.hidden = {"b.jpg"};
  const auto out = pass(in);
  EXPECT_EQ(out.put_back, 0u);
  EXPECT_EQ(carried("b.jpg"), pexa_embed::ifd0::codes_digest(pexa_embed::carried::CodeSet{"cd34"}));
}

TEST_F(Pass, RefusedPhotosOfBothLegsSortByName) {
  pass(input({entry("a.jpg", {"ab12"}), entry("b.jpg", {"cd34"})}));
  fs::remove(shoot / "b.jpg");
  const auto out = pass(input({entry("a.jpg", {"ab12"}), entry("z.jpg", {"ef56"})}));
  EXPECT_EQ(out.written, 1u);
  ASSERT_EQ(out.refused.size(), 2u);
  EXPECT_EQ(out.refused[0], (FrameRefusal{"b.jpg", FrameWhy::Gone})) << "the put-back leg's, first by name";
  EXPECT_EQ(out.refused[1], (FrameRefusal{"z.jpg", FrameWhy::Gone}));
}

TEST_F(Pass, WithACatalogCopiesAreResetAndEditsRefused) {
  const fs::path other = dir / "other";
  pass(input({entry("a.jpg", {"ab12"})}));
  put(other / "a.jpg", now("a.jpg"));
  put(other / "b.jpg", now("a.jpg") + "edited");
  auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
  catalog.add_root(other);
  const auto source = [&](const fs::path& p, std::string photo, std::optional<std::string> digest = {}) {
    pexa_scan::sources::SourceEntry e;
    e.path = p;
    e.photo = std::move(photo);
    e.digest = digest.value_or(sha(slurp(p).value()));
    e.stamp = pexa_photo::file_stamp::sha256_file(p);
    return e;
  };
  catalog.sources["1"] = source(shoot / "a.jpg", "a.jpg");
  catalog.sources["2"] = source(shoot / "c.jpg", "c.jpg");
  catalog.sources["3"] = source(other / "a.jpg", "a-copy");
  catalog.sources["4"] = source(other / "b.jpg", "b-copy", sha(now("a.jpg")));
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, scan_dir).ok());
  put(shoot / "c.jpg", originals["c.jpg"] + "edited outside");

  const auto out = pass(input({entry("a.jpg", {"ab12"}), entry("c.jpg", {"cd34"})}));
  EXPECT_EQ(out.written, 1u);
  EXPECT_EQ(out.refused, (std::vector<FrameRefusal>{{"c.jpg", FrameWhy::ChangedSince}}));
  EXPECT_EQ(out.put_back, 1u) << "the byte copy";
  EXPECT_EQ(embed::carried_digest(*slurp(other / "a.jpg"), "CODE="), "");
  EXPECT_EQ(*slurp(other / "b.jpg"), now("a.jpg") + "edited") << "a copy changed since is left alone";
}

// With a catalog the pass takes a write out only of the photos and byte copies it lists as live
// (not held, under a root): a written photo leaving the plan and a copy are taken out; a held one
// and one outside every root keep what they carry, as does a held copy and one outside the roots.
TEST_F(Pass, WithACatalogOnlyLivePhotosAndCopiesAreTakenOut) {
  const fs::path other = dir / "other";
  const fs::path outside = dir / "outside";
  put(outside / "f.jpg", photo_bytes(6));
  auto in = input({entry("a.jpg", {"c1"}), entry("b.jpg", {"c2"}), entry("c.jpg", {"c3"})});
  in.entries.push_back({outside / "f.jpg", {"c6"}, {1}});
  EXPECT_EQ(pass(in).written, 4u);
  const std::string a_written = now("a.jpg");
  for (const char* copy : {"x.jpg", "y.jpg"}) put(other / copy, a_written);
  put(outside / "z.jpg", a_written);
  const std::map<fs::path, std::string> before = {{shoot / "b.jpg", now("b.jpg")},
                                                  {outside / "f.jpg", slurp(outside / "f.jpg").value()},
                                                  {other / "y.jpg", a_written},
                                                  {outside / "z.jpg", a_written}};

  auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
  catalog.add_root(other);
  const auto source = [&](const fs::path& p, bool held) {
    pexa_scan::sources::SourceEntry e;
    e.path = p;
    e.photo = p.filename().string();
    e.digest = sha(slurp(p).value());
    e.stamp = pexa_photo::file_stamp::sha256_file(p);
    e.held = held;
    catalog.sources[e.photo] = e;
  };
  source(shoot / "a.jpg", false);
  source(shoot / "b.jpg", true);
  source(shoot / "c.jpg", false);
  source(outside / "f.jpg", false);
  source(other / "x.jpg", false);
  source(other / "y.jpg", true);
  source(outside / "z.jpg", false);
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, scan_dir).ok());

  const auto out = pass(input({entry("a.jpg", {"c1"})}));
  EXPECT_EQ(out.written, 1u);
  EXPECT_TRUE(out.refused.empty());
  EXPECT_EQ(out.put_back, 2u) << "c and the copy x";
  EXPECT_EQ(now("c.jpg"), originals["c.jpg"]);
  EXPECT_EQ(embed::carried_digest(*slurp(other / "x.jpg"), "CODE="), "");
  for (const auto& [path, bytes] : before) EXPECT_EQ(sha(slurp(path).value()), sha(bytes)) << path;
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), (CommitStep{CommitStep::Kind::Written, 3, 3}));
}

TEST_F(Pass, PutBackRestoresEveryWrittenPhotoOnceAndNamesWhatItCannot) {
  pass(input({entry("a.jpg", {"ab12"}), entry("b.jpg", {"cd34"}), entry("c.jpg", {"ef56"})}));
  fs::remove(shoot / "a.jpg");
  fs::remove_all(scan_dir / "headers");
  const auto r = put_back_run();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->restored, 0u);
  EXPECT_EQ(r->refused, (std::vector<FrameRefusal>{
                            {"a.jpg", FrameWhy::Gone}, {"b.jpg", FrameWhy::NoWayBack}, {"c.jpg", FrameWhy::NoWayBack}}));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), (CommitStep{CommitStep::Kind::PutBack, 3, 3}));
}

// The put-back run flushes the photos' folder once for a batch of renames, not once a photo, and
// after the last rename before it answers; every photo is still reported, in order.
TEST_F(Pass, PutBackFlushesTheFolderOnceABatch) {
  const std::vector<WriteEntry> entries = many_photos(60);
  EXPECT_EQ(pass(input(entries)).written, 60u);
  steps.clear();
  pexa_platform::faults::arm({});
  const auto out = restore_pass(scan_dir, [this](const CommitStep& s) { steps.push_back(s); }, 2000);
  const auto calls = pexa_platform::faults::disarm();
  const auto* r = std::get_if<RestoreOutcome::Restored>(&out.arm);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->restored, 60u);
  ASSERT_EQ(steps.size(), 60u);
  for (std::uint32_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], (CommitStep{CommitStep::Kind::PutBack, i + 1, 60}));
  std::size_t renames = 0, flushes = 0, last_rename = 0, last_flush = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].path.parent_path() == shoot && calls[i].call == pexa_platform::faults::Call::Rename) {
      ++renames;
      last_rename = i;
    }
    if (calls[i].path == shoot && calls[i].call == pexa_platform::faults::Call::FolderFlush) {
      ++flushes;
      last_flush = i;
    }
  }
  EXPECT_EQ(renames, 60u);
  // Four batches of 15 on two workers, and the first batch of one photo before them.
  EXPECT_LE(flushes, 5u) << "the folder is flushed for each photo";
  EXPECT_GT(last_flush, last_rename) << "the last renames are not flushed";
}

// The write leg's first step, and the put-back run's, go out once one photo is written (or back)
// and recorded, not once a whole batch is: at that step one photo has changed and the ledger has
// one row more. On the calling thread alone (no worker starts) the photos go in their order.
TEST_F(Pass, TheFirstStepGoesOutOnceOnePhotoIsDone) {
  using Start = std::function<decltype(pexa_platform::start_thread)>;
  const Start none = [](std::string, std::size_t, std::function<void()>) -> pexa_core::Result<pexa_platform::Thread, std::string> {
    return pexa_core::err(std::string("no more threads"));
  };
  const std::vector<WriteEntry> entries = many_photos(60);
  const auto changed = [&] {
    std::size_t n = 0;
    for (const auto& e : entries) n += now(e.path.filename().string()) != originals[e.path.filename().string()];
    return n;
  };
  const struct {
    const char* leg;
    CommitStep::Kind kind;
    // Photos changed from their original bytes at the first step.
    std::size_t changed_at_first;
  } legs[] = {{"the write leg", CommitStep::Kind::Written, 1}, {"the put-back run", CommitStep::Kind::PutBack, 59}};
  for (const auto& leg : legs) {
    SCOPED_TRACE(leg.leg);
    const std::size_t rows_before = ledger_rows();
    steps.clear();
    std::optional<std::size_t> changed_at_first, rows_at_first;
    const StepSink sink = [&](const CommitStep& s) {
      steps.push_back(s);
      if (changed_at_first) return;
      changed_at_first = changed();
      rows_at_first = ledger_rows();
    };
    if (leg.kind == CommitStep::Kind::Written) {
      auto in = input(entries);
      in.processors = 2;
      in.start_thread = none;
      in.progress = sink;
      const auto out = run_pass(in);
      ASSERT_TRUE(out.written());
      EXPECT_EQ(out.written()->written, 60u);
    } else {
      const auto out = restore_pass(scan_dir, sink, 2000, 2, none);
      const auto* r = std::get_if<RestoreOutcome::Restored>(&out.arm);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->restored, 60u);
    }
    ASSERT_EQ(steps.size(), 60u);
    EXPECT_EQ(steps.front(), (CommitStep{leg.kind, 1, 60}));
    EXPECT_EQ(changed_at_first, leg.changed_at_first) << "the first step waited for a whole batch";
    EXPECT_EQ(rows_at_first, rows_before + 1);
    EXPECT_EQ(ledger_rows(), rows_before + 60);
  }
}

// A written photo that another program changed since: the put-back refuses it and leaves the
// program's change in place.
TEST_F(Pass, PutBackRefusesAPhotoChangedSinceItWasWritten) {
  pass(input({entry("a.jpg", {"ab12"}), entry("b.jpg", {"cd34"})}));
  const std::string changed = now("a.jpg") + "changed by another program";
  put(shoot / "a.jpg", changed);
  auto out = restore_pass(scan_dir, {}, 2000);
  auto* r = std::get_if<RestoreOutcome::Restored>(&out.arm);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->restored, 1u);
  EXPECT_EQ(r->refused, (std::vector<FrameRefusal>{{"a.jpg", FrameWhy::ChangedSince}}));
  EXPECT_EQ(now("a.jpg"), changed);
  EXPECT_EQ(now("b.jpg"), originals["b.jpg"]);
}

// A ledger or a catalog that will not read stops the put-back, and the pass, before any photo is
// touched or any step sent, wherever they read it.
TEST_F(Pass, APassOrPutBackOfALedgerOrCatalogThatWillNotReadTouchesNothing) {
  pass(input({entry("a.jpg", {"ab12"}), entry("b.jpg", {"cd34"})}));
  const std::string ledger_text = slurp(scan_dir / "commit.jsonl").value();
  const struct {
    const char* name;
    std::function<void()> spoil;
  } cases[] = {
      {"a ledger line that is not a row", [&] { put(scan_dir / "commit.jsonl", "not a row\n" + ledger_text); }},
      {"a catalog that is not a catalog", [&] { put(scan_dir / "sources.json", "{\"roots\":"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    steps.clear();
    const auto out = restore_pass(scan_dir, [this](const CommitStep& s) { steps.push_back(s); }, 2000);
    const auto* refused = std::get_if<CommitRefusal>(&out.arm);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, CommitRefusal::Kind::CouldNotBeRead);
    EXPECT_TRUE(steps.empty());
    const auto written = run_pass(input({entry("a.jpg", {"ef56"}), entry("c.jpg", {"gh78"})}));
    ASSERT_TRUE(written.refused()) << "the pass";
    EXPECT_EQ(written.refused()->kind, CommitRefusal::Kind::CouldNotBeRead);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(now("c.jpg"), originals["c.jpg"]);
    EXPECT_EQ(carried("a.jpg"), pexa_embed::ifd0::codes_digest(pexa_embed::carried::CodeSet{"ab12"}));
    EXPECT_EQ(carried("b.jpg"), pexa_embed::ifd0::codes_digest(pexa_embed::carried::CodeSet{"cd34"}));
    put(scan_dir / "commit.jsonl", ledger_text);
    fs::remove(scan_dir / "sources.json");
  }
  EXPECT_EQ(std::get<RestoreOutcome::Restored>(restore_pass(scan_dir, {}, 3000).arm).restored, 2u);
}

// With a catalog the put-back takes only the written photos it lists as live (not held, under a
// root), and refuses one whose path now leads through a link; without one it takes them all.
TEST_F(Pass, PutBackChoosesByTheCatalog) {
  const fs::path outside = dir / "outside";
  photo("sub/e.jpg", photo_bytes(5));
  put(outside / "f.jpg", photo_bytes(6));
  auto in = input({entry("a.jpg", {"c1"}), entry("b.jpg", {"c2"}), entry("c.jpg", {"c3"}), entry("d.jpg", {"c4"}),
                   entry("sub/e.jpg", {"c5"})});
  in.entries.push_back({outside / "f.jpg", {"c6"}, {1}});
  EXPECT_EQ(pass(in).written, 6u);
  const std::map<std::string, std::string> written = {
      {"a.jpg", now("a.jpg")}, {"b.jpg", now("b.jpg")}, {"c.jpg", now("c.jpg")},
      {"d.jpg", now("d.jpg")}, {"sub/e.jpg", now("sub/e.jpg")}};
  const std::string f_written = slurp(outside / "f.jpg").value();
  fs::rename(shoot / "sub", shoot / "sub-real");
  fs::create_directory_symlink(shoot / "sub-real", shoot / "sub");

  const auto run = [&] {
    steps.clear();
    return std::get<RestoreOutcome::Restored>(
        restore_pass(scan_dir, [this](const CommitStep& s) { steps.push_back(s); }, 2000).arm);
  };
  const auto listing = [&](const std::vector<std::pair<fs::path, bool>>& sources) {
    auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
    int n = 0;
    for (const auto& [path, held] : sources) {
      pexa_scan::sources::SourceEntry e;
      e.path = path;
      e.photo = pexa_test::cat("p", ++n);
      e.held = held;
      catalog.sources[e.photo] = e;
    }
    ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, scan_dir).ok());
  };

  // A catalog that lists nothing chooses nothing.
  listing({});
  auto out = run();
  EXPECT_EQ(out.restored, 0u);
  EXPECT_TRUE(out.refused.empty());
  EXPECT_TRUE(steps.empty());
  for (const auto& [name, bytes] : written) EXPECT_EQ(now(name), bytes) << name;

  // a and d live; b held; c not listed; e through a link; f outside every root.
  listing({{shoot / "a.jpg", false}, {shoot / "b.jpg", true}, {shoot / "d.jpg", false},
           {shoot / "sub" / "e.jpg", false}, {outside / "f.jpg", false}});
  out = run();
  EXPECT_EQ(out.restored, 2u);
  EXPECT_EQ(out.refused, (std::vector<FrameRefusal>{{"sub/e.jpg", FrameWhy::ChangedSince}}));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), (CommitStep{CommitStep::Kind::PutBack, 3, 3}));
  const struct {
    std::string name;
    bool restored;
  } after[] = {{"a.jpg", true}, {"b.jpg", false}, {"c.jpg", false}, {"d.jpg", true}, {"sub/e.jpg", false}};
  for (const auto& c : after) EXPECT_EQ(now(c.name), c.restored ? originals[c.name] : written.at(c.name)) << c.name;
  EXPECT_EQ(slurp(outside / "f.jpg").value(), f_written);

  // Without the catalog every photo still written is taken, the one through the link too.
  fs::remove(scan_dir / "sources.json");
  out = run();
  EXPECT_EQ(out.restored, 4u);
  EXPECT_TRUE(out.refused.empty());
  for (const auto& [name, bytes] : written) EXPECT_EQ(now(name), originals[name]) << name;
  EXPECT_EQ(sha(slurp(outside / "f.jpg").value()), sha(photo_bytes(6)));
}


// The put-back names a photo outside the job's folder by its whole path and reports every try.
TEST_F(Pass, PutBackNamesEachPhotoAndCountsEveryTry) {
  const fs::path outside = dir / "elsewhere" / "x.jpg";
  put(outside, photo_bytes(9));
  WriteEntry far{outside, {"zz99"}, {1}};
  pass(input({entry("a.jpg", {"ab12"}), far, entry("b.jpg", {"cd34"})}));
  EXPECT_NE(carried("a.jpg"), "");
  fs::remove(outside);
  fs::remove(shoot / "b.jpg");
  const auto r = put_back_run();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->restored, 1u);
  // Tried in the order of their paths: the one elsewhere first.
  EXPECT_EQ(r->refused, (std::vector<FrameRefusal>{{pexa_embed::ledger::path_text(outside), FrameWhy::Gone}, {"b.jpg", FrameWhy::Gone}}));
  ASSERT_EQ(steps.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(steps[i], (CommitStep{CommitStep::Kind::PutBack, i + 1, 3}));
}

TEST_F(Pass, ASecondPutBackRestoresNothing) {
  pass(input({entry("a.jpg", {"ab12"}), entry("b.jpg", {"cd34"})}));
  const auto run = [&] {
    steps.clear();
    auto out = restore_pass(scan_dir, [this](const CommitStep& s) { steps.push_back(s); }, 2000);
    return std::get<RestoreOutcome::Restored>(out.arm);
  };
  EXPECT_EQ(run().restored, 2u);
  EXPECT_EQ(now("a.jpg"), originals["a.jpg"]);
  EXPECT_EQ(now("b.jpg"), originals["b.jpg"]);
  EXPECT_EQ(run().restored, 0u);
  EXPECT_TRUE(steps.empty());
  fs::remove(scan_dir / "scan.json");
  EXPECT_EQ(std::get<CommitRefusal>(restore_pass(scan_dir, {}, 3000).arm).kind, CommitRefusal::Kind::NoFolder);
}

// A writer that ended part-way leaves whole copies of photos beside them, carrying codes: the
// put-back removes them, beside the photos it wrote and beside one it had not recorded yet, counts
// them in its answer, and leaves another program's file alone.
TEST_F(Pass, PutBackRemovesAndCountsTheTemporariesOfAnEndedWriter) {
  photo("sub/e.jpg", photo_bytes(5));
  pass(input({entry("a.jpg", {"ab12"}), entry("b.jpg", {"cd34"})}));
  auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
  int n = 0;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "sub/e.jpg"}) {
    pexa_scan::sources::SourceEntry e;
    e.path = shoot / name;
    e.photo = pexa_test::cat("p", ++n);
    catalog.sources[e.photo] = e;
  }
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, scan_dir).ok());
  const std::string ended = std::to_string(pexa_test::ended_process());
  const fs::path left[] = {shoot / (".a.jpg." + ended + "-0.pexa-writing"), shoot / (".b.jpg." + ended + "-1.pexa-writing"),
                           shoot / "sub" / (".e.jpg." + ended + "-2.pexa-writing")};
  for (const auto& p : left) put(p, now("a.jpg"));
  const fs::path theirs = shoot / "sub" / ".e.jpg.pexa-writing";
  put(theirs, "another program's");

  const auto out = restore_pass(scan_dir, {}, 2000);
  const auto* r = std::get_if<RestoreOutcome::Restored>(&out.arm);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->restored, 2u);
  EXPECT_EQ(r->removed_temporaries, 3u);
  for (const auto& p : left) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_EQ(slurp(theirs), "another program's");
  EXPECT_EQ(to_json(out)["detail"]["removedTemporaries"], 3);
  const auto again = restore_pass(scan_dir, {}, 3000);
  EXPECT_EQ(std::get<RestoreOutcome::Restored>(again.arm).removed_temporaries, 0u) << "nothing left to remove";
}

// Once the write leg has run, a ledger that no longer reads still answers what was written: the
// photos the put-back leg could not reach are refused and keep what they carry, and the source
// versions are saved.
TEST_F(Pass, ALedgerLostAfterTheWriteLegAnswersWhatWasWritten) {
  pass(input({entry("a.jpg", {"ab12"}), entry("b.jpg", {"cd34"}), entry("c.jpg", {"ef56"})}));
  fs::remove(scan_dir / "source-versions.json");
  const fs::path rows = scan_dir / "commit.jsonl";
  const fs::path aside = scan_dir / "commit.aside";
  auto in = input({entry("a.jpg", {"ab12"}), entry("d.jpg", {"gh78"})});
  in.processors = 2;
  in.progress = [&](const CommitStep& s) {
    steps.push_back(s);
    if (s.done == 2) {  // the write leg's last photo: the ledger stops reading
      fs::rename(rows, aside);
      fs::create_directory(rows);
    }
  };
  steps.clear();
  const auto out = run_pass(in);
  fs::remove(rows);
  fs::rename(aside, rows);
  ASSERT_TRUE(out.written());
  EXPECT_EQ(out.written()->written, 2u);
  EXPECT_EQ(out.written()->put_back, 0u);
  EXPECT_EQ(out.written()->refused, (std::vector<FrameRefusal>{{"b.jpg", FrameWhy::CouldNotBeWritten},
                                                               {"c.jpg", FrameWhy::CouldNotBeWritten}}));
  EXPECT_EQ(carried("d.jpg"), pexa_embed::ifd0::codes_digest(pexa_embed::carried::CodeSet{"gh78"}));
  EXPECT_EQ(carried("b.jpg"), pexa_embed::ifd0::codes_digest(pexa_embed::carried::CodeSet{"cd34"}));
  EXPECT_TRUE(fs::exists(scan_dir / "source-versions.json"));
  EXPECT_EQ(steps.size(), 2u) << "no put-back was attempted";
}

// Worker threads that cannot be started cost only speed: the threads that did start take every
// photo, and where none of a leg's starts the calling thread does its work.
TEST_F(Pass, WorkerThreadsThatCannotStart) {
  using Start = decltype(PassInput::start_thread);
  const auto starting = [](std::function<bool(int)> fails) -> Start {
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [fails, calls](std::string name, std::size_t stack, std::function<void()> body)
               -> pexa_core::Result<pexa_platform::Thread, std::string> {
      if (fails((*calls)++)) return pexa_core::err(std::string("no more threads"));
      return pexa_platform::start_thread(std::move(name), stack, std::move(body));
    };
  };
  const auto digest = [](const std::string& code) {
    return pexa_embed::ifd0::codes_digest(pexa_embed::carried::CodeSet{code});
  };

  auto one_writer = input({entry("a.jpg", {"ab12"}), entry("b.jpg", {"cd34"}), entry("c.jpg", {"ef56"}),
                           entry("d.jpg", {"gh78"})});
  one_writer.start_thread = starting([](int call) { return call > 0; });
  const auto all = pass(one_writer);
  EXPECT_EQ(all.written, 4u) << "one started writer takes every photo";
  EXPECT_TRUE(all.refused.empty());
  EXPECT_EQ(steps.size(), 4u);
  const std::pair<std::string, std::string> carrying[] = {
      {"a.jpg", "ab12"}, {"b.jpg", "cd34"}, {"c.jpg", "ef56"}, {"d.jpg", "gh78"}};
  for (const auto& [name, code] : carrying) EXPECT_EQ(carried(name), digest(code)) << name;

  // No thread at all: b is written afresh and c, d are put back, all on the calling thread.
  auto none = input({entry("a.jpg", {"ab12"}), entry("b.jpg", {"zz99"})});
  none.start_thread = starting([](int) { return true; });
  std::set<std::thread::id> ran_on;
  none.progress = [&](const CommitStep& s) {
    steps.push_back(s);
    ran_on.insert(std::this_thread::get_id());
  };
  const auto out = pass(none);
  EXPECT_EQ(out.written, 2u);
  EXPECT_EQ(out.put_back, 2u);
  EXPECT_TRUE(out.refused.empty());
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), (CommitStep{CommitStep::Kind::Written, 4, 4}));
  EXPECT_EQ(ran_on, std::set{std::this_thread::get_id()});
  EXPECT_EQ(carried("b.jpg"), digest("zz99"));
  EXPECT_EQ(now("c.jpg"), originals["c.jpg"]);
  EXPECT_EQ(now("d.jpg"), originals["d.jpg"]);
}

// Many files on every worker at once; run under ThreadSanitizer too.
TEST_F(Pass, ManyFilesOnSixWorkers) {
  const std::vector<WriteEntry> entries = many_photos(60);
  auto in = input(entries);
  in.processors = 16;
  EXPECT_EQ(pass(in).written, 60u);
  ASSERT_EQ(steps.size(), 60u);
  for (std::uint32_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].done, i + 1);
  in.entries.resize(20);
  const auto out = pass(in);
  EXPECT_EQ(out.written, 20u);
  EXPECT_EQ(out.put_back, 40u);
}


// The put-back on the leg's threads, as many as the machine has or none that start: every photo
// comes back byte for byte, progress counts 1 … n in order, and the photos it cannot put back are
// named in the order of their paths, however the threads took them. Run under ThreadSanitizer too.
TEST_F(Pass, PutBackOnWorkerThreads) {
  using Start = std::function<decltype(pexa_platform::start_thread)>;
  const Start none = [](std::string, std::size_t, std::function<void()>) -> pexa_core::Result<pexa_platform::Thread, std::string> {
    return pexa_core::err(std::string("no more threads"));
  };
  const struct {
    const char* name;
    unsigned processors;
    Start start;
  } cases[] = {{"one", 1, pexa_platform::start_thread}, {"six", 16, pexa_platform::start_thread}, {"none starts", 6, none}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    originals.clear();
    const std::vector<WriteEntry> entries = many_photos(90);
    ASSERT_EQ(pass(input(entries)).written, 90u);
    std::vector<FrameRefusal> gone;
    for (int i = 7; i < 90; i += 13) {
      const std::string name = pexa_test::cat("m", i, ".jpg");
      fs::remove(shoot / name);
      gone.push_back({name, FrameWhy::Gone});
    }
    std::sort(gone.begin(), gone.end(), [](const FrameRefusal& a, const FrameRefusal& b) { return a.frame < b.frame; });
    steps.clear();
    const auto out = restore_pass(scan_dir, [this](const CommitStep& s) { steps.push_back(s); }, 2000, c.processors, c.start);
    const auto* r = std::get_if<RestoreOutcome::Restored>(&out.arm);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->restored, 90u - gone.size());
    EXPECT_EQ(r->refused, gone);
    ASSERT_EQ(steps.size(), 90u);
    for (std::uint32_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], (CommitStep{CommitStep::Kind::PutBack, i + 1, 90}));
    for (const auto& [name, bytes] : originals) {
      if (fs::exists(shoot / name)) {
        EXPECT_EQ(sha(now(name)), sha(bytes)) << name;
      }
    }
    fs::remove_all(scan_dir);
    fs::remove_all(shoot);
    fs::create_directories(scan_dir);
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(shoot, 5)));
  }
}


// A pass killed outright at several points, then the put-back: every photo holds its original
// bytes again.
TEST_F(Pass, KilledMidPassThenPutBackGivesEveryOriginal) {
  std::vector<WriteEntry> entries;
  for (int i = 0; i < 80; ++i) {
    const std::string name = pexa_test::cat("k", i, ".jpg");
    photo(name, photo_bytes(i));
    entries.push_back(entry(name, {pexa_test::cat("c", i)}, {i}));
  }
  int struck = 0;
  for (const int ms : {10, 40, 120, 300}) {
    SCOPED_TRACE(ms);
    for (const auto& [name, bytes] : originals) put(shoot / name, bytes);
    fs::remove_all(scan_dir);
    fs::create_directories(scan_dir);
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(shoot, 5)));
    auto in = input(entries);
    in.progress = {};
    struck += pexa_test::kill_child_after([&] { (void)run_pass(in); }, std::chrono::milliseconds(ms));
    const auto out = restore_pass(scan_dir, {}, 5000);
    const auto* r = std::get_if<RestoreOutcome::Restored>(&out.arm);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->refused.empty());
    for (const auto& [name, bytes] : originals) EXPECT_EQ(sha(now(name)), sha(bytes)) << name;
  }
  EXPECT_GT(struck, 0) << "at least one kill struck mid-pass";
}

// A photo caught in a rename cut short, left only as its temporary holding what the last commit
// wrote, is given back that form before the legs look at the files: the write finds it and writes
// it anew, and the temporary goes.
TEST_F(Pass, APhotoLeftOnlyAsItsTemporaryIsGivenBackBeforeItIsWrittenAgain) {
  ASSERT_EQ(pass(input({entry("a.jpg", {"ab12"}), entry("b.jpg", {"cd34"})})).written, 2u);
  const fs::path temporary = shoot / (".a.jpg." + std::to_string(pexa_test::ended_process()) + "-0.pexa-writing");
  fs::rename(shoot / "a.jpg", temporary);

  const auto again = pass(input({entry("a.jpg", {"ef56"}), entry("b.jpg", {"cd34"})}));
  EXPECT_EQ(again.written, 2u);
  EXPECT_TRUE(again.refused.empty());
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_NE(now("a.jpg").find("CODE=ef56"), std::string::npos);
}

// On a card as cameras format it: the write and the put-back go through as on any disk; a card
// pulled out is refused photo by photo as could not be written, never as changed outside Pexa; a
// locked card is refused as a disk that takes no writes; and the photos come back byte-exact.
struct PassOnCards : Pass {
  void SetUp() override {}
  // Lays the shoot out on the card, with its catalog, as a scan leaves it.
  void lay_out(const fs::path& card) {
    shoot = card / "DCIM";
    fs::remove_all(scan_dir);
    fs::create_directories(scan_dir);
    originals.clear();
    auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
    for (int i = 0; i < 4; ++i) {
      const std::string name = pexa_test::cat("IMG_000", i, ".JPG");
      photo(name, photo_bytes(i));
      pexa_scan::sources::SourceEntry e;
      e.path = shoot / name;
      e.photo = name;
      e.stamp = pexa_photo::file_stamp::sha256_file(e.path);
      catalog.sources[e.photo] = e;
    }
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(shoot, 5)));
    ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, scan_dir).ok());
  }
  std::vector<WriteEntry> entries(const std::string& code) {
    std::vector<WriteEntry> out;
    for (const auto& [name, bytes] : originals) out.push_back(entry(name, {code + name.substr(7, 1)}));
    return out;
  }
  static void reader(const char* step, pexa_test::CardKind kind) {
    const std::string cmd = pexa_test::cat(PEXA_SOURCE_DIR, "/tests/support/card-reader ", step, " ",
                                           kind == pexa_test::CardKind::ExFat ? "exfat" : "fat32");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
};

TEST_F(PassOnCards, WritesPullsAndLocksACard) {
  for (const auto kind : {pexa_test::CardKind::ExFat, pexa_test::CardKind::Fat32}) {
    SCOPED_TRACE(pexa_test::card_name(kind));
    pexa_test::CardDir card(kind);
    PEXA_NEED_CARD(card);
    lay_out(card.path());
    const auto first = pass(input(entries("a")));
    EXPECT_EQ(first.written, 4u);
    EXPECT_TRUE(first.refused.empty());
    std::map<std::string, std::string> written;
    for (const auto& [name, bytes] : originals) written[name] = now(name);

    // Pulled out: every photo could not be written, and none is taken for an edit.
    reader("pull", kind);
    auto pulled = run_pass(input(entries("b")));
    ASSERT_TRUE(pulled.written());
    EXPECT_EQ(pulled.written()->written, 0u);
    ASSERT_EQ(pulled.written()->refused.size(), 4u);
    for (const auto& r : pulled.written()->refused) {
      EXPECT_EQ(r.why, FrameWhy::CouldNotBeWritten) << r.frame;
      EXPECT_FALSE(r.read_only) << r.frame;
    }

    // Put back locked: the same, and said to be a disk that takes no writes.
    reader("insert-locked", kind);
    const auto locked = run_pass(input(entries("b")));
    ASSERT_TRUE(locked.written());
    ASSERT_EQ(locked.written()->refused.size(), 4u);
    for (const auto& r : locked.written()->refused) EXPECT_EQ(r.why, FrameWhy::CouldNotBeWritten) << r.frame;
    EXPECT_EQ(to_json(locked)["detail"]["readOnly"], true);
    for (const auto& [name, bytes] : written) EXPECT_EQ(now(name), bytes) << name;
    const auto locked_back = restore_pass(scan_dir, {}, 2000);
    EXPECT_EQ(to_json(locked_back)["detail"]["readOnly"], true);

    // Unlocked: every photo put back byte-exact, nothing of the writer's left on the card.
    reader("insert", kind);
    const auto back = restore_pass(scan_dir, {}, 3000);
    const auto* r = std::get_if<RestoreOutcome::Restored>(&back.arm);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->restored, 4u);
    EXPECT_TRUE(r->refused.empty());
    for (const auto& [name, bytes] : originals) EXPECT_EQ(now(name), bytes) << name;
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(shoot)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, originals.size());
  }
}

// A photo whose leftover copy holds its very bytes may share the card's clusters with it: the write
// and the put-back leave both alone and refuse the photo, and the others go through.
TEST_F(PassOnCards, APhotoThatMayShareItsDataWithACopyIsLeftAlone) {
  for (const auto kind : {pexa_test::CardKind::ExFat, pexa_test::CardKind::Fat32}) {
    SCOPED_TRACE(pexa_test::card_name(kind));
    pexa_test::CardDir card(kind);
    PEXA_NEED_CARD(card);
    lay_out(card.path());
    ASSERT_EQ(pass(input(entries("a"))).written, 4u);
    const std::string written = now("IMG_0000.JPG");
    const fs::path copy = shoot / (".IMG_0000.JPG." + std::to_string(pexa_test::ended_process()) + "-0.pexa-writing");
    std::ofstream(copy, std::ios::binary) << written;

    const auto again = pass(input(entries("b")));
    EXPECT_EQ(again.written, 3u);
    ASSERT_EQ(again.refused.size(), 1u);
    EXPECT_EQ(again.refused[0].frame, "IMG_0000.JPG");
    EXPECT_EQ(again.refused[0].why, FrameWhy::CouldNotBeWritten);
    EXPECT_TRUE(again.refused[0].sharing);
    EXPECT_EQ(now("IMG_0000.JPG"), written);
    EXPECT_TRUE(fs::exists(copy));

    const auto back = restore_pass(scan_dir, {}, 3000);
    const auto* r = std::get_if<RestoreOutcome::Restored>(&back.arm);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->restored, 3u);
    ASSERT_EQ(r->refused.size(), 1u);
    EXPECT_EQ(r->refused[0].frame, "IMG_0000.JPG");
    EXPECT_EQ(to_json(back)["detail"]["sharing"].dump(), R"(["IMG_0000.JPG"])");
    EXPECT_EQ(now("IMG_0000.JPG"), written);
    EXPECT_TRUE(fs::exists(copy));
  }
}

}  // namespace
}  // namespace pexa_commit
