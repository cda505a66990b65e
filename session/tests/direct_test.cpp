#include "session/direct.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace pexa_session::direct {
namespace {

using account::AccountHandle;
using signin::ClientPair;
using transport::FormFailure;
using transport::ServiceReply;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

const PlatformAuth kAuth{"https://auth.example/oauth/access_token", std::string(kScope)};

AccountHandle handle(std::string_view s) { return *AccountHandle::parse(s); }

ClientPair pair() { return ClientPair("id 1", "s&c=r+t", "v1", R"({"version":"v1"})"); }

// A JSON list of `n` zeros.
std::string zeros(std::size_t n) {
  std::string list = "[";
  for (std::size_t i = 0; i < n; ++i) list += i ? ",0" : "0";
  return list + "]";
}

DirectSession session(std::optional<std::string> refresh = "r-1") {
  return DirectSession(handle("acct"), {7, -3}, "a-1", "Bearer", 1'000'000, std::move(refresh));
}

TEST(Account, NormalizedLoginCutsWhatAPasteDragsAlong) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"  anna@studio.de\xE2\x80\x8B ", "anna@studio.de"},
      {"\xEF\xBB\xBF\xE2\x80\x8B" "Anna\xE2\x80\x8Dx\n", "Anna\xE2\x80\x8Dx"},
      {"\xE2\x80\x8B", ""},
      {"\t\r\n\x7F\xC2\x85\xC2\xA0\xC2\xAD", ""},
      {"a b", "a b"},
      {"\xE3\x80\x80" "Bob\xE2\x81\xA4", "Bob"},
      {"\xE2\x81\xA5x", "\xE2\x81\xA5x"},
      {"\xFFx ", "\xFFx"},
  };
  for (const Case& c : cases) EXPECT_EQ(account::normalized_login(c.in), c.out) << c.in;
}

TEST(Account, HandlesFollowTheRule) {
  EXPECT_TRUE(AccountHandle::parse(std::string(64, 'a')));
  EXPECT_FALSE(AccountHandle::parse(std::string(65, 'a')));
  for (const char* bad : {"", "a.b", "a b", "caf\xC3\xA9"}) EXPECT_FALSE(AccountHandle::parse(bad)) << bad;
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(AccountHandle::of_bytes(bytes).text(), "00112233445566778899aabbccddeeff");
  auto read = account::read_handle(pexa_core::json::Value::of_string("a.b"));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, account::kHandleRule);
}

TEST(Forms, PairsAreEncodedInOrder) {
  const auto form = password_form(kAuth, pair(), "anna b", "p&s=w+d ");
  EXPECT_EQ(form.address, kAuth.endpoint);
  EXPECT_EQ(form.get, 0);
  ASSERT_EQ(form.headers.size(), 2u);
  EXPECT_EQ(form.headers[0], transport::Header("Content-Type", "application/x-www-form-urlencoded"));
  EXPECT_EQ(form.headers[1], transport::Header("Accept", "application/json"));
  EXPECT_EQ(form.body,
            "grant_type=password&username=anna+b&password=p%26s%3Dw%2Bd+&scope=core.jobs.read+core.jobs.write"
            "&client_id=id+1&client_secret=s%26c%3Dr%2Bt");
  EXPECT_EQ(form_encode({{"a*-._~/", "\xC3\xA9"}}), "a*-._%7E%2F=%C3%A9");
}

