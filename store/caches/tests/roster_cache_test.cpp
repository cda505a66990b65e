#include "store/caches/roster_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/temp_dir.hpp"
#include "store/caches/base64.hpp"
#include "store/caches/cache_files.hpp"
#include "store/caches/codes_cache.hpp"
#include "store/locks.hpp"
#include "store/tests/test_files.hpp"
#include "store/tests/test_keys.hpp"

namespace pexa_store {
namespace {

using testing::test_key;
using testing::test_nonce;

namespace fs = std::filesystem;
namespace json = pexa_core::json;
namespace issue = pexa_core::roster::issue;
using pexa_core::roster::Roster;
using pexa_platform::testing::TempDir;
using testing::folder_holds;
using testing::names_in;
using testing::slurp;

const RosterKey kKey = test_key(0x10);
const Nonce kNonce = test_nonce(0x33);

Roster sample_roster() {
  Roster r;
  r.subjects = {
      {-5, "Zoë", "O\"Brien\\", {{"Group", "4b\nline"}, {"Teacher", "Mx. Ä"}}},
      {12, "", "", {}},
      {-5, "Same", "Id", {{"Group", "4b"}}},
  };
  r.dimensions = {{std::nullopt, "Group", {"4b", "4c"}}, {7, "Teacher", {}}};
  r.capabilities = {true, false, true, true, true, true, false, std::nullopt};
  r.issues = {issue::ShortRow{1, 2, 3},        issue::ExtraCells{4, 5, 6},
              issue::UnusableSubjectId{},      issue::RepeatedSubjectId{std::nullopt, -5},
              issue::SubjectWithoutName{9, 12}, issue::DimensionWithoutValues{"Teacher"},
              issue::CellHoldsLineBreak{11}};
  return r;
}

CachedRoster sample(std::int64_t job = 1234) { return CachedRoster{"acct", job, std::nullopt, 1700, sample_roster()}; }

std::string first_line(const std::string& doc) { return doc.substr(0, doc.find('\n')); }

std::string body_of(const std::string& doc, const RosterKey& key = kKey, const Nonce& nonce = kNonce) {
  const std::string line = doc.substr(0, doc.find('\n') + 1);
  std::string text = doc.substr(line.size());
  text.pop_back();
  return *pexa_core::crypto::aead_open(key, nonce, line, *base64::decode(text));
}

std::string hand_sealed(const std::string& preamble, const std::string& body) {
  const std::string line = preamble + "\n";
  return line + base64::encode(*pexa_core::crypto::aead_seal(kKey, kNonce, line, body)) + "\n";
}

const std::string kNonceText = base64::encode(std::string(24, '\x33'));

std::string preamble_v(int version, const std::string& extra = "") {
  return R"({"format":"pexa.roster-cache","version":)" + std::to_string(version) +
         R"(,"account":"acct","job":1234,"studio":null,"subjects":9,"pulled_at_ms":1700)" + extra + R"(,"nonce":")" +
         kNonceText + R"("})";
}

std::string sentence_of(const pexa_core::Result<CachedRoster, RosterOpenFault>& r) {
  return r.ok() ? std::string("opened") : r.error().sentence();
}

