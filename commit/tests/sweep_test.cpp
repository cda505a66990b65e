// The commit pass and the put-back swept with the fault layer: every file call failed in turn and
// the power cut before each, then the day finished as the program would after a restart.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "commit/pass.hpp"
#include "embed/ifd0.hpp"
#include "photo/tests/synth.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"
#include "store/scan/scan_file.hpp"
#include "tests/support/sweep.hpp"
#include "tests/support/text.hpp"

namespace pexa_commit {
namespace {

namespace fs = std::filesystem;
namespace synth = pexa_photo::synth;
namespace sweep = pexa_test::sweep;
namespace faults = pexa_platform::faults;
using pexa_scan::testing::put;
using pexa_scan::testing::slurp;

std::string photo_bytes(int n) {
  synth::TiffSpec t;
  t.ifd0.entries = {synth::ascii(0x010F, "Maker"), synth::ascii(0x8298, "Photo by X")};
  std::string jpeg = synth::jpeg(synth::app1_exif(synth::tiff(t)));
  // Past one 4 KiB block, so that a cut can fall inside a photo.
  jpeg.insert(jpeg.size() - 2, std::string(6000 + 100 * n, static_cast<char>('a' + n % 26)));
  return jpeg;
}

struct Day : ::testing::Test {
  pexa_platform::testing::TempDir dir;
  fs::path scan_dir = dir / "scan";
  fs::path shoot = dir / "shoot";
  std::map<std::string, std::string> originals;
  std::map<std::string, std::string> written;  // each photo's completely written form
  std::vector<WriteEntry> entries;

  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      const std::string name = pexa_test::cat("p", i, ".jpg");
      originals[name] = photo_bytes(i);
      entries.push_back({shoot / name, {pexa_test::cat("c", i)}, {i + 1}});
    }
    lay_out();
    ASSERT_TRUE(run_pass(input()).written());
    for (const auto& [name, bytes] : originals) {
      written[name] = now(name);
      ASSERT_NE(written[name], bytes);
    }
  }
  void lay_out() {
    fs::remove_all(scan_dir);
    fs::remove_all(shoot);
    fs::create_directories(scan_dir);
    for (const auto& [name, bytes] : originals) put(shoot / name, bytes);
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(shoot, 5)));
  }
  PassInput input() {
    PassInput in;
    in.scan_dir = scan_dir;
    in.folder = shoot;
    in.entries = entries;
    in.at_ms = 1000;
    in.processors = 4;
    return in;
  }
  std::string now(const std::string& name) { return slurp(shoot / name).value_or("<gone>"); }

  // The photo a power cut in the middle of its rename left with neither name on the card: the
  // card lost it, and every run after must name it.
  std::string lost;
  void struck(const sweep::Struck& s) {
    lost.clear();
    // Only where the cut run met a photo's rename there (its threads may have met another call).
    const fs::path met = s.met.starts_with("rename ") ? fs::path(s.met.substr(7)) : fs::path();
    if (s.power_cut && s.plan.card_rename == faults::CardRename::Neither && met.parent_path() == shoot)
      lost = met.filename().string();
  }
  // Every photo its original or its written form; one left only as its temporary by a rename cut
  // short comes back with the next run.
  void look(const sweep::Struck& s, sweep::Figures& f) {
    struck(s);
    for (const auto& [name, bytes] : originals) {
      const std::string b = now(name);
      if (name == lost || (s.plan.card_rename == faults::CardRename::OnlyTemporary && !fs::exists(shoot / name))) continue;
      if (b != bytes && b != written[name]) ++f.photos_damaged;
    }
  }
  // The refusals a run after the cut gives: none, or the lost photo named as gone.
  void only_lost(const std::vector<FrameRefusal>& refused, sweep::Figures& f) {
    bool named = false;
    for (const auto& r : refused) {
      if (r.frame == lost && r.why == FrameWhy::Gone) named = true;
      else ++f.records_lost;
    }
    if (!lost.empty() && !named) {
      ++f.untold;
      f.found.push_back(lost + " lost by the card and not named");
    }
  }
  // Photos the run reported done that are not.
  void told(const std::vector<FrameRefusal>& refused, bool done_is_written, sweep::Figures& f) {
    std::set<std::string> no;
    for (const auto& r : refused) no.insert(r.frame);
    for (const auto& [name, bytes] : originals) {
      if (!no.contains(name) && now(name) != (done_is_written ? written[name] : bytes)) ++f.records_lost;
    }
  }
  // Told in the pass's own words: a photo the disk would not take is "could-not-be-written" (the
  // disk refused), never a reason that sends the operator after the photo itself; a pass that
  // could not read the job is "could-not-be-read".
  void worded(const std::vector<FrameRefusal>& refused, sweep::Figures& f) {
    for (const auto& r : refused)
      if (r.why != FrameWhy::CouldNotBeWritten) {
        ++f.untold;
        f.found.push_back(r.frame + " refused as " + std::string(why_tag(r.why)));
      }
  }
  // A scan record the system would not hand over reads as no folder bound, the refusal the pass
  // names for it.
  void worded(const CommitRefusal* refusal, const sweep::Struck& s, sweep::Figures& f) {
    if (refusal && refusal->kind == CommitRefusal::Kind::CouldNotBeRead) return;
    if (refusal && refusal->kind == CommitRefusal::Kind::NoFolder && s.call.path.filename() == "scan.json") return;
    ++f.untold;
    f.found.push_back("refused as " + std::string(refusal ? refusal_tag(refusal->kind) : "blocked"));
  }
  // The day finished: the pass run again writes every photo, the put-back gives every original
  // back, and no temporary of the writer's is left.
  void finish(sweep::Figures& f) {
    const auto again = run_pass(input());
    if (!again.written()) ++f.records_lost;
    else only_lost(again.written()->refused, f);
    for (const auto& [name, bytes] : written) {
      if (name != lost && now(name) != bytes) ++f.photos_damaged;
    }
    put_back(f);
  }
  std::uint64_t temporaries() {
    std::uint64_t n = 0;
    for (const auto& e : fs::directory_iterator(shoot)) {
      if (e.path().filename().string().find(".pexa-writing") != std::string::npos) ++n;
    }
    return n;
  }
  // The put-back removes every temporary an ended writer left, and its answer counts them: a
  // count that is not what it removed is a record lost.
  void put_back(sweep::Figures& f) {
    const std::uint64_t left = temporaries();
    const auto back = restore_pass(scan_dir, {}, 2000);
    const auto* r = std::get_if<RestoreOutcome::Restored>(&back.arm);
    if (!r) ++f.records_lost;
    else {
      only_lost(r->refused, f);
      f.records_lost += r->removed_temporaries + r->recovered.size() != left ? 1 : 0;
    }
    for (const auto& [name, bytes] : originals) {
      if (name != lost && now(name) != bytes) ++f.photos_damaged;
    }
    f.temporaries_left += temporaries();
  }

  sweep::Operation commit_pass() {
    auto out = std::make_shared<std::optional<CommitOutcome>>();
    return {"writing a job's codes",
            [this, out] {
              lay_out();
              out->reset();
            },
            [this, out] { *out = run_pass(input()); },
            [this, out](const sweep::Struck& s, sweep::Figures& f) {
              look(s, f);
              if (!s.power_cut && *out) {
                if (const auto* w = (*out)->written()) {
                  told(w->refused, true, f);
                  worded(w->refused, f);
                } else {
                  worded((*out)->refused(), s, f);
                }
              }
              finish(f);
            }};
  }
  sweep::Operation put_back_run() {
    auto out = std::make_shared<std::optional<RestoreOutcome>>();
    return {"putting every photo back",
            [this, out] {
              lay_out();
              (void)run_pass(input());
              out->reset();
            },
            [this, out] { *out = restore_pass(scan_dir, {}, 2000); },
            [this, out](const sweep::Struck& s, sweep::Figures& f) {
              look(s, f);
              if (!s.power_cut && *out) {
                if (const auto* r = std::get_if<RestoreOutcome::Restored>(&(*out)->arm)) {
                  told(r->refused, false, f);
                  worded(r->refused, f);
                } else {
                  worded(std::get_if<CommitRefusal>(&(*out)->arm), s, f);
                }
              }
              put_back(f);
            }};
  }
};

// The pass's threads share folder flushes as they meet: a run may make a few calls fewer than the
// one counted, so a cut may miss.

TEST_F(Day, WritingCodesSurvivesEveryFaultAndPowerCut) { sweep::expect_whole(sweep::run(commit_pass()), true); }

TEST_F(Day, PuttingBackSurvivesEveryFaultAndPowerCut) { sweep::expect_whole(sweep::run(put_back_run()), true); }

// The sweep catches a broken write order: photos renamed over their originals before their bytes
// were flushed come back damaged after a power cut.
TEST_F(Day, ASweepCatchesARenameBeforeTheFlush) {
  auto op = commit_pass();
  op.kept = false;
  const auto f = sweep::run(op, 30, {.photo_rename_unflushed = true});  // 30 points spread are enough
  EXPECT_GT(f.photos_damaged, 0u);
}

}  // namespace
}  // namespace pexa_commit
