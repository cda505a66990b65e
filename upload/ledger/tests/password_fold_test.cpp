#include <gtest/gtest.h>

#include "upload/ledger/password_fold.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;

ul::FrameState on_platform(std::string photo, std::set<std::int64_t> filed = {}) {
  ul::FrameState s;
  s.copy = ul::FrameCopy{std::move(photo), "n.jpg", "sha", 3, {1, 1}, {1, 1}, std::nullopt, false};
  s.filed = std::move(filed);
  return s;
}

TEST(PasswordFold, FoldsAndSelections) {
  const std::map<std::int64_t, std::vector<std::string>> planned = {
      {1, {"b.jpg", "a.jpg", "b.jpg"}},  // a key listed twice gives one entry
      {2, {"c.jpg"}},                    // never recorded
      {3, {"d.jpg"}},
  };
  const std::set<std::string> plan_frames = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
  ul::Record record;
  record.frame_states["a.jpg"] = on_platform("p-a", {1});
  record.frame_states["e.jpg"] = on_platform("p-e", {1});        // filed under 1 by the record alone
  record.frame_states["gone.jpg"] = on_platform("p-g", {1, 4});  // no longer in the plan
  record.frame_states["d.jpg"] = on_platform("p-d", {3});
  std::map<std::string, std::uint64_t> counts = {{"a.jpg", 4}, {"d.jpg", 2}};
  const FoldInputs in{planned, plan_frames, record, counts};

  const Fold one = password_fold(in, 1);
  std::vector<std::string> keys;
  for (const auto& [k, v] : one) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"a.jpg", "b.jpg", "e.jpg"}));
  EXPECT_EQ(one.at("a.jpg").second, 4u);
  EXPECT_EQ(one.at("b.jpg"), (std::pair{ul::FrameState{}, std::uint64_t{0}}));
  EXPECT_TRUE(password_fold(in, 4).empty());
  EXPECT_TRUE(password_fold(in, 9).empty());

  const std::set<std::int64_t> all = {1, 2, 3, 4, 9};
  // Never read back: every password with a photo on the platform; 2 has none, 4 and 9 fold empty.
  EXPECT_EQ(needs_read_back(in, all, {}, {}, {}), (std::vector<std::int64_t>{1, 3}));
  // Unchanged since the last read-back: not selected; one more event about a frame: selected again.
  std::map<std::int64_t, Fold> last = {{1, password_fold(in, 1)}, {3, password_fold(in, 3)}};
  EXPECT_TRUE(needs_read_back(in, all, {}, {}, last).empty());
  counts["d.jpg"] = 3;
  EXPECT_EQ(needs_read_back(in, all, {}, {}, last), (std::vector<std::int64_t>{3}));
  // A changed state is a change too; passwords queued or given up are left out.
  record.frame_states["a.jpg"].filed.insert(7);
  EXPECT_EQ(needs_read_back(in, all, {}, {}, last), (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(needs_read_back(in, all, {1}, {3}, last), (std::vector<std::int64_t>{}));
}

}  // namespace
