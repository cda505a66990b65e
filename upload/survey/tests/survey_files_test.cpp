#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "photo/file_stamp.hpp"
#include "photo/tests/synth.hpp"
#include "platform/faults.hpp"
#include "platform/photo_file.hpp"
#include "scan/catalog.hpp"
#include "upload/ledger/digests_file.hpp"
#include "upload/survey/survey_files.hpp"
#include "upload/survey/survey_kept.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
namespace fs = std::filesystem;

std::string jpeg_with_copyright(std::string_view text) {
  namespace synth = pexa_photo::synth;
  synth::TiffSpec t;
  t.ifd0.entries = {synth::ascii(0x8298, text)};
  return synth::jpeg(synth::app1_exif(synth::tiff(t)));
}

SizeCrc whole(const std::string& bytes) { return SizeCrc{bytes.size(), pexa_core::text::crc32(bytes)}; }

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A copy of the frame's photo put at `path` under `root`, as the catalog lists it: with the digest
// of what it holds.
pexa_scan::sources::SourceEntry put_copy(const fs::path& root, const std::string& frame, const std::string& path,
                                         const std::string& bytes) {
  put(root / path, bytes);
  pexa_scan::sources::SourceEntry entry{root / path, frame};
  const auto stamp = pexa_photo::file_stamp::sha256_file(root / path);
  EXPECT_TRUE(stamp) << path;
  if (stamp) entry.digest = pexa_core::photo::digest_text(std::get<pexa_core::photo::ContentStamp>(stamp->arm).sha256);
  return entry;
}

struct Rig {
  fs::path root = fs::temp_directory_path() / ("survey_files_" + std::to_string(::getpid()));
  asio::thread_pool blocking{2};
  std::shared_ptr<RunRecord> record = std::make_shared<RunRecord>();
  std::vector<std::uint32_t> sent;
  std::function<void()> at_first_value;  // run as the bar sends a read's first value

  Rig() {
    fs::remove_all(root);
    record->plan.folder = root;
    record->refresh_limit = 3;
    record->hashing = std::make_shared<pexa_upload::Semaphore>(3);
  }
  ~Rig() { fs::remove_all(root); }
  std::uint64_t read(std::set<std::string> frames) {
    auto bar = std::make_shared<SurveyBar>(std::vector<std::int64_t>{},
                                           [this, first = true](std::uint32_t done, std::uint32_t) mutable {
                                             if (first && at_first_value) at_first_value();
                                             first = false;
                                             sent.push_back(done);
                                           });
    return virtual_time::run_task<std::uint64_t>(
        [&] { return read_files(blocking.get_executor(), record, std::move(frames), bar); });
  }
  std::optional<FileDigest> refresh(const std::string& frame) {
    return virtual_time::run_task<std::optional<FileDigest>>(
        [&] { return refresh_digests(blocking.get_executor(), record, frame); });
  }
};

TEST(SurveyFiles, AResurveyOfUnchangedFilesHashesNone) {
  Rig rig;
  put(rig.root / "a/1.jpg", std::string(3000, 'a'));
  put(rig.root / "a/2.jpg", std::string(1000, 'b'));
  const std::string clean = jpeg_with_copyright("Studio");
  put(rig.root / "b/3.jpg", clean);
  const std::set<std::string> frames{"a/1.jpg", "a/2.jpg", "b/3.jpg", "gone.jpg"};
  EXPECT_EQ(rig.read(frames), 3u);  // the missing file is counted nowhere
  EXPECT_EQ(rig.sent.back(), 999u);
  EXPECT_EQ(rig.record->kept.size(), 3u);
  EXPECT_EQ(rig.record->kept.at("b/3.jpg").digest.original, whole(clean));
  EXPECT_EQ(rig.record->kept.at("b/3.jpg").digest.sent, Sent(whole(clean)));

  rig.sent.clear();
  EXPECT_EQ(rig.read(frames), 0u);
  EXPECT_EQ(rig.sent, std::vector<std::uint32_t>{999});  // nothing to hash counts as whole

  // A file rewritten with the same size is hashed again: its last-write time moved.
  const auto before = rig.record->kept.at("a/2.jpg");
  put(rig.root / "a/2.jpg", std::string(1000, 'z'));
  fs::last_write_time(rig.root / "a/2.jpg", fs::last_write_time(rig.root / "a/2.jpg") + std::chrono::seconds(5));
  EXPECT_EQ(rig.read(frames), 1u);
  EXPECT_NE(rig.record->kept.at("a/2.jpg").digest.sha256, before.digest.sha256);

  // A kept digest stands on metadata alone.
  auto digest = rig.refresh("a/1.jpg");
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, rig.record->kept.at("a/1.jpg").digest);
  EXPECT_FALSE(rig.refresh("gone.jpg"));

  // Once the survey is asked to stop, no file is read again, not even one whose digest no longer
  // stands.
  const auto kept = rig.record->kept.at("a/2.jpg");
  put(rig.root / "a/2.jpg", std::string(1000, 'y'));
  fs::last_write_time(rig.root / "a/2.jpg", fs::last_write_time(rig.root / "a/2.jpg") + std::chrono::seconds(10));
  rig.record->stop_flag = std::make_shared<std::atomic<bool>>(true);
  EXPECT_FALSE(rig.refresh("a/2.jpg"));
  EXPECT_FALSE(rig.refresh("a/1.jpg"));
  EXPECT_EQ(rig.record->kept.at("a/2.jpg").digest.sha256, kept.digest.sha256);
}

// Many frames refreshed at once answer what each refreshed alone would: the kept digest of an
// unchanged file without reading it, a new one of a rewritten or never-read file, none for a file
// that is gone; and nothing at all once the survey is asked to stop. Asked for what stands
// without hashing, only the unchanged file answers.
TEST(SurveyFiles, RefreshingManyFramesAtOnce) {
  Rig rig;
  put(rig.root / "kept.jpg", std::string(300, 'k'));
  put(rig.root / "rewritten.jpg", std::string(300, 'r'));
  ASSERT_EQ(rig.read({"kept.jpg", "rewritten.jpg"}), 2u);
  const auto kept = rig.record->kept.at("kept.jpg");
  const auto before = rig.record->kept.at("rewritten.jpg");
  put(rig.root / "rewritten.jpg", std::string(300, 's'));
  fs::last_write_time(rig.root / "rewritten.jpg", fs::last_write_time(rig.root / "rewritten.jpg") + std::chrono::seconds(5));
  put(rig.root / "new.jpg", std::string(200, 'n'));
  const std::vector<std::string> frames{"gone.jpg", "kept.jpg", "new.jpg", "rewritten.jpg"};
  const auto refresh_all = [&] {
    return virtual_time::run_task<std::map<std::string, std::optional<FileDigest>>>(
        [&] { return refresh_frames(rig.blocking.get_executor(), rig.record, frames); });
  };
  // Without hashing, only the unchanged file answers, and nothing new is kept.
  const auto standing = virtual_time::run_task<std::map<std::string, std::optional<FileDigest>>>(
      [&] { return standing_frames(rig.blocking.get_executor(), rig.record, frames); });
  const std::map<std::string, std::optional<FileDigest>> only_kept{
      {"gone.jpg", std::nullopt}, {"kept.jpg", kept.digest}, {"new.jpg", std::nullopt}, {"rewritten.jpg", std::nullopt}};
  EXPECT_EQ(standing, only_kept);
  EXPECT_FALSE(rig.record->kept.contains("new.jpg"));
  EXPECT_EQ(rig.record->kept.at("rewritten.jpg").digest, before.digest);

  const auto answered = refresh_all();
  ASSERT_EQ(answered.size(), frames.size());
  EXPECT_FALSE(answered.at("gone.jpg"));
  EXPECT_EQ(answered.at("kept.jpg"), kept.digest);
  ASSERT_TRUE(answered.at("rewritten.jpg"));
  EXPECT_NE(answered.at("rewritten.jpg")->sha256, before.digest.sha256);
  for (const auto& frame : frames) EXPECT_EQ(answered.at(frame), rig.refresh(frame)) << frame;
  EXPECT_EQ(rig.record->kept.at("new.jpg").digest, *answered.at("new.jpg"));

  put(rig.root / "kept.jpg", std::string(300, 'x'));
  fs::last_write_time(rig.root / "kept.jpg", fs::last_write_time(rig.root / "kept.jpg") + std::chrono::seconds(5));
  rig.record->stop_flag = std::make_shared<std::atomic<bool>>(true);
  for (const auto& [frame, digest] : refresh_all()) EXPECT_FALSE(digest) << frame;
  EXPECT_EQ(rig.record->kept.at("kept.jpg").digest, kept.digest) << "no file is read once a stop is asked";
}

