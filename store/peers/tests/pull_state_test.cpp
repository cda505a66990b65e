#include "store/peers/pull_state.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "store/peers/tests/peer_fixtures.hpp"

namespace pexa_store {
namespace {

using pexa_platform::testing::TempDir;
using namespace pexa_store::testing;

TEST(PullState, MissingThenWrittenThenReadBack) {
  TempDir dir;
  EXPECT_EQ(read_pull_state(dir.path()).outcome, PullStateRead::Outcome::Missing);

  ASSERT_TRUE(write_pull_state(dir.path(), PullState{}));
  EXPECT_EQ(get(dir / "peers" / "pull.state"),
            "{\"magic\":\"pexa.pull\",\"version\":1,\"epoch\":null,\"after\":0,\"retired\":[]}\n");

  const PullState state{"epoch-0001", 18446744073709551615ULL, {"old-epoch-b", "old-epoch-a"}};
  put(dir / "peers" / "pull.state.writing", "leftover");
  ASSERT_TRUE(write_pull_state(dir.path(), state));
  auto read = read_pull_state(dir.path());
  ASSERT_EQ(read.outcome, PullStateRead::Outcome::Stored);
  EXPECT_EQ(read.state, state);
  EXPECT_FALSE(present(dir / "peers" / "pull.state.writing"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "peers")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"pull.state"});

  // A leftover temporary beside a good cursor is not read.
  put(dir / "peers" / "pull.state.writing", "{");
  EXPECT_EQ(read_pull_state(dir.path()).state, state);
}

TEST(PullState, ReaderIsStrict) {
  const std::string head = "{\"magic\":\"pexa.pull\",\"version\":1,";
  struct Case {
    const char* what;
    std::string text;
    std::optional<PullState> want;
  };
  const std::vector<Case> cases = {
      {"no epoch key", head + "\"after\":5,\"retired\":[]}", PullState{std::nullopt, 5, {}}},
      {"keys in another order", "{\"retired\":[\"r-000001\"],\"after\":1,\"epoch\":\"e-000001\",\"version\":1,"
                                "\"magic\":\"pexa.pull\"}",
       PullState{"e-000001", 1, {"r-000001"}}},
      {"array form", "[\"pexa.pull\",1,null,7,[]]", PullState{std::nullopt, 7, {}}},
      {"trailing white space", head + "\"epoch\":null,\"after\":5,\"retired\":[]}\n   ", PullState{std::nullopt, 5, {}}},
      {"empty", "", std::nullopt},
      {"white space only", " \n", std::nullopt},
      {"cut off", head + "\"after\":5", std::nullopt},
      {"extra key", head + "\"after\":5,\"retired\":[],\"x\":1}", std::nullopt},
      {"epoch twice", head + "\"epoch\":null,\"epoch\":\"e\",\"after\":5,\"retired\":[]}", std::nullopt},
      {"no after", head + "\"retired\":[]}", std::nullopt},
      {"no retired", head + "\"after\":5}", std::nullopt},
      {"version 2", "{\"magic\":\"pexa.pull\",\"version\":2,\"after\":5,\"retired\":[]}", std::nullopt},
      {"magic case", "{\"magic\":\"PEXA.pull\",\"version\":1,\"after\":5,\"retired\":[]}", std::nullopt},
      {"negative after", head + "\"after\":-1,\"retired\":[]}", std::nullopt},
      {"fractional after", head + "\"after\":1.5,\"retired\":[]}", std::nullopt},
      {"after past u64", head + "\"after\":18446744073709551616,\"retired\":[]}", std::nullopt},
      {"retired not strings", head + "\"after\":5,\"retired\":[1]}", std::nullopt},
      {"four values", "[\"pexa.pull\",1,null,7]", std::nullopt},
      {"six values", "[\"pexa.pull\",1,null,7,[],1]", std::nullopt},
      {"second object", head + "\"after\":5,\"retired\":[]}\n{}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pull_state(c.text), c.want) << c.what;

  TempDir dir;
  std::filesystem::create_directory(dir / "peers");
  put(dir / "peers" / "pull.state", "\xff");
  EXPECT_EQ(read_pull_state(dir.path()).outcome, PullStateRead::Outcome::Unreadable);
  std::filesystem::remove(dir / "peers" / "pull.state");
  std::filesystem::create_directory(dir / "peers" / "pull.state");
  EXPECT_EQ(read_pull_state(dir.path()).outcome, PullStateRead::Outcome::Unreadable);
}

}  // namespace
}  // namespace pexa_store
