#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <deque>

#include "upload/album_making.hpp"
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

  ProviderReply answer(const ProviderRequest& r) {
    if (r.method == pexa_provider::Method::Post) {
      ++create_count;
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
        [&] { return make_album(AlbumContext{requests, provider, job, book}, plan, name, {}); });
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
  EXPECT_EQ(lower_key("3A/3B"), "3a/3b");
}

TEST(AlbumMaking, CreatesOnceAndFindsWhatALostReplyMade) {
  Rig first;
  ASSERT_EQ(*first.make("Class 3a"), 99);
  EXPECT_EQ(first.platform.create_count, 1);
  EXPECT_TRUE(first.clock->sleeps.empty());
  EXPECT_EQ(first.book.names.at(99), "Class 3a");
  EXPECT_TRUE(first.book.settled_at.contains(99));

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