// A resurvey finds each asked frame's kept digest wherever the frames asked fall among those kept.
TEST(SurveyFiles, AResurveyFindsTheKeptAmongOthers) {
  struct Case {
    const char* what;
    std::set<std::string> asked;
    std::uint64_t hashed;
  };
  const Case cases[] = {
      {"kept ones in a row", {"f1", "f2", "f3"}, 0},
      {"others between the kept", {"f0", "f1", "f4", "f5", "f9"}, 3},
      {"past several kept at once", {"f1", "f8"}, 0},
      {"only the last kept", {"f8"}, 0},
      {"none of the kept", {"f0", "f4", "f6", "f7", "f9"}, 5},
      {"after every kept one", {"f9"}, 1},
  };
  for (const auto& c : cases) {
    Rig rig;
    for (char n = '0'; n <= '9'; ++n) put(rig.root / (std::string("f") + n), std::string(10 + n, n));
    ASSERT_EQ(rig.read({"f1", "f2", "f3", "f5", "f8"}), 5u);
    EXPECT_EQ(rig.read(c.asked), c.hashed) << c.what;
  }
}

// Many frames refreshed at once each find their own kept digest, unread, in whatever order they are
// asked and wherever they fall among those kept, a frame named by a file of its own too; a frame
// with none kept is read once (the refresh after the pass reads only what the pass found).
TEST(SurveyFiles, ARefreshOfManyFindsEachFramesOwnKeptDigest) {
  struct Case {
    const char* what;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"kept ones in a row", {"f1", "f2", "f3"}},
      {"others between the kept", {"f0", "f1", "f4", "f5", "f9"}},
      {"past several kept at once", {"f1", "f8"}},
      {"out of order", {"f8", "f3", "f0", "f5", "f1", "f2"}},
      {"none of the kept", {"f0", "f4", "f6", "f7", "f9"}},
      {"after every kept one", {"f9"}},
  };
  const std::set<std::string> passed{"f1", "f2", "f3", "f5", "f8"};
  for (const bool after_the_pass : {false, true})
    for (const auto& c : cases) {
      Rig rig;
      // f5 is named by a file of its own, away from where its key would put it.
      rig.record->plan.paths["f5"] = rig.root / "named" / "f5";
      const auto file_of = [&](const std::string& frame) { return expected_file(*rig.record, frame); };
      for (char n = '0'; n <= '9'; ++n) put(file_of(std::string("f") + n), std::string(10 + n, n));
      ASSERT_EQ(rig.read(passed), passed.size());
      pexa_platform::faults::arm({});
      const auto answered = virtual_time::run_task<std::map<std::string, std::optional<FileDigest>>>([&] {
        return after_the_pass ? refresh_passed(rig.blocking.get_executor(), rig.record, c.asked, passed_files(*rig.record))
                              : refresh_frames(rig.blocking.get_executor(), rig.record, c.asked);
      });
      const auto calls = pexa_platform::faults::disarm();
      ASSERT_EQ(answered.size(), c.asked.size()) << c.what;
      for (const auto& frame : c.asked) {
        const auto reads = std::count_if(calls.begin(), calls.end(), [&](const pexa_platform::faults::Recorded& r) {
          return r.call == pexa_platform::faults::Call::Read && r.path == file_of(frame);
        });
        const bool kept = passed.contains(frame);
        EXPECT_EQ(reads, kept || after_the_pass ? 0 : 1) << c.what << ": " << frame << (after_the_pass ? " after the pass" : "");
        if (kept)
          EXPECT_EQ(answered.at(frame), rig.record->kept.at(frame).digest) << c.what << ": " << frame;
        else
          EXPECT_EQ(answered.at(frame).has_value(), !after_the_pass) << c.what << ": " << frame;
      }
    }
}

// What a survey records as sent for a file under the record's code prefix. An empty prefix cuts
// nothing with certainty, so it refuses every file, even one that carries no code.
TEST(SurveyFiles, TheBytesSentUnderTheRecordsPrefix) {
  enum class Want { Whole, Cut, CodeRemains, Unreadable };
  const std::string clean = jpeg_with_copyright("Studio");
  const std::string coded = jpeg_with_copyright("CODE=ab12");
  const std::string other = "GIF89a........";
  struct Case {
    const char* what;
    std::string prefix;
    const std::string& bytes;
    Want want;
  };
  const std::vector<Case> cases{
      {"no code", "CODE=", clean, Want::Whole},
      {"a code", "CODE=", coded, Want::Cut},
      {"not a photo", "CODE=", other, Want::Unreadable},
      {"no code, empty prefix", "", clean, Want::CodeRemains},
      {"a code, empty prefix", "", coded, Want::CodeRemains},
      {"not a photo, empty prefix", "", other, Want::CodeRemains},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.record->code_prefix = c.prefix;
    put(rig.root / "f.jpg", c.bytes);
    EXPECT_EQ(rig.read({"f.jpg"}), 1u) << c.what;
    ASSERT_TRUE(rig.record->kept.contains("f.jpg")) << c.what;
    const FileDigest& digest = rig.record->kept.at("f.jpg").digest;
    EXPECT_EQ(digest.original, whole(c.bytes)) << c.what;
    switch (c.want) {
      case Want::Whole: EXPECT_EQ(digest.sent, Sent(whole(c.bytes))) << c.what; break;
      case Want::Cut: {
        const auto* sent = std::get_if<SizeCrc>(&digest.sent);
        ASSERT_TRUE(sent) << c.what;
        EXPECT_NE(*sent, whole(c.bytes)) << c.what;
        break;
      }
      case Want::CodeRemains: EXPECT_EQ(digest.sent, Sent(Refusal::CodeRemains)) << c.what; break;
      case Want::Unreadable: EXPECT_EQ(digest.sent, Sent(Refusal::Unreadable)) << c.what; break;
    }
  }
}

// A frame's file by the catalog: none when the catalog does not read; the expected file while the
// catalog holds no sources and the file lies under a root; else the photo's copy that still holds
// its content, the copy at the expected file examined first.
TEST(SurveyFiles, AFramesFileByTheCatalog) {
  Rig rig;
  put(rig.root / "a.jpg", "same bytes");
  put(rig.root / "b.jpg", "same bytes");
  const auto stamp = [&](const std::string& frame) {
    return virtual_time::run_task<std::optional<fs::path>>(
        [&] { return stamp_files(rig.blocking.get_executor(), rig.record, frame); });
  };
  rig.record->catalog = CatalogUnreadable{"broken"};
  EXPECT_EQ(stamp("a.jpg"), std::nullopt);
  rig.record->catalog = std::make_shared<const pexa_scan::sources::Catalog>(pexa_scan::sources::Catalog::fresh(rig.root));
  EXPECT_EQ(stamp("a.jpg"), rig.root / "a.jpg");
  rig.record->plan.paths["out.jpg"] = rig.root.parent_path() / "out.jpg";
  EXPECT_EQ(stamp("out.jpg"), std::nullopt);

  auto catalog = pexa_scan::sources::Catalog::fresh(rig.root);
  const std::string sha = pexa_core::photo::digest_text(pexa_core::crypto::sha256(std::string("same bytes")));
  catalog.sources["k1"] = pexa_scan::sources::SourceEntry{rig.root / "a.jpg", "P", sha};
  catalog.sources["k2"] = pexa_scan::sources::SourceEntry{rig.root / "b.jpg", "P", sha};
  rig.record->catalog = std::make_shared<const pexa_scan::sources::Catalog>(catalog);
  rig.record->copies["P"] = {catalog.sources["k1"], catalog.sources["k2"]};
  rig.record->plan.paths["P"] = rig.root / "b.jpg";
  EXPECT_EQ(stamp("P"), rig.root / "b.jpg");
  rig.record->plan.paths.erase("P");
  EXPECT_EQ(stamp("P"), rig.root / "a.jpg");
  EXPECT_EQ(stamp("Q"), std::nullopt);
}

