#include "store/journal/journal_framing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.hpp"

#include "store/journal/tests/journal_fixtures.hpp"

namespace pexa_store {
namespace {

using namespace testing;

TEST(JournalLines, SplitAndUnframe) {
  EXPECT_TRUE(split_journal_lines("").empty());
  EXPECT_TRUE(split_journal_lines("\n").empty());
  auto two = split_journal_lines("a\n\n");
  ASSERT_EQ(two.size(), 1u);
  auto three = split_journal_lines("a\n\n\n");
  ASSERT_EQ(three.size(), 2u);
  EXPECT_EQ(three[1].text, "");
  EXPECT_EQ(three[1].start, 2u);
  auto torn = split_journal_lines("ab\ncd");
  ASSERT_EQ(torn.size(), 2u);
  EXPECT_FALSE(torn[1].terminated);
  EXPECT_EQ(torn[1].start, 3u);

  const std::string payload = "{\"a\":1}";
  const std::string sum = pexa_core::text::hex8(pexa_core::text::crc32(payload));
  std::string upper = sum;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string text;
    bool terminated;
    std::optional<LineFault> fault;
  } cases[] = {
      {sum + "\t" + payload, true, std::nullopt},
      {sum + "\t" + payload + "\r", true, std::nullopt},
      {upper + "\t" + payload, true, std::nullopt},
      {"+" + sum + "\t" + payload, true, std::nullopt},
      {"000" + sum + "\t" + payload, true, std::nullopt},
      {sum + "\t" + payload, false, LineFault::Unterminated},
      {"-" + sum + "\t" + payload, true, LineFault::NotFramed},
      {"+\t" + payload, true, LineFault::NotFramed},
      {"\t" + payload, true, LineFault::NotFramed},
      {payload, true, LineFault::NotFramed},
      {"1" + std::string(8, '0') + "0\t" + payload, true, LineFault::NotFramed},
      {sum + "\t" + payload + "\xff", true, LineFault::NotFramed},
      {sum + "\t" + payload + " ", true, LineFault::ChecksumMismatch},
      {"", true, LineFault::NotFramed},
  };
  for (const auto& c : cases) {
    auto r = unframe_journal_line(JournalLine{c.text, 0, c.terminated});
    if (c.fault) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), *c.fault) << c.text;
    } else {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(*r, payload);
    }
  }
  // A checksum with fewer than eight digits: find a payload whose CRC has leading zeros.
  for (int n = 0;; ++n) {
    const std::string p = "{\"a\":" + std::to_string(n) + "}";
    const std::uint32_t crc = pexa_core::text::crc32(p);
    if (crc >= 0x01000000u) continue;
    std::string digits = pexa_core::text::hex8(crc);
    digits.erase(0, digits.find_first_not_of('0') == std::string::npos ? 7 : digits.find_first_not_of('0'));
    const std::string text = digits + "\t" + p;
    auto r = unframe_journal_line(JournalLine{text, 0, true});
    ASSERT_TRUE(r.ok()) << digits;
    EXPECT_EQ(*r, p);
    break;
  }

  auto bad = frame_journal_line("a\rb");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(framing_fault_text(bad.error()),
            "a journal record holds a line break, which one-record-per-line framing cannot carry");
}

TEST(JournalHeaderClaim, ObjectAndArrayForms) {
  EXPECT_EQ(parse_journal_header("{\"version\":2,\"x\":[1],\"record\":\"header\",\"format\":\"f\"}"), (Claim{"f", 2}));
  EXPECT_EQ(parse_journal_header("[\"header\",\"f\",3] \r\n"), (Claim{"f", 3}));
  for (const char* refused : {"{\"record\":\"event\",\"format\":\"f\",\"version\":2}", "{\"record\":\"header\",\"format\":\"f\"}",
                              "{\"record\":\"header\",\"format\":\"f\",\"version\":-2}",
                              "{\"record\":\"header\",\"format\":\"f\",\"version\":2,\"version\":2}",
                              "{\"record\":\"header\",\"format\":7,\"version\":2}", "[\"header\",\"f\"]",
                              "[\"header\",\"f\",3,4]", "{\"record\":\"header\",\"format\":\"f\",\"version\":2} x"})
    EXPECT_FALSE(parse_journal_header(refused).has_value()) << refused;
}

