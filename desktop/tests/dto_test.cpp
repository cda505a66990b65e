// Transfer types: every arm's JSON and conversions both ways.
#include <gtest/gtest.h>

#include "desktop/dto.hpp"

namespace pexa_desktop::dto {
namespace {

namespace core = pexa_core;

template <class T>
std::string text(const T& v) {
  return json::compact(Wire<T>::write(v));
}

TEST(TransferTypes, EnumerationsAreKebabCaseStringsAndConvertBothWays) {
  std::vector<std::string> statuses;
  for (const auto& arm : FrameStatusDtoInfo::arms) statuses.push_back(text(arm.value));
  EXPECT_EQ(statuses, (std::vector<std::string>{
                          "\"assigned\"", "\"boundary\"", "\"tagged\"", "\"undecided\"", "\"tag-disagrees\"",
                          "\"unknown-tag\"", "\"before-first-tap\"", "\"uncalibrated\"", "\"voided-subject\"",
                          "\"unresolved-subject\"", "\"missing-taps\"", "\"calibration-frame\"",
                          "\"awaiting-phone-log\""}));

  // Every filing maps onto the page arm of the same position; the last page arm has no filing.
  for (std::size_t i = 0; i + 1 < FrameStatusDtoInfo::arms.size(); ++i) {
    const auto status = static_cast<core::matching::FrameStatus>(i);
    EXPECT_EQ(to_dto(status), FrameStatusDtoInfo::arms[i].value);
  }

  for (auto f : {core::event::FlagKind::Absent, core::event::FlagKind::NeedsReview, core::event::FlagKind::EyesClosed,
                 core::event::FlagKind::ReshootRequested})
    EXPECT_EQ(from_dto(to_dto(f)), f);
  EXPECT_EQ(text(to_dto(core::event::FlagKind::ReshootRequested)), "\"reshoot-requested\"");
  for (auto o : {core::roster::SubjectOrder::GivenName, core::roster::SubjectOrder::FamilyName})
    EXPECT_EQ(from_dto(to_dto(o)), o);
  for (auto c : {core::domain::CloseControl::RemoveFromDevice, core::domain::CloseControl::Done})
    EXPECT_EQ(from_dto(to_dto(c)), c);
  EXPECT_EQ(text(to_dto(core::domain::DateBand::Past)), "\"past\"");
  EXPECT_EQ(text(to_dto(core::domain::RosterStanding::HeldAndClosed)), "\"held-and-closed\"");
  EXPECT_EQ(text(to_dto(core::domain::RosterStanding::ClosedAndEmpty)), "\"closed-and-empty\"");
  EXPECT_EQ(text(to_dto(core::domain::SubjectCount{core::domain::SubjectCount::Estimated{0}})),
            R"({"from":"estimated","count":0})");
  EXPECT_EQ(text(to_dto(core::domain::SubjectCount{core::domain::SubjectCount::Counted{4294967295u}})),
            R"({"from":"counted","count":4294967295})");
  EXPECT_EQ(from_dto(to_dto(core::domain::Group{"Class", "4b"})), (core::domain::Group{"Class", "4b"}));
  EXPECT_EQ(job_id(job_key(-5)), -5);

  auto order = [](std::string_view s) { return Wire<SubjectOrderDto>::read(json::parse(s).value()); };
  EXPECT_EQ(order(R"("family-name")").value(), SubjectOrderDto::FamilyName);
  EXPECT_EQ(order(R"("given-name")").value(), SubjectOrderDto::GivenName);
  EXPECT_EQ(order("null").error().message, "invalid type: null, expected enum SubjectOrderDto");
  EXPECT_EQ(order(R"("Given-Name")").error().message,
            "unknown variant `Given-Name`, expected `given-name` or `family-name`");
}

}  // namespace
}  // namespace pexa_desktop::dto