TEST(SurveyFiles, ChangedFiles) {
  Rig rig;
  put(rig.root / "same.jpg", "1234");
  put(rig.root / "other.jpg", "12");
  put(rig.root / "timeless.jpg", "12");
  put(rig.root / "new.jpg", "123");
  const auto times = [&](const char* name) { return *pexa_platform::file_times(rig.root / name); };
  std::map<std::string, KeptStamp> kept{{"same.jpg", {4, times("same.jpg").modified}},
                                        {"other.jpg", {3, times("other.jpg").modified}},
                                        {"timeless.jpg", {2, std::nullopt}}};
  std::vector<FileCandidate> candidates;
  for (const char* n : {"same.jpg", "other.jpg", "timeless.jpg", "new.jpg", "vanished.jpg"}) {
    const auto was = kept.find(n);
    candidates.push_back({n, rig.root / n, was == kept.end() ? std::nullopt : std::optional(was->second), std::nullopt});
  }
  EXPECT_EQ(changed_files(candidates),
            (std::vector<std::pair<std::string, std::uint64_t>>{{"other.jpg", 2}, {"timeless.jpg", 2}, {"new.jpg", 3}}));
}

TEST(SurveyFiles, KeptFrameEntries) {
  const std::string head = R"({"path":"/p","size":1,"modifiedNs":2,"sha256":"s","original":{"size":1,"crc":2},)";
  struct Case {
    std::string entry;
    bool reads;
    std::optional<Sent> sent;
  };
  const std::vector<Case> cases{
      {head + R"("sent":{"refused":{"unreadable":null}}})", true, Sent(Refusal::Unreadable)},
      {head + R"("sent":{"refused":"code-remains"}})", true, Sent(Refusal::CodeRemains)},
      {head + R"("sent":{"bytes":[10,20]}})", true, Sent(SizeCrc{10, 20})},
      {head + R"("sent":{"bytes":{"size":10,"crc":20}},"logical":null,"extra":1})", true, Sent(SizeCrc{10, 20})},
      {head + R"("sent":"bytes"})", false, {}},
      {head + R"("sent":{"sideways":1}})", false, {}},
      {head + R"("sent":{"bytes":[10,20],"extra":1}})", false, {}},
      {head + R"("sent":{"bytes":[10,20],"refused":"unreadable"}})", false, {}},
      {head + R"("sent":{}})", false, {}},
      {R"([null,null,"/p",1,2,"s",[1,2],{"bytes":[10,20]}])", true, Sent(SizeCrc{10, 20})},
      {R"(["l",{"kind":"content","sha256":"s"},"/p",1,2,"s",{"size":1,"crc":2},{"refused":"unreadable"}])", true,
       Sent(Refusal::Unreadable)},
      {R"([null,null,"/p",1,2,"s",[1,2]])", false, {}},
      {R"([null,null,"/p",1,2,"s",[1,2],{"bytes":[10,20]},null])", false, {}},
      {R"({"path":"/p","size":-1,"modifiedNs":2,"sha256":"s","original":[1,2],"sent":{"bytes":[1,2]}})", false, {}},
      {R"({"path":"/p","size":1.5,"modifiedNs":2,"sha256":"s","original":[1,2],"sent":{"bytes":[1,2]}})", false, {}},
      {R"({"path":"/p","path":"/q","size":1,"modifiedNs":2,"sha256":"s","original":[1,2],"sent":{"bytes":[1,2]}})",
       false, {}},
  };
  for (const auto& c : cases) {
    auto read = parse_digests(R"({"version":1,"frames":[)" + c.entry + "]}");
    EXPECT_EQ(read.ok(), c.reads) << c.entry;
    if (read.ok() && c.sent) {
      EXPECT_EQ(read->frames.at(0).digest.sent, *c.sent) << c.entry;
    }
  }
}

// Where the catalog lists copies, each frame's file is the first copy, the expected one ahead,
// that still holds what was recorded of it (by the catalog, or by the commit ledger's latest write
// over it, whichever spelling of its path that names); the frames looked at together answer, in
// their order, what each looked at alone does, and the survey's passes over the files go by those
// answers.
TEST(SurveyFiles, TheCopyEachFrameSendsAmongMany) {
  // With the commit ledger's digests indexed by the copies' keys before the first look, as a survey
  // does while the platform answers, and without.
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed before" : "indexed at the look");
    Rig rig;
    struct Copy {
      std::string path;  // under the root
      std::string bytes;
      bool recorded;  // the catalog's digest is of these bytes, else of other ones
      // Not empty: the commit ledger's latest write names the copy so (under the root), and left
      // these bytes.
      std::string written_as = {};
    };
    struct Case {
      std::string frame;
      std::vector<Copy> copies;
      std::optional<std::string> sends;  // under the root
    };
    const std::vector<Case> cases{
        {"lone.jpg", {{"card/lone.jpg", std::string(400, 'l'), true}}, "card/lone.jpg"},
        {"both.jpg", {{"other/both.jpg", std::string(300, 'o'), true}, {"both.jpg", std::string(300, 'b'), true}},
         "both.jpg"},
        {"moved.jpg", {{"moved.jpg", std::string(300, 'm'), false}, {"card/moved.jpg", std::string(200, 'c'), true}},
         "card/moved.jpg"},
        {"stale.jpg", {{"card/stale.jpg", std::string(100, 's'), false}}, std::nullopt},
        {"uncatalogued.jpg", {}, std::nullopt},
        {"written.jpg",
         {{"written.jpg", std::string(300, 'w'), false, "written.jpg"},
          {"card/written.jpg", std::string(200, 'v'), true}},
         "written.jpg"},
        {"respelled.jpg",
         {{"card/./respelled.jpg", std::string(300, 'r'), false, "card/respelled.jpg"},
          {"other/respelled.jpg", std::string(200, 'q'), true}},
         "card/./respelled.jpg"},
    };
    auto catalog = pexa_scan::sources::Catalog::fresh(rig.root);
    for (const auto& c : cases) {
      put(rig.root / c.frame, "unlisted " + c.frame);
      for (const auto& copy : c.copies) {
        put(rig.root / copy.path, copy.bytes);
        const auto stamp = pexa_photo::file_stamp::sha256_file(rig.root / copy.path);
        ASSERT_TRUE(stamp);
        const auto& content = std::get<pexa_core::photo::ContentStamp>(stamp->arm);
        pexa_scan::sources::SourceEntry entry{rig.root / copy.path, c.frame};
        entry.digest = copy.recorded ? pexa_core::photo::digest_text(content.sha256) : std::string(64, '0');
        catalog.sources.emplace(copy.path, entry);
        rig.record->copies[c.frame].push_back(entry);
        if (!copy.written_as.empty()) {
          const std::string written = pexa_core::photo::digest_text(content.sha256);
          rig.record->recorded.emplace(rig.root / copy.written_as, RecordedDigests{std::string(64, '1'), written});
        }
      }
    }
    rig.record->catalog = std::make_shared<const pexa_scan::sources::Catalog>(catalog);
    if (indexed) index_recorded(*rig.record);

    std::vector<std::string> frames;
    for (const auto& c : cases) frames.push_back(c.frame);
    const auto together = virtual_time::run_task<std::vector<std::optional<fs::path>>>(
        [&] { return stamp_frames(rig.blocking.get_executor(), rig.record, frames); });
    ASSERT_EQ(together.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const auto& c = cases[i];
      const auto alone = virtual_time::run_task<std::optional<fs::path>>(
          [&] { return stamp_files(rig.blocking.get_executor(), rig.record, c.frame); });
      EXPECT_EQ(together[i], alone) << c.frame;
      if (c.sends)
        EXPECT_EQ(together[i], rig.root / *c.sends) << c.frame;
      else
        EXPECT_FALSE(together[i]) << c.frame;
    }

    // The files' pass hashes the file each frame sends, and only those; the refresh answers their
    // digests and none for a frame with no file.
    EXPECT_EQ(rig.read({frames.begin(), frames.end()}), 5u);
    const auto bytes_sent = [&](const Case& c) {
      const auto copy = std::find_if(c.copies.begin(), c.copies.end(), [&](const Copy& k) { return k.path == *c.sends; });
      return copy == c.copies.end() ? std::string() : copy->bytes;
    };
    for (const auto& c : cases) {
      EXPECT_EQ(rig.record->kept.contains(c.frame), c.sends.has_value()) << c.frame;
      if (c.sends && rig.record->kept.contains(c.frame)) {
        EXPECT_EQ(rig.record->kept.at(c.frame).digest.original, whole(bytes_sent(c))) << c.frame;
      }
    }
    const auto refreshed = virtual_time::run_task<std::map<std::string, std::optional<FileDigest>>>(
        [&] { return refresh_frames(rig.blocking.get_executor(), rig.record, frames); });
    for (const auto& c : cases) {
      ASSERT_TRUE(refreshed.contains(c.frame)) << c.frame;
      EXPECT_EQ(refreshed.at(c.frame).has_value(), c.sends.has_value()) << c.frame;
      if (c.sends && refreshed.at(c.frame)) {
        EXPECT_EQ(refreshed.at(c.frame)->original, whole(bytes_sent(c))) << c.frame;
      }
    }
  }
}