TEST(ParseJournal, EmptyAndTorn) {
  for (const char* text : {"", "\n"}) {
    auto p = parse_journal(text);
    EXPECT_TRUE(p.records.empty());
    EXPECT_FALSE(p.damage || p.first_line || p.highest_seq || p.header);
    ASSERT_EQ(p.issues.size(), 1u);
    EXPECT_EQ(p.issues[0], JournalIssue{JournalIssue::MissingHeader{}});
  }

  const std::string h = line(header());
  const std::string e1 = line(event(1));
  std::string torn = line(event(2));
  torn.pop_back();
  auto p = parse_journal(h + e1 + torn);
  EXPECT_EQ(p.records.size(), 2u);
  EXPECT_EQ(p.header, header());
  EXPECT_EQ(p.first_line, (Claim{"pexa.device-journal", 5}));
  EXPECT_EQ(p.damage, (Damage{h.size() + e1.size(), 3, 1, LineFault::Unterminated}));
  EXPECT_EQ(p.highest_seq, 1u);
  EXPECT_EQ(highest_kept_seq(p), 1u);
  EXPECT_TRUE(p.issues.empty());

  // CR LF line ends read like LF.
  std::string crlf;
  for (const auto& l : {h, e1}) crlf += l.substr(0, l.size() - 1) + "\r\n";
  auto q = parse_journal(crlf);
  EXPECT_EQ(q.records.size(), 2u);
  EXPECT_FALSE(q.damage.has_value());
}

TEST(ParseJournal, DamageInTheMiddleStillRaisesTheSequence) {
  const std::string h = line(header());
  std::string bad = line(event(2));
  bad[0] = bad[0] == '0' ? '1' : '0';
  const std::string text = h + line(event(1)) + bad + line(event(9)) + line(event(12, "other-device")) + line(event(3));
  auto p = parse_journal(text);
  EXPECT_EQ(p.records.size(), 2u);
  ASSERT_TRUE(p.damage.has_value());
  EXPECT_EQ(p.damage->line, 3u);
  EXPECT_EQ(p.damage->lines_to_end, 4u);
  EXPECT_EQ(p.damage->kind, LineFault::ChecksumMismatch);
  EXPECT_EQ(p.highest_seq, 9u);

  // An event with seq 0 is not a record.
  auto z = parse_journal(h + line(event(0)));
  ASSERT_TRUE(z.damage.has_value());
  EXPECT_EQ(z.damage->kind, LineFault::NotARecord);
  EXPECT_FALSE(z.highest_seq.has_value());
}

// A journal parsed again reads as it did, and a journal whose bytes changed anywhere (of the same
// length, or grown by a line) is parsed afresh, however often the same bytes came before; what
// a caller does with its parse changes no later one.
TEST(ParseJournal, ParsesAgainAsBeforeAndAfreshOnceABytesChanged) {
  std::string text = line(header());
  for (std::uint64_t seq = 1; seq <= 80; ++seq) text += line(event(seq));
  ASSERT_GT(text.size(), 8'000u);
  const auto first = parse_journal(text);
  ASSERT_EQ(first.records.size(), 81u);
  for (int i = 0; i < 3; ++i) {
    auto again = parse_journal(text);
    EXPECT_EQ(again.records, first.records);
    EXPECT_EQ(again.highest_seq, 80u);
    again.records.clear();
  }

  std::string same_size = text;
  same_size[same_size.size() - 3] = same_size[same_size.size() - 3] == '0' ? '1' : '0';
  const auto damaged = parse_journal(same_size);
  EXPECT_EQ(damaged.records.size(), 80u);
  ASSERT_TRUE(damaged.damage.has_value());
  EXPECT_EQ(damaged.damage->line, 81u);

  const auto grown = parse_journal(text + line(event(81)));
  EXPECT_EQ(grown.records.size(), 82u);
  EXPECT_EQ(grown.highest_seq, 81u);
  EXPECT_EQ(parse_journal(text).records, first.records);
}

TEST(ParseJournal, FirstLineClaimsAndIssues) {
  // A plain JSON header of version 2.
  auto old = parse_journal(
      "{\"record\":\"header\",\"format\":\"pexa.device-journal\",\"version\":2,\"job_id\":1,\"studio_id\":2,"
      "\"device_id\":\"d\",\"actor_id\":\"a\"}\n");
  EXPECT_EQ(old.first_line, (Claim{"pexa.device-journal", 2}));
  EXPECT_EQ(old.damage, (Damage{0, 1, 1, LineFault::NotFramed}));
  EXPECT_EQ(old.issues, std::vector<JournalIssue>{{JournalIssue::OtherVersion{2}}});

  // Read unframed, the first line may hold no TAB at all.
  EXPECT_FALSE(parse_journal("{\"record\":\"header\",\"format\":\"pexa.device-journal\",\"version\":2}\t\n")
                   .first_line.has_value());
  // A readable framing claimed by a plain line: no header is kept, and nothing else explains it.
  auto plain_v5 = parse_journal("{\"record\":\"header\",\"format\":\"pexa.device-journal\",\"version\":5}\r\n");
  EXPECT_EQ(plain_v5.first_line, (Claim{"pexa.device-journal", 5}));
  EXPECT_EQ(plain_v5.issues, std::vector<JournalIssue>{{JournalIssue::MissingHeader{}}});

  Header other = header();
  other.format = "other";
  other.version = 9;
  auto o = parse_journal(line(other));
  EXPECT_EQ(o.issues, (std::vector<JournalIssue>{{JournalIssue::OtherFormat{"other"}}, {JournalIssue::OtherVersion{9}}}));

  // A header on line 3 after two events.
  auto late = parse_journal(line(event(1)) + line(event(2, "x")) + line(header()));
  EXPECT_FALSE(late.header.has_value());
  EXPECT_EQ(late.issues, std::vector<JournalIssue>{{JournalIssue::MissingHeader{3}}});
  EXPECT_EQ(late.highest_seq, 2u);  // no header noted yet: every event counts

  // Lines of other devices and studios.
  auto mixed = parse_journal(line(header(81234, "desk-4c1e", 5, 5)) + line(event(1)) + line(event(2, "desk-4c1e", 7)) +
                             line(Record{ClockSample{"phone", 1, std::nullopt, 2, "b"}}) +
                             line(Record{StudioResolution{"phone", 1, 5}}) +
                             line(Record{StudioResolution{"desk-4c1e", 1, 7}}) + line(header(1, "x")));
  EXPECT_EQ(mixed.issues, (std::vector<JournalIssue>{{JournalIssue::ForeignLine{3}},
                                                    {JournalIssue::ForeignLine{4}},
                                                    {JournalIssue::ForeignLine{5}},
                                                    {JournalIssue::OtherStudio{6, 5, 7}}}));
  EXPECT_EQ(mixed.highest_seq, 1u);
}

TEST(BringForward, RewritesOnlyTheFirstLine) {
  const std::string rest = line(event(1)) + line(event(2)) + "torn";
  const std::string v4 = line(header(81234, "desk-4c1e", 4));
  auto r = bring_forward(v4 + rest);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->substr(r->size() - rest.size()), rest);
  auto p = parse_journal(*r);
  EXPECT_EQ(p.header, header());
  EXPECT_EQ(p.damage->line, 4u);

  // Unknown members are kept and sorted; CR LF after the first line goes with it.
  const std::string odd = framed(
      "{\"zeta\":{\"b\":1,\"a\":2},\"record\":\"header\",\"format\":\"pexa.device-journal\",\"version\":3,\"job_id\":1,"
      "\"studio_id\":2,\"device_id\":\"d\",\"actor_id\":\"a\"}");
  auto s = bring_forward(odd.substr(0, odd.size() - 1) + "\r\n" + "x\n");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, framed("{\"actor_id\":\"a\",\"device_id\":\"d\",\"format\":\"pexa.device-journal\",\"job_id\":1,\"record\":"
                       "\"header\",\"studio_id\":2,\"version\":5,\"zeta\":{\"a\":2,\"b\":1}}") +
                    "x\n");

  for (std::string refused : {std::string(), line(event(1)), std::string("plain\n"), v4.substr(0, v4.size() - 1)}) {
    auto f = bring_forward(refused);
    ASSERT_FALSE(f.ok());
    EXPECT_TRUE(f.error().is<FramingFault::NoHeader>());
  }
}

