#include <gtest/gtest.h>

#include <functional>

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

// The index made at once of a record answers as one made by indexing its frames one by one, in
// any order: frames out of the plan, with no photo and filed nowhere, filed without a photo, and
// photos and passwords shared between frames.
TEST(FrameIndex, MadeAtOnceItHoldsWhatItsFramesIndexedOneByOneHold) {
  ul::FrameState filed_only;
  filed_only.filed = {5};
  ul::FrameState bare;
  bare.read_back_due = true;
  struct Row {
    const char* what;
    std::map<std::string, ul::FrameState> states;
  };
  const std::vector<Row> rows = {
      {"one frame", {{"a.jpg", on_platform("p1", {1})}}},
      {"out of the plan", {{"a.jpg", on_platform("p1", {1})}, {"x.jpg", on_platform("p9", {1})}}},
      {"filed without a photo", {{"b.jpg", filed_only}, {"c.jpg", on_platform("p3")}}},
      {"neither", {{"a.jpg", bare}, {"b.jpg", on_platform("p2", {2})}}},
      {"shared", {{"a.jpg", on_platform("p1", {1, 2})}, {"b.jpg", on_platform("p1", {2})},
                  {"c.jpg", on_platform("p3", {1})}, {"x.jpg", on_platform("p1", {2})}}},
  };
  const std::set<std::string> plan = {"a.jpg", "b.jpg", "c.jpg"};
  const auto in_plan = [&](const std::string& frame) { return plan.contains(frame); };
  for (const Row& row : rows) {
    ul::Record record;
    record.frame_states = row.states;
    record.lines = 12;
    FrameIndex one_by_one;
    for (auto it = row.states.rbegin(); it != row.states.rend(); ++it)
      if (in_plan(it->first)) reindex_frame(one_by_one, record, it->first);
    const FrameIndex at_once = index_frames(record, in_plan);
    EXPECT_EQ(at_once.lines, 12u) << row.what;
    EXPECT_EQ(at_once.filed, one_by_one.filed) << row.what;
    EXPECT_EQ(at_once.held, one_by_one.held) << row.what;
  }
}

// Looked at where it stands, a password's fold holds a photo and equals its last read-back's
// exactly when the fold made of it does.
TEST(PasswordFold, LookedAtWhereItStandsItAnswersAsTheFoldMadeOfIt) {
  const std::map<std::int64_t, std::vector<std::string>> planned = {{1, {"b.jpg", "a.jpg", "b.jpg"}}, {2, {"c.jpg"}}};
  const std::set<std::string> plan_frames = {"a.jpg", "b.jpg", "c.jpg", "e.jpg"};
  ul::Record base;
  base.frame_states["a.jpg"] = on_platform("p-a", {1});
  base.frame_states["e.jpg"] = on_platform("p-e", {1});
  const std::map<std::string, std::uint64_t> base_counts = {{"a.jpg", 4}};
  struct Row {
    const char* what;
    std::function<void(ul::Record&, std::map<std::string, std::uint64_t>&)> change;
  };
  const std::vector<Row> rows = {
      {"unchanged", [](auto&, auto&) {}},
      {"one more event", [](auto&, auto& c) { c["e.jpg"] = 1; }},
      {"a state changed", [](auto& r, auto&) { r.frame_states["a.jpg"].read_back_due = true; }},
      {"a planned frame recorded", [](auto& r, auto&) { r.frame_states["b.jpg"] = on_platform("p-b"); }},
      {"a frame filed under it", [](auto& r, auto&) { r.frame_states["c.jpg"].filed.insert(1); }},
      {"a frame no longer filed", [](auto& r, auto&) { r.frame_states["e.jpg"].filed.clear(); }},
      {"no photo left", [](auto& r, auto&) { r.frame_states["a.jpg"].copy.reset(); r.frame_states.erase("e.jpg"); }},
  };
  for (const std::int64_t password : {1, 2, 3}) {
    for (const Row& row : rows) {
      ul::Record record = base;
      auto counts = base_counts;
      const FoldInputs before{planned, plan_frames, record, counts};
      const Fold last = password_fold(before, password);
      row.change(record, counts);
      const FoldInputs in{planned, plan_frames, record, counts};
      const FrameIndex index = index_frames(record, [&](const std::string& f) { return plan_frames.contains(f); });
      const Fold now = password_fold(in, password);
      bool photo = false;
      for (const auto& [frame, entry] : now) photo = photo || entry.first.copy.has_value();
      const FoldSeen seen = look_at_fold(planned, index, record, counts, password, &last);
      EXPECT_EQ(seen.holds_photo, photo) << row.what << ", password " << password;
      EXPECT_EQ(seen.same_as_last, now == last) << row.what << ", password " << password;
      EXPECT_FALSE(look_at_fold(planned, index, record, counts, password, nullptr).same_as_last) << row.what;
    }
  }
}

}  // namespace
