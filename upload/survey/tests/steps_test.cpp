#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <deque>

#include "core/crypto.hpp"
#include "core/text.hpp"
#include "photo/tests/synth.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"
#include "provider/provider.hpp"
#include "upload/ledger/queue_file.hpp"
#include "upload/survey/steps.hpp"

namespace pexa_upload::engine {
namespace {

namespace fs = std::filesystem;
namespace synth = pexa_photo::synth;
using pexa_platform::testing::TempDir;
using pexa_store::testing::put;
using pexa_store::testing::slurp;

std::string sha_text(std::string_view bytes) { return pexa_core::photo::digest_text(pexa_core::crypto::sha256(bytes)); }

// A candidate of a catalog entry kept for the whole program, as a run record keeps its copies.
SourceCandidate candidate(fs::path path, std::string digest = {},
                          std::optional<pexa_core::photo::FileStamp> stamp = std::nullopt) {
  static std::deque<pexa_scan::sources::SourceEntry> entries;
  auto& entry = entries.emplace_back();
  entry.path = std::move(path);
  entry.digest = std::move(digest);
  entry.stamp = std::move(stamp);
  SourceCandidate c;
  c.entry = &entry;
  return c;
}

TEST(FindSource, TheFirstCandidateThatStillHoldsTheRecordedContentIsTaken) {
  TempDir dir;
  const std::string now = "written since";
  put(dir / "a.jpg", now);
  put(dir / "b.jpg", now);
  fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
  // A folder reached through a link, and one a link leads into from which ".." climbs elsewhere.
  fs::create_directory_symlink(dir.path(), dir / "linked");
  fs::create_directories(dir / "real" / "inner");
  put(dir / "real" / "x.jpg", now);
  put(dir / "x.jpg", now);
  fs::create_directory_symlink(dir / "real" / "inner", dir / "hop");
  const std::string right = sha_text(now);
  std::string upper = right;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  auto with_ledger = [&](fs::path p, std::optional<std::string> before, std::optional<std::string> after) {
    auto c = candidate(std::move(p), sha_text("what the scan saw"));
    c.before = std::move(before);
    c.after = std::move(after);
    return c;
  };
  auto stamped = [&](fs::path p, std::string_view content) {
    return candidate(std::move(p), sha_text("something else"),
                     pexa_core::photo::FileStamp::content(pexa_core::crypto::sha256(content)));
  };
  struct Case {
    const char* what;
    std::vector<SourceCandidate> candidates;
    std::optional<fs::path> taken;
  };
  const std::vector<Case> cases = {
      {"no candidates", {}, std::nullopt},
      {"the catalog's digest", {candidate(dir / "a.jpg", right)}, dir / "a.jpg"},
      {"before codes were written", {with_ledger(dir / "a.jpg", right, sha_text("x"))}, dir / "a.jpg"},
      {"as the write left it", {with_ledger(dir / "a.jpg", sha_text("x"), right)}, dir / "a.jpg"},
      {"a content stamp settles it", {stamped(dir / "a.jpg", now)}, dir / "a.jpg"},
      {"another content stamp does not", {stamped(dir / "a.jpg", "old")}, std::nullopt},
      {"upper-case hex never matches", {candidate(dir / "a.jpg", upper)}, std::nullopt},
      {"a link is passed over", {candidate(dir / "link.jpg", right), candidate(dir / "b.jpg", right)}, dir / "b.jpg"},
      {"a missing file is passed over", {candidate(dir / "gone.jpg", right), candidate(dir / "b.jpg", right)},
       dir / "b.jpg"},
      {"a folder is passed over", {candidate(dir.path(), right)}, std::nullopt},
      {"the first one taken wins", {candidate(dir / "b.jpg", right), candidate(dir / "a.jpg", right)}, dir / "b.jpg"},
      {"a folder on the way that is a link is passed over",
       {candidate(dir / "linked" / "a.jpg", right), candidate(dir / "b.jpg", right)}, dir / "b.jpg"},
      {"a '..' out of a linked folder is passed over", {candidate(dir / "hop" / ".." / "x.jpg", right)}, std::nullopt},
      {"a '..' that climbs where it reads is taken", {candidate(dir / "real" / "inner" / ".." / "x.jpg", right)},
       dir / "real" / "inner" / ".." / "x.jpg"},
      {"a '.' on the way is taken", {candidate(dir / "." / "a.jpg", right)}, dir / "." / "a.jpg"},
      {"a name of '..' is passed over", {candidate(dir / "real" / "inner" / "..", right)}, std::nullopt},
  };
  // The file taken, with the size and time the pass over the files then goes by.
  const auto taken = [](const std::optional<ChosenCopy>& chosen, const char* what) -> std::optional<fs::path> {
    if (!chosen) return std::nullopt;
    const auto now = pexa_platform::file_times(chosen->path);
    EXPECT_TRUE(now && now->size == chosen->times.size && now->modified == chosen->times.modified) << what;
    return chosen->path;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(taken(find_copy_step(c.candidates), c.what), c.taken) << c.what;
    // As a step of many choices makes them: the folders looked at once, beforehand.
    DirectFolders folders;
    folders.look_at(c.candidates);
    EXPECT_EQ(taken(find_copy_step(c.candidates, nullptr, &folders), c.what), c.taken)
        << c.what << ", the folders looked at first";
  }
}

// With what the job's choices have read of the files: a file that stands as it was read is told by
// that content, not read again, and is never left unread for the hash; the first copy whose content
// is not known is taken unread where the read left for later asks for it, and read where it does not.
TEST(FindSource, WhatWasReadOfAFileThatStandsTellsItsContentAndKeepsItFromBeingLeftUnread) {
  TempDir dir;
  put(dir / "a.jpg", "written since");
  put(dir / "b.jpg", "the photo");
  const auto a_times = pexa_platform::file_times(dir / "a.jpg");
  ASSERT_TRUE(a_times);
  const std::string photo = sha_text("the photo");
  struct Case {
    const char* what;
    bool a_seen_as_photo;  // the choices read a.jpg as holding the photo, at its size and time now
    std::optional<bool> read_later;
    std::optional<fs::path> taken;
    bool unread;
  };
  const std::vector<Case> cases = {
      {"a file that stands as read is told by what was read", true, std::nullopt, dir / "a.jpg", false},
      {"and is compared, not left unread", true, true, dir / "a.jpg", false},
      {"a file not read before is left unread when asked", false, true, dir / "a.jpg", true},
      {"and read otherwise, its content not the photo's", false, false, dir / "b.jpg", false},
      {"with nothing left for later it is read", false, std::nullopt, dir / "b.jpg", false},
  };
  for (const auto& c : cases) {
    ContentSeen seen;
    if (c.a_seen_as_photo)
      seen.keep(dir / "a.jpg", a_times->size, a_times->modified, pexa_core::crypto::sha256("the photo"));
    const std::vector<SourceCandidate> candidates = {candidate(dir / "a.jpg", photo), candidate(dir / "b.jpg", photo)};
    const ReadLater later = [&c](const pexa_platform::FileTimes&) { return *c.read_later; };
    const auto chosen = find_copy_step(candidates, &seen, nullptr, c.read_later ? &later : nullptr);
    ASSERT_EQ(chosen.has_value(), c.taken.has_value()) << c.what;
    if (!chosen) continue;
    EXPECT_EQ(chosen->path, *c.taken) << c.what;
    EXPECT_EQ(chosen->unread, c.unread) << c.what;
    // What the choice read is kept for the next; a file left unread is not.
    EXPECT_EQ(seen.find(dir / "b.jpg", chosen->times.size, chosen->times.modified).has_value(),
              *c.taken == dir / "b.jpg")
        << c.what;
  }
}

std::string coded_jpeg(std::string_view text) {
  synth::TiffSpec t;
  t.ifd0.entries = {synth::ascii(0x8298, text)};
  return synth::jpeg(synth::app1_exif(synth::tiff(t)));
}

TEST(HashFile, DigestsOfTheFileAndOfTheBytesSent) {
  TempDir dir;
  const std::string coded = coded_jpeg("CODE=ab12");
  const std::string clean = coded_jpeg("Studio Ltd");
  put(dir / "coded.jpg", coded);
  put(dir / "clean.jpg", clean);
  put(dir / "not-a-photo.jpg", "GIF89a........");
  const SizeCrc coded_whole{coded.size(), pexa_core::text::crc32(coded)};

  // No prefix: sent is the file itself.
  auto plain = hash_file_step(dir / "coded.jpg", std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->digest.sha256, sha_text(coded));
  EXPECT_EQ(plain->digest.original, coded_whole);
  EXPECT_EQ(plain->digest.sent, Sent(coded_whole));
  EXPECT_FALSE(plain->to_send);

  // A code cut out: the bytes sent differ and travel along.
  auto cut = hash_file_step(dir / "coded.jpg", std::string("CODE="));
  ASSERT_TRUE(cut && cut->to_send);
  EXPECT_EQ(cut->digest.original, coded_whole);
  EXPECT_EQ(cut->digest.sent, Sent(SizeCrc{cut->to_send->size(), pexa_core::text::crc32(*cut->to_send)}));
  EXPECT_EQ(cut->to_send->find("CODE="), std::string::npos);

  // Nothing to cut: sent equals the file, no bytes kept.
  auto same = hash_file_step(dir / "clean.jpg", std::string("CODE="));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->digest.sent, Sent(same->digest.original));
  EXPECT_FALSE(same->to_send);

