#include "provider/confirm.hpp"

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "core/roster/listing.hpp"
#include "core/roster/sections.hpp"
#include "provider/provider.hpp"
#include "provider/upload.hpp"
#include "tests/support/text.hpp"

namespace pexa_provider {
namespace {

using pexa_core::album::FieldScheme;
using pexa_core::album::One;

const Upload& rules() {
  static const Upload u = GotPhoto().upload_rules().upload;
  return u;
}

Delivery to(std::string frame, std::int64_t subject, std::string text = "", std::int64_t number = 0) {
  return Delivery{std::move(frame), subject, std::move(text), number};
}

TEST(NameRules, SanitizeAndBlank) {
  EXPECT_EQ(sanitize_name("4a/4b\\x", rules()), "4a-4b-x");
  EXPECT_EQ(sanitize_name(std::string(130, 'a'), rules()), std::string(120, 'a'));
  EXPECT_EQ(sanitize_name(std::string(119, 'a') + "\xC3\xA4\xC3\xA4", rules()), std::string(119, 'a') + "\xC3\xA4");
  EXPECT_EQ(sanitize_name(" x ", rules()), " x ");
  EXPECT_TRUE(blank_name(" \t\xE2\x80\x83"));
  EXPECT_FALSE(blank_name(" x"));
}

TEST(PasswordGate, ResolvesOrHoldsWithEveryReason) {
  const std::vector<PasswordEntry> rows = {{1, 101, true},  {2, 201, true},  {2, 202, true}, {2, 203, false},
                                           {3, 301, true},  {3, 302, false}, {std::nullopt, 900, true},
                                           {5, 501, true}};
  EXPECT_TRUE(confirm::frame_passwords({}, rows, {})->empty());

  auto ok = confirm::frame_passwords({to("a", 1), to("a", 3), to("a", 1), to("b", 3)}, rows, {1, 3});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (std::vector<FramePasswords>{{"a", {101, 301}}, {"b", {301}}}));

  auto held = confirm::frame_passwords({to("a", 2), to("b", 4), to("c", 5), to("d", 1)}, rows, {1, 2, 4});
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error(), (GateReasons{{4}, {2}, {5}}));
}

ConfirmedUpload confirmed_file() {
  ConfirmedUpload c;
  c.job = 42;
  c.scheme = {"Group"};
  c.one_album = "Spring Shoot";
  c.frames = {PlannedFrame{"a.jpg", {1, 2}, "4a/b", 1, PhotoFormat::Jpeg, FrameKind::Person},
              PlannedFrame{"g.png", {}, std::nullopt, 2, PhotoFormat::Png, FrameKind::Group}};
  c.raws = {"x.cr3"};
  return c;
}

TEST(ConfirmedPlan, RebuildsAndRefuses) {
  auto plan = confirm::confirmed_plan(confirmed_file(), rules(), 42);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->scheme, (AlbumScheme{FieldScheme{rules(), {"Group"}}}));
  EXPECT_EQ(plan->frames[0].album, "4a-b");
  EXPECT_EQ(plan->frames[1], confirmed_file().frames[1]);
  EXPECT_EQ(plan->one_album, "Spring Shoot");
  EXPECT_EQ(plan->raws, confirmed_file().raws);
  EXPECT_EQ(plan->job, 42);

  ConfirmedUpload one = confirmed_file();
  one.scheme.clear();
  EXPECT_EQ(confirm::confirmed_plan(one, rules(), 42)->scheme, (AlbumScheme{One{}}));

  // A survey's plan comes back through its upload section unchanged.
  EXPECT_EQ(confirm::confirmed_plan(upload::confirmed_section(*plan), rules(), 42), plan);

  struct Case {
    const char* name;
    void (*change)(ConfirmedUpload&);
    std::int64_t job = 42;
  } cases[] = {
      {"reversed scheme", [](ConfirmedUpload& c) { c.scheme = {"Teacher", "Group"}; }},
      {"unknown scheme", [](ConfirmedUpload& c) { c.scheme = {"group"}; }},
      {"repeated frame", [](ConfirmedUpload& c) { c.frames.push_back(c.frames[0]); }},
      {"group with passwords", [](ConfirmedUpload& c) { c.frames[1].passwords = {3}; }},
      {"person without", [](ConfirmedUpload& c) { c.frames[0].passwords.clear(); }},
      {"repeated password", [](ConfirmedUpload& c) { c.frames[0].passwords = {1, 2, 1}; }},
      {"blank album", [](ConfirmedUpload& c) { c.frames[0].album = " \t"; }},
      {"blank one album", [](ConfirmedUpload& c) { c.one_album = "   "; }},
      {"other job", [](ConfirmedUpload&) {}, 43},
  };
  for (const auto& c : cases) {
    ConfirmedUpload file = confirmed_file();
    c.change(file);
    EXPECT_FALSE(confirm::confirmed_plan(file, rules(), c.job).has_value()) << c.name;
  }
}