TEST(JournalBodyLines, SkipsHeaderCopiesAndStopsAtDamage) {
  const std::string h = line(header());
  const std::string a = line(event(1));
  const std::string b = line(event(2));
  const std::string text = h + a + h + b + "garbage\n" + line(event(3));
  auto ranges = journal_body_lines(text);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(text.substr(ranges[0].offset, ranges[0].length), a);
  EXPECT_EQ(text.substr(ranges[1].offset, ranges[1].length), b);
  EXPECT_TRUE(journal_body_lines("garbage\n" + a + b).empty());
  EXPECT_TRUE(journal_body_lines(h).empty());
}

// A batch's lines are asked for more than once, and a journal of some kilobytes has its parse
// kept: the lines stay those up to the damage, asked first before a parse or after one.
TEST(JournalBodyLines, ALargeJournalReadsTheSameAskedAgainAndAfterAParse) {
  const std::string h = line(header());
  std::string good = h;
  std::vector<std::string> records;
  for (std::uint64_t seq = 1; good.size() < 16 * 1024; ++seq) {
    records.push_back(line(event(seq)));
    good += records.back();
  }
  struct Case {
    std::string name;
    std::string text;
    std::size_t lines;
    bool parsed_first;
  };
  const std::string half = good.substr(0, good.size() / 2);
  const std::size_t before_damage = std::count(half.begin(), half.end(), '\n') - 1;
  const std::string torn = half.substr(0, half.rfind('\n') + 1) + "not framed\n" + good.substr(good.size() / 2);
  const Case cases[] = {
      {"whole, asked first", good, records.size(), false},
      {"whole, after a parse", good + h, records.size(), true},
      {"damaged halfway, asked first", torn, before_damage, false},
      {"damaged halfway, after a parse", torn + line(event(1)), before_damage, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.parsed_first) (void)parse_journal(c.text);
    for (int ask = 0; ask < 2; ++ask) {
      const auto ranges = journal_body_lines(c.text);
      ASSERT_EQ(ranges.size(), c.lines);
      for (std::size_t i = 0; i < ranges.size(); ++i)
        ASSERT_EQ(c.text.substr(ranges[i].offset, ranges[i].length), records[i]);
    }
  }
}

}  // namespace
}  // namespace pexa_store