  // Refusals still give the file's own digest.
  auto unreadable = hash_file_step(dir / "not-a-photo.jpg", std::string("CODE="));
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->digest.sent, Sent(Refusal::Unreadable));
  EXPECT_EQ(unreadable->digest.sha256, sha_text("GIF89a........"));
  auto remains = hash_file_step(dir / "coded.jpg", std::string());
  ASSERT_TRUE(remains);
  EXPECT_EQ(remains->digest.sent, Sent(Refusal::CodeRemains));

  EXPECT_FALSE(hash_file_step(dir / "gone.jpg", std::nullopt));
}

// Without a prefix nothing goes out, not even a file the cut would have left as it was.
TEST(CutStep, HowAFrameGoesOutByItsDigestAndThePrefix) {
  const SizeCrc file{100, 7}, cut{90, 8};
  auto digest = [&](Sent sent) {
    FileDigest d;
    d.original = file;
    d.sent = sent;
    return d;
  };
  struct Case {
    const char* what;
    std::string prefix;
    Sent sent;
    SendAs how;
  };
  const std::vector<Case> cases{
      {"nothing to cut", "CODE=", Sent(file), SendAs::File},
      {"a code cut out", "CODE=", Sent(cut), SendAs::Cut},
      {"refused", "CODE=", Sent(Refusal::CodeRemains), SendAs::Nothing},
      {"unreadable", "CODE=", Sent(Refusal::Unreadable), SendAs::Nothing},
      {"nothing to cut, no prefix", "", Sent(file), SendAs::Nothing},
      {"a code cut out, no prefix", "", Sent(cut), SendAs::Nothing},
  };
  for (const auto& c : cases) EXPECT_EQ(send_as(c.prefix, digest(c.sent)), c.how) << c.what;
}