TEST(RosterCacheDocument, SealsTheWrittenFormAndOpensBack) {
  auto doc = seal_roster_cache(kKey, kNonce, sample());
  ASSERT_TRUE(doc);
  EXPECT_EQ(first_line(*doc), R"({"format":"pexa.roster-cache","version":3,"account":"acct","job":1234,"studio":null,)"
                              R"("subjects":2,"pulled_at_ms":1700,"nonce":")" + kNonceText + R"("})");
  EXPECT_EQ(body_of(*doc),
            "{\"subjects\":[{\"id\":-5,\"given_name\":\"Zoë\",\"family_name\":\"O\\\"Brien\\\\\",\"groups\":["
            "{\"field\":\"Group\",\"value\":\"4b\\nline\"},{\"field\":\"Teacher\",\"value\":\"Mx. Ä\"}]},"
            "{\"id\":12,\"given_name\":\"\",\"family_name\":\"\",\"groups\":[]},"
            "{\"id\":-5,\"given_name\":\"Same\",\"family_name\":\"Id\",\"groups\":[{\"field\":\"Group\",\"value\":\"4b\"}]}],"
            "\"dimensions\":[{\"field\":\"Group\",\"column\":null,\"values\":[\"4b\",\"4c\"]},"
            "{\"field\":\"Teacher\",\"column\":7,\"values\":[]}],"
            "\"capabilities\":{\"pull_roster\":true,\"requires_column_mapping\":false,\"list_jobs\":true,"
            "\"create_subject\":true,\"creation_makes_findable\":true,\"edit_subject\":true,\"attest_actor\":false,"
            "\"max_subjects_per_image\":null},"
            "\"issues\":[{\"issue\":\"short_row\",\"line\":1,\"found\":2,\"expected\":3},"
            "{\"issue\":\"extra_cells\",\"line\":4,\"found\":5,\"expected\":6},"
            "{\"issue\":\"unusable_subject_id\",\"line\":null},"
            "{\"issue\":\"repeated_subject_id\",\"line\":null,\"id\":-5},"
            "{\"issue\":\"subject_without_name\",\"line\":9,\"id\":12},"
            "{\"issue\":\"dimension_without_values\",\"field\":\"Teacher\"},"
            "{\"issue\":\"cell_holds_line_break\",\"line\":11}]}");
  auto opened = open_roster_cache(kKey, "acct", 1234, *doc);
  ASSERT_TRUE(opened) << opened.error().sentence();
  EXPECT_EQ(*opened, sample());

  CachedRoster with_studio = sample(-9);
  with_studio.studio = -77;
  with_studio.roster.capabilities.edit_subject = false;
  auto again = seal_roster_cache(kKey, test_nonce(0x34), with_studio);
  EXPECT_NE(first_line(*again).find(R"("job":-9,"studio":-77,)"), std::string::npos);
  EXPECT_EQ(body_of(*again, kKey, test_nonce(0x34)).find("edit_subject"), std::string::npos);
  auto back = open_roster_cache(kKey, "acct", -9, *again);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, with_studio);
}

TEST(RosterCacheDocument, OpenChecks) {
  const std::string doc = *seal_roster_cache(kKey, kNonce, sample());
  const std::string line = doc.substr(0, doc.find('\n') + 1);
  std::string one_byte = doc;
  one_byte.insert(doc.find("\"subjects\":2"), " ");  // one added space: still readable JSON
  std::string studio = doc;
  studio.replace(doc.find("\"studio\":null"), 13, "\"studio\":1234");
  struct Case {
    std::string name;
    std::string doc;
    std::int64_t job;
    std::string sentence;
  } cases[] = {
      {"a space added to the preamble", one_byte, 1234, "the roster cache was not sealed under this key"},
      {"another studio", studio, 1234, "the roster cache was not sealed under this key"},
      {"another job, before decryption", doc, 8, "the roster cache holds account acct's job 1234, which was not the one asked for"},
      {"nothing after the preamble", line, 1234, "the roster cache was not sealed under this key"},
      {"no line feed", line.substr(0, line.size() - 1), 1234, "the roster cache has no preamble line"},
      {"a space before the body", line + " " + doc.substr(line.size()), 1234,
       "the roster cache body is not base64: Invalid symbol 32, offset 0."},
      {"version 4", preamble_v(4, R"(,"later":[1])") + "\nAAAA\n", 1234,
       "the roster cache is version 4; this build reads 3"},
      {"an unknown member", preamble_v(3, R"(,"later":1)") + "\nAAAA\n", 1234, ""},
      {"a codes cache", *seal_codes_cache(kKey, kNonce, CodesCache{"acct", 1234, 1, {}}), 1234,
       "the roster cache claims format pexa.codes-cache, not pexa.roster-cache"},
      {"a preamble written as an array", R"(["pexa.roster-cache",3])" "\nAAAA\n", 1234, ""},
      {"an array of three values", R"(["pexa.roster-cache",3,1])" "\nAAAA\n", 1234, ""},
      {"an array naming another format", R"(["pexa.codes-cache",3])" "\nAAAA\n", 1234,
       "the roster cache claims format pexa.codes-cache, not pexa.roster-cache"},
      {"an array naming another version", R"(["pexa.roster-cache",9])" "\nAAAA\n", 1234,
       "the roster cache is version 9; this build reads 3"},
      {"an 18-byte nonce", [] {
         std::string p = preamble_v(3);
         p.replace(p.find(kNonceText), kNonceText.size(), base64::encode(std::string(18, 'x')));
         return p + "\nAAAA\n";
       }(),
       1234, "the roster cache nonce is unusable: 18 bytes, not 24"},
      {"a body that does not parse", hand_sealed(preamble_v(3), "{\n\"subjects\": nope}"), 1234,
       "the sealed roster would not parse at line 2 column 14"},
      {"a subject count that disagrees", hand_sealed(preamble_v(3), R"({"subjects":[],"dimensions":[],)"
                                                                   R"("capabilities":[true,true,true,true,true,false,true,null],"issues":[]})"),
       1234, "opened"},
  };
  for (const auto& c : cases) {
    auto r = open_roster_cache(kKey, "acct", c.job, c.doc);
    if (c.sentence.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(std::holds_alternative<envelope::PreambleUnreadable>(r.error().arm)) << c.name;
    } else {
      EXPECT_EQ(sentence_of(r), c.sentence) << c.name;
    }
  }
  auto unknown = open_roster_cache(kKey, "acct", 1234, preamble_v(3, R"(,"later":1)") + "\nAAAA\n");
  EXPECT_NE(unknown.error().sentence().find("unknown field `later`"), std::string::npos);
  EXPECT_EQ(sentence_of(open_roster_cache(RosterKey{}, "acct", 1234, "")), "the roster cache key is all zero");
}

