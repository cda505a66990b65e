#include "provider/confirm.hpp"

#include <map>
#include <random>
#include <sstream>
#include <unordered_set>

#include <gtest/gtest.h>

#include "core/roster/casing.hpp"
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
                                           {5, 501, true},  {6, 601, true},  {1, 101, true}, {6, 601, true}};
  EXPECT_TRUE(confirm::frame_passwords({}, rows, {})->empty());

  // A password listed twice for its person is still that person's one password.
  auto ok = confirm::frame_passwords({to("a", 1), to("a", 3), to("a", 1), to("b", 3), to("c", 6)}, rows, {1, 3, 6});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (std::vector<FramePasswords>{{"a", {101, 301}}, {"b", {301}}, {"c", {601}}}));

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

// The survey worked out the plain way, one keyed map per step over the photos' names: what the
// survey's plan and refusals must equal for any input.
namespace by_name {

std::optional<std::string> album_of(const RosterSubject& subject, const AlbumScheme& scheme) {
  const auto* fields = std::get_if<FieldScheme>(&scheme);
  if (!fields) return std::nullopt;
  std::string joined;
  bool any = false;
  for (const std::string& key : fields->fields) {
    for (const auto& group : subject.groups) {
      if (group.field != key || blank_name(group.value)) continue;
      if (any) joined += rules().separator;
      joined += group.value;
      any = true;
      break;
    }
  }
  if (!any) return std::nullopt;
  return sanitize_name(joined, rules());
}

std::string stem(const std::string& key) { return key.substr(0, std::min(key.rfind('.'), key.size())); }

pexa_core::Result<UploadPlan, ConfirmRefusal> survey(std::int64_t job, const std::vector<Delivery>& deliveries,
                                                     const std::optional<GroupPhotos>& group_photos,
                                                     const PasswordsRead& passwords,
                                                     const std::vector<RosterSubject>& names,
                                                     const AlbumScheme& scheme, std::string_view folder,
                                                     const confirm::ContainerLookup& container,
                                                     const confirm::OrderLookup& order) {
  if (passwords.job != job) return pexa_core::err(ConfirmRefusal{OtherJob{job, passwords.job}});
  std::string one_album = sanitize_name(folder, rules());
  if (blank_name(one_album)) return pexa_core::err(ConfirmRefusal{BlankName{}});
  std::set<std::int64_t> name_ids;
  std::map<std::int64_t, const RosterSubject*> name_of;
  for (const RosterSubject& s : names) {
    name_ids.insert(s.id);
    name_of.try_emplace(s.id, &s);
  }
  std::map<std::string, PhotoFormat> formats;
  std::set<std::string> other, unscanned, delivered;
  auto classify = [&](const std::string& frame) {
    const Container c = container(frame);
    if (c == Container::Jpeg || c == Container::Png)
      formats[frame] = c == Container::Png ? PhotoFormat::Png : PhotoFormat::Jpeg;
    if (c == Container::Other) other.insert(frame);
    if (c == Container::NotIndexed) unscanned.insert(frame);
    return c == Container::Jpeg || c == Container::Png;
  };
  for (const Delivery& d : deliveries) {
    classify(d.frame);
    delivered.insert(d.frame);
  }
  std::vector<std::pair<const GroupDelivery*, std::optional<std::string>>> groups;
  if (group_photos) {
    std::set<std::string> taken;
    for (const GroupDelivery& g : group_photos->deliveries) {
      if (delivered.contains(g.frame) || !group_photos->context ||
          !pexa_core::roster::group_photo::group_lookup(*group_photos->context, g.group) ||
          !name_of.contains(g.group.anchor) || !classify(g.frame) || !taken.insert(g.frame).second) {
        continue;
      }
      groups.emplace_back(&g, album_of(*name_of.at(g.group.anchor), scheme));
    }
  }
  std::vector<Delivery> kept;
  for (const Delivery& d : deliveries)
    if (!other.contains(d.frame)) kept.push_back(d);
  std::set<std::string> stems, raws;
  for (const auto& [frame, format] : formats) stems.insert(stem(frame));
  for (const std::string& frame : other)
    if (!stems.contains(stem(frame))) raws.insert(frame);
  auto gate = confirm::frame_passwords(kept, passwords.rows, name_ids);
  if (!gate.ok() || !unscanned.empty()) {
    std::optional<GateReasons> reasons;
    if (!gate.ok()) reasons = gate.error();
    return pexa_core::err(ConfirmRefusal{Held{unscanned, reasons}});
  }
  std::map<std::string, std::int64_t> lowest;
  std::map<std::string, std::pair<std::string, std::int64_t>> ordering;
  std::map<std::string, std::optional<std::string>> albums;
  for (const Delivery& d : kept) {
    auto [at, fresh] = lowest.try_emplace(d.frame, d.subject);
    if (!fresh) at->second = std::min(at->second, d.subject);
    ordering.try_emplace(d.frame, d.ordering_text, d.ordering_number);
  }
  for (const auto& [frame, subject] : lowest) albums[frame] = album_of(*name_of.at(subject), scheme);
  for (const auto& [g, album] : groups) {
    albums.try_emplace(g->frame, album);
    ordering.try_emplace(g->frame, g->ordering_text, g->ordering_number);
  }
  for (const auto& [frame, album] : albums)
    if (album && blank_name(*album)) return pexa_core::err(ConfirmRefusal{BlankName{}});
  UploadPlan plan;
  for (const FramePasswords& fp : *gate)
    plan.frames.push_back(PlannedFrame{fp.frame, fp.passwords, albums[fp.frame], 0, formats.at(fp.frame)});
  for (const auto& [g, album] : groups)
    plan.frames.push_back(PlannedFrame{g->frame, {}, album, 0, formats.at(g->frame), FrameKind::Group});
  std::map<std::string, std::vector<std::size_t>> by_album;
  for (std::size_t i = 0; i < plan.frames.size(); ++i) {
    const auto& album = plan.frames[i].album;
    by_album[pexa_core::roster::casing::lower_full(album ? *album : one_album)].push_back(i);
  }
  for (auto& [key, members] : by_album) {
    std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
      const std::string& fa = plan.frames[a].frame;
      const std::string& fb = plan.frames[b].frame;
      return std::tie(ordering.at(fa).first, ordering.at(fa).second, fa) <
             std::tie(ordering.at(fb).first, ordering.at(fb).second, fb);
    });
    const std::uint64_t base = order(key);
    for (std::size_t p = 0; p < members.size(); ++p)
      plan.frames[members[p]].order = static_cast<std::uint32_t>(std::min<std::uint64_t>(base + p + 1, 4294967295u));
  }
  plan.one_album = one_album;
  plan.scheme = scheme;
  plan.job = job;
  plan.raws = raws;
  return plan;
}

}  // namespace by_name