TEST(CutStep, TheCutBytesOnlyWhileTheFileHoldsWhatItsDigestSays) {
  TempDir dir;
  const std::string prefix = "CODE=";
  put(dir / "coded.jpg", coded_jpeg("CODE=ab12"));
  auto hashed = hash_file_step(dir / "coded.jpg", prefix);
  ASSERT_TRUE(hashed && hashed->to_send);
  const FileDigest digest = hashed->digest;

  EXPECT_EQ(cut_step(dir / "coded.jpg", prefix, digest), hashed->to_send);

  FileDigest other_sha = digest;
  other_sha.sha256 = sha_text("another photo");
  FileDigest other_size = digest;
  ++other_size.original.size;
  FileDigest other_cut = digest;
  std::get<SizeCrc>(other_cut.sent).crc ^= 1;
  FileDigest refused = digest;
  refused.sent = Refusal::CodeRemains;
  const struct {
    const char* name;
    FileDigest digest;
  } cases[] = {{"another SHA-256", other_sha}, {"another size", other_size}, {"another cut", other_cut},
               {"a refusal", refused}};
  for (const auto& c : cases) EXPECT_FALSE(cut_step(dir / "coded.jpg", prefix, c.digest)) << c.name;

  // The file changed since its digest (the same length, another code); gone.
  put(dir / "coded.jpg", coded_jpeg("CODE=cd34"));
  EXPECT_FALSE(cut_step(dir / "coded.jpg", prefix, digest));
  EXPECT_FALSE(cut_step(dir / "gone.jpg", prefix, digest));
}

