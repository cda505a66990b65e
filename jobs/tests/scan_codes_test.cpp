// What a scan reads a job's photo headers with, as the scan command asks for it: the reader the
// job's codes cache and the keychain give, then the codes opened under its key.
#include "jobs/scan_codes.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "store/caches/codes_cache.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/tests/test_keys.hpp"

namespace pexa_jobs::roster {
namespace {

namespace fs = std::filesystem;
using pexa_core::CodeOwner;
using pexa_store::keychain::KeychainRefusal;

constexpr JobId kJob = 7;
const pexa_store::RosterKey kKey = pexa_store::testing::test_key(0x41);

struct ScanCodesTest : ::testing::Test {
  pexa_platform::testing::TempDir dir;
  fs::path rosters = dir.path() / "Rosters";
  AccountHandle account = AccountHandle::parse("anna").value();

  // Subject 1 holds "ab12" and subject 2 "zz99", both sealed under `kKey`.
  void names(bool with_codes) {
    pexa_store::CachedRoster r;
    r.account = "anna";
    r.job = kJob;
    r.pulled_at_ms = 20;
    r.roster.subjects = {{1, "Ada", "Lane", {}}, {2, "Bo", "Lane", {}}};
    const fs::path folder = account_folder(rosters, account);
    ASSERT_TRUE(pexa_store::write_roster_cache(pexa_store::roster_cache_path(folder, kJob), r, kKey,
                                               pexa_store::testing::test_nonce(0x33)));
    if (!with_codes) return;
    const pexa_store::CodesCache codes{"anna", kJob, 10, {{1, {"ab12"}}, {2, {"zz99"}}}};
    ASSERT_TRUE(pexa_store::write_codes_cache(folder, codes, kKey, pexa_store::testing::test_nonce(0x34)).ok());
  }
};

TEST_F(ScanCodesTest, TheJobsCodesAreReadOnlyWhereTheyAreHeldAndTheirKeyReached) {
  using Key = pexa_store::keychain::Answer<pexa_core::crypto::SecretKey>;
  const Key right{pexa_core::crypto::SecretKey(kKey)};
  const Key wrong{pexa_core::crypto::SecretKey(pexa_store::testing::test_key(0x42))};
  const Key refused = pexa_core::err(KeychainRefusal{KeychainRefusal::Refused{-1}});
  struct Case {
    const char* what;
    bool codes_held;
    const Key* key;
    bool codes_read;
    int key_reads;
  } cases[] = {
      {"names with no codes: the key is not asked for", false, &right, false, 0},
      {"codes and their key", true, &right, true, 1},
      {"codes the key given does not open", true, &wrong, false, 1},
      {"codes whose key the keychain refuses: read as none", true, &refused, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(rosters);
    names(c.codes_held);
    int reads = 0;
    const CodeReader reader = job_code_reader(rosters, account, kJob, [&] {
      ++reads;
      return *c.key;
    });
    const ScanCodes read = scan_codes(rosters, account, kJob, reader);
    EXPECT_EQ(read.prefix, "CODE=");
    EXPECT_EQ(reads, c.key_reads);
    ASSERT_EQ(read.codes.has_value(), c.codes_read);
    if (!read.codes) continue;
    EXPECT_EQ(read.codes->find("AB12") ? std::optional(*read.codes->find("AB12")) : std::nullopt, CodeOwner::subject(1));
    EXPECT_EQ(read.codes->find("zz99") ? std::optional(*read.codes->find("zz99")) : std::nullopt, CodeOwner::subject(2));
    EXPECT_EQ(read.codes->roster_ids, (std::set<std::int64_t>{1, 2}));
  }
}

TEST_F(ScanCodesTest, TheReadersPrefixIsKeptUnlessItsKeyIsOutOfReach) {
  names(true);
  const CodeReader with_key{CodeReader::Key{"TAG=", pexa_core::crypto::SecretKey(kKey)}};
  const CodeReader no_codes{CodeReader::NoCodes{"TAG="}};
  const CodeReader key_fault{CodeReader::KeyFault{KeychainRefusal{KeychainRefusal::Refused{-1}}}};
  const ScanCodes keyed = scan_codes(rosters, account, kJob, with_key);
  EXPECT_EQ(keyed.prefix, "TAG=");
  EXPECT_TRUE(keyed.codes);
  const ScanCodes none = scan_codes(rosters, account, kJob, no_codes);
  EXPECT_EQ(none.prefix, "TAG=");
  EXPECT_FALSE(none.codes);
  const ScanCodes faulted = scan_codes(rosters, account, kJob, key_fault);
  EXPECT_EQ(faulted.prefix, code_prefix());
  EXPECT_FALSE(faulted.codes);
}

// The names a job's codes are opened with are opened once and taken again while they stand: a
// file written afresh, or codes under another key that the names were not sealed under, open as
// they now are.
TEST_F(ScanCodesTest, NamesOpenedBeforeAreTakenAgainOnlyWhileTheirFileAndKeyAreTheSame) {
  const pexa_store::RosterKey other = pexa_store::testing::test_key(0x42);
  const fs::path folder = account_folder(rosters, account);
  const auto seal = [&](std::vector<std::int64_t> people, const pexa_store::RosterKey& names_key,
                        const pexa_store::RosterKey& codes_key) {
    pexa_store::CachedRoster r;
    r.account = "anna";
    r.job = kJob;
    r.pulled_at_ms = 20;
    for (const auto id : people) r.roster.subjects.push_back({id, "Ada", "Lane", {}});
    ASSERT_TRUE(pexa_store::write_roster_cache(pexa_store::roster_cache_path(folder, kJob), r, names_key,
                                               pexa_store::testing::test_nonce(0x33)));
    const pexa_store::CodesCache codes{"anna", kJob, 10, {{1, {"ab12"}}}};
    ASSERT_TRUE(pexa_store::write_codes_cache(folder, codes, codes_key, pexa_store::testing::test_nonce(0x34)).ok());
  };
  struct Step {
    const char* what;
    std::vector<std::int64_t> people;  // none: the files stay as they are
    const pexa_store::RosterKey* names_key;
    const pexa_store::RosterKey* open_with;
    std::optional<std::set<std::int64_t>> ids;  // none: no table
  } steps[] = {
      {"names and codes opened", {1, 2}, &kKey, &kKey, std::set<std::int64_t>{1, 2}},
      {"the same files opened again", {}, &kKey, &kKey, std::set<std::int64_t>{1, 2}},
      {"the names written afresh", {1, 2, 3}, &kKey, &kKey, std::set<std::int64_t>{1, 2, 3}},
      {"codes under a key the names were not sealed under", {1, 2, 3}, &kKey, &other, std::nullopt},
      {"both under that key", {1, 4}, &other, &other, std::set<std::int64_t>{1, 4}},
      {"the first key again", {}, &other, &kKey, std::nullopt},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    if (!s.people.empty()) seal(s.people, *s.names_key, *s.open_with);
    const auto opened = open_sealed_roster(rosters, account, kJob, "CODE=", *s.open_with);
    ASSERT_EQ(opened.table.has_value(), s.ids.has_value());
    if (opened.table) {
      EXPECT_EQ(opened.table->roster_ids, *s.ids);
    }
  }
}

}  // namespace
}  // namespace pexa_jobs::roster
