#include "store/peers/peer_files.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "store/peers/tests/peer_fixtures.hpp"
#include "tests/support/forked.hpp"

namespace pexa_store {
namespace {

using pexa_platform::testing::TempDir;
using namespace pexa_store::testing;

TEST(PeerFiles, NamesAndSidecarListing) {
  const std::string stem = peer_stem("phone-1");
  EXPECT_EQ(peer_file_name("phone-1", 0), stem + ".jsonl");
  EXPECT_EQ(peer_file_name("phone-1", 12), stem + ".12.jsonl");

  TempDir dir;
  auto none = list_peer_sidecars(dir / "peers");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  std::filesystem::create_directory(dir / "peers");
  for (std::string name : std::vector<std::string>{"b.state", "a.state", "pull.state", ".state", "x.State", "c.state.writing",
                           "c.state.unvouched", "aa.jsonl", "B.state", std::string("\xff\xfe.state")}) {
    put(dir / "peers" / name, "");
  }
  auto names = list_peer_sidecars(dir / "peers");
  ASSERT_TRUE(names.ok() && names->has_value());
  // ".state" itself is a sidecar by name (of an empty stem, so it never reads).
  EXPECT_EQ(**names, (std::vector<std::string>{".state", "B.state", "a.state", "b.state"}));
  EXPECT_EQ(sidecar_stem("a.state"), "a");

  EXPECT_EQ(file_length_or_zero(dir / "missing").value(), 0u);
  put(dir / "five", "12345");
  EXPECT_EQ(file_length_or_zero(dir / "five").value(), 5u);
}

TEST(PeerFiles, SidecarForDeviceReadsStartsOrSetsAside) {
  TempDir dir;
  const auto peers = dir.path();
  const std::string stem = peer_stem("phone-1");

  // None: a fresh sidecar, and no file is touched.
  auto fresh = sidecar_for_device(peers, "phone-1", "key-1");
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(*fresh, fresh_sidecar("phone-1", "key-1"));
  EXPECT_TRUE(std::filesystem::is_empty(peers));

  // A readable one is answered unchanged, its key not compared.
  PeerSidecarFile s = fresh_sidecar("phone-1", "key-0");
  s.batches = {{"d", 10}};
  ASSERT_TRUE(write_peer_sidecar(peers / (stem + ".state"), s));
  EXPECT_EQ(sidecar_for_device(peers, "phone-1", "key-1").value(), s);

  // An unreadable one goes aside with the generation-0 file, taking the next free names.
  put(peers / (stem + ".jsonl.unvouched"), "earlier");
  put(peers / (stem + ".state.unvouched"), "earlier");
  put(peers / (stem + ".jsonl"), "journal bytes");
  put(peers / (stem + ".state"), "{not json");
  auto started = sidecar_for_device(peers, "phone-1", "key-1");
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(*started, fresh_sidecar("phone-1", "key-1"));
  EXPECT_FALSE(present(peers / (stem + ".jsonl")));
  EXPECT_FALSE(present(peers / (stem + ".state")));
  EXPECT_EQ(get(peers / (stem + ".jsonl.unvouched.2")), "journal bytes");
  EXPECT_EQ(get(peers / (stem + ".state.unvouched.2")), "{not json");
}

TEST(PeerFiles, AppendVouchesOnlyAfterTheBytesAreWritten) {
  TempDir dir;
  const auto path = dir / "p.jsonl";
  put(path, std::string(1000, 'x'));
  std::vector<PeerBatchRecordFile> records = {{"first", 1000}};
  const std::vector<RelayedBatch> two = {batch(std::string(100, 'a'), "A"), batch(std::string(50, 'b'), "B")};
  ASSERT_TRUE(append_batches(path, 1000, two, records));
  EXPECT_EQ(records, (std::vector<PeerBatchRecordFile>{{"first", 1000}, {"A", 1100}, {"B", 1150}}));
  EXPECT_EQ(get(path), std::string(1000, 'x') + std::string(100, 'a') + std::string(50, 'b'));

  // A missing file is created.
  std::vector<PeerBatchRecordFile> fresh;
  ASSERT_TRUE(append_batches(dir / "new.jsonl", 0, two, fresh));
  EXPECT_EQ(fresh.back().through_bytes, 150u);
  EXPECT_EQ(get(dir / "new.jsonl").size(), 150u);

  // A write that fails adds no record.
  std::vector<PeerBatchRecordFile> kept = {{"first", 1000}};
  const int rc = pexa_test::run_in_child([&] {
    pexa_test::limit_file_size(1200);
    auto r = append_batches(path, 1150, two, kept);
    return r.ok() ? 0 : kept.size() == 1 ? 1 : 2;
  });
  EXPECT_EQ(rc, 1);
}

TEST(PeerFiles, VouchedPrefixAndCutBack) {
  TempDir dir;
  const auto path = dir / "p.jsonl";
  put(path, std::string(480, 'x'));
  const std::vector<PeerBatchRecordFile> to500 = {{"a", 300}, {"b", 500}};
  auto short_file = read_vouched_prefix(path, to500);
  ASSERT_TRUE(short_file.ok());
  EXPECT_EQ(short_file->bytes.size(), 480u);
  EXPECT_EQ(short_file->vouched, 480u);
  put(path, std::string(520, 'x'));
  auto long_file = read_vouched_prefix(path, to500);
  ASSERT_TRUE(long_file.ok());
  EXPECT_EQ(long_file->bytes.size(), 520u);
  EXPECT_EQ(long_file->vouched, 500u);

  // No records, or a zero boundary: the file is not looked at, even when missing.
  auto nothing = read_vouched_prefix(dir / "missing", {});
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(nothing->vouched, 0u);
  EXPECT_TRUE(read_vouched_prefix(dir / "missing", {{"z", 0}}).ok());
  EXPECT_FALSE(read_vouched_prefix(dir / "missing", to500).ok());

  ASSERT_TRUE(cut_back(path, 500));
  EXPECT_EQ(get(path).size(), 500u);
  ASSERT_TRUE(cut_back(path, 500));
  EXPECT_EQ(get(path).size(), 500u);
  auto missing = cut_back(dir / "missing", 0);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is<JournalFault::Io>());
  EXPECT_FALSE(present(dir / "missing"));
}

TEST(PeerFiles, JournalTextComparison) {
  const std::string head = peer_header("phone-1");
  const std::string base = head + peer_line(1, "phone-1") + peer_line(2, "phone-1");
  const std::string longer = base + peer_line(3, "phone-1");
  struct Case {
    const char* what;
    std::string first, second;
    JournalComparison want;
  };
  const std::vector<Case> cases = {
      {"itself", base, base, JournalComparison::ReachesAtLeast},
      {"one line more", base, longer, JournalComparison::ReachesAtLeast},
      {"one line fewer", longer, base, JournalComparison::FallsShort},
      {"other header", base, peer_header("phone-2") + peer_line(1, "phone-1") + peer_line(2, "phone-1"),
       JournalComparison::Diverges},
      {"other header, no records", head, peer_header("phone-2"), JournalComparison::Diverges},
      {"a different line in place", base, head + peer_line(1, "phone-1") + peer_line(5, "phone-1"),
       JournalComparison::Diverges},
      {"repeats and header copies count once", base + peer_line(1, "phone-1") + head,
       head + peer_line(1, "phone-1") + head + peer_line(2, "phone-1"), JournalComparison::ReachesAtLeast},
      {"a last line repeating an earlier one", longer + peer_line(2, "phone-1"), longer,
       JournalComparison::ReachesAtLeast},
      {"no header line on one side", base, "", JournalComparison::FallsShort},
      {"empty against a journal", "", base, JournalComparison::ReachesAtLeast},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_journal_texts(c.first, c.second), c.want) << c.what;
}

}  // namespace
}  // namespace pexa_store