TEST(RunStep, AStepThatThrowsAnswersNothingOnItsStartersExecutor) {
  asio::thread_pool workers(1);
  asio::thread_pool blocking(1);
  std::optional<std::optional<int>> good, bad;
  auto run = [&]() -> asio::awaitable<void> {
    auto to_blocking = blocking.get_executor();
    good = co_await run_step(to_blocking, [] { return 7; });
    bad = co_await run_step(to_blocking, []() -> int { throw std::runtime_error("step died"); });
  };
  asio::co_spawn(workers, run, asio::use_future).get();
  EXPECT_EQ(*good, 7);
  EXPECT_EQ(*bad, std::nullopt);
}

const auto kLogin = *pexa_session::account::AccountHandle::parse("anna");

ConfirmedPlan plan_of(std::int64_t job, fs::path folder, std::vector<std::string> frames) {
  ConfirmedPlan p;
  p.folder = std::move(folder);
  p.upload.job = job;
  p.upload.one_album = std::to_string(job);
  p.upload.scheme = pexa_core::album::One{};
  for (auto& f : frames) {
    pexa_provider::PlannedFrame frame;
    frame.frame = std::move(f);
    frame.passwords = {1};
    frame.order = static_cast<std::uint32_t>(p.upload.frames.size() + 1);
    p.upload.frames.push_back(std::move(frame));
  }
  p.press = 1;
  return p;
}

const pexa_core::Upload& rules() {
  static const pexa_core::Upload u = pexa_provider::GotPhoto().upload_rules().upload;
  return u;
}

TEST(PressFiles, APressWritesThePlanAndKeepsTheJobsPlace) {
  TempDir scans;
  auto press = [&](std::int64_t job, std::uint32_t number, std::int64_t at) {
    auto plan = plan_of(job, "/shoot", {"a.jpg"});
    plan.press = number;
    return press_files_step(PressFiles{scans.path(), kLogin, job, plan, 5, at});
  };
  ASSERT_TRUE(press(11, 1, 100).ok());
  ASSERT_TRUE(press(22, 1, 200).ok());
  ASSERT_TRUE(press(11, 2, 300).ok());
  EXPECT_EQ(*read_queue_file(scans / "anna"), (std::vector<QueueEntry>{{11, 5, 300, 2}, {22, 5, 200, 1}}));
  EXPECT_TRUE(fs::exists(job_folder(scans.path(), kLogin, 22) / "upload.confirmed.json"));

  // Of two entries of the job, only the first takes the press, in its place.
  ASSERT_TRUE(write_queue_file(scans / "anna", {{44, 1, 1, 1}, {11, 1, 1, 1}, {44, 2, 2, 2}}).ok());
  ASSERT_TRUE(press(44, 3, 500).ok());
  EXPECT_EQ(*read_queue_file(scans / "anna"), (std::vector<QueueEntry>{{44, 5, 500, 3}, {11, 1, 1, 1}, {44, 2, 2, 2}}));
  put(scans / "anna" / "upload-queue.json", R"({"version": 2, "jobs": []})");
  auto other = press(33, 1, 400);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "a queue of another format");
  EXPECT_EQ(slurp(scans / "anna" / "upload-queue.json"), R"({"version": 2, "jobs": []})");
  EXPECT_TRUE(fs::exists(job_folder(scans.path(), kLogin, 33) / "upload.confirmed.json"));
}