// A job of five people in two classes and their photos, surveyed under a chosen scheme.
struct SurveyFixture {
  std::int64_t job = 42;
  std::vector<Delivery> deliveries;
  PasswordsRead passwords{{{1, 101, true}, {2, 102, true}, {3, 103, true}, {4, 104, true}, {5, 105, true}}, 42};
  std::vector<RosterSubject> names = {
      {1, "Ann", "A", {{"Group", "4a"}, {"Teacher", "Ms Day"}}},
      {2, "Bo", "B", {{"Group", "4A"}, {"Teacher", " "}}},
      {3, "Cy", "C", {{"Group", "5/b"}}},
      {4, "Di", "D", {{"Group", "  "}, {"Group", "6c"}}},
      {5, "Ed", "E", {}},
  };
  std::map<std::string, Container> index;
  std::map<std::string, std::uint32_t> held_orders;
  std::vector<std::string> order_asks;
  std::string folder = "Spring/Shoot";

  pexa_core::Result<UploadPlan, ConfirmRefusal> run(const AlbumScheme& scheme,
                                                    const std::optional<GroupPhotos>& groups = std::nullopt) {
    order_asks.clear();
    auto container = [this](std::string_view frame) {
      auto it = index.find(std::string(frame));
      return it == index.end() ? Container::NotIndexed : it->second;
    };
    auto order = [this](std::string_view album) {
      order_asks.emplace_back(album);
      auto it = held_orders.find(std::string(album));
      return it == held_orders.end() ? 0u : it->second;
    };
    return confirm::survey(job, deliveries, groups, passwords, names, rules(), scheme, folder, container, order);
  }
};

std::string print(const UploadPlan& plan) {
  std::ostringstream out;
  out << plan.one_album << '|' << scheme_debug(plan.scheme) << '|' << plan.job << '\n';
  for (const auto& f : plan.frames) {
    out << f.frame << ' ' << f.album.value_or("-") << ' ' << f.order << ' ' << static_cast<int>(f.format) << ' '
        << static_cast<int>(f.kind);
    for (auto p : f.passwords) out << ' ' << p;
    out << '\n';
  }
  for (const auto& r : plan.raws) out << "raw " << r << '\n';
  return out.str();
}

