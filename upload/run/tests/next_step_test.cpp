#include <gtest/gtest.h>

#include "upload/run/next_step.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
using pexa_provider::PhotoType;

const std::string kFrame = "Class 3a/IMG_1.jpg";
const FileDigest kDigest{"sha-now", SizeCrc{100, 1}, SizeCrc{200, 2}};

ul::FrameCopy copy_in(std::int64_t album, std::string sha = "sha-now", bool adopted = false) {
  return ul::FrameCopy{"p1", "IMG_1.jpg", std::move(sha), album, {}, {}, {}, adopted};
}

TEST(NextStep, DecisionTable) {
  using W = ul::Wrong;
  auto del = [](W why) { return next::Fix{"p1", "IMG_1.jpg", ul::Fix{ul::Fix::Arm::Delete, 0, 0, why}}; };
  auto row = [](std::string id, PhotoType type = PhotoType::Individual) {
    return PhotoRow{std::move(id), "IMG_1.jpg", {}, {}, type};
  };
  HeldListings none;
  HeldListings held40;  // album 40 listed, showing p1
  held40.kept[40] = {{row("p1")}, true};
  HeldListings moved;  // album 40 listed without p1, album 50 shows it
  moved.kept[40] = {{}, true};
  moved.read[50] = {row("p1")};
  HeldListings as_group;
  as_group.kept[40] = {{row("p1", PhotoType::Group)}, true};

  struct Case {
    const char* what;
    FrameState state;
    FrameFacts facts;
    FileDigest digest;
    HeldListings held;
    std::map<std::int64_t, std::set<std::string>> filings;
    NextStep want;
  };
  auto state = [](auto&& set) {
    FrameState s;
    set(s);
    return s;
  };
  const FrameFacts person{40, kFrame, {1, 2}, false};
  const FrameFacts unknown_album{std::nullopt, kFrame, {1, 2}, false};
  const auto sending = state([](FrameState& s) { s.pending = ul::Pending{"IMG_1.jpg", "sha-now", 40, {}, {}, false}; });
  const auto named = state([](FrameState& s) { s.named = ul::Named{"Class 3a_IMG_1.jpg", 40, false}; });
  const auto named_elsewhere = state([](FrameState& s) { s.named = ul::Named{"IMG_1.jpg", 41, false}; });
  auto photo = [&](ul::FrameCopy c, std::set<std::int64_t> filed = {1, 2}, bool due = false) {
    return state([&](FrameState& s) {
      s.copy = c;
      s.filed = filed;
      s.read_back_due = due;
    });
  };
  const std::map<std::int64_t, std::set<std::string>> p2_without{{2, {"other"}}}, p2_with{{2, {"p1"}}};

  const std::vector<Case> cases = {
      {"bytes that cannot be sent", {}, person, FileDigest{"x", Refusal::Unreadable, {}}, none, {},
       next::Refuse{Refusal::Unreadable}},
      {"new, album to find", {}, unknown_album, kDigest, none, {}, next::FindAlbum{}},
      {"new, album not listed yet", {}, person, kDigest, none, {}, next::ListAlbum{40, false}},
      {"new, listed, not named", {}, person, kDigest, held40, {}, next::Recheck{}},
      {"new, named in another album", named_elsewhere, person, kDigest, held40, {}, next::Recheck{}},
      {"new: send under its name", named, person, kDigest, held40, {}, next::Send{"Class 3a_IMG_1.jpg"}},
      {"never answered: list first", sending, person, kDigest, none, {}, next::ListAlbum{40, true}},
      {"never answered, listed: look again, never a blind resend", sending, person, kDigest, held40, {},
       next::Recheck{}},
      {"here: no request", photo(copy_in(40)), person, kDigest, held40, {}, next::Settled{}},
      {"here, group photo", photo(copy_in(40), {}), FrameFacts{40, kFrame, {}, true}, kDigest, none, {},
       next::Settled{}},
      {"updated bytes: replace", photo(copy_in(40, "sha-then")), person, kDigest, held40, {},
       next::Resend{"p1", "IMG_1.jpg"}},
      {"moved on the platform", photo(copy_in(40)), person, kDigest, moved, {}, next::Move{"IMG_1.jpg", 50}},
      {"ours in another album", photo(copy_in(60)), person, kDigest, none, {}, del(W::InAnotherAlbum)},
      {"ours, album to make", photo(copy_in(60)), unknown_album, kDigest, none, {}, del(W::InAnotherAlbum)},
      {"adopted in another album, right: left alone", photo(copy_in(60, "sha-now", true)), person, kDigest, none,
       {}, next::Settled{}},
      {"kind changed", photo(copy_in(40)), person, kDigest, as_group, {}, del(W::KindChanged)},
      {"filed under somebody else", photo(copy_in(40), {1, 2, 7}), person, kDigest, held40, {},
       del(W::FiledUnderSomebodyElse)},
      {"filings of a password unknown", photo(copy_in(40), {1}), person, kDigest, held40, {}, next::ReadFilings{2}},
      {"to file", photo(copy_in(40), {1}), person, kDigest, held40, p2_without, next::File{"p1", {2}}},
      {"filed on the platform, not in the ledger", photo(copy_in(40), {1}), person, kDigest, held40, p2_with,
       next::Recorded{"p1"}},
      {"read-back due", photo(copy_in(40), {1, 2}, true), person, kDigest, held40, {}, next::Recorded{"p1"}},
      {"a person under no password", photo(copy_in(40), {}), FrameFacts{40, kFrame, {}, false}, kDigest, held40, {},
       next::Unfiled{}},
  };
  std::set<std::size_t> arms;
  for (const auto& c : cases) {
    ul::Record reading;
    if (c.state != FrameState{}) reading.frame_states[kFrame] = c.state;
    const NextStep got = next_step(reading, c.facts, c.digest, c.held, c.filings);
    EXPECT_EQ(got, c.want) << c.what;
    arms.insert(got.index());
  }
  EXPECT_EQ(arms.size(), std::variant_size_v<NextStep>) << "every arm is reached";
}

}  // namespace