TEST(RosterCacheDocument, PreambleOnlyRead) {
  const std::string doc = *seal_roster_cache(kKey, kNonce, sample());
  auto p = read_roster_preamble(doc.substr(0, doc.find('\n') + 1));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->subjects, 2u);
  EXPECT_EQ(p->pulled_at_ms, 1700);
  auto v4 = read_roster_preamble(preamble_v(4, R"(,"later":[1])") + "\n");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->version, 4u);
  EXPECT_FALSE(read_roster_preamble(preamble_v(3, R"(,"later":1)") + "\n"));
  // Another version's preamble skips unknown members but still needs the eight it shares.
  EXPECT_FALSE(read_roster_preamble(R"({"format":"pexa.roster-cache","version":4,"account":"a","job":1,"subjects":2,)"
                                    R"("pulled_at_ms":3})" "\n"));
  EXPECT_FALSE(read_roster_preamble(preamble_v(3)));  // no line feed
  EXPECT_FALSE(read_roster_preamble(R"({"format":"pexa.codes-cache","version":3})" "\n"));
  EXPECT_FALSE(read_roster_preamble("not json\n"));
}

json::Read<WireRoster> body(const std::string& text) { return read_wire_roster(*json::parse(text)); }

std::string with_caps(const std::string& caps) {
  return R"({"subjects":[],"dimensions":[],"capabilities":)" + caps + R"(,"issues":[]})";
}

std::string with_issue(const std::string& issue) {
  return R"({"subjects":[],"dimensions":[],"capabilities":[true,true,true,true,true,false,true,null],"issues":[)" +
         issue + "]}";
}