TEST(Survey, PlansAlbumsPasswordsAndOrders) {
  SurveyFixture s;
  s.deliveries = {to("IMG_3.jpg", 2, "b", 1), to("IMG_1.jpg", 1, "a", 2), to("IMG_1.jpg", 2, "a", 2),
                  to("IMG_2.png", 3, "a", 1), to("IMG_1.cr3", 1),         to("IMG_9.tif", 4),
                  to("IMG_4.jpg", 4, "a", 0), to("IMG_5.jpg", 5, "a", 0)};
  s.index = {{"IMG_1.jpg", Container::Jpeg}, {"IMG_2.png", Container::Png},  {"IMG_3.jpg", Container::Jpeg},
             {"IMG_4.jpg", Container::Jpeg}, {"IMG_5.jpg", Container::Jpeg}, {"IMG_1.cr3", Container::Other},
             {"IMG_9.tif", Container::Other}};
  s.held_orders = {{"4a", 7}};

  const AlbumScheme by_group = FieldScheme{rules(), {"Group"}};
  auto plan = s.run(by_group);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->one_album, "Spring-Shoot");
  EXPECT_EQ(plan->raws, (std::set<std::string>{"IMG_9.tif"}));
  EXPECT_EQ(s.order_asks, (std::vector<std::string>{"4a", "5-b", "6c", "spring-shoot"}));
  EXPECT_EQ(print(*plan),
            "Spring-Shoot|" + scheme_debug(by_group) + "|42\n"
            "IMG_3.jpg 4A 9 0 0 102\n"   // album of subject 2, shares "4a" with IMG_1, ordered after it
            "IMG_1.jpg 4a 8 0 0 101 102\n"
            "IMG_2.png 5-b 1 1 0 103\n"
            "IMG_4.jpg 6c 1 0 0 104\n"
            "IMG_5.jpg - 1 0 0 105\n"
            "raw IMG_9.tif\n");
  // The same inputs give the same plan, byte for byte.
  auto again = s.run(by_group);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(print(*again), print(*plan));
  EXPECT_EQ(*again, *plan);

  auto teacher_group = s.run(FieldScheme{rules(), {"Group", "Teacher"}});
  ASSERT_TRUE(teacher_group.ok());
  EXPECT_EQ(teacher_group->frames[1].album, "4a - Ms Day");
  EXPECT_EQ(teacher_group->frames[0].album, "4A");

  auto one = s.run(One{});
  ASSERT_TRUE(one.ok());
  for (const auto& f : one->frames) EXPECT_FALSE(f.album.has_value());
  EXPECT_EQ(s.order_asks, (std::vector<std::string>{"spring-shoot"}));
}

TEST(Survey, OrdersSaturate) {
  SurveyFixture s;
  for (int i = 0; i < 6; ++i) {
    const std::string frame = pexa_test::cat("P", i, ".jpg");
    s.deliveries.push_back(to(frame, 5, "", i));
    s.index[frame] = Container::Jpeg;
  }
  s.held_orders = {{"spring-shoot", 4294967290u}};
  auto plan = s.run(One{});
  ASSERT_TRUE(plan.ok());
  std::vector<std::uint32_t> orders;
  for (const auto& f : plan->frames) orders.push_back(f.order);
  EXPECT_EQ(orders, (std::vector<std::uint32_t>{4294967291u, 4294967292u, 4294967293u, 4294967294u, 4294967295u,
                                                4294967295u}));
}

// Within an album the frames are numbered by their ordering text, then its number, then the
// frame's name, however the deliveries came.
TEST(Survey, AnAlbumsFramesAreNumberedByTextThenNumberThenName) {
  struct Case {
    std::string frame, text;
    std::int64_t number;
    std::uint32_t order;
  };
  const std::vector<Case> cases{{"P3.jpg", "b", 1, 5}, {"P1.jpg", "a", 2, 4}, {"P2.jpg", "a", 1, 2},
                                {"P0.jpg", "a", 1, 1}, {"P9.jpg", "", 7, 0},  {"P4.jpg", "a", 1, 3}};
  SurveyFixture s;
  for (const auto& c : cases) {
    s.deliveries.push_back(to(c.frame, 5, c.text, c.number));
    s.index[c.frame] = Container::Jpeg;
  }
  auto plan = s.run(One{});
  ASSERT_TRUE(plan.ok());
  std::map<std::string, std::uint32_t> orders;
  for (const auto& f : plan->frames) orders[f.frame] = f.order;
  for (const auto& c : cases) EXPECT_EQ(orders[c.frame], c.order + 1) << c.frame;
}

