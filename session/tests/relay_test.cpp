#include "session/relay.hpp"

#include <gtest/gtest.h>

#include "core/crypto.hpp"

namespace pexa_session::relay {
namespace {

using Kind = RelayError::Kind;

std::string digest_text(std::string_view bytes) {
  const auto d = pexa_core::crypto::sha256(bytes);
  return device::base64url(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// One row's JSON, with members that can be replaced.
std::string row_json(std::string_view bytes, std::string extra = "", std::optional<std::string> batch = std::nullopt,
                     std::optional<std::string> sha = std::nullopt) {
  return R"({"relay_seq":5,"device_id":"dev","device_key":"key","batch_index":1,"received_at_ms":-3,"batch":")" +
         batch.value_or(device::base64url(bytes)) + R"(","batch_sha256":")" + sha.value_or(digest_text(bytes)) + "\"" +
         extra + "}";
}

std::string page_json(const std::string& rows, std::string epoch = "epoch-01", std::string extra = "") {
  return R"({"batches":[)" + rows + R"(],"next_after":9,"mailbox_epoch":")" + epoch + "\"" + extra + "}";
}

TEST(RelayRequest, SigningStringAndUrlAndHeaders) {
  const std::string s = mailbox_signing_string("LABEL-14-BYTES", 42, 7, "abc", 0, 5);
  EXPECT_EQ(s, "LABEL-14-BYTES|3:GET,22:/mailbox/gotphoto/42/7,8:gotphoto,2:42,1:7,3:abc,0:,1:0,0:,0:,1:5,");
  EXPECT_TRUE(mailbox_signing_string("L", -42, 7, "\xc3\xa9", UINT64_MAX, 5)
                  .ends_with("|3:GET,23:/mailbox/gotphoto/-42/7,8:gotphoto,3:-42,1:7,2:\xc3\xa9,0:,20:18446744073709551615,0:,0:,1:5,"));
  EXPECT_TRUE(signing_string("L", "GET", "gotphoto", 1, 2, "d", 3, std::nullopt, 4, "xy", 6, 9)
                  .ends_with(",1:d,1:3,0:,1:4,2:xy,1:6,1:9,"));

  auto signer = device::Signer::of_seed(pexa_core::crypto::SecretBytes(std::string(31, '\0') + "\x07"));
  ASSERT_TRUE(signer);
  const auto a = mailbox_request("https://relay.test/v1//", 42, 7, "abc", signer->key(), 0, 5, "\xfb\xff");
  const auto b = mailbox_request("https://relay.test/v1", 42, 7, "abc", signer->key(), 0, 5, "\xfb\xff");
  EXPECT_EQ(a.address, "https://relay.test/v1/mailbox/gotphoto/42/7?after=0");
  EXPECT_EQ(b.address, a.address);
  EXPECT_EQ(a.get, 1);
  EXPECT_TRUE(a.body.empty());
  EXPECT_EQ(a.reply_cap, kPageBodyCap);
  ASSERT_EQ(a.headers.size(), 5u);
  EXPECT_EQ(a.headers[0], header("Accept", "application/json"));
  EXPECT_EQ(a.headers[1].first, "Pexa-Device-Key");
  EXPECT_EQ(a.headers[1].second.size(), 49u);
  EXPECT_EQ(a.headers[2], header("Pexa-Device-Id", "abc"));
  EXPECT_EQ(a.headers[3], header("Pexa-Sent-At-Ms", "5"));
  EXPECT_EQ(a.headers[4], header("Pexa-Signature", "-_8"));
}

TEST(RelaySettings, UnderTheMakersService) {
  EXPECT_EQ(service_base("https://service.pexa.photo/v1/client-pair"), "https://service.pexa.photo/v1");
  EXPECT_EQ(service_base("http://127.0.0.1:80/pexa/v1/client-pair/"), "http://127.0.0.1:80/pexa/v1");
  EXPECT_EQ(service_base("https://host"), "https://host");
  EXPECT_EQ(relay_settings_of("https://a/v1/client-pair").mailbox_label.size(), 14u);
}

TEST(RelayReply, ErrorReplies) {
  struct Row {
    std::uint16_t status;
    std::string body;
    Kind kind;
    std::int64_t now_ms = 0;
  };
  const std::string html = "<html><body>Service Unavailable</body></html>";
  const Row rows[] = {
      {503, html, Kind::ServiceUnavailable},
      {501, html, Kind::Unrecognized},
      {500, "", Kind::ServiceUnavailable},
      {504, "{}", Kind::ServiceUnavailable},
      {429, "", Kind::RateLimited},
      {429, R"({"error":"service_unavailable"})", Kind::ServiceUnavailable},
      {400, R"({"error":"clock_skew"})", Kind::Unrecognized},
      {400, R"({"error":"clock_skew","now_ms":null})", Kind::Unrecognized},
      {400, R"({"error":"clock_skew","now_ms":1234,"other":[1]})", Kind::ClockSkew, 1234},
      {503, R"({"error":"no_such_code"})", Kind::Unrecognized},
      {400, R"({"error":"Malformed_Request"})", Kind::Unrecognized},
      {400, R"({"error":"malformed_request"})", Kind::MalformedRequest},
      {409, R"({"error":"digest_mismatch"})", Kind::DigestMismatch},
      {403, R"({"error":"device_removed"})", Kind::DeviceRemoved},
      {426, R"({"error":"update_required"})", Kind::UpdateRequired},
      {409, R"({"error":"duplicate_batch_index"})", Kind::DuplicateBatchIndex},
      {413, R"({"error":"batch_too_large"})", Kind::BatchTooLarge},
      {404, R"({"error":"rate_limited","error":"x"})", Kind::Unrecognized},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    auto got = parse_page_reply(row.status, row.body);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, row.kind);
    EXPECT_EQ(got.error().status, std::optional<std::uint16_t>(row.status));
    EXPECT_EQ(got.error().now_ms, row.now_ms);
  }
}

TEST(RelayReply, PagesAndTheirEdges) {
  const std::string batch = "a batch of journal text\n";
  const std::string big(kMaxBatchBytes, 'x');
  const std::string too_big(kMaxBatchBytes + 1, 'x');
  struct Row {
    std::string name;
    std::string body;
    std::optional<Kind> refusal;  // none: a page
  };
  const Row rows[] = {
      {"empty batches", page_json(""), std::nullopt},
      {"one row", page_json(row_json(batch)), std::nullopt},
      {"unknown members everywhere", page_json(row_json(batch, R"(,"x":{"y":1})"), "epoch-01", R"(,"z":null)"),
       std::nullopt},
      {"first_record null", page_json(row_json(batch, R"(,"first_record":null)")), std::nullopt},
      {"exactly 65536 bytes", page_json(row_json(big)), std::nullopt},
      {"epoch of 8", page_json("", "abcdefgh"), std::nullopt},
      {"epoch of 64", page_json("", std::string(64, '_')), std::nullopt},
      {"white space around", " \n" + page_json("") + "\t\n", std::nullopt},
      {"error body on 200", R"({"error":"rate_limited"})", Kind::Unreadable},
      {"trailing text", page_json("") + "x", Kind::Unreadable},
      {"epoch of 7", page_json("", "abcdefg"), Kind::Unreadable},
      {"epoch of 65", page_json("", std::string(65, 'a')), Kind::Unreadable},
      {"epoch with +", page_json("", "abcd+efgh"), Kind::Unreadable},
      {"epoch with /", page_json("", "abcd/efgh"), Kind::Unreadable},
      {"65537 bytes", page_json(row_json(too_big)), Kind::Unreadable},
      {"padded batch", page_json(row_json("ab", "", device::base64url("ab") + "=")), Kind::Unreadable},
      {"batch outside the alphabet", page_json(row_json("ab", "", "Y+I")), Kind::Unreadable},
      {"non-zero unused bits", page_json(row_json("ab", "", "YWJ")), Kind::Unreadable},
      {"digest in standard base64", page_json(row_json(batch, "", std::nullopt, digest_text(batch) + "=")),
       Kind::BatchDigestMismatch},
      {"digest of something else", page_json(row_json(batch, "", std::nullopt, digest_text("other"))),
       Kind::BatchDigestMismatch},
      {"repeated member", page_json(row_json(batch, R"(,"relay_seq":6)")), Kind::Unreadable},
      {"missing member", R"({"batches":[],"mailbox_epoch":"epoch-01"})", Kind::Unreadable},
      {"mistyped member", R"({"batches":[],"next_after":"9","mailbox_epoch":"epoch-01"})", Kind::Unreadable},
      {"negative cursor", R"({"batches":[],"next_after":-1,"mailbox_epoch":"epoch-01"})", Kind::Unreadable},
      {"float cursor", R"({"batches":[],"next_after":9.0,"mailbox_epoch":"epoch-01"})", Kind::Unreadable},
      {"a row that is not an object", page_json("[]"), Kind::Unreadable},
      {"not json", "<html>", Kind::Unreadable},
      {"bad second row", page_json(row_json(batch) + "," + row_json(batch, "", std::nullopt, "x")),
       Kind::BatchDigestMismatch},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = parse_page_reply(200, row.body);
    if (row.refusal) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, *row.refusal);
      EXPECT_EQ(got.error().status, std::nullopt);
    } else {
      ASSERT_TRUE(got) << got.error().reason;
    }
  }

  auto page = parse_page_reply(200, page_json(row_json(batch, R"(,"first_record":4)")));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->next_after, 9u);
  EXPECT_EQ(page->mailbox_epoch, "epoch-01");
  ASSERT_EQ(page->batches.size(), 1u);
  const RelayedBatch want{5, "dev", "key", 1, -3, batch, digest_text(batch), 4};
  EXPECT_EQ(page->batches[0], want);
  auto absent = parse_page_reply(200, page_json(row_json(batch)));
  EXPECT_EQ(absent->batches[0].first_record, std::nullopt);
  EXPECT_EQ(parse_page_reply(200, page_json("", "abcd+efgh")).error().reason, kBadEpoch);
}