TEST(RosterBodyRecords, ReadsWhatTheWriterMayNotWrite) {
  const std::string caps =
      R"({"pull_roster":true,"requires_column_mapping":false,"list_jobs":true,"create_subject":false,)"
      R"("creation_makes_findable":true,"attest_actor":true)";
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  } cases[] = {
      {"edit_subject left out", with_caps(caps + "}"), true},
      {"edit_subject null", with_caps(caps + R"(,"edit_subject":null})"), false},
      {"attest_actor missing", with_caps(R"({"pull_roster":true,"requires_column_mapping":false,"list_jobs":true,)"
                                         R"("create_subject":false,"creation_makes_findable":true})"),
       false},
      {"limit at the top", with_caps(caps + R"(,"max_subjects_per_image":4294967295})"), true},
      {"limit one more", with_caps(caps + R"(,"max_subjects_per_image":4294967296})"), false},
      {"limit negative", with_caps(caps + R"(,"max_subjects_per_image":-1})"), false},
      {"limit a fraction", with_caps(caps + R"(,"max_subjects_per_image":3.0})"), false},
      {"a flag as a number", with_caps(R"({"pull_roster":1})"), false},
      {"capabilities as an array", with_caps("[true,false,true,false,true,true,true,12]"), true},
      {"capabilities array too short", with_caps("[true,false,true,false,true,true,true]"), false},
      {"issue key last with an extra key", with_issue(R"({"id":3,"line":null,"extra":[{}],"issue":"repeated_subject_id"})"), true},
      {"issue as an array", with_issue(R"(["subject_without_name",null,4])"), true},
      {"short row with a null line", with_issue(R"({"issue":"short_row","line":null,"found":1,"expected":2})"), false},
      {"no issue key", with_issue(R"({"line":1})"), false},
      {"two issue keys", with_issue(R"({"issue":"short_row","issue":"short_row","line":1,"found":1,"expected":2})"), false},
      {"an unknown arm", with_issue(R"({"issue":"long_row"})"), false},
      {"a repeated field", with_issue(R"({"issue":"cell_holds_line_break","line":1,"line":2})"), false},
      {"subject as an array", R"({"subjects":[[-1,"a","b",[["f","v"]]]],"dimensions":[["f",null,[]]],)"
                              R"("capabilities":[true,true,true,true,true,false,true,null],"issues":[]})",
       true},
      {"subject array too long", R"({"subjects":[[-1,"a","b",[],5]],"dimensions":[],)"
                                 R"("capabilities":[true,true,true,true,true,false,true,null],"issues":[]})",
       false},
      {"id out of range", R"({"subjects":[{"id":9223372036854775808,"given_name":"","family_name":"","groups":[]}],)"
                          R"("dimensions":[],"capabilities":[true,true,true,true,true,false,true,null],"issues":[]})",
       false},
      {"body as an array", R"([[],[],[true,true,true,true,true,false,true,null],[]])", true},
      {"a later member", R"({"later":{},"subjects":[],"dimensions":[],)"
                         R"("capabilities":[true,true,true,true,true,false,true,null],"issues":[]})",
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(body(c.text).ok(), c.ok) << c.name;

  EXPECT_FALSE(body(with_caps(caps + "}"))->capabilities.edit_subject);
  EXPECT_EQ(body(with_caps(caps + R"(,"max_subjects_per_image":4294967295})"))->capabilities.max_subjects_per_image,
            4294967295u);
  auto tagged_last = body(with_issue(R"({"id":3,"line":null,"extra":[{}],"issue":"repeated_subject_id"})"));
  EXPECT_EQ(tagged_last->issues[0], (WireIssue{issue::RepeatedSubjectId{std::nullopt, 3}}));
  auto array_form = body(R"({"subjects":[[-1,"a","b",[["f","v"]]]],"dimensions":[["f",null,[]]],)"
                         R"("capabilities":[true,true,true,true,true,false,true,null],"issues":[]})");
  EXPECT_EQ(array_form->subjects[0], (WireSubject{-1, "a", "b", {{"f", "v"}}}));
}

// ---- the files ----

// The head read gives the preamble and the fault the whole read gives, taking in only the
// first line where it ends early.
TEST(RosterCacheFile, TheHeadReadAnswersAsTheWholeRead) {
  TempDir dir;
  const fs::path r = roster_cache_path(dir.path(), 1234);
  const std::string doc = *seal_roster_cache(kKey, kNonce, sample());
  const std::string first_line = doc.substr(0, doc.find('\n') + 1);
  const struct {
    const char* name;
    std::optional<std::string> bytes;  // none: no file; "/": a folder in its place
    std::size_t taken;                 // of the head read, when it reads
    bool preamble;
  } cases[] = {
      {"a sealed roster", doc, first_line.size(), true},
      {"a first line past the first block", std::string(5000, 'x') + "\n" + doc, 5001, false},
      {"no line feed in a short file", "{\"format\":1}", 12, false},
      {"no line feed past the first block", std::string(9000, 'x'), 9000, false},
      {"an empty file", "", 0, false},
      {"a line feed at the block's end", std::string(4095, 'x') + "\n" + doc, 4096, false},
      {"over the limit with an early line feed", first_line + std::string(kRosterCacheLimit, ' '), 0, false},
      {"no file", std::nullopt, 0, false},
      {"a folder in its place", "/", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(r);
    if (c.bytes == "/") {
      fs::create_directories(r);
    } else if (c.bytes) {
      ASSERT_TRUE(pexa_platform::replace_file(r, *c.bytes));
    }
    const auto whole = read_roster_cache_bytes(r);
    const auto head = read_roster_cache_head(r);
    EXPECT_EQ(roster_preamble_of(head), roster_preamble_of(whole));
    EXPECT_EQ(roster_preamble_of(head).has_value(), c.preamble);
    ASSERT_EQ(head.ok(), whole.ok());
    if (!whole) {
      EXPECT_EQ(head.error(), whole.error());
      continue;
    }
    EXPECT_EQ(head->size(), c.taken);
    EXPECT_EQ(*head, whole->substr(0, c.taken));
  }
}

TEST(RosterCacheFile, ReadsUpToTheLimit) {
  TempDir dir;
  const fs::path r = roster_cache_path(dir.path(), 1234);
  std::string doc = *seal_roster_cache(kKey, kNonce, sample());
  doc.append(kRosterCacheLimit - doc.size(), ' ');  // trailing white space after the body is allowed
  ASSERT_TRUE(pexa_platform::replace_file(r, doc));
  auto read = read_roster_cache(r, kKey, "acct", 1234);
  ASSERT_TRUE(read) << read.error().sentence();
  EXPECT_EQ(read->roster, sample_roster());
  EXPECT_TRUE(roster_preamble_of(read_roster_cache_bytes(r)));

  ASSERT_TRUE(pexa_platform::replace_file(r, doc + " "));
  auto over = read_roster_cache(r, kKey, "acct", 1234);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), (RosterCacheFault{RosterCacheFault::Damaged{"the roster cache is larger than 4194304 bytes"}}));
  EXPECT_EQ(over.error().sentence(), "the roster cache is larger than 4194304 bytes");
  EXPECT_FALSE(roster_preamble_of(read_roster_cache_bytes(r)));
}