// A kept digest stands for a frame only while the file its frame sends is the frame's expected
// file, element by element, however either is spelled: the source folder joined with the frame's
// key, not a file whose path merely spells the same letters another way.
TEST(SurveyFiles, AKeptDigestStandsOnlyWhileTheFileSentIsTheFramesExpectedFile) {
  Rig rig;
  const fs::path folder = rig.root / "shoot";
  rig.record->plan.folder = folder;
  struct Case {
    std::string frame;
    std::string spelled;  // the copy's path: the source folder's text, then this
    bool kept_stands;
  };
  const std::vector<Case> cases{
      {"a.jpg", "/a.jpg", true},
      {"b.jpg", "//b.jpg", true},            // a doubled separator names the same elements
      {"sub/c.jpg", "/sub/c.jpg", true},
      {"d.jpg", "/./d.jpg", true},           // and so does a "." between them
      {"e.jpg", "xe.jpg", false},            // as long as the join, with no separator between
      {"f.jpg", "/other/f.jpg", false},
      {"g.jpg", "_g/g.jpg", false},
  };
  auto catalog = pexa_scan::sources::Catalog::fresh(folder);
  FileDigest kept_one;
  kept_one.sha256 = std::string(64, 'f');
  kept_one.sent = SizeCrc{1, 1};
  kept_one.original = SizeCrc{1, 1};
  for (const auto& c : cases) {
    const fs::path path(folder.native() + c.spelled);
    const std::string bytes = "the photo " + c.frame;
    put(path, bytes);
    pexa_scan::sources::SourceEntry entry{path, c.frame};
    entry.digest = pexa_core::photo::digest_text(pexa_core::crypto::sha256(bytes));
    catalog.sources.emplace(c.frame, entry);
    rig.record->copies[c.frame].push_back(entry);
    const auto times = pexa_platform::file_times(path);
    ASSERT_TRUE(times) << c.spelled;
    rig.record->kept[c.frame] = KeptDigest{times->size, times->modified, kept_one};
  }
  rig.record->catalog = std::make_shared<const pexa_scan::sources::Catalog>(catalog);
  for (const auto& c : cases) {
    const auto digest = rig.refresh(c.frame);
    ASSERT_TRUE(digest) << c.spelled;
    const std::string bytes = "the photo " + c.frame;
    EXPECT_EQ(digest->sha256, c.kept_stands ? kept_one.sha256 : pexa_core::photo::digest_text(pexa_core::crypto::sha256(bytes)))
        << c.spelled;
  }
}

// A survey looks for each frame's file more than once (its pass over the files, the refresh
// before the comparison): a copy read once is read again only once its size or last-write time
// moved, and the choice then follows what it holds now.
TEST(SurveyFiles, ACopyReadOnceIsReadAgainOnlyOnceItMoved) {
  Rig rig;
  struct Copy {
    std::string path;  // under the root
    std::string bytes;
    std::optional<std::string> rewritten;  // put there between the two looks
    std::size_t read_again;                // reads of the copy by the second look: choosing, hashing
  };
  struct Case {
    std::string frame;
    std::vector<Copy> copies;
    std::string sends;  // under the root, at the second look
  };
  const std::vector<Case> cases{
      {"still.jpg", {{"still.jpg", std::string(500, 's'), std::nullopt, 0}}, "still.jpg"},
      {"second.jpg",
       {{"second.jpg", std::string(300, 'x'), std::nullopt, 0}, {"card/second.jpg", std::string(200, 'y'), std::nullopt, 0}},
       "second.jpg"},
      {"moved.jpg",
       {{"moved.jpg", std::string(300, 'm'), std::string(310, 'n'), 1}, {"card/moved.jpg", std::string(200, 'c'), std::nullopt, 2}},
       "card/moved.jpg"},
  };
  auto catalog = pexa_scan::sources::Catalog::fresh(rig.root);
  for (const auto& c : cases)
    for (const auto& copy : c.copies) {
      const auto entry = put_copy(rig.root, c.frame, copy.path, copy.bytes);
      catalog.sources.emplace(copy.path, entry);
      rig.record->copies[c.frame].push_back(entry);
    }
  rig.record->catalog = std::make_shared<const pexa_scan::sources::Catalog>(catalog);
  std::vector<std::string> frames;
  for (const auto& c : cases) frames.push_back(c.frame);
  EXPECT_EQ(rig.read({frames.begin(), frames.end()}), cases.size());

  for (const auto& c : cases)
    for (const auto& copy : c.copies)
      if (copy.rewritten) put(rig.root / copy.path, *copy.rewritten);
  pexa_platform::faults::arm({});
  const auto refreshed = virtual_time::run_task<std::map<std::string, std::optional<FileDigest>>>(
      [&] { return refresh_frames(rig.blocking.get_executor(), rig.record, frames); });
  const auto calls = pexa_platform::faults::disarm();
  for (const auto& c : cases) {
    for (const auto& copy : c.copies) {
      const auto reads = std::count_if(calls.begin(), calls.end(), [&](const pexa_platform::faults::Recorded& r) {
        return r.call == pexa_platform::faults::Call::Read && r.path == rig.root / copy.path;
      });
      EXPECT_EQ(static_cast<std::size_t>(reads), copy.read_again) << copy.path;
    }
    const auto sent = std::find_if(c.copies.begin(), c.copies.end(), [&](const Copy& k) { return k.path == c.sends; });
    ASSERT_NE(sent, c.copies.end());
    ASSERT_TRUE(refreshed.at(c.frame)) << c.frame;
    EXPECT_EQ(refreshed.at(c.frame)->original, whole(sent->bytes)) << c.frame;
  }
}