// Jobs made from a seed out of small pools, so that photos share names, stems, people and
// orderings: photos of several people and repeated deliveries, the same album in other cases, blank
// and missing album values, raws beside and without a photo, photos not scanned, people off the
// names, without a password or with several, group photos found, repeated, already delivered or
// with their anchor gone, and held orders near the top.
TEST(Survey, PlansAndRefusesAsTheNamesOfThePhotosSay) {
  namespace roster = pexa_core::roster;
  SurveyFixture s;
  s.names.push_back({6, "Fy", "F", {{"Group", "4A"}, {"Teacher", "MS DAY"}}});
  s.names.push_back({7, "Gu", "G", {{"Group", "\xC3\x84rger"}, {"Teacher", "Ms Day"}}});
  s.names.push_back({8, "Hu", "H", {{"Group", "\xC3\xA4rger"}}});
  s.names.push_back({9, "Io", "I", {{"Group", "4a/"}, {"Teacher", "4a-"}}});
  s.names.push_back({3, "Cy again", "C", {{"Group", "never used"}}});
  auto built = roster::Roster::from_pull(s.names, {"Institution", "Group", "Teacher"}, {});
  ASSERT_TRUE(built.ok());
  const std::vector<roster::listing::Listed> listed(built->subjects.begin(), built->subjects.end());
  const std::vector<roster::sections::SectionPair> pairs = {{"group", "Group"}, {"teacher", "Teacher"}};
  const roster::group_photo::GroupRoster context{listed, built->dimensions, pairs, 0, std::string("Institution")};

  const std::vector<std::string> frames = {"A.jpg", "A.cr3", "B.png", "B.tif", "C", "C.jpg", "D.jpg", "E.x.jpg",
                                           "E.x.cr3", "F.jpg", "g1.jpg", "g2.png", "g3.cr3", "g3.jpg", "u.jpg"};
  const std::vector<Container> classes = {Container::Jpeg, Container::Other, Container::Png, Container::Other,
                                          Container::Other, Container::Jpeg, Container::Jpeg, Container::Jpeg,
                                          Container::Other, Container::Png, Container::Jpeg, Container::Png,
                                          Container::Other, Container::Jpeg, Container::NotIndexed};
  const std::vector<std::int64_t> people = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<std::string> texts = {"", "a", "b", "A"};
  const std::vector<GroupDelivery> group_pool = {
      {"g1.jpg", "a", {"group", 3}, 0},   {"g1.jpg", "b", {"group", 1}, 2},   {"g2.png", "", {"teacher", 1}, 1},
      {"g3.cr3", "", {"group", 3}, 0},    {"g3.jpg", "a", {"group", 7}, 0},   {"A.jpg", "", {"group", 1}, 0},
      {"gone.jpg", "", {"group", 77}, 0}, {"odd.jpg", "", {"class", 1}, 0},   {"u.jpg", "", {"group", 9}, 0},
      {"g2.png", "z", {"group", 6}, 5},
  };
  const std::vector<AlbumScheme> schemes = {One{}, FieldScheme{rules(), {"Group"}},
                                            FieldScheme{rules(), {"Group", "Teacher"}},
                                            FieldScheme{rules(), {"Teacher"}}};
  std::mt19937 pick(105);
  auto any = [&pick](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(pick); };
  std::size_t planned = 0, refused = 0;
  for (int round = 0; round < 1500; ++round) {
    SurveyFixture job = s;
    job.folder = round % 97 == 0 ? " " : (round % 2 ? "4a" : "Spring/Shoot");
    job.passwords.job = round % 113 == 0 ? 41 : 42;
    job.passwords.rows = {{1, 101, true}, {2, 102, true}, {3, 103, true}, {4, 104, true}, {5, 105, true},
                          {6, 106, true}, {7, 107, true}, {8, 108, true}, {9, 109, true}, {9, 119, false}};
    if (round % 5 == 0) job.passwords.rows.push_back({10, 110, true});
    if (round % 7 == 0) job.passwords.rows.push_back({4, 114, true});
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (classes[i] != Container::NotIndexed || round % 3 == 0) job.index[frames[i]] = classes[i];
    }
    job.held_orders = {{"4a", 7}, {"spring-shoot", round % 4 == 0 ? 4294967293u : 2u}, {"ärger", 1}};
    const std::size_t deliveries = any(12);
    for (std::size_t d = 0; d < deliveries; ++d) {
      const std::size_t f = any(frames.size());
      if (classes[f] == Container::NotIndexed && round % 3) continue;
      std::int64_t who = people[any(round % 4 == 0 ? people.size() : 9)];
      job.deliveries.push_back(to(frames[f], who, texts[any(texts.size())], static_cast<std::int64_t>(any(3))));
    }
    std::optional<GroupPhotos> groups;
    if (round % 2) {
      groups = GroupPhotos{{}, round % 11 == 0 ? nullptr : &context};
      for (std::size_t g = any(6); g > 0; --g) groups->deliveries.push_back(group_pool[any(group_pool.size())]);
    }
    const AlbumScheme& scheme = schemes[round % schemes.size()];

    auto plan = job.run(scheme, groups);
    const std::vector<std::string> asked = job.order_asks;
    job.order_asks.clear();
    auto container = [&job](std::string_view frame) {
      auto it = job.index.find(std::string(frame));
      return it == job.index.end() ? Container::NotIndexed : it->second;
    };
    auto order = [&job](std::string_view album) {
      job.order_asks.emplace_back(album);
      auto it = job.held_orders.find(std::string(album));
      return it == job.held_orders.end() ? 0u : it->second;
    };
    auto expected = by_name::survey(job.job, job.deliveries, groups, job.passwords, job.names, scheme, job.folder,
                                    container, order);
    ASSERT_EQ(plan.ok(), expected.ok()) << "round " << round;
    if (plan.ok()) {
      ++planned;
      EXPECT_EQ(print(*plan), print(*expected)) << "round " << round;
      EXPECT_EQ(*plan, *expected) << "round " << round;
      EXPECT_EQ(asked, job.order_asks) << "round " << round;
    } else {
      ++refused;
      EXPECT_EQ(plan.error(), expected.error()) << "round " << round;
    }
  }
  // Both ways are well travelled.
  EXPECT_GT(planned, 300u);
  EXPECT_GT(refused, 300u);
}

}  // namespace
}  // namespace pexa_provider