TEST(RosterCacheFile, ReadFaults) {
  TempDir dir;
  const fs::path r = roster_cache_path(dir.path(), 7);
  EXPECT_EQ(read_roster_cache(r, kKey, "acct", 7).error().sentence(), "no roster has been pulled for this job on this device");
  ASSERT_TRUE(write_roster_cache(r, sample(7), kKey, kNonce));
  EXPECT_EQ(read_roster_cache(r, kKey, "acct", 8).error(), (RosterCacheFault{RosterCacheFault::OtherJob{"acct", 7}}));
  EXPECT_EQ(read_roster_cache(r, test_key(0x11), "acct", 7).error(), RosterCacheFault{RosterCacheFault::NotSealed{}});
  EXPECT_EQ(read_roster_cache(r, RosterKey{}, "acct", 7).error(), RosterCacheFault{RosterCacheFault::ZeroKey{}});
  ASSERT_TRUE(pexa_platform::replace_file(r, preamble_v(4) + "\nAAAA\n"));
  EXPECT_EQ(read_roster_cache(r, kKey, "acct", 7).error(), RosterCacheFault{RosterCacheFault::Version{4}});
  ASSERT_TRUE(pexa_platform::replace_file(r, "not json\nAAAA\n"));
  auto damaged = read_roster_cache(r, kKey, "acct", 7);
  ASSERT_TRUE(std::holds_alternative<RosterCacheFault::Damaged>(damaged.error().arm));
  EXPECT_EQ(damaged.error().sentence().rfind("the roster cache preamble would not parse: ", 0), 0u);
}