// The looks of one record at many frames share the copies each frame has to choose among, and each
// look sees the files as they are then: a later look at other frames finds their copies too, and a
// copy gone, or no longer holding the photo, since an earlier look leads to the frame's other copy.
// A look at one frame once they are made takes its copies from there, and sees its files as they
// are then as well.
TEST(SurveyFiles, LooksAtManyFramesShareTheCopiesAndSeeTheFilesAsTheyAreThen) {
  Rig rig;
  // What becomes of the frame's own copy after a look.
  enum class Then { Stays, Gone, Rewritten, PutBack };
  struct Case {
    std::string frame;
    bool first_look;  // among the frames of the first look
    Then then;
    std::string sends;  // under the root, at the second look
    Then later;         // after the second look, which made the record's copy choices
    std::string sends_alone;  // under the root, at a look at the frame alone after that
  };
  const std::vector<Case> cases{
      {"a.jpg", true, Then::Gone, "card/a.jpg", Then::PutBack, "a.jpg"},
      {"b.jpg", true, Then::Stays, "b.jpg", Then::Gone, "card/b.jpg"},
      {"c.jpg", false, Then::Rewritten, "card/c.jpg", Then::Stays, "card/c.jpg"},
      {"d.jpg", false, Then::Stays, "d.jpg", Then::Rewritten, "card/d.jpg"},
  };
  const auto becomes = [&](const Case& c, Then then) {
    if (then == Then::Gone) fs::remove(rig.root / c.frame);
    if (then == Then::Rewritten) put(rig.root / c.frame, std::string(310, 'x'));
    if (then == Then::PutBack) put(rig.root / c.frame, std::string(300, c.frame[0]));
  };
  auto catalog = pexa_scan::sources::Catalog::fresh(rig.root);
  for (const auto& c : cases)
    for (const std::string& path : {c.frame, "card/" + c.frame}) {
      const auto entry = put_copy(rig.root, c.frame, path, std::string(300, c.frame[0]));
      catalog.sources.emplace(path, entry);
      rig.record->copies[c.frame].push_back(entry);
    }
  rig.record->catalog = std::make_shared<const pexa_scan::sources::Catalog>(catalog);
  const auto look = [&](const std::vector<std::string>& frames) {
    return virtual_time::run_task<std::vector<std::optional<fs::path>>>(
        [&] { return stamp_frames(rig.blocking.get_executor(), rig.record, frames); });
  };

  std::vector<std::string> first;
  for (const auto& c : cases)
    if (c.first_look) first.push_back(c.frame);
  const auto looked = look(first);
  ASSERT_EQ(looked.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(looked[i], rig.root / first[i]) << first[i];

  std::vector<std::string> frames;
  for (const auto& c : cases) {
    frames.push_back(c.frame);
    becomes(c, c.then);
  }
  const auto again = look(frames);
  ASSERT_EQ(again.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(again[i], rig.root / cases[i].sends) << cases[i].frame;

  // A look at a few frames takes the copies from there too, and still looks at each file.
  for (const auto& c : cases) becomes(c, c.later);
  for (const auto& c : cases) {
    const auto alone = look({c.frame});
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone.front(), rig.root / c.sends_alone) << c.frame;
  }
}

// A look at many frames finds each frame's copies among the record's shared choices whatever the
// order the frames are asked in: in the choices' own order, backwards, with frames the catalog
// lists no copies of between them, a frame asked twice, and out of order. Each frame's one copy
// lies under a folder of its own name, so a frame given another's copies sends the wrong file.
TEST(SurveyFiles, ALookAtManyFramesFindsEachFramesCopiesInAnyOrder) {
  Rig rig;
  const std::vector<std::string> listed{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"};
  auto catalog = pexa_scan::sources::Catalog::fresh(rig.root);
  for (const auto& frame : listed) {
    const std::string path = "card-" + frame + "/" + frame;
    const auto entry = put_copy(rig.root, frame, path, std::string(300, frame[0]));
    catalog.sources.emplace(path, entry);
    rig.record->copies[frame].push_back(entry);
  }
  rig.record->catalog = std::make_shared<const pexa_scan::sources::Catalog>(catalog);
  const std::vector<std::vector<std::string>> orders{
      {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"},
      {"f.jpg", "e.jpg", "d.jpg", "c.jpg", "b.jpg", "a.jpg"},
      {"0.jpg", "a.jpg", "ab.jpg", "b.jpg", "bb.jpg", "bc.jpg", "d.jpg", "f.jpg", "g.jpg"},
      {"b.jpg", "b.jpg", "d.jpg", "a.jpg", "f.jpg", "c.jpg", "e.jpg", "e.jpg"},
  };
  for (const auto& frames : orders) {
    const auto looked = virtual_time::run_task<std::vector<std::optional<fs::path>>>(
        [&] { return stamp_frames(rig.blocking.get_executor(), rig.record, frames); });
    ASSERT_EQ(looked.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const bool has = std::find(listed.begin(), listed.end(), frames[i]) != listed.end();
      SCOPED_TRACE(frames[i] + " at " + std::to_string(i));
      if (has)
        EXPECT_EQ(looked[i], rig.root / ("card-" + frames[i]) / frames[i]);
      else
        EXPECT_EQ(looked[i], std::nullopt);
    }
  }
}

// A refresh of many frames keeps each frame's digest under the size and last-write time of the
// very file that frame sends, whether it was chosen among copies or is the frame's one file, with
// frames that have no file to send between them; a second refresh then reads none, and a copy
// rewritten since is hashed again alone.
TEST(SurveyFiles, TheRefreshKeepsEachDigestUnderTheLookAtTheFileItsFrameSends) {
  struct Copy {
    std::string path;  // under the root
    std::string bytes;
    bool recorded = true;  // the catalog's digest is of these bytes, else of other ones
  };
  struct Case {
    std::string frame;
    std::vector<Copy> copies;
    std::optional<std::string> sends;  // under the root
  };
  // With copies in the catalog each frame's file is chosen among them; with none listed every
  // frame sends its own file under the root.
  const std::vector<std::pair<bool, std::vector<Case>>> shapes{
      {true,
       {{"a.jpg", {{"card/a.jpg", std::string(410, 'a')}}, "card/a.jpg"},
        {"b.jpg", {{"b.jpg", std::string(120, 'x'), false}}, std::nullopt},
        {"c.jpg", {{"c.jpg", std::string(300, 'y'), false}, {"card/c.jpg", std::string(230, 'c')}}, "card/c.jpg"},
        {"d.jpg", {}, std::nullopt},
        {"e.jpg", {{"e.jpg", std::string(90, 'e')}, {"card/e.jpg", std::string(95, 'f')}}, "e.jpg"}}},
      {false,
       {{"a.jpg", {{"a.jpg", std::string(410, 'a')}}, "a.jpg"},
        {"gone.jpg", {}, std::nullopt},
        {"c.jpg", {{"c.jpg", std::string(230, 'c')}}, "c.jpg"}}},
  };
  for (const auto& [catalogued, cases] : shapes) {
    Rig rig;
    auto catalog = pexa_scan::sources::Catalog::fresh(rig.root);
    for (const auto& c : cases)
      for (const auto& copy : c.copies) {
        auto entry = put_copy(rig.root, c.frame, copy.path, copy.bytes);
        if (!copy.recorded) entry.digest = std::string(64, '0');
        if (!catalogued) continue;
        catalog.sources.emplace(copy.path, entry);
        rig.record->copies[c.frame].push_back(entry);
      }
    rig.record->catalog = std::make_shared<const pexa_scan::sources::Catalog>(catalog);
    // A frame whose file lies elsewhere than under its own name is sent from there, as its plan
    // names it.
    for (const auto& c : cases)
      if (c.sends && *c.sends != c.frame) rig.record->plan.paths[c.frame] = rig.root / *c.sends;
    std::vector<std::string> frames;
    for (const auto& c : cases) frames.push_back(c.frame);
    const auto refresh = [&] {
      return virtual_time::run_task<std::map<std::string, std::optional<FileDigest>>>(
          [&] { return refresh_frames(rig.blocking.get_executor(), rig.record, frames); });
    };
    const auto first = refresh();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.frame + (catalogued ? " among copies" : " alone"));
      ASSERT_TRUE(first.contains(c.frame));
      EXPECT_EQ(first.at(c.frame).has_value(), c.sends.has_value());
      EXPECT_EQ(rig.record->kept.contains(c.frame), c.sends.has_value());
      if (!c.sends || !rig.record->kept.contains(c.frame)) continue;
      const auto sent = std::find_if(c.copies.begin(), c.copies.end(), [&](const Copy& k) { return k.path == *c.sends; });
      ASSERT_NE(sent, c.copies.end());
      const auto now = pexa_platform::file_times(rig.root / *c.sends);
      ASSERT_TRUE(now);
      const KeptDigest& kept = rig.record->kept.at(c.frame);
      EXPECT_EQ(kept.size, now->size);
      EXPECT_EQ(kept.modified, now->modified);
      EXPECT_EQ(kept.digest.original, whole(sent->bytes));
      EXPECT_EQ(first.at(c.frame), kept.digest);
    }

    pexa_platform::faults::arm({});
    EXPECT_EQ(refresh(), first);
    const auto calls = pexa_platform::faults::disarm();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const auto& r) { return r.call == pexa_platform::faults::Call::Read; }),
              0);

    // The last frame that sends a file has it rewritten at another size: it alone is read again.
    const auto last = std::find_if(cases.rbegin(), cases.rend(), [](const Case& c) { return c.sends.has_value(); });
    ASSERT_NE(last, cases.rend());
    const std::string rewritten(777, 'r');
    put(rig.root / *last->sends, rewritten);
    if (catalogued) {
      // The catalog vouches for what the copy holds now.
      auto entry = put_copy(rig.root, last->frame, *last->sends, rewritten);
      for (auto& copy : rig.record->copies[last->frame])
        if (copy.path == entry.path) copy = entry;
    }
    pexa_platform::faults::arm({});
    const auto again = refresh();
    const auto later = pexa_platform::faults::disarm();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.frame + (catalogued ? " among copies, again" : " alone, again"));
      const auto reads = std::count_if(later.begin(), later.end(), [&](const pexa_platform::faults::Recorded& r) {
        return r.call == pexa_platform::faults::Call::Read && c.sends && r.path == rig.root / *c.sends;
      });
      EXPECT_EQ(reads > 0, &c == &*last);
      if (&c != &*last) {
        EXPECT_EQ(again.at(c.frame), first.at(c.frame));
        continue;
      }
      ASSERT_TRUE(again.at(c.frame));
      EXPECT_EQ(again.at(c.frame)->original, whole(rewritten));
      EXPECT_EQ(rig.record->kept.at(c.frame).size, rewritten.size());
    }
  }
}