TEST(RelayReply, CapsRefuseOversizePages) {
  // More values than the reader takes.
  std::string many = R"({"batches":[],"next_after":1,"mailbox_epoch":"epoch-01","pad":[)";
  for (std::uint64_t i = 0; i < kPageValueCap; ++i) many += i ? ",0" : "0";
  many += "]}";
  EXPECT_EQ(parse_page_reply(200, many).error().kind, Kind::Unreadable);
  // A body cut off past the cap.
  EXPECT_EQ(parse_page_reply(200, std::string(kPageBodyCap + 1, ' ')).error().kind, Kind::Unreadable);
}

TEST(RelayError, WorthSendingAgainAndUpdate) {
  const std::pair<Kind, bool> rows[] = {
      {Kind::MalformedRequest, false}, {Kind::ClockSkew, true},      {Kind::DigestMismatch, false},
      {Kind::BatchDigestMismatch, true}, {Kind::DeviceRemoved, false}, {Kind::UpdateRequired, false},
      {Kind::DuplicateBatchIndex, false}, {Kind::BatchTooLarge, false}, {Kind::RateLimited, true},
      {Kind::ServiceUnavailable, true}, {Kind::NoReply, true},         {Kind::Unreadable, true},
      {Kind::Unrecognized, true},
  };
  for (const auto& [kind, again] : rows) {
    RelayError e{kind, std::nullopt, 0, {}};
    EXPECT_EQ(e.worth_sending_again(), again) << int(kind);
    EXPECT_EQ(e.update_required(), kind == Kind::UpdateRequired);
  }
}

}  // namespace
}  // namespace pexa_session::relay
