#include "core/clock/payload.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace pexa_core::clock {
namespace {

using payload::parse;
using payload::PayloadFault;

TEST(ClockPayload, ParsesAScreen) {
  struct Case {
    const char* text;
    std::int64_t at_ms;
    const char* session;
    std::uint32_t check;
  } cases[] = {
      {"11700000000000123400", 1700000000000, "1234", 0},
      {"10000000000000000038", 0, "0000", 38},
      // Largest instant the 13 digits can hold; leading zeros of the session code kept.
      {"19999999999999000774", 9999999999999, "0007", 74},
  };
  for (const auto& c : cases) {
    auto p = parse(c.text);
    ASSERT_TRUE(p.ok()) << c.text;
    EXPECT_EQ(p->version, 1) << c.text;
    EXPECT_EQ(p->at_ms, c.at_ms) << c.text;
    EXPECT_EQ(p->session, c.session) << c.text;
    EXPECT_EQ(p->check, c.check) << c.text;
  }
}

TEST(ClockPayload, RefusesWithTheFirstFailingCheck) {
  struct Case {
    std::string text;
    PayloadFault fault;
  } cases[] = {
      {"11700000000000123401", payload::CheckMismatch{1, 0}},
      {"11700000000000123497", payload::CheckMismatch{97, 0}},
      {"21700000000000123438", payload::UnknownVersion{2}},
      // Same text with wrong check digits: the check is looked at before the version.
      {"21700000000000123400", payload::CheckMismatch{0, 38}},
      {"01700000000000123459", payload::UnknownVersion{0}},
      {"1170000000000012340", payload::WrongLength{19}},
      {"117000000000001234000", payload::WrongLength{21}},
      {"", payload::WrongLength{0}},
      {"117000000000001234+0", payload::NotDigits{}},
      {"-1700000000000123400", payload::NotDigits{}},
      {"1170000000000 123400", payload::NotDigits{}},
      {"1170000000000a123400", payload::NotDigits{}},
      {"x", payload::NotDigits{}},
      {std::string("1170000000000\0" "123400", 20), payload::NotDigits{}},
      {"\xd9\xa1" "1700000000000123400", payload::NotDigits{}},  // Arabic-Indic one
  };
  for (const auto& c : cases) {
    auto p = parse(c.text);
    ASSERT_FALSE(p.ok()) << c.text;
    EXPECT_EQ(p.error(), c.fault) << c.text;
  }
}

TEST(SessionCode, FourDigitsOfTheDeviceAndJob) {
  struct Case {
    const char* device;
    std::int64_t job;
    const char* code;
  } cases[] = {
      {"abc", 42, "8645"},
      {"abc", 2, "0691"},
      {"abc", 27, "0044"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_code(c.device, c.job), c.code) << c.device << " " << c.job;

  // Negative ids and the ends of the range are written in plain decimal; always four digits.
  for (std::int64_t job : {std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max(), std::int64_t{0}}) {
    auto code = session_code("", job);
    ASSERT_EQ(code.size(), 4u);
    for (char ch : code) EXPECT_TRUE(ch >= '0' && ch <= '9');
  }
  EXPECT_NE(session_code("abc", -42), session_code("abc", 42));
}

}  // namespace
}  // namespace pexa_core::clock