// The records of one job that take the engine's contents of its files (the sheet's check, the
// press's survey, the run the press starts) read a copy to choose it only where none of them has
// read it as it stands: a copy rewritten since is read again and chosen by what it holds now, and
// after a Refresh of the job every copy is read again.
// A record takes the copy choices another record of the job made only when it was made from the
// same catalog, commit rows and plan; any other makes its own, and looks at the files as they are.
// The first record is let go of before the second looks: the choices it hands over hold what they
// point into. Each frame has a copy at the root and one in a card, alike, so the copy chosen is
// the one the choices put first: the plan's expected file.
TEST(SurveyFiles, AJobsRecordTakesTheCopyChoicesOfAnotherOnlyWhenMadeFromTheSame) {
  Rig rig;
  enum class Differs { Nothing, Catalog, Rows, Folder, Paths };
  struct Case {
    Differs differs;
    std::string a_sends;  // under the root, at the second record's look
    bool taken;           // the second record holds the first one's choices
  };
  const std::vector<Case> cases{
      {Differs::Nothing, "a.jpg", true},        {Differs::Catalog, "card/a.jpg", false},
      {Differs::Rows, "a.jpg", false},          {Differs::Folder, "card/a.jpg", false},
      {Differs::Paths, "card/a.jpg", false},
  };
  const std::vector<std::string> frames{"a.jpg", "b.jpg"};
  for (const std::string& frame : frames)
    for (const std::string& path : {frame, "card/" + frame, "moved/" + frame})
      put(rig.root / path, std::string(300, frame[0]));
  // A catalog of the copies of each frame under the given folders of the root.
  const auto catalog_of = [&](const std::vector<std::string>& folders) {
    auto catalog = pexa_scan::sources::Catalog::fresh(rig.root);
    std::map<std::string, std::vector<pexa_scan::sources::SourceEntry>> copies;
    for (const std::string& frame : frames)
      for (const std::string& folder : folders) {
        const std::string path = folder.empty() ? frame : folder + "/" + frame;
        const auto entry = put_copy(rig.root, frame, path, std::string(300, frame[0]));
        catalog.sources.emplace(path, entry);
        copies[frame].push_back(entry);
      }
    return std::make_pair(std::make_shared<const pexa_scan::sources::Catalog>(catalog), copies);
  };
  const auto listed = catalog_of({"card", ""});
  const auto rows = std::make_shared<const std::vector<pexa_store::ledger::LedgerRow>>();
  const auto look = [&](const std::shared_ptr<RunRecord>& record) {
    return virtual_time::run_task<std::vector<std::optional<fs::path>>>(
        [&] { return stamp_frames(rig.blocking.get_executor(), record, frames); });
  };
  // The second record's digests indexed before its look, as a survey's are while the platform
  // answers unless the kept choices were read from the same files, or at the look.
  for (const bool indexed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.differs) + (indexed ? 10 : 0));
      auto kept = std::make_shared<KeptChoices>();
      const auto record_of = [&](bool second) {
        auto record = std::make_shared<RunRecord>();
        record->plan.folder = rig.root;
        record->catalog = listed.first;
        record->copies = listed.second;
        record->recorded_from = rows;
        record->choices_kept = kept;
        if (!second) return record;
        if (c.differs == Differs::Catalog) {
          auto moved = catalog_of({"card", "moved"});
          record->catalog = moved.first;
          record->copies = moved.second;
        }
        if (c.differs == Differs::Rows) record->recorded_from = std::make_shared<const std::vector<pexa_store::ledger::LedgerRow>>();
        if (c.differs == Differs::Folder) record->plan.folder = rig.root / "card";
        if (c.differs == Differs::Paths) record->plan.paths.emplace("a.jpg", rig.root / "card/a.jpg");
        return record;
      };
      auto first = record_of(false);
      const auto looked = look(first);
      ASSERT_EQ(looked.size(), 2u);
      EXPECT_EQ(looked[0], rig.root / "a.jpg");
      const std::shared_ptr<const CopyChoices> made = *first->copy_choices.lock();
      first.reset();
      auto second = record_of(true);
      if (indexed) index_recorded(*second);
      const auto again = look(second);
      ASSERT_EQ(again.size(), 2u);
      EXPECT_EQ(again[0], rig.root / c.a_sends);
      EXPECT_EQ(*second->copy_choices.lock() == made, c.taken);
    }
  }
}