TEST(RosterCacheFile, PublishesAndAnswersTheDigest) {
  TempDir dir;
  const fs::path rosters = dir / "Rosters" / "acct";
  const fs::path r = roster_cache_path(rosters, 1234);
  fs::create_directories(rosters);
  std::ofstream(with_suffix(r, ".refresh-held")) << "";
  auto digest = write_roster_cache(r, sample(), kKey, kNonce);
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, sample_roster().digest());
  EXPECT_EQ(names_in(rosters), (std::vector<std::string>{"1234.roster", "1234.roster.lock"}));
  EXPECT_EQ(read_roster_cache(r, kKey, "acct", 1234)->roster, sample_roster());
  for (const char* name : {"Zo\xc3\xab", "O\\\"Brien", "Mx. \xc3\x84"}) EXPECT_FALSE(folder_holds(dir.path(), name)) << name;
  EXPECT_FALSE(folder_holds(dir.path(), std::string(reinterpret_cast<const char*>(kKey.data()), 8)));
}

TEST(RosterCacheFile, ClosedJobsAndTemporaries) {
  TempDir dir;
  const fs::path r = roster_cache_path(dir.path(), 1234);
  ASSERT_TRUE(write_roster_cache(r, sample(), kKey, kNonce));
  const std::string published = slurp(r);

  std::ofstream(with_suffix(r, ".closing")) << "closed";
  EXPECT_EQ(write_roster_cache(r, sample(), kKey, test_nonce(1)).error(), RosterWriteFault{RosterWriteFault::JobClosed{}});
  fs::remove(with_suffix(r, ".closing"));
  fs::create_symlink(dir / "nowhere", with_suffix(r, ".closing"));  // presence that cannot be ruled out
  auto closed = write_roster_cache(r, sample(), kKey, test_nonce(1));
  EXPECT_EQ(closed.error().sentence(), "this job was closed on this device, so its roster was not published");
  fs::remove(with_suffix(r, ".closing"));
  EXPECT_EQ(slurp(r), published);

  for (std::uint32_t n = 0; n < 63; ++n) ASSERT_TRUE(fs::create_directory(writing_path(r, n)));
  ASSERT_TRUE(write_roster_cache(r, sample(), kKey, test_nonce(2)));
  EXPECT_NE(slurp(r), published);
  EXPECT_FALSE(fs::exists(writing_path(r, 63)));
  for (std::uint32_t n = 0; n < 63; ++n) EXPECT_TRUE(fs::is_directory(writing_path(r, n)));

  ASSERT_TRUE(fs::create_directory(writing_path(r, 63)));
  auto full = write_roster_cache(r, sample(), kKey, test_nonce(3));
  EXPECT_EQ(full.error().sentence(),
            "the roster cache could not be written: all 64 temporary names beside the roster cache are taken");

  auto zero = write_roster_cache(r, sample(), kKey, Nonce{});
  EXPECT_EQ(zero.error().sentence(), "the roster cache nonce is all zero");
}

TEST(RosterCacheFile, AnAlteredTemporaryIsNotPublished) {
  TempDir dir;
  const fs::path r = roster_cache_path(dir.path(), 1234);
  ASSERT_TRUE(write_roster_cache(r, sample(), kKey, kNonce));
  const std::string published = slurp(r);
  // Another program alters the temporary between the write and the re-open.
  auto check = [&](const fs::path& t) -> std::optional<std::string> {
    std::string bytes = slurp(t);
    bytes[bytes.find("1700")] = '2';
    EXPECT_TRUE(pexa_platform::replace_file(t, bytes));
    auto reopened = verify_roster_cache(t, kKey, "acct", 1234);
    if (!reopened) return reopened.error();
    return std::nullopt;
  };
  auto refused = publish_through_temporaries(r, *seal_roster_cache(kKey, test_nonce(9), sample()), "roster cache", check);
  ASSERT_FALSE(refused);
  const RosterWriteFault fault{RosterWriteFault::WouldNotReopen{std::get<PublishFault::WouldNotReopen>(refused.error().arm).text}};
  EXPECT_EQ(fault.sentence(),
            "the roster cache was written and would not open again (the roster cache was not sealed under this key), "
            "so it was not published");
  EXPECT_EQ(slurp(r), published);
  EXPECT_FALSE(fs::exists(writing_path(r, 0)));
  // A temporary removed before the re-open reads as never pulled.
  EXPECT_EQ(verify_roster_cache(writing_path(r, 0), kKey, "acct", 1234).error(),
            "no roster has been pulled for this job on this device");
}

