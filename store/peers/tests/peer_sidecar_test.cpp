#include "store/peers/peer_sidecar.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/support/forked.hpp"

namespace pexa_store {
namespace {

using pexa_platform::testing::TempDir;

void put(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string get(const std::filesystem::path& p) { return pexa_platform::read_file(p).value(); }

constexpr std::string_view kDevice = "phone-7f3a";

std::string stem() { return peer_stem(kDevice); }

TEST(PeerStem, IsTheLowerCaseHexOfTheIdsSha256) {
  // SHA-256 of the empty text and of "abc", known values.
  EXPECT_EQ(peer_stem(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(peer_stem("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::regex hex64("[0-9a-f]{64}");
  for (std::string id : {std::string("x"), std::string(5000, 'q'), std::string("Gerät/../ü\n\t\"")}) {
    EXPECT_TRUE(std::regex_match(peer_stem(id), hex64)) << id;
  }
  EXPECT_NE(peer_stem("phone-1").substr(0, 8), peer_stem("phone-2").substr(0, 8));
}

TEST(PeerSidecar, FreshSidecarIsExactlyTheShortForm) {
  PeerSidecarFile s;
  s.device_id = "phone-7f3a";
  s.device_key = "k\"ey";
  EXPECT_EQ(serialize_peer_sidecar(s).value(),
            "{\"magic\":\"pexa.peer\",\"version\":1,\"device_id\":\"phone-7f3a\",\"device_key\":\"k\\\"ey\","
            "\"batches\":[],\"frozen\":null}\n");
}

TEST(PeerSidecar, FullFormWritesEveryKeyInOrderAndReadsBack) {
  PeerSidecarFile s;
  s.device_id = std::string(kDevice);
  s.device_key = "key-1";
  s.batches = {{"AAAA", 100}, {"BBBB", 18446744073709551615ULL}};
  s.frozen = PeerFreezeFile{"conflicting_bytes", 9, "CCCC"};
  s.first_index = 1;
  s.generation = 3;
  s.successor = PeerSuccessorFile{4, std::nullopt, {{"DDDD", 7}}, std::nullopt};
  const std::string text = serialize_peer_sidecar(s).value();
  EXPECT_EQ(text,
            "{\"magic\":\"pexa.peer\",\"version\":1,\"device_id\":\"phone-7f3a\",\"device_key\":\"key-1\","
            "\"batches\":[{\"sha256\":\"AAAA\",\"through_bytes\":100},"
            "{\"sha256\":\"BBBB\",\"through_bytes\":18446744073709551615}],"
            "\"frozen\":{\"reason\":\"conflicting_bytes\",\"batch_index\":9,\"batch_sha256\":\"CCCC\"},"
            "\"first_index\":1,\"generation\":3,"
            "\"successor\":{\"generation\":4,\"first_index\":null,\"batches\":[{\"sha256\":\"DDDD\",\"through_bytes\":7}],"
            "\"diverged_at\":null}}\n");
  EXPECT_EQ(parse_peer_sidecar(text, stem()), s);
}

TEST(PeerSidecar, OptionalKeysAbsentOrNullReadAsNone) {
  const std::string base =
      "{\"magic\":\"pexa.peer\",\"version\":1,\"device_id\":\"phone-7f3a\",\"device_key\":\"k\",\"batches\":[]";
  for (const std::string tail : {"}", ",\"frozen\":null}", ",\"frozen\":null,\"first_index\":null,\"successor\":null}",
                                 ",\"successor\":null,\"frozen\":null}"}) {
    auto s = parse_peer_sidecar(base + tail + "\n  ", stem());
    ASSERT_TRUE(s) << tail;
    EXPECT_FALSE(s->frozen);
    EXPECT_FALSE(s->first_index);
    EXPECT_EQ(s->generation, 0u);
    EXPECT_FALSE(s->successor);
  }
  // The array form, in key order, with the optional tail left out.
  auto a = parse_peer_sidecar(
      "[\"pexa.peer\",1,\"phone-7f3a\",\"k\",[[\"AAAA\",5]],null,7,2,[3,null,[],9]]", stem());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->batches, (std::vector<PeerBatchRecordFile>{{"AAAA", 5}}));
  EXPECT_EQ(a->first_index, 7u);
  EXPECT_EQ(a->generation, 2u);
  EXPECT_EQ(a->successor, (PeerSuccessorFile{3, std::nullopt, {}, 9}));
  EXPECT_TRUE(parse_peer_sidecar("[\"pexa.peer\",1,\"phone-7f3a\",\"k\",[]]", stem()));
}

TEST(PeerSidecar, AnythingButTheStrictFormIsUnreadable) {
  const std::string good_batch = "{\"sha256\":\"A\",\"through_bytes\":1}";
  auto doc = [&](std::string magic, std::string version, std::string extra = "", std::string batch = "") {
    return "{\"magic\":" + magic + ",\"version\":" + version +
           ",\"device_id\":\"phone-7f3a\",\"device_key\":\"k\",\"batches\":[" +
           (batch.empty() ? good_batch : batch) + "]" + extra + "}";
  };
  ASSERT_TRUE(parse_peer_sidecar(doc("\"pexa.peer\"", "1"), stem()));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"version 2", doc("\"pexa.peer\"", "2")},
      {"version past u32", doc("\"pexa.peer\"", "4294967297")},
      {"magic case", doc("\"Pexa.peer\"", "1")},
      {"other magic", doc("\"pexa.pull\"", "1")},
      {"unknown top key", doc("\"pexa.peer\"", "1", ",\"extra\":1")},
      {"repeated key", doc("\"pexa.peer\"", "1", ",\"device_key\":\"k\"")},
      {"null generation", doc("\"pexa.peer\"", "1", ",\"generation\":null")},
      {"negative", doc("\"pexa.peer\"", "1", ",\"first_index\":-1")},
      {"fraction", doc("\"pexa.peer\"", "1", ",\"generation\":1.0")},
      {"past u64", doc("\"pexa.peer\"", "1", ",\"generation\":18446744073709551616")},
      {"unknown batch key", doc("\"pexa.peer\"", "1", "", "{\"sha256\":\"A\",\"through_bytes\":1,\"x\":0}")},
      {"batch without through_bytes", doc("\"pexa.peer\"", "1", "", "{\"sha256\":\"A\"}")},
      {"unknown freeze key",
       doc("\"pexa.peer\"", "1", ",\"frozen\":{\"reason\":\"r\",\"batch_index\":1,\"batch_sha256\":\"s\",\"x\":1}")},
      {"freeze without digest", doc("\"pexa.peer\"", "1", ",\"frozen\":{\"reason\":\"r\",\"batch_index\":1}")},
      {"unknown successor key",
       doc("\"pexa.peer\"", "1", ",\"successor\":{\"generation\":1,\"batches\":[],\"stray\":true}")},
      {"successor without batches", doc("\"pexa.peer\"", "1", ",\"successor\":{\"generation\":1}")},
      {"wrong type", doc("\"pexa.peer\"", "1", ",\"frozen\":\"yes\"")},
      {"trailing value", doc("\"pexa.peer\"", "1") + "{}"},
      {"too long an array", "[\"pexa.peer\",1,\"phone-7f3a\",\"k\",[],null,null,0,null,1]"},
      {"too short an array", "[\"pexa.peer\",1,\"phone-7f3a\",\"k\"]"},
      {"empty", ""},
      {"cut off", doc("\"pexa.peer\"", "1").substr(0, 40)},
  };
  for (const auto& [what, text] : cases) EXPECT_FALSE(parse_peer_sidecar(text, stem())) << what;
  // A sound sidecar under another device's stem.
  EXPECT_FALSE(parse_peer_sidecar(doc("\"pexa.peer\"", "1"), peer_stem("phone-7f3b")));
}

// The sidecar is written and read on every append without a value tree; its writer must give the
// JSON writer's bytes, and its direct reader must read them as the general reader does and leave
// every other text to it.
TEST(PeerSidecar, DirectReaderAndWriterAgreeWithTheGeneralOnes) {
  const auto with = [](auto change) {
    PeerSidecarFile s;
    s.device_id = std::string(kDevice);
    s.device_key = "key-1";
    change(s);
    return s;
  };
  const std::vector<std::pair<std::string, PeerSidecarFile>> sidecars = {
      {"fresh", with([](PeerSidecarFile&) {})},
      {"batches and the largest numbers", with([](PeerSidecarFile& s) {
         s.batches = {{"AAAA", 0}, {"BBBB", 18446744073709551615ULL}};
         s.first_index = 18446744073709551615ULL;
         s.generation = 1;
       })},
      {"frozen, re-read with no anchor yet", with([](PeerSidecarFile& s) {
         s.frozen = PeerFreezeFile{"conflicting_bytes", 0, ""};
         s.successor = PeerSuccessorFile{2, std::nullopt, {}, std::nullopt};
       })},
      {"re-read anchored and diverged", with([](PeerSidecarFile& s) {
         s.batches = {{"A", 3}};
         s.successor = PeerSuccessorFile{5, 7, {{"B", 9}, {"C", 12}}, 8};
       })},
  };
  for (const auto& [what, s] : sidecars) {
    const std::string text = serialize_peer_sidecar(s).value();
    EXPECT_EQ(read_written_peer_sidecar(text), s) << what;
    EXPECT_EQ(parse_peer_sidecar_generally(text), s) << what;
    EXPECT_EQ(parse_peer_sidecar(text, stem()), s) << what;
  }

  // Texts the JSON writer escapes are written as it writes them; the general reader reads them.
  const auto escaped = with([](PeerSidecarFile& s) {
    s.device_key = "k\"e\\y\n\x01\x7f\xc3\xa9";
    s.frozen = PeerFreezeFile{"tab\there", 1, "d"};
  });
  const std::string text = serialize_peer_sidecar(escaped).value();
  EXPECT_NE(text.find(R"("device_key":"k\"e\\y\n\u0001)" "\x7f\xc3\xa9\""), std::string::npos) << text;
  EXPECT_NE(text.find(R"("reason":"tab\there")"), std::string::npos) << text;
  EXPECT_FALSE(read_written_peer_sidecar(text));
  EXPECT_EQ(parse_peer_sidecar(text, stem()), escaped);
  // A text that is not valid UTF-8 is refused with the JSON writer's words.
  EXPECT_EQ(serialize_peer_sidecar(with([](PeerSidecarFile& s) { s.batches = {{"\xff", 1}}; })).error(),
            "a text is not valid UTF-8");

  // Near the written form but not in it: left to the general reader, which alone decides.
  const std::string head =
      "{\"magic\":\"pexa.peer\",\"version\":1,\"device_id\":\"phone-7f3a\",\"device_key\":\"k\",\"batches\":";
  for (const std::string& near : {head + "[],\"frozen\":null}", head + "[],\"frozen\":null} \n",
                                 head + "[],\"frozen\":null}\n\n", head + "[ ],\"frozen\":null}\n",
                                 head + "[{\"through_bytes\":1,\"sha256\":\"A\"}],\"frozen\":null}\n",
                                 head + "[],\"frozen\":null,\"first_index\":null}\n",
                                 head + "[],\"frozen\":null,\"generation\":01}\n",
                                 head + "[],\"frozen\":null,\"generation\":1.0}\n",
                                 head + "[],\"frozen\":null,\"generation\":18446744073709551616}\n",
                                 head + "[],\"frozen\":null,\"generation\":1,\"first_index\":2}\n",
                                 head + "[],\"frozen\":null,\"successor\":null}\n",
                                 head + "[],\"frozen\":null}\n{}"}) {
    EXPECT_FALSE(read_written_peer_sidecar(near)) << near;
    EXPECT_EQ(parse_peer_sidecar(near, stem()), parse_peer_sidecar_generally(near)) << near;
  }
}

// Every ASCII character at every place of a digest, among the eight-at-a-time and the last few
// the writer looks at: what it writes reads back as the digest.
TEST(PeerSidecar, EveryCharacterAnywhereInADigestReadsBack) {
  for (int c = 0; c < 0x80; ++c) {
    for (std::size_t at = 0; at < 20; ++at) {
      PeerSidecarFile s;
      s.device_id = std::string(kDevice);
      s.device_key = "k";
      std::string digest(20, 'A');
      digest[at] = static_cast<char>(c);
      s.batches = {{"B", 1}, {digest, 2}};
      const auto text = serialize_peer_sidecar(s);
      ASSERT_TRUE(text) << c << " at " << at;
      EXPECT_EQ(parse_peer_sidecar(*text, stem()), s) << c << " at " << at;
    }
  }
}

TEST(PeerSidecar, FileReadsWritesAndLeftoverTemporaries) {
  TempDir dir;
  const auto path = dir / (stem() + ".state");
  EXPECT_EQ(read_peer_sidecar(path, stem()).outcome, SidecarRead::Outcome::Absent);

  PeerSidecarFile s;
  s.device_id = std::string(kDevice);
  s.device_key = "k";
  put(dir / (stem() + ".state.writing"), "leftover junk");
  ASSERT_TRUE(write_peer_sidecar(path, s));
  auto read = read_peer_sidecar(path, stem());
  ASSERT_EQ(read.outcome, SidecarRead::Outcome::Read);
  EXPECT_EQ(read.sidecar, s);
  EXPECT_FALSE(std::filesystem::exists(dir / (stem() + ".state.writing")));

  // A leftover temporary beside a good sidecar changes nothing.
  put(dir / (stem() + ".state.writing"), "{");
  EXPECT_EQ(read_peer_sidecar(path, stem()).outcome, SidecarRead::Outcome::Read);

  // Copied under another peer's stem, it will not read.
  const auto other = dir / (peer_stem("someone-else") + ".state");
  std::filesystem::copy_file(path, other);
  EXPECT_EQ(read_peer_sidecar(other, peer_stem("someone-else")).outcome, SidecarRead::Outcome::Unreadable);

  // A folder in its place cannot be read either.
  std::filesystem::create_directory(dir / "x.state");
  EXPECT_EQ(read_peer_sidecar(dir / "x.state", "x").outcome, SidecarRead::Outcome::Unreadable);
}

// A sidecar written with its document to keep reads back as its file reads, whatever happened to
// the file since: the kept document is only ever the one the file's bytes give.
TEST(PeerSidecar, AKeptSidecarReadsAsItsFileReadsWhateverChangedIt) {
  TempDir dir;
  const auto path = dir / (stem() + ".state");
  const auto doc = [](std::string key, std::uint64_t through) {
    PeerSidecarFile s;
    s.device_id = std::string(kDevice);
    s.device_key = std::move(key);
    s.batches = {{"AAAA", 10}, {"BBBB", through}};
    s.first_index = 4;
    return s;
  };
  const auto as_parsed = [&](std::string_view expected_stem) {
    const auto parsed = parse_peer_sidecar(get(path), expected_stem);
    return parsed ? SidecarRead{SidecarRead::Outcome::Read, *parsed} : SidecarRead{SidecarRead::Outcome::Unreadable, {}};
  };
  const auto same = [](const SidecarRead& a, const SidecarRead& b) {
    return a.outcome == b.outcome && a.sidecar == b.sidecar;
  };
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"nothing", [] {}},
      {"read once already", [&] { (void)read_peer_sidecar(path, stem()); }},
      {"another writer's sidecar",
       [&] { ASSERT_TRUE(write_atomically(path, serialize_peer_sidecar(doc("other", 30)).value())); }},
      {"the same length, one digit changed in place",
       [&] {
         std::string bytes = get(path);
         bytes[bytes.find("20")] = '3';
         put(path, bytes);
       }},
      {"an escaped key written the same way", [&] { ASSERT_TRUE(write_peer_sidecar(path, doc("k\"\n\xc3\xa9", 20))); }},
      {"cut short", [&] { std::filesystem::resize_file(path, 40); }},
  };
  for (const auto& [what, change] : changes) {
    ASSERT_TRUE(write_peer_sidecar(path, doc("k", 20))) << what;
    change();
    const auto expected = as_parsed(stem());
    EXPECT_TRUE(same(read_peer_sidecar(path, stem()), expected)) << what;
    EXPECT_TRUE(same(read_peer_sidecar(path, stem()), expected)) << what << ", read again";
  }
  // Under a stem its device id does not give, it reads as unreadable as the file does.
  ASSERT_TRUE(write_peer_sidecar(path, doc("k", 20)));
  EXPECT_EQ(read_peer_sidecar(path, peer_stem("someone-else")).outcome, SidecarRead::Outcome::Unreadable);
  // Removed, it is absent.
  ASSERT_TRUE(write_peer_sidecar(path, doc("k", 20)));
  std::filesystem::remove(path);
  EXPECT_EQ(read_peer_sidecar(path, stem()).outcome, SidecarRead::Outcome::Absent);
}

TEST(PeerSidecar, FailedReplacementKeepsTheOldFileAndRemovesTheTemporary) {
  TempDir dir;
  const auto path = dir / "f.state";
  ASSERT_TRUE(write_atomically(path, "old\n"));
  const int rc = pexa_test::run_in_child([&] {
    pexa_test::limit_file_size(3);
    auto r = write_atomically(path, "new and longer\n");
    return r.ok() ? 0 : 1;
  });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(get(path), "old\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "f.state.writing"));
}

TEST(PeerSidecar, SetAsideTakesTheNextFreeName) {
  TempDir dir;
  const auto file = dir / "s.jsonl";
  for (int round = 1; round <= 3; ++round) {
    put(file, "round " + std::to_string(round));
    ASSERT_TRUE(set_aside_unvouched(file));
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  EXPECT_EQ(get(dir / "s.jsonl.unvouched"), "round 1");
  EXPECT_EQ(get(dir / "s.jsonl.unvouched.2"), "round 2");
  EXPECT_EQ(get(dir / "s.jsonl.unvouched.3"), "round 3");
  // Nothing to set aside is no failure and renames nothing.
  ASSERT_TRUE(set_aside_unvouched(file));
  EXPECT_FALSE(std::filesystem::exists(dir / "s.jsonl.unvouched.4"));
}

TEST(PeersLock, BusyWhileHeldHereOrElsewhereAndTheFileStays) {
  TempDir dir;
  auto first = lock_peers_dir(dir.path());
  ASSERT_TRUE(first.ok() && first->has_value());
  EXPECT_EQ((*first)->journal_dir(), dir.path());
  EXPECT_TRUE(std::filesystem::exists(dir / "peers.lock"));
  EXPECT_FALSE(std::filesystem::exists(dir / "peers"));

  auto second = lock_peers_dir(dir.path());
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value());
  auto in_child = [&] {
    auto r = lock_peers_dir(dir.path());
    return !r.ok() ? 2 : r->has_value() ? 0 : 1;
  };
  EXPECT_EQ(pexa_test::run_in_child(in_child), 1);

  first->reset();
  EXPECT_EQ(pexa_test::run_in_child(in_child), 0);
  auto third = lock_peers_dir(dir.path());
  ASSERT_TRUE(third.ok() && third->has_value());
  EXPECT_TRUE(std::filesystem::exists(dir / "peers.lock"));

  // No journal directory: the lock file cannot be made, and that is a fault.
  auto missing = lock_peers_dir(dir / "no-such-job");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is<JournalFault::Io>());
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-job"));
}

}  // namespace
}  // namespace pexa_store