TEST(SurveyFiles, TheJobsRecordsShareTheContentsTheirChoicesRead) {
  constexpr std::int64_t kJob = 5;
  Rig rig;
  SurveyKept kept;
  struct Copy {
    std::string path;  // under the root
    std::string bytes;
    std::optional<std::string> rewritten;  // put there after the first record's look
    std::size_t read_later;                // reads of the copy by the later record's choice
    std::size_t read_after_refresh;        // and by a record after a Refresh
  };
  struct Case {
    std::string frame;
    std::vector<Copy> copies;
    std::string sends;  // under the root, at the later looks
  };
  const std::vector<Case> cases{
      {"still.jpg", {{"card/still.jpg", std::string(500, 's'), std::nullopt, 0, 1}}, "card/still.jpg"},
      {"second.jpg",
       {{"second.jpg", std::string(300, 'x'), std::nullopt, 0, 1},
        {"card/second.jpg", std::string(200, 'y'), std::nullopt, 0, 0}},
       "second.jpg"},
      {"moved.jpg",
       {{"moved.jpg", std::string(300, 'm'), std::string(310, 'n'), 1, 1},
        {"card/moved.jpg", std::string(200, 'c'), std::nullopt, 1, 1}},
       "card/moved.jpg"},
  };
  auto catalog = pexa_scan::sources::Catalog::fresh(rig.root);
  std::map<std::string, std::vector<pexa_scan::sources::SourceEntry>> copies;
  for (const auto& c : cases)
    for (const auto& copy : c.copies) {
      const auto entry = put_copy(rig.root, c.frame, copy.path, copy.bytes);
      catalog.sources.emplace(copy.path, entry);
      copies[c.frame].push_back(entry);
    }
  std::vector<std::string> frames;
  for (const auto& c : cases) frames.push_back(c.frame);
  // A record of the job as a survey or a run builds it, with the engine's contents of the job.
  const auto record_of_job = [&] {
    auto record = std::make_shared<RunRecord>();
    record->plan.folder = rig.root;
    record->catalog = std::make_shared<const pexa_scan::sources::Catalog>(catalog);
    record->copies = copies;
    record->seen = kept.contents(kJob);
    return record;
  };
  // The reads of each copy while `record` chooses every frame's file, and the files chosen.
  const auto chosen_by = [&](const std::shared_ptr<RunRecord>& record) {
    pexa_platform::faults::arm({});
    const auto refreshed = virtual_time::run_task<std::map<std::string, std::optional<FileDigest>>>(
        [&] { return refresh_frames(rig.blocking.get_executor(), record, frames); });
    const auto calls = pexa_platform::faults::disarm();
    std::map<std::string, std::size_t> reads;
    for (const auto& call : calls)
      if (call.call == pexa_platform::faults::Call::Read) ++reads[call.path.lexically_relative(rig.root).string()];
    return std::pair{reads, refreshed};
  };
  (void)chosen_by(record_of_job());
  for (const auto& c : cases)
    for (const auto& copy : c.copies)
      if (copy.rewritten) put(rig.root / copy.path, *copy.rewritten);

  for (const bool refreshed_job : {false, true}) {
    if (refreshed_job) kept.refresh(kJob);
    // Each record hashes its frames' files afresh (it keeps no digests): only the reads of the
    // copies it passed over, and those beyond that one hash, are the choice's.
    const auto [reads, refreshed] = chosen_by(record_of_job());
    for (const auto& c : cases) {
      for (const auto& copy : c.copies) {
        const std::size_t hashed = copy.path == c.sends ? 1 : 0;
        const auto at = reads.find(copy.path);
        EXPECT_EQ(at == reads.end() ? 0 : at->second,
                  (refreshed_job ? copy.read_after_refresh : copy.read_later) + hashed)
            << copy.path << (refreshed_job ? " after a Refresh" : "");
      }
      const auto sent = std::find_if(c.copies.begin(), c.copies.end(), [&](const Copy& k) { return k.path == c.sends; });
      ASSERT_NE(sent, c.copies.end());
      ASSERT_TRUE(refreshed.at(c.frame)) << c.frame;
      EXPECT_EQ(refreshed.at(c.frame)->original, whole(sent->bytes)) << c.frame;
    }
  }
}

// After a write every copy a frame may send holds new bytes, which the commit ledger records: the
// pass tells the copy each frame sends by the same one read that hashes it, after the bar's first
// value, and where that read finds the copy is not the photo, cannot read it, or the copy moved
// since the choice looked at it, the choice goes on as it would have.
TEST(SurveyFiles, AfterAWriteEachCopyIsReadOnceAfterTheBarsFirstValue) {
  struct Copy {
    std::string path;                  // under the root
    std::string kept;                  // its bytes when the frame's digest was kept
    std::string now;                   // put there before the pass
    std::vector<std::string> recorded;  // the contents recorded for it at the pass
    std::optional<std::string> moved;  // put there as the bar sends its first value
    std::size_t reads;                 // reads of it by the pass, all after the bar's first value
  };
  struct Case {
    std::string name;
    std::vector<Copy> copies;
    std::optional<std::string> sends;  // the copy the pass finds, under the root
    std::string weighed;               // the bytes of the frame's kept digest after the pass
    bool first_read_fails = false;     // the pass's first read is refused
  };
  const std::string a(300, 'a'), b(310, 'b'), c(200, 'c'), d(320, 'd'), w(310, 'w'), x(310, 'x');
  const std::vector<Case> cases{
      {"written over", {{"f.jpg", a, w, {w}, std::nullopt, 1}}, "f.jpg", w},
      {"the first copy no longer the photo",
       {{"f.jpg", a, x, {a}, std::nullopt, 1}, {"card/f.jpg", c, c, {c}, std::nullopt, 2}},
       "card/f.jpg", c},
      {"written again under the look", {{"f.jpg", a, b, {b, d}, d, 2}}, "f.jpg", d},
      {"no copy the photo", {{"f.jpg", a, x, {a}, std::nullopt, 1}}, std::nullopt, a},
      {"the first copy's read refused",
       {{"f.jpg", a, w, {w}, std::nullopt, 1}, {"card/f.jpg", c, c, {c}, std::nullopt, 2}},
       "card/f.jpg", c, true},
  };
  const auto digest_of_bytes = [](const std::string& bytes) {
    return pexa_core::photo::digest_text(pexa_core::crypto::sha256(bytes));
  };
  for (const auto& k : cases) {
    Rig rig;
    const std::string frame = "f.jpg";
    auto catalog = pexa_scan::sources::Catalog::fresh(rig.root);
    for (const auto& copy : k.copies) {
      const auto entry = put_copy(rig.root, frame, copy.path, copy.kept);
      catalog.sources.emplace(copy.path, entry);
      rig.record->copies[frame].push_back(entry);
    }
    rig.record->catalog = std::make_shared<const pexa_scan::sources::Catalog>(catalog);
    ASSERT_EQ(rig.read({frame}), 1u) << k.name;
    ASSERT_EQ(rig.record->kept.at(frame).digest.original, whole(a)) << k.name;

    // The write, and what the commit ledger then records of each copy.
    rig.record->copies[frame].clear();
    for (const auto& copy : k.copies) {
      put(rig.root / copy.path, copy.now);
      pexa_scan::sources::SourceEntry entry{rig.root / copy.path, frame};
      entry.digest = digest_of_bytes(copy.recorded.front());
      if (copy.recorded.size() > 1)
        entry.stamp = pexa_core::photo::FileStamp::content(pexa_core::crypto::sha256(copy.recorded[1]));
      rig.record->copies[frame].push_back(entry);
    }
    std::vector<pexa_platform::faults::Recorded> before_the_bar;
    rig.at_first_value = [&] {
      before_the_bar = pexa_platform::faults::disarm();
      for (const auto& copy : k.copies)
        if (copy.moved) put(rig.root / copy.path, *copy.moved);
      pexa_platform::faults::Plan plan;
      if (k.first_read_fails) {
        plan.kind = pexa_platform::faults::Call::Read;
        plan.fail_at = 1;
        plan.error = std::errc::io_error;
      }
      pexa_platform::faults::arm(plan);
    };
    pexa_platform::faults::arm({});
    rig.read({frame});
    const auto after_the_bar = pexa_platform::faults::disarm();

    const auto reads_of = [&](const std::vector<pexa_platform::faults::Recorded>& calls, const Copy& copy) {
      return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const auto& r) {
        return r.call == pexa_platform::faults::Call::Read && r.path == rig.root / copy.path;
      }));
    };
    for (const auto& copy : k.copies) {
      EXPECT_EQ(reads_of(before_the_bar, copy), 0u) << k.name << ": " << copy.path;
      EXPECT_EQ(reads_of(after_the_bar, copy), copy.reads) << k.name << ": " << copy.path;
    }
    const auto found = rig.record->found.copy();
    if (k.sends) {
      EXPECT_EQ(found, (std::map<std::string, fs::path>{{frame, rig.root / *k.sends}})) << k.name;
    } else {
      EXPECT_TRUE(found.empty()) << k.name;
    }
    EXPECT_EQ(rig.record->kept.at(frame).digest.original, whole(k.weighed)) << k.name;
    EXPECT_EQ(rig.record->kept.at(frame).digest.sha256, digest_of_bytes(k.weighed)) << k.name;
  }
}