TEST(ForgetDigests, TheFileIsDeletedAndAMissingOneIsAFailure) {
  TempDir dir;
  put(dir / "upload.digests.json", "{}");
  EXPECT_TRUE(forget_digests_step(dir / "upload.digests.json").ok());
  EXPECT_FALSE(fs::exists(dir / "upload.digests.json"));
  EXPECT_FALSE(forget_digests_step(dir / "upload.digests.json").ok());
}

TEST(Ahead, JobsBeforeTheJobAndTheBytesTheyStillSend) {
  TempDir scans;
  TempDir photos;
  put(photos / "a.jpg", std::string(100, 'a'));
  put(photos / "b.jpg", std::string(20, 'b'));
  put(photos / "elsewhere.jpg", std::string(7, 'e'));
  ledger::Registry registry;
  auto plan_in_queue = [&](ConfirmedPlan plan) {
    ASSERT_TRUE(press_files_step(PressFiles{scans.path(), kLogin, plan.upload.job, plan, 5, 1}).ok());
  };
  // Job 1: a.jpg already on the platform, b.jpg not, gone.jpg missing, one frame by its full path.
  auto first = plan_of(1, photos.path(), {"a.jpg", "b.jpg", "gone.jpg", "x.jpg"});
  first.paths["x.jpg"] = photos / "elsewhere.jpg";
  plan_in_queue(first);
  {
    ledger::Event adopted;
    adopted.kind = ledger::Kind::Adopted;
    adopted.frame = "a.jpg";
    adopted.name = "a.jpg";
    adopted.photo = "0a0b0c0d-0000-4000-8000-00000000000a";
    adopted.sha256 = std::string(64, '1');
    ASSERT_TRUE(registry.get(job_folder(scans.path(), kLogin, 1))->append_locked({adopted}, 1).ok());
  }
  // Job 2: its ledger will not read, so every frame counts.
  plan_in_queue(plan_of(2, photos.path(), {"a.jpg"}));
  put(job_folder(scans.path(), kLogin, 2) / "upload.jsonl", "garbage\n{}\n");
  // Job 3: no plan any more.
  plan_in_queue(plan_of(3, photos.path(), {"a.jpg"}));
  fs::remove(job_folder(scans.path(), kLogin, 3) / "upload.confirmed.json");
  plan_in_queue(plan_of(4, photos.path(), {"b.jpg"}));

  struct Case {
    std::int64_t job;
    Ahead ahead;
  };
  for (const auto& c : std::vector<Case>{{1, {0, 0}}, {2, {1, 27}}, {3, {2, 127}}, {4, {3, 127}}, {9, {4, 147}}}) {
    auto answer = ahead(scans.path(), kLogin, rules(), registry, c.job);
    ASSERT_TRUE(answer.ok()) << c.job;
    EXPECT_EQ(*answer, c.ahead) << c.job;
  }
  put(scans / "anna" / "upload-queue.json", "{");
  EXPECT_FALSE(ahead(scans.path(), kLogin, rules(), registry, 1).ok());
}

}  // namespace
}  // namespace pexa_upload::engine