TEST(Survey, Refusals) {
  SurveyFixture s;
  s.deliveries = {to("a.jpg", 1)};
  s.index = {{"a.jpg", Container::Jpeg}};

  s.passwords.job = 43;
  s.folder = " ";
  auto other = s.run(One{});
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), (ConfirmRefusal{OtherJob{42, 43}}));
  s.passwords.job = 42;

  auto blank = s.run(One{});
  EXPECT_EQ(blank.error(), (ConfirmRefusal{BlankName{}}));
  s.folder = "F";

  s.deliveries.push_back(to("b.jpg", 9));
  s.deliveries.push_back(to("c.jpg", 1));
  auto held = s.run(One{});
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error(), (ConfirmRefusal{Held{{"b.jpg", "c.jpg"}, GateReasons{{}, {}, {9}}}}));

  s.deliveries = {to("c.jpg", 1)};
  auto unscanned = s.run(One{});
  EXPECT_EQ(unscanned.error(), (ConfirmRefusal{Held{{"c.jpg"}, std::nullopt}}));

  s.deliveries.clear();
  auto empty = s.run(One{});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->frames.empty());
  EXPECT_TRUE(empty->raws.empty());
}

TEST(Survey, RawsBySameStem) {
  SurveyFixture s;
  s.deliveries = {to("DSC_1.jpg", 1), to("DSC_1.cr3", 1), to("DSC_2.cr3", 1), to("RAW", 1)};
  s.index = {{"DSC_1.jpg", Container::Jpeg}, {"DSC_1.cr3", Container::Other}, {"DSC_2.cr3", Container::Other},
             {"RAW", Container::Other}};
  auto plan = s.run(One{});
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->raws, (std::set<std::string>{"DSC_2.cr3", "RAW"}));
  ASSERT_EQ(plan->frames.size(), 1u);
  EXPECT_EQ(plan->frames[0].frame, "DSC_1.jpg");
}

TEST(Survey, GroupPhotos) {
  namespace roster = pexa_core::roster;
  SurveyFixture s;
  auto built = roster::Roster::from_pull(s.names, {"Institution", "Group", "Teacher"}, {});
  ASSERT_TRUE(built.ok());
  const std::vector<roster::listing::Listed> listed(built->subjects.begin(), built->subjects.end());
  const std::vector<roster::sections::SectionPair> pairs = {{"group", "Group"}, {"teacher", "Teacher"}};
  const roster::group_photo::GroupRoster context{listed, built->dimensions, pairs, 0, std::string("Institution")};

  s.deliveries = {to("a.jpg", 1)};
  s.index = {{"a.jpg", Container::Jpeg}, {"class.jpg", Container::Jpeg}, {"class.cr3", Container::Other},
             {"teachers.png", Container::Png}};
  GroupPhotos groups;
  groups.context = &context;
  groups.deliveries = {
      GroupDelivery{"class.jpg", "z", {"group", 3}, 0},
      GroupDelivery{"class.jpg", "z", {"group", 3}, 0},   // the same photo again
      GroupDelivery{"a.jpg", "", {"group", 1}, 0},        // already a person's photo
      GroupDelivery{"gone.jpg", "", {"group", 77}, 0},    // anchor not on the names
      GroupDelivery{"odd.jpg", "", {"class", 1}, 0},      // field not offered
      GroupDelivery{"class.cr3", "", {"group", 3}, 0},    // other format
      GroupDelivery{"teachers.png", "a", {"teacher", 1}, 0},
  };
  auto plan = s.run(FieldScheme{rules(), {"Group"}}, groups);
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan->frames.size(), 3u);
  EXPECT_EQ(plan->frames[0], (PlannedFrame{"a.jpg", {101}, "4a", 1, PhotoFormat::Jpeg, FrameKind::Person}));
  EXPECT_EQ(plan->frames[1], (PlannedFrame{"class.jpg", {}, "5-b", 1, PhotoFormat::Jpeg, FrameKind::Group}));
  EXPECT_EQ(plan->frames[2], (PlannedFrame{"teachers.png", {}, "4a", 2, PhotoFormat::Png, FrameKind::Group}));
  EXPECT_TRUE(plan->raws.empty());
}

}  // namespace
}  // namespace pexa_provider