// The digests a pass made go back to the job's file stamped with the contents the pass read for
// them: the write opens none of the files again, and a file rewritten since at the same size and
// time is stamped with the content its digest was made of, not with what it holds now.
TEST(SurveyFiles, TheDigestsWriteStampsEachFileWithTheContentThePassHashed) {
  struct Case {
    std::string name;
    std::string frame;
    std::string bytes;                     // when the pass hashes it
    std::optional<std::string> rewritten;  // put there after the pass, its last-write time kept
  };
  const std::vector<Case> cases{
      {"hashed", "a/1.jpg", std::string(3000, 'a'), std::nullopt},
      {"hashed, its codes cut", "b/2.jpg", jpeg_with_copyright("Studio"), std::nullopt},
      {"rewritten since at the same size and time", "a/3.jpg", std::string(1000, 'b'), std::string(1000, 'z')},
  };
  Rig rig;
  const fs::path scan = rig.root.string() + "_scan";
  fs::create_directories(scan);
  std::set<std::string> frames;
  for (const auto& c : cases) {
    put(rig.root / c.frame, c.bytes);
    frames.insert(c.frame);
  }
  ASSERT_EQ(rig.read(frames), cases.size());
  for (const auto& c : cases) {
    if (!c.rewritten) continue;
    const auto when = fs::last_write_time(rig.root / c.frame);
    put(rig.root / c.frame, *c.rewritten);
    fs::last_write_time(rig.root / c.frame, when);
  }

  pexa_platform::faults::arm({});
  const auto written = write_digests(scan, rig.root, frames, rig.record->kept, std::string(kCodePrefix),
                                     rig.record->found.copy(), rig.record->seen.get());
  const auto calls = pexa_platform::faults::disarm();
  ASSERT_TRUE(written.ok());
  std::ifstream in(scan / "upload.digests.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const auto& c : cases) {
    const auto reads = std::count_if(calls.begin(), calls.end(), [&](const pexa_platform::faults::Recorded& r) {
      return r.call == pexa_platform::faults::Call::Read && r.path == rig.root / c.frame;
    });
    EXPECT_EQ(reads, 0) << c.name;
    const std::string stamp = pexa_core::json::compact(
        pexa_core::photo::to_json(pexa_core::photo::FileStamp::content(pexa_core::crypto::sha256(c.bytes))));
    EXPECT_NE(text.find(R"("stamp":)" + stamp + R"(,"path":")" + (rig.root / c.frame).string() + "\""),
              std::string::npos)
        << c.name;
  }
  fs::remove_all(scan);
}

// The pass over the files leaves in the record the file each frame's digest was made of (the
// copy it took, wherever that lies), and names no file for a frame it found none for.
TEST(SurveyFiles, ThePassLeavesTheFilesItHashed) {
  Rig rig;
  auto catalog = pexa_scan::sources::Catalog::fresh(rig.root);
  const std::vector<std::pair<std::string, std::string>> copies{{"a.jpg", "card/a.jpg"}, {"b.jpg", "b.jpg"}};
  for (const auto& [frame, path] : copies) {
    put(rig.root / path, "bytes of " + path);
    const auto stamp = pexa_photo::file_stamp::sha256_file(rig.root / path);
    ASSERT_TRUE(stamp);
    pexa_scan::sources::SourceEntry entry{rig.root / path, frame};
    entry.digest = pexa_core::photo::digest_text(std::get<pexa_core::photo::ContentStamp>(stamp->arm).sha256);
    catalog.sources.emplace(path, entry);
    rig.record->copies[frame].push_back(entry);
  }
  rig.record->catalog = std::make_shared<const pexa_scan::sources::Catalog>(catalog);
  EXPECT_EQ(rig.read({"a.jpg", "b.jpg", "gone.jpg"}), 2u);
  EXPECT_EQ(rig.record->found.copy(),
            (std::map<std::string, fs::path>{{"a.jpg", rig.root / "card/a.jpg"}, {"b.jpg", rig.root / "b.jpg"}}));
  EXPECT_EQ(rig.record->kept.at("a.jpg").digest.original, whole("bytes of card/a.jpg"));
}


// The survey's refresh before its comparisons weighs each frame by the file its pass over the
// files found (the one the kept digests are written for), not by a copy chosen again: a file
// unchanged since is not read, one rewritten since is hashed as it is now, one gone since has no
// digest, where a second choice would have taken the frame's other copy.
TEST(SurveyFiles, TheRefreshAfterThePassWeighsTheFilesItFound) {
  Rig rig;
  struct Case {
    std::string frame;
    std::string bytes;
    std::optional<std::string> rewritten;  // put there between the pass and the refresh
    bool removed = false;                  // removed between them
    std::optional<std::string> weighed;    // the bytes the refresh's digest is of
    std::size_t reads = 0;                 // reads of the found file by the refresh
  };
  const std::vector<Case> cases{
      {"still.jpg", std::string(500, 's'), std::nullopt, false, std::string(500, 's'), 0},
      {"rewritten.jpg", std::string(300, 'r'), std::string(310, 'n'), false, std::string(310, 'n'), 1},
      {"gone.jpg", std::string(300, 'g'), std::nullopt, true, std::nullopt, 0},
  };
  auto catalog = pexa_scan::sources::Catalog::fresh(rig.root);
  for (const auto& c : cases)
    for (const auto& [path, bytes] : {std::pair{c.frame, c.bytes}, std::pair{"card/" + c.frame, std::string(200, 'c')}}) {
      put(rig.root / path, bytes);
      const auto stamp = pexa_photo::file_stamp::sha256_file(rig.root / path);
      ASSERT_TRUE(stamp);
      pexa_scan::sources::SourceEntry entry{rig.root / path, c.frame};
      entry.digest = pexa_core::photo::digest_text(std::get<pexa_core::photo::ContentStamp>(stamp->arm).sha256);
      catalog.sources.emplace(path, entry);
      rig.record->copies[c.frame].push_back(entry);
    }
  rig.record->catalog = std::make_shared<const pexa_scan::sources::Catalog>(catalog);
  std::vector<std::string> frames;
  for (const auto& c : cases) frames.push_back(c.frame);
  EXPECT_EQ(rig.read({frames.begin(), frames.end()}), cases.size());

  for (const auto& c : cases) {
    if (c.rewritten) put(rig.root / c.frame, *c.rewritten);
    if (c.removed) fs::remove(rig.root / c.frame);
  }
  pexa_platform::faults::arm({});
  const auto refreshed = virtual_time::run_task<std::map<std::string, std::optional<FileDigest>>>(
      [&] { return refresh_passed(rig.blocking.get_executor(), rig.record, frames, passed_files(*rig.record)); });
  const auto calls = pexa_platform::faults::disarm();
  for (const auto& c : cases) {
    const auto reads = std::count_if(calls.begin(), calls.end(), [&](const pexa_platform::faults::Recorded& r) {
      return r.call == pexa_platform::faults::Call::Read && r.path == rig.root / c.frame;
    });
    EXPECT_EQ(static_cast<std::size_t>(reads), c.reads) << c.frame;
    ASSERT_EQ(refreshed.at(c.frame).has_value(), c.weighed.has_value()) << c.frame;
    if (c.weighed) {
      EXPECT_EQ(refreshed.at(c.frame)->original, whole(*c.weighed)) << c.frame;
    }
  }
}

}  // namespace