TEST(EraseCounter, MovesOnByOne) {
  TempDir dir;
  const fs::path r = dir / "5.roster";
  const fs::path counter = with_suffix(r, ".generation");
  EXPECT_EQ(read_erase_counter(r).state, EraseCount::State::Absent);
  ASSERT_TRUE(advance_erase_counter(r));
  EXPECT_EQ(slurp(counter), "1");
  struct Case {
    std::string before;
    std::string after;  // empty: refused
    std::string refusal;
  } cases[] = {
      {"41", "42", ""},
      {"41\n", "42", ""},
      {"41 \t\r\n\u00a0\u3000", "42", ""},
      {"+7", "8", ""},
      {" 41", "", "the erase counter beside the roster cache could not be read"},
      {"41\xff", "", "the erase counter beside the roster cache could not be read"},
      {"18446744073709551615", "", "the erase counter beside the roster cache cannot be moved on"},
      {"18446744073709551616", "", "the erase counter beside the roster cache could not be read"},
      {"-1", "", "the erase counter beside the roster cache could not be read"},
      {"", "", "the erase counter beside the roster cache could not be read"},
      {"+", "", "the erase counter beside the roster cache could not be read"},
      {"abc", "", "the erase counter beside the roster cache could not be read"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(pexa_platform::replace_file(counter, c.before));
    auto moved = advance_erase_counter(r);
    if (c.after.empty()) {
      ASSERT_FALSE(moved) << c.before;
      EXPECT_EQ(moved.error(), c.refusal);
      EXPECT_EQ(slurp(counter), c.before);
    } else {
      ASSERT_TRUE(moved) << c.before;
      EXPECT_EQ(slurp(counter), c.after);
    }
  }
  EXPECT_FALSE(fs::exists(with_suffix(r, ".generation.counting")));
}

TEST(RosterFileNames, KindsAndJobIds) {
  using K = RosterFileKind;
  struct Case {
    std::string name;
    std::optional<std::pair<std::int64_t, K>> answer;
  } cases[] = {
      {"12.roster", {{12, K::RosterCache}}},
      {"12.roster.writing.7", {{12, K::RosterTemporary}}},
      {"12.roster.writing", {{12, K::RosterTemporary}}},
      {"+12.roster.codes", {{12, K::CodesCache}}},
      {"12.roster.codes.writing.3", {{12, K::CodesCache}}},
      {"-3.roster", {{-3, K::RosterCache}}},
      {"12.roster.closing", {{12, K::ClosingRecord}}},
      {"12.roster.annex", {{12, K::WalkUpAnnex}}},
      {"12.roster.annex.writing", {{12, K::WalkUpAnnex}}},
      {"-9223372036854775808.roster", {{std::numeric_limits<std::int64_t>::min(), K::RosterCache}}},
      {"9223372036854775808.roster", std::nullopt},
      {"12.roster.closing.marking", std::nullopt},
      {"12.roster.lock", std::nullopt},
      {"12.roster.generation", std::nullopt},
      {"12.roster.refresh-held", std::nullopt},
      {"x.roster", std::nullopt},
      {".roster", std::nullopt},
      {"-.roster", std::nullopt},
      {"12.rosterx", std::nullopt},
      {"12.roster.codesx", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(job_id_of_roster_file(c.name), c.answer) << c.name;
}

}  // namespace
}  // namespace pexa_store
