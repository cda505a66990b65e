// The quick-look records' readers: what they read and what they refuse; the command: which files
// the main thread is handed, and where it opens.
#include <gtest/gtest.h>

#include "desktop/quick_look.hpp"

#include "desktop/folders.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_desktop::quick_look {
namespace {

json::Value parse(std::string_view text) { return json::parse(text).value(); }
// "toggle", "follow" or "close" exactly, or an object with exactly one of those names as its
// only member, whose value is null.
json::Read<Look> read_how(const json::Value& v) { return Wire<Look>::read(v); }

TEST(QuickLookRecords, ReadsHowExactly) {
  EXPECT_EQ(read_how(parse(R"("toggle")")).value(), Look::Toggle);
  EXPECT_EQ(read_how(parse(R"("follow")")).value(), Look::Follow);
  EXPECT_EQ(read_how(parse(R"({"close":null})")).value(), Look::Close);
  for (const char* refused : {R"("Close")", R"("")", R"({"close":{}})", R"({"close":null,"toggle":null})", R"({})",
                              R"({"shut":null})", "1", "null", R"(["close"])"}) {
    EXPECT_FALSE(read_how(parse(refused))) << refused;
  }
  EXPECT_NE(read_how(parse(R"("Close")")).error().message.find("toggle"), std::string::npos);
}

TEST(QuickLookRecords, ReadsWhereTheAskStands) {
  EXPECT_EQ(read_asked(parse(R"({"seq":7,"page":1,"extra":true})")).value(), (LookAsk{1, 7}));
  EXPECT_EQ(read_asked(parse("[1,7]")).value(), (LookAsk{1, 7}));
  EXPECT_EQ(read_asked(parse(R"({"page":4294967295,"seq":0})")).value(), (LookAsk{4294967295u, 0}));
  for (const char* refused : {"[1]", "[1,7,9]", R"({"page":1})", R"({"page":-1,"seq":7})",
                              R"({"page":4294967296,"seq":7})", R"({"page":1.5,"seq":7})",
                              R"({"page":1,"seq":7,"seq":8})", R"("1,7")", "null"}) {
    EXPECT_FALSE(read_asked(parse(refused))) << refused;
  }
  EXPECT_NE(read_asked(parse(R"({"page":1})")).error().message.find("seq"), std::string::npos);
}

}  // namespace
}  // namespace pexa_desktop::quick_look

// ---- the command ----

namespace pexa_desktop::quick_look {
namespace {

namespace fs = std::filesystem;

struct QuickLookCommand : testing::AppFixture {
  std::shared_ptr<std::vector<Request>> seen = std::make_shared<std::vector<Request>>();
  fs::path shoot = dir.path() / "shoot";

  void SetUp() override {
    AppFixture::SetUp();
    app.state().put(std::make_shared<LookStep>(LookStep{[s = seen](Request r) { s->push_back(std::move(r)); }}));
    sign_in();
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir(), pexa_store::scan::ScanFile::bound(shoot, 0)));
    pexa_store::scan::PhotoIndex rows;
    for (const char* id : {"a.jpg", "b.jpg", "sub/h.jpg"}) pexa_scan::testing::add(rows, pexa_scan::testing::row(id, "B", 0));
    ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), rows).ok());
    ASSERT_TRUE(pexa_store::scan::append_hidden(scan_dir(), {{"sub/h.jpg", true, 1}}));
  }

  // The request the main thread was handed for one ask, as (files, position).
  std::pair<std::vector<fs::path>, std::size_t> ask(const std::string& photos, const std::string& at,
                                                    const std::string& how = "toggle") {
    seen->clear();
    const std::string at_member = at.empty() ? "" : R"(,"at":)" + at;
    EXPECT_EQ(call("quick_look", R"({"job":11,"photos":)" + photos + at_member + R"(,"how":")" + how +
                                     R"(","asked":{"page":9,"seq":3}})"),
              nullptr);
    EXPECT_EQ(seen->size(), 1u);
    if (seen->empty()) return {};
    EXPECT_EQ(seen->front().asked, (LookAsk{9, 3}));
    EXPECT_EQ(seen->front().window, "main");
    return {seen->front().files, seen->front().position};
  }
};

TEST_F(QuickLookCommand, TurnsIdsIntoTheirFilesAndOpensAtOneOnlyWhenEveryIdGaveAFile) {
  using Files = std::vector<fs::path>;
  EXPECT_EQ(ask(R"(["b.jpg","a.jpg"])", R"("a.jpg")"), std::pair(Files{shoot / "b.jpg", shoot / "a.jpg"}, std::size_t{1}));
  EXPECT_EQ(ask(R"(["b.jpg","sub/h.jpg"])", R"("sub/h.jpg")"),  // a hidden photo is previewed like any other
            std::pair(Files{shoot / "b.jpg", shoot / "sub/h.jpg"}, std::size_t{1}));
  EXPECT_EQ(ask(R"(["b.jpg","a.jpg"])", ""), std::pair(Files{shoot / "b.jpg", shoot / "a.jpg"}, std::size_t{0}));
  EXPECT_EQ(ask(R"(["b.jpg","a.jpg"])", "null"), std::pair(Files{shoot / "b.jpg", shoot / "a.jpg"}, std::size_t{0}));
  EXPECT_EQ(ask(R"(["b.jpg","a.jpg"])", R"("c.jpg")"), std::pair(Files{shoot / "b.jpg", shoot / "a.jpg"}, std::size_t{0}));
  for (const char* left_out : {R"("c.jpg")", R"("../a.jpg")", R"("/etc/passwd")"}) {
    EXPECT_EQ(ask(std::string(R"(["b.jpg",)") + left_out + R"(,"a.jpg"])", R"("a.jpg")"),
              std::pair(Files{shoot / "b.jpg", shoot / "a.jpg"}, std::size_t{0}))
        << left_out;
  }
  EXPECT_EQ(ask(R"(["a.jpg"])", R"("a.jpg")", "follow"), std::pair(Files{shoot / "a.jpg"}, std::size_t{0}));
  EXPECT_EQ(seen->front().how, Look::Follow);
}

TEST_F(QuickLookCommand, NothingIsResolvedForACloseNobodyOrAFolderBeingChanged) {
  using Files = std::vector<fs::path>;
  const std::pair<Files, std::size_t> nothing{};
  EXPECT_EQ(ask(R"(["a.jpg"])", R"("a.jpg")", "close"), nothing);
  EXPECT_EQ(seen->front().how, Look::Close);
  auto scans = folders::scans_state(app);
  using P = pexa_scan::Purpose;
  for (auto [job, purpose, resolved] : {std::tuple<std::int64_t, P, bool>{11, P::Bind, false},
                                        {11, P::Change, false},
                                        {11, P::Scan, true},
                                        {11, P::Codes, true},
                                        {11, P::Upload, true},
                                        {12, P::Bind, true}}) {
    auto hold = scans->hold(job, purpose);
    ASSERT_TRUE(hold);
    EXPECT_EQ(ask(R"(["a.jpg"])", R"("a.jpg")").first.size(), resolved ? 1u : 0u)
        << job << " " << static_cast<int>(purpose);
  }
  pexa_scan::testing::put(scan_dir() / "hidden.jsonl", "not a line\n");
  EXPECT_EQ(ask(R"(["a.jpg"])", R"("a.jpg")"), nothing);
  app_signing().sign_out();
  EXPECT_EQ(ask(R"(["a.jpg"])", R"("a.jpg")"), nothing);
}

}  // namespace
}  // namespace pexa_desktop::quick_look
