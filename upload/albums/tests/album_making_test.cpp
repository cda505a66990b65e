#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <deque>
#include <map>
#include <set>

#include "upload/albums/album_making.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
using pexa_provider::ProviderReply;
using pexa_provider::ProviderRequest;
using virtual_time::VirtualClock;

class SignedIn final : public SigningIn {
 public:
  std::optional<Bearer> bearer() override { return Bearer{"a", "t"}; }
  std::optional<std::string> phase() override { return "a"; }
  asio::awaitable<void> usable_session(std::int64_t) override { co_return; }
};

ProviderReply reply(std::uint16_t status, std::string body = "") {
  ProviderReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// The platform: creates answer from a script (a lost reply still makes the album when asked);
// the album listing shows what was made.
struct Platform {
  std::deque<std::pair<ProviderReply, bool>> creates;  // reply, album made anyway
  std::vector<std::pair<std::int64_t, std::string>> albums;
  std::vector<std::pair<std::int64_t, std::string>> for_everyone;
  int create_count = 0, list_count = 0;
  // Reads of one album by id: its reply; every read asked, in order.
  std::map<std::int64_t, std::deque<ProviderReply>> by_id;
  std::vector<std::int64_t> reads;
  std::vector<std::string> create_bodies;

  ProviderReply answer(const ProviderRequest& r) {
    if (const auto at = r.url.find("/galleries/"); at != std::string::npos) {
      const std::int64_t id = std::stoll(r.url.substr(at + 11));
      reads.push_back(id);
      auto& replies = by_id[id];
      ProviderReply out = replies.empty() ? reply(404) : replies.front();
      if (replies.size() > 1) replies.pop_front();
      return out;
    }
    if (r.method == pexa_provider::Method::Post) {
      ++create_count;
      create_bodies.push_back(r.body.value_or(""));
      auto [out, made] = creates.empty() ? std::pair{reply(201, R"({"resource_id":99})"), false} : creates.front();
      if (!creates.empty()) creates.pop_front();
      if (made) {
        const auto at = r.body->find("\"name\":\"") + 8;
        std::string name = r.body->substr(at, r.body->find('"', at) - at);
        for (auto& c : name)
          if (c == '/') c = '-';  // the platform's naming rule
        albums.emplace_back(50 + static_cast<std::int64_t>(albums.size()), name);
      }
      return out;
    }
    const bool first = r.url.find("page=1&") != std::string::npos;
    if (first) ++list_count;
    std::string body = "[";
    if (first) {
      for (const auto& [id, name] : albums) body += (body.size() > 1 ? "," : "") + row(id, name, false);
      for (const auto& [id, name] : for_everyone) body += (body.size() > 1 ? "," : "") + row(id, name, true);
    }
    return reply(200, body + "]");
  }
  static std::string row(std::int64_t id, const std::string& name, bool wide) {
    return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\",\"job_wide\":" + (wide ? "true" : "false") + "}";
  }
};

struct Rig {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  Platform platform;
  pexa_provider::GotPhoto provider{pexa_provider::gotphoto::endpoints("http://platform/v4")};
  AlbumBook book;
  Requests requests;
  pexa_provider::ConfirmedUpload plan;

  Rig()
      : requests(clock, Timing{}, std::make_shared<EngineLogin>("a", "t"), std::make_shared<SignedIn>(),
                 [this](ProviderRequest r) -> asio::awaitable<ProviderReply> { co_return platform.answer(r); },
                 nullptr, nullptr) {
    plan.one_album = "Class 3a";
  }

  pexa_core::Result<std::int64_t, Halt> make(std::string name) {
    pexa_provider::JobRecord job;
    job.id = 12;
    return virtual_time::run_task<pexa_core::Result<std::int64_t, Halt>>(
        [&] { return make_album(AlbumContext{requests, provider, job, book}, plan.frames, plan.one_album, name, {}); });
  }
};

TEST(AlbumMaking, KeysOfThePlatformsNames) {
  EXPECT_EQ(album_key("3A/3B"), "3a-3b");
  EXPECT_EQ(album_key("A\\B"), "a-b");
  EXPECT_EQ(album_key(std::string(130, 'X')), std::string(120, 'x'));
  std::string accents;
  for (int i = 0; i < 130; ++i) accents += "\xC3\x89";  // counted in characters, not bytes
  EXPECT_EQ(album_key(accents).size(), 240u);
  EXPECT_EQ(album_key("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // final sigma
  // Cut to 120 characters first, then lower-cased: a capital I with a dot lower-cases to two
  // characters, and a sigma the cut leaves last ends its word.
  std::string dotted;
  for (int i = 0; i < 121; ++i) dotted += "\xC4\xB0";
  std::string dotted_key;
  for (int i = 0; i < 120; ++i) dotted_key += "i\xCC\x87";
  EXPECT_EQ(album_key(dotted), dotted_key);
  EXPECT_EQ(album_key(std::string(119, 'A') + "\xCE\xA3\xCE\x91"), std::string(119, 'a') + "\xCF\x82");
  EXPECT_EQ(lower_key("3A/3B"), "3a/3b");
}

// The platform's albums by name key: the first listed wins a key; the albums the ledger names
// that the listing omits are read one by one, and lose a key to a listed album.
TEST(AlbumMaking, AlbumIdsByName) {
  auto ids = [](Rig& rig, std::set<std::int64_t> ledger) {
    pexa_provider::JobRecord job;
    job.id = 12;
    return virtual_time::run_task<pexa_core::Result<std::map<std::string, std::int64_t>, Halt>>(
        [&] { return album_ids_by_name(AlbumContext{rig.requests, rig.provider, job, rig.book}, ledger); });
  };
  using Map = std::map<std::string, std::int64_t>;
  Rig empty;
  EXPECT_EQ(*ids(empty, {}), Map{});

  Rig rig;
  rig.platform.albums = {{50, "Class 3A"}, {51, "class 3a"}, {52, "3A/3B"}, {53, std::string(125, 'L')}};
  rig.platform.by_id[77] = {reply(200, R"({"id":77,"name":"CLASS 3A","job_wide":false})")};
  rig.platform.by_id[80] = {reply(200, R"({"id":80,"name":"Extra","job_wide":false})")};
  rig.platform.by_id[79] = {reply(409)};
  EXPECT_EQ(*ids(rig, {52, 77, 78, 79, 80}),
            (Map{{"3a-3b", 52}, {"class 3a", 50}, {"extra", 80}, {std::string(120, 'l'), 53}}));
  EXPECT_EQ(rig.platform.reads, (std::vector<std::int64_t>{77, 78, 79, 80})) << "the listed one is not read";

  Rig unreachable;
  unreachable.platform.by_id[81] = {reply(0)};
  EXPECT_EQ(ids(unreachable, {81}).error(), Halt(QueueStop(QueueStop::Unreachable{})));
}

TEST(AlbumMaking, CreatesOnceAndFindsWhatALostReplyMade) {
  Rig first;
  ASSERT_EQ(*first.make("Class 3a"), 99);
  EXPECT_EQ(first.platform.create_count, 1);
  EXPECT_TRUE(first.clock->sleeps.empty());
  EXPECT_EQ(first.book.names.at(99), "Class 3a");
  EXPECT_TRUE(first.book.settled_at.contains(99));
  EXPECT_TRUE(first.book.made_at.contains(99));
  ASSERT_TRUE(first.book.listing_cache.contains(99));
  EXPECT_TRUE(first.book.listing_cache.at(99).first.empty());
  EXPECT_TRUE(first.book.lookup_by_id(99)) << "made by the run: known";

  Rig spaced;
  ASSERT_TRUE(spaced.make(" Class 3a ").ok());
  ASSERT_EQ(spaced.platform.create_bodies.size(), 1u);
  EXPECT_NE(spaced.platform.create_bodies[0].find("\"name\":\" Class 3a \""), std::string::npos)
      << spaced.platform.create_bodies[0];

  Rig made_anyway;
  made_anyway.platform.creates = {{reply(503), true}};
  ASSERT_EQ(*made_anyway.make("Class 3a"), 50);
  EXPECT_EQ(made_anyway.platform.create_count, 1);
  EXPECT_EQ(made_anyway.platform.list_count, 1);
  EXPECT_EQ(made_anyway.clock->sleeps, (std::vector<std::int64_t>{2000}));

  // The platform cleaned the name: found under its key, never made twice.
  Rig lost;
  lost.platform.creates = {{reply(0), true}};
  ASSERT_EQ(*lost.make("3A/3B"), 50);
  EXPECT_EQ(lost.platform.create_count, 1);

  Rig busy;
  busy.platform.creates.assign(9, {reply(429), false});
  EXPECT_EQ(busy.make("Class 3a").error(), Halt(JobStop(JobStop::Faulted{429})));
  EXPECT_EQ(busy.platform.create_count, 9);
  EXPECT_EQ(busy.platform.list_count, 8);
  EXPECT_EQ(busy.clock->sleeps, (std::vector<std::int64_t>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));

  Rig gone;
  gone.platform.creates.assign(9, {reply(0), false});
  EXPECT_EQ(gone.make("Class 3a").error(), Halt(QueueStop(QueueStop::Unreachable{})));
}

TEST(AlbumMaking, Refusals) {
  Rig blank;
  EXPECT_EQ(blank.make(" \xE3\x80\x80\t").error(),
            Halt(JobStop(JobStop::AlbumNotMade{{pexa_provider::ErrorKind::UnexpectedStatus, 422}})));
  EXPECT_EQ(blank.platform.create_count, 0);

  Rig refused;
  refused.platform.creates = {{reply(404), false}};
  EXPECT_EQ(refused.make("Class 3a").error(),
            Halt(JobStop(JobStop::AlbumNotMade{{pexa_provider::ErrorKind::NotFound, 404}})));
  EXPECT_EQ(refused.platform.create_count, 1);

  // A lost reply, and the listing shows an album for everyone by that name: a person's photo
  // must not go there.
  Rig everyone;
  everyone.platform.creates = {{reply(0), false}};
  everyone.platform.for_everyone = {{70, "CLASS 3A"}};
  everyone.plan.frames.push_back({"p.jpg", {1}, std::nullopt, 0, {}, pexa_provider::FrameKind::Person});
  EXPECT_EQ(everyone.make("Class 3a").error(), Halt(JobStop(JobStop::IntoAlbumForEveryone{{"CLASS 3A"}})));
  Rig group;
  group.platform.creates = {{reply(0), false}};
  group.platform.for_everyone = {{70, "CLASS 3A"}};
  group.plan.frames.push_back({"g.jpg", {}, std::nullopt, 0, {}, pexa_provider::FrameKind::Group});
  EXPECT_EQ(*group.make("Class 3a"), 70);
}

}  // namespace

// ---- An album's photos, against the stand-in ----

#include <atomic>
#include <chrono>

#include "session/transport.hpp"
#include "tests/standin/uploads.hpp"

namespace {

std::string photo_id(std::size_t i) {
  const std::string n = std::to_string(i);
  return "00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n;
}

using Rows = pexa_core::Result<std::optional<std::vector<pexa_provider::PhotoRow>>, Halt>;

// Job 12's albums at the stand-in, listed through the request layer on a pool of `threads`.
struct AlbumsAtStandin {
  AlbumsAtStandin(std::vector<std::int64_t> albums, std::uint32_t threads)
      : photos{standin, uploads, 12, std::move(albums)}, pool{transport.api, threads} {
    job.id = 12;
  }
  Rows list(std::int64_t album, bool own) {
    return virtual_time::run_task<Rows>(
        [&] { return list_album_photos(AlbumContext{requests, provider, job, book}, album, own); });
  }

  pexa_standin::Standin standin;
  pexa_standin::Uploads uploads{standin};
  pexa_standin::AlbumPhotos photos;
  pexa_session::transport::Transport transport = pexa_session::transport::Transport::make("pexa-test").value();
  NetworkPool pool;
  pexa_provider::GotPhoto provider{pexa_provider::gotphoto::endpoints(standin.url("/v4"))};
  Requests requests{std::make_shared<VirtualClock>(), Timing{}, std::make_shared<EngineLogin>("a", "t"),
                    std::make_shared<SignedIn>(), pool.exchange(), nullptr, nullptr};
  AlbumBook book;
  pexa_provider::JobRecord job;
};

TEST(AlbumMaking, AnAlbumsPhotosWalkedUntilTheyAddUp) {
  AlbumsAtStandin at{{100, 101}, 2};
  auto& standin = at.standin;
  auto& photos = at.photos;
  auto list = [&](std::int64_t album, bool own) { return at.list(album, own); };
  auto halt_of = [](const Rows& r) { return r.ok() ? std::nullopt : std::optional<Halt>(r.error()); };
  auto pages = [&](std::int64_t album) {
    return standin.count("GET", "/v4/jobs/12/galleries/" + std::to_string(album) + "/photos");
  };

  for (std::size_t i = 0; i < 150; ++i) photos.add(100, photo_id(i), "IMG_" + std::to_string(i) + ".jpg", 1000 + i, 7);
  auto listed = list(100, true);
  ASSERT_TRUE(listed.ok());
  ASSERT_TRUE(*listed);
  ASSERT_EQ((*listed)->size(), 150u);
  EXPECT_EQ((*listed)->back(), (pexa_provider::PhotoRow{photo_id(149), "IMG_149.jpg", 1149, 7,
                                                         pexa_provider::PhotoType::Individual}));
  EXPECT_EQ(pages(100), 3u) << "pages of 100, then the empty page";
  EXPECT_EQ(standin.log("GET", "/v4/jobs/12/galleries/100/photos")[0].param("limit"), "100");

  // An empty album adds up; one whose count never adds up is walked 4 times, then stops the job.
  auto empty = list(101, true);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, std::optional(std::vector<pexa_provider::PhotoRow>{}));
  standin.clear_log();
  photos.misreport(101, 1);
  EXPECT_EQ(halt_of(list(101, true)), Halt(JobStop(JobStop::AlbumWillNotList{101})));
  EXPECT_EQ(pages(101), 4u);

  // A 404: the album gone when the run sends into it, else no such album; another refusal stops.
  EXPECT_EQ(halt_of(list(102, true)), Halt(Halt::AlbumMissing{}));
  auto none = list(102, false);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  standin.script("GET", "/v4/jobs/12/galleries/100/photos",
                 pexa_standin::Step::answer(pexa_standin::Reply::json(409, R"({"message":"no"})")));
  auto refused = list(100, true);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(std::holds_alternative<JobStop>(refused.error().arm));
}

// A long album's pages after the first are asked for while the one before them is still out (the
// second page is held at the stand-in until the third has come), yet they are stepped in page
// order, each asked once, and no page past the walk's end is asked; a refusal mid-walk is
// answered once the pages already asked are in.
TEST(AlbumMaking, ALongAlbumsPagesAreAskedAheadAndSteppedInOrder) {
  AlbumsAtStandin at{{103}, 4};
  auto& standin = at.standin;
  auto& photos = at.photos;
  const std::string path = "/v4/jobs/12/galleries/103/photos";
  auto list = [&] { return at.list(103, true); };
  auto pages_asked = [&] {
    std::multiset<std::string> out;
    for (const auto& r : standin.log("GET", path)) out.insert(r.param("page").value_or("?"));
    return out;
  };

  for (std::size_t i = 0; i < 950; ++i) photos.add(103, photo_id(i), "IMG_" + std::to_string(i) + ".jpg", 1000 + i, 7);
  std::atomic<bool> third_came_first{false};
  standin.inject([&](const pexa_standin::Request& r) -> std::optional<pexa_standin::Step> {
    if (r.path == path && r.param("page") == "2")
      third_came_first = standin.wait_for("GET", path, 3, std::chrono::seconds(5));
    return std::nullopt;
  });
  auto listed = list();
  ASSERT_TRUE(listed.ok());
  ASSERT_TRUE(*listed);
  ASSERT_EQ((*listed)->size(), 950u);
  for (std::size_t i = 0; i < 950; ++i) ASSERT_EQ((**listed)[i].id, photo_id(i)) << "row " << i;
  EXPECT_TRUE(third_came_first) << "the third page is asked while the second is out";
  std::multiset<std::string> each;
  for (int page = 1; page <= 11; ++page) each.insert(std::to_string(page));
  EXPECT_EQ(pages_asked(), each) << "ten pages of rows and the empty one, each once";

  standin.clear_log();
  standin.inject([&](const pexa_standin::Request& r) -> std::optional<pexa_standin::Step> {
    if (r.path == path && r.param("page") == "4")
      return pexa_standin::Step::answer(pexa_standin::Reply::json(409, R"({"message":"no"})"));
    return std::nullopt;
  });
  auto refused = list();
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(std::holds_alternative<JobStop>(refused.error().arm));
  const std::size_t asked = standin.count("GET", path);
  EXPECT_GE(asked, 4u);
  EXPECT_LE(asked, 7u) << "at most the pages out beside the refused one";
}

}  // namespace
