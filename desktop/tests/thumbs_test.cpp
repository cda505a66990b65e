#include "desktop/thumbs.hpp"

#include <future>

#include <gtest/gtest.h>

#include "platform/file.hpp"

namespace {

using namespace pexa_desktop::thumbs;
using pexa_photo::ImageKind;
using pexa_platform::SchemeResponder;
using pexa_platform::SchemeResponse;
namespace fs = std::filesystem;

const std::string kKey = "0123456789abcdef0123456789abcdef";

TEST(ThumbPath, Table) {
  const struct {
    std::string path;
    std::optional<ThumbRequest> want;
  } cases[] = {
      {"/1234/" + kKey + ".tile.jpg", ThumbRequest{1234, kKey, ImageKind::Tile}},
      {"/1234/" + kKey + ".jpg", ThumbRequest{1234, kKey, ImageKind::Thumbnail}},
      {"/1234/" + kKey + ".large.jpg", ThumbRequest{1234, kKey, ImageKind::Large}},
      {"/9223372036854775807/" + kKey + ".jpg", ThumbRequest{9223372036854775807, kKey, ImageKind::Thumbnail}},
      {"/9223372036854775808/" + kKey + ".jpg", std::nullopt},
      {"/1234/0123456789ABCDEF0123456789abcdef.tile.jpg", std::nullopt},
      {"/-5/" + kKey + ".tile.jpg", std::nullopt},
      {"/+5/" + kKey + ".tile.jpg", std::nullopt},
      {"/1234/" + kKey + ".jpg/", std::nullopt},
      {"/1234/", std::nullopt},
      {"/12a/" + kKey + ".tile.jpg", std::nullopt},
      {"//" + kKey + ".tile.jpg", std::nullopt},
      {"/1234/" + kKey + ".tile.jpg/x", std::nullopt},
      {"/1234/x/" + kKey + ".tile.jpg", std::nullopt},
      {"/1234/" + kKey.substr(1) + ".tile.jpg", std::nullopt},
      {"/1234/" + kKey + "0.tile.jpg", std::nullopt},
      {"/1234/" + kKey + ".png", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_thumb_path(c.path), c.want) << c.path;
}

class Serve : public ::testing::Test {
 protected:
  struct Slot : SlotView {
    std::optional<std::int64_t> held;
    bool folder_change_holds(std::int64_t job) const override { return held == job; }
  };
  void SetUp() override {
    auto d = pexa_platform::create_temp_directory("pexa-thumb-scheme-");
    ASSERT_TRUE(d);
    root = *d;
    thumbs = root / "user_1" / "1234" / "thumbs";
    fs::create_directories(thumbs);
    sources.scans = root;
    sources.account = [this]() -> std::optional<pexa_session::account::AccountHandle> {
      if (!signed_in) return std::nullopt;
      return pexa_session::account::AccountHandle::parse("user_1");
    };
    sources.slot = slot;
    sources.body = [](const fs::path& dir, const fs::path&, const ThumbRequest& r) { return thumb_file(dir, r); };
  }
  void TearDown() override {
    pool.join();
    fs::remove_all(root);
  }
  SchemeResponse get(const std::string& path) {
    auto answer = std::make_shared<std::promise<SchemeResponse>>();
    auto future = answer->get_future();
    serve_thumb(path, sources, pool, SchemeResponder([answer](SchemeResponse r) { answer->set_value(std::move(r)); }));
    return future.get();
  }
  void put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(pexa_platform::replace_file(thumbs / name, bytes));
  }

  fs::path root, thumbs;
  asio::thread_pool pool{2};
  std::shared_ptr<Slot> slot = std::make_shared<Slot>();
  ThumbSources sources;
  bool signed_in = true;
};

TEST_F(Serve, AnswersImagesOrEmpty404) {
  const std::string jpeg = "\xFF\xD8\xFF\xE0 a jpeg";
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "rest";
  put(kKey + ".tile.jpg", jpeg);
  put(kKey + ".large.jpg", png);
  put(kKey + ".jpg", "");

  SchemeResponse tile = get("/1234/" + kKey + ".tile.jpg");
  EXPECT_EQ(tile.status, 200);
  EXPECT_EQ(tile.content_type, "image/jpeg");
  EXPECT_EQ(tile.body, jpeg);
  ASSERT_EQ(tile.headers.size(), 1u);
  EXPECT_EQ(tile.headers[0].name, "Cache-Control");
  EXPECT_EQ(tile.headers[0].value, "max-age=31536000, immutable");

  SchemeResponse large = get("/1234/" + kKey + ".large.jpg");
  EXPECT_EQ(large.status, 200);
  EXPECT_EQ(large.content_type, "image/png");

  for (const std::string& path : {"/1234/" + kKey + ".jpg",  // empty file: not made
                                  "/1234/" + kKey.substr(1) + ".tile.jpg", "/1235/" + kKey + ".tile.jpg"}) {
    SchemeResponse r = get(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(r.headers.empty());
  }

  slot->held = 1234;  // a folder change of this job
  EXPECT_EQ(get("/1234/" + kKey + ".tile.jpg").status, 404);
  slot->held = 99;  // another job's
  EXPECT_EQ(get("/1234/" + kKey + ".tile.jpg").status, 200);

  signed_in = false;
  EXPECT_EQ(get("/1234/" + kKey + ".tile.jpg").status, 404);
}

TEST_F(Serve, TheMachinesSlotHidesImagesOnlyDuringThisJobsFolderChange) {
  put(kKey + ".tile.jpg", "\xFF\xD8\xFF\xE0 a jpeg");
  auto scans = std::make_shared<pexa_scan::Scans>();
  sources.slot = std::make_shared<ScansSlot>(scans);
  using pexa_scan::Purpose;
  const struct {
    std::optional<std::int64_t> job;
    Purpose purpose;
    int status;
  } cases[] = {
      {1234, Purpose::Bind, 404},   {1234, Purpose::Change, 404}, {1234, Purpose::Scan, 200},
      {1234, Purpose::Codes, 200},  {1234, Purpose::Retag, 200},  {1234, Purpose::Upload, 200},
      {1235, Purpose::Bind, 200},   {1235, Purpose::Change, 200}, {std::nullopt, Purpose::Sweep, 200},
  };
  for (const auto& c : cases) {
    auto hold = scans->hold(c.job, c.purpose);
    ASSERT_TRUE(hold);
    EXPECT_EQ(get("/1234/" + kKey + ".tile.jpg").status, c.status)
        << "job " << c.job.value_or(-1) << " purpose " << static_cast<int>(c.purpose);
  }
  EXPECT_EQ(get("/1234/" + kKey + ".tile.jpg").status, 200);  // every hold given back
}

TEST_F(Serve, AFailingBodyIs404) {
  sources.body = [](const fs::path&, const fs::path&, const ThumbRequest&) -> std::optional<std::string> {
    throw std::runtime_error("gone");
  };
  EXPECT_EQ(get("/1234/" + kKey + ".tile.jpg").status, 404);
}

}  // namespace