TEST(TokenReplies, ReadByStatusThenBody) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::optional<DirectError> error;
  };
  using K = DirectErrorKind;
  const auto e = [](K k, std::uint16_t s = 0) { return DirectError{k, s}; };
  const Case cases[] = {
      {200, R"({"access_token":"a","expires_in":3600})", std::nullopt},
      {200, R"( {"access_token":"a","expires_in":1,"scope":"core.jobs.read"} )", std::nullopt},
      {200, R"({"access_token":"a","expires_in":1,"scope":""})", std::nullopt},
      {200, R"({"access_token":"a","expires_in":1,"scope":"core.jobs.read core.jobs.write core.admin"})",
       e(K::ProviderUntrusted, 200)},
      {200, R"({"scope":"core.admin"})", e(K::ProviderUntrusted, 200)},
      {200, R"({"access_token":"","expires_in":1})", e(K::Unreadable, 200)},
      {200, R"({"access_token":"a","expires_in":0})", e(K::Unreadable, 200)},
      {200, R"({"access_token":"a","expires_in":-5})", e(K::Unreadable, 200)},
      {200, R"({"access_token":"a","expires_in":3600.0})", e(K::Unreadable, 200)},
      {200, R"({"access_token":"a","expires_in":36e2})", e(K::Unreadable, 200)},
      {200, R"({"access_token":"a","expires_in":"3600"})", e(K::Unreadable, 200)},
      {200, R"({"access_token":"a"})", e(K::Unreadable, 200)},
      {200, R"({"access_token":"a","access_token":"b","expires_in":1})", e(K::Unreadable, 200)},
      {200, R"({"access_token":"a","expires_in":1} x)", e(K::Unreadable, 200)},
      {200, "", e(K::Unreadable, 200)},
      // At most 4,096 values: here 4,096, then 4,097.
      {200, R"({"access_token":"a","expires_in":3600,"x":)" + zeros(4'092) + "}", std::nullopt},
      {200, R"({"access_token":"a","expires_in":3600,"x":)" + zeros(4'093) + "}", e(K::Unreadable, 200)},
      {400, R"({"error":"invalid_client","x":)" + zeros(4'093) + "}", e(K::ClientRefused, 400)},
      {400, R"({"error":"invalid_client","x":)" + zeros(4'094) + "}", e(K::CredentialsRefused, 400)},
      {400, R"({"error":"invalid_grant"})", e(K::CredentialsRefused, 400)},
      {401, R"({"error":"invalid_client"})", e(K::ClientRefused, 401)},
      {400, R"({"error":"invalid_scope"})", e(K::ClientRefused, 400)},
      {400, R"({"error":"invalid_request"})", e(K::ClientRefused, 400)},
      {401, R"({"error":"invalid_request"})", e(K::CredentialsRefused, 401)},
      {400, R"({"error":"unauthorized_client"})", e(K::GrantRefused, 400)},
      {400, R"({"error":"unsupported_grant_type"})", e(K::GrantRefused, 400)},
      {400, R"({"error":"Invalid_Client"})", e(K::CredentialsRefused, 400)},
      {400, R"({"error":null})", e(K::CredentialsRefused, 400)},
      {400, "<html>bad</html>", e(K::CredentialsRefused, 400)},
      {400, R"({"error":"invalid_client"} trailing)", e(K::CredentialsRefused, 400)},
      {429, "", e(K::ProviderUnavailable, 429)},
      {503, "", e(K::ProviderUnavailable, 503)},
      {302, "", e(K::Unrecognized, 302)},
      {201, "", e(K::Unrecognized, 201)},
      {403, "", e(K::Unrecognized, 403)},
      {404, "", e(K::Unrecognized, 404)},
      {0, "", e(K::NoReply)},
  };
  for (const Case& c : cases) {
    const auto got = parse_token_reply(kAuth, c.status, c.body);
    if (c.error) {
      ASSERT_FALSE(got.ok()) << c.status << " " << c.body.substr(0, 60);
      EXPECT_EQ(got.error(), *c.error) << c.status << " " << c.body.substr(0, 60);
    } else {
      EXPECT_TRUE(got.ok()) << c.body.substr(0, 60);
    }
  }

  const auto minimal = parse_token_reply(kAuth, 200, R"({"access_token":"a","expires_in":3600,"refresh_token":""})");
  ASSERT_TRUE(minimal.ok());
  EXPECT_EQ(minimal->token_type, "Bearer");
  EXPECT_EQ(minimal->refresh_token, std::nullopt);
  EXPECT_EQ(minimal->expires_in, 3600);
  const auto full = parse_token_reply(
      kAuth, 200, R"({"access_token":"a","expires_in":5,"refresh_token":"r","token_type":"","extra":[1]})");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->token_type, "");
  EXPECT_EQ(full->refresh_token, "r");

  EXPECT_EQ(read_token_outcome(kAuth, pexa_core::err(FormFailure::NeverSent)).error().kind, K::NeverSent);
  EXPECT_EQ(read_token_outcome(kAuth, pexa_core::err(FormFailure::NoReply)).error().kind, K::NoReply);
}

TEST(TokenReplies, ExpiryIsClampedAndSaturates) {
  EXPECT_EQ(expiry_after(1000, 3600), 3'601'000);
  EXPECT_EQ(expiry_after(1000, 604'800), 180'001'000);
  EXPECT_EQ(expiry_after(1000, 200'000), 180'001'000);
  EXPECT_EQ(expiry_after(1000, kMax), 180'001'000);
  EXPECT_EQ(expiry_after(1000, -7), 1000);
  EXPECT_EQ(expiry_after(kMax - 10, 3600), kMax);
}

TEST(Sessions, RoundTripAndStrictReading) {
  for (const DirectSession& s : {session(), session(std::nullopt),
                                 DirectSession(handle("x_Y-1"), {}, "", "", -5, std::string("t"))}) {
    const std::string text = write_session(s);
    const auto back = read_session(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(write_session(session(std::nullopt)),
            R"({"format":"direct.v1","account":"acct","provider":"got_photo","studios":[7,-3],)"
            R"("access_token":"a-1","token_type":"Bearer","access_expires_at_ms":1000000,"refresh_token":null})");

  const std::string good =
      R"({"refresh_token":"r","x":{"y":[2]},"access_expires_at_ms":5,"token_type":"B","access_token":"a",)"
      R"("studios":[1],"provider":"got_photo","account":"acct","format":"direct.v1"})";
  EXPECT_TRUE(read_session(" \n" + good + "\r\n\t"));
  auto without = read_session(
      R"({"format":"direct.v1","account":"a","provider":"got_photo","studios":[],"access_token":"",)"
      R"("token_type":"","access_expires_at_ms":0})");
  ASSERT_TRUE(without);
  EXPECT_EQ(without->refresh_token, std::nullopt);

  const auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  for (const std::string& bad : {
           with(R"("direct.v1")", R"("direct.v2")"),
           with(R"("got_photo")", R"("gotphoto")"),
           with(R"("acct")", R"("a.b")"),
           with(R"("acct")", "\"" + std::string(65, 'a') + "\""),
           with("[1]", "[1.0]"),
           with("[1]", "[1e2]"),
           with(R"("access_expires_at_ms":5,)", ""),
           with(R"("refresh_token":"r")", R"("refresh_token":7)"),
           with(R"("token_type":"B")", R"("token_type":"B","token_type":"C")"),
           good + "x",
       }) {
    EXPECT_FALSE(read_session(bad)) << bad;
  }
}

TEST(Sessions, FromAGrant) {
  TokenReply reply;
  reply.access_token = "a";
  reply.token_type = "Bearer";
  reply.refresh_token = "r";
  reply.expires_in = 3600;
  EXPECT_FALSE(session_from_grant(handle("h"), {}, reply, 0));
  const auto s = session_from_grant(handle("h"), {4, 2}, reply, 10);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, DirectSession(handle("h"), {4, 2}, "a", "Bearer", 3'600'010, std::string("r")));
  EXPECT_FALSE(with_fresh_studios(*s, {}));
  EXPECT_EQ(with_fresh_studios(*s, {9})->studios, std::vector<std::int64_t>{9});
}

struct Refresh : ::testing::Test {
  std::shared_ptr<RefreshClaims> claims = RefreshClaims::make();

  PreparedRefresh prepare(const DirectSession& s) {
    auto claim = claims->claim(s.account);
    EXPECT_TRUE(claim);
    auto p = refresh_form(s, kAuth, pair(), *claim);
    EXPECT_TRUE(p.ok());
    return std::move(p).value();
  }

  RefreshOutcome send(const DirectSession& s, std::optional<FormOutcome> outcome) {
    PreparedRefresh p = prepare(s);
    EXPECT_TRUE(spend_refresh(p, s.without_refresh_token()).ok());
    return apply_token_reply(std::move(p), outcome, 5000);
  }
};

TEST_F(Refresh, TheFormAndItsRefusals) {
  auto claim = claims->claim(handle("acct"));
  ASSERT_TRUE(claim);
  EXPECT_FALSE(claims->claim(handle("acct")));
  EXPECT_TRUE(claims->claim(handle("other")));

  auto p = refresh_form(session(), kAuth, pair(), *claim);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->request->body,
            "grant_type=refresh_token&refresh_token=r-1&scope=core.jobs.read+core.jobs.write&client_id=id+1"
            "&client_secret=s%26c%3Dr%2Bt");
  EXPECT_EQ(p->without_refresh, session(std::nullopt));
  EXPECT_EQ(p->digest, token_digest("r-1"));

  EXPECT_EQ(refresh_form(session(std::nullopt), kAuth, pair(), *claim).error(), RefreshRefusal::NoRefreshToken);
  auto other = claims->claim(handle("zzz"));
  EXPECT_EQ(refresh_form(session(), kAuth, pair(), *other).error(), RefreshRefusal::OtherAccount);

  // The sending step insists on the write-ahead copy and hands the request out once.
  EXPECT_EQ(spend_refresh(*p, session()).error(), RefreshRefusal::SessionChanged);
  EXPECT_TRUE(spend_refresh(*p, session(std::nullopt)).ok());
  EXPECT_EQ(spend_refresh(*p, session(std::nullopt)).error(), RefreshRefusal::AlreadyTaken);
  EXPECT_EQ(refresh_form(session(), kAuth, pair(), *claim).error(), RefreshRefusal::AlreadySpent);
}

TEST_F(Refresh, OutcomesSettleTheSpentSet) {
  using K = RefreshOutcomeKind;
  struct Case {
    const char* name;
    FormOutcome outcome;
    K kind;
    bool spent_after;
  };
  const Case cases[] = {
      {"never sent", pexa_core::err(FormFailure::NeverSent), K::Unspent, false},
      {"no reply", pexa_core::err(FormFailure::NoReply), K::RefusedDropped, true},
      {"client refused", ServiceReply{401, R"({"error":"invalid_client"})"}, K::RefusedKept, false},
      {"grant refused", ServiceReply{400, R"({"error":"invalid_grant"})"}, K::RefusedDropped, true},
      {"unavailable", ServiceReply{503, ""}, K::RefusedDropped, true},
      {"status 0", ServiceReply{0, ""}, K::RefusedDropped, true},
      {"unreadable", ServiceReply{200, "{}"}, K::RefusedDropped, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    claims->release(token_digest("r-1"));
    const RefreshOutcome out = send(session(), c.outcome);
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(claims->is_spent(token_digest("r-1")), c.spent_after);
    EXPECT_EQ(out.session, c.kind == K::RefusedDropped ? session(std::nullopt) : session());
  }

  // A request never taken out spends nothing.
  claims->release(token_digest("r-1"));
  EXPECT_EQ(apply_token_reply(prepare(session()), std::nullopt, 0).kind, K::Unspent);
  EXPECT_FALSE(claims->is_spent(token_digest("r-1")));
}

TEST_F(Refresh, ARenewalTakesTheReplyAndFreesAHandedBackToken) {
  const RefreshOutcome out =
      send(session(), ServiceReply{200, R"({"access_token":"a-2","expires_in":3600,"refresh_token":"r-2"})"});
  ASSERT_EQ(out.kind, RefreshOutcomeKind::Renewed);
  EXPECT_EQ(out.session, DirectSession(handle("acct"), {7, -3}, "a-2", "Bearer", 3'605'000, std::string("r-2")));
  EXPECT_TRUE(claims->is_spent(token_digest("r-1")));

  // The endpoint hands the very token back: it may be spent again.
  const RefreshOutcome same =
      send(session(std::string("r-3")), ServiceReply{200, R"({"access_token":"a","expires_in":9,"refresh_token":"r-3"})"});
  ASSERT_EQ(same.kind, RefreshOutcomeKind::Renewed);
  EXPECT_FALSE(claims->is_spent(token_digest("r-3")));

  const RefreshOutcome bare = send(session(std::string("r-4")), ServiceReply{200, R"({"access_token":"a","expires_in":9})"});
  ASSERT_EQ(bare.kind, RefreshOutcomeKind::Renewed);
  EXPECT_EQ(bare.session.refresh_token, std::nullopt);
}

}  // namespace
}  // namespace pexa_session::direct
