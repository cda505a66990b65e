#include "scan/catalog.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "platform/faults.hpp"
#include "platform/stamped.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"

namespace pexa_scan::sources {
namespace {

using pexa_platform::testing::TempDir;
using testing::put;
using testing::slurp;

TEST(Catalog, FreshCatalogIsWrittenExactly) {
  auto bytes = Catalog::fresh("/srv/Photos").serialize();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes.value(),
            R"({"version":1,"roots":["/srv/Photos"],"first_folder":"/srv/Photos","sources":{},"equivalents":{},"revision":0})");
}

// The catalog's strings are written as the tree's compact form writes them, and one that is not
// UTF-8 refuses the text.
TEST(Catalog, ItsStringsAreTheTreesOwnTextOrARefusal) {
  const std::vector<std::string> cases = {
      "plain.jpg",  "qu\"ote\\back",   std::string("nul\0in", 6), "\b\f\n\r\t\x01\x1f\x7f",
      "Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x94 \xf0\x9f\x93\xb7", "\xef\xbf\xbd",     "\xff",
      "\x80", "\xc0\xaf",   "\xed\xa0\x80",   "\xe2\x80",        "\xf4\x90\x80\x80",  "\xef\xbf",
  };
  for (const auto& name : cases) {
    Catalog c = Catalog::fresh("/p");
    c.sources[name] = {"/p/" + name, name, name, false, true, std::nullopt};
    c.equivalents[name] = {name};
    const auto bytes = c.serialize();
    const auto tree = pexa_core::json::checked_compact(pexa_core::json::Ordered(name));
    ASSERT_EQ(bool(bytes), bool(tree)) << ::testing::PrintToString(name);
    if (!tree) continue;
    const std::string& t = tree.value();
    EXPECT_EQ(bytes.value(), R"({"version":1,"roots":["/p"],"first_folder":"/p","sources":{)" + t + R"(:{"path":")" +
                                 t.substr(1, t.size() - 2).insert(0, "/p/") + R"(","photo":)" + t + R"(,"digest":)" + t +
                                 R"(,"held":false,"available":true,"stamp":null}},"equivalents":{)" + t + ":[" + t +
                                 R"(]},"revision":0})")
        << ::testing::PrintToString(name);
  }
}

TEST(Catalog, RoundTripsSourcesAndEquivalentsInByteOrder) {
  Catalog c = Catalog::fresh("/p");
  c.sources["b.jpg"] = {"/p/b.jpg", "x", "", false, true, std::nullopt};
  c.sources["B.jpg"] = {"/p/B.jpg", "x", std::string(64, 'a'), true, false,
                        pexa_core::photo::FileStamp::content({})};
  c.equivalents["x"] = {"d2", "d1"};
  auto bytes = c.serialize();
  ASSERT_TRUE(bytes);
  EXPECT_LT(bytes.value().find("\"B.jpg\""), bytes.value().find("\"b.jpg\""));
  EXPECT_NE(bytes.value().find(R"("equivalents":{"x":["d1","d2"]})"), std::string::npos);
  EXPECT_NE(bytes.value().find(R"("stamp":null)"), std::string::npos);
  auto back = parse_catalog(bytes.value());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back.value(), c);
}

// A large catalog's members are written in parts side by side: the text is still every member once,
// in the maps' order, each as a catalog of that member alone writes it, and a text that is not
// UTF-8 in any part refuses the whole.
TEST(Catalog, ALargeCatalogIsEveryMemberOnceInOrderWhateverPartItFallsIn) {
  // One member's text, as the catalog of that member alone writes it.
  const auto alone = [](const Catalog& one, std::string_view map) {
    const std::string text = one.serialize().value();
    const std::string open = "\"" + std::string(map) + "\":{";
    const auto from = text.find(open) + open.size();
    const auto to = map == "sources" ? text.find("},\"equivalents\":{") : text.find("},\"revision\"");
    return text.substr(from, to - from);
  };
  for (const std::size_t n : {4095u, 8192u, 3u * 4096u + 1u, 4u * 4096u + 5u}) {
    Catalog c = Catalog::fresh("/p");
    c.revision = n;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string key = "Card/" + std::to_string(i * 7919 % n) + ".jpg";
      c.sources[key] = {"/p/" + key, "photo " + std::to_string(i % 97), std::string(64, char('a' + i % 6)), i % 5 == 0,
                        i % 3 != 0, i % 2 ? std::optional(pexa_core::photo::FileStamp::content({})) : std::nullopt};
      c.equivalents["photo " + std::to_string(i)] = {std::string(64, char('a' + i % 6)), "d" + std::to_string(i % 4)};
    }
    std::string sources, equivalents;
    for (const auto& [key, s] : c.sources) {
      Catalog one = Catalog::fresh("/p");
      one.sources[key] = s;
      sources += (sources.empty() ? "" : ",") + alone(one, "sources");
    }
    for (const auto& [photo, digests] : c.equivalents) {
      Catalog one = Catalog::fresh("/p");
      one.equivalents[photo] = digests;
      equivalents += (equivalents.empty() ? "" : ",") + alone(one, "equivalents");
    }
    const auto bytes = c.serialize();
    ASSERT_TRUE(bytes) << n;
    EXPECT_EQ(bytes.value(), R"({"version":1,"roots":["/p"],"first_folder":"/p","sources":{)" + sources +
                                 R"(},"equivalents":{)" + equivalents + R"(},"revision":)" + std::to_string(n) + "}")
        << n;
    // A text that is not UTF-8, first, last or in between.
    for (const std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      Catalog bad = c;
      std::next(bad.sources.begin(), static_cast<std::ptrdiff_t>(at))->second.photo = "\xff";
      EXPECT_FALSE(bad.serialize()) << n << " source " << at;
      bad = c;
      std::next(bad.equivalents.begin(), static_cast<std::ptrdiff_t>(at))->second.insert("\xc0\xaf");
      EXPECT_FALSE(bad.serialize()) << n << " equivalent " << at;
    }
  }
}

TEST(Catalog, ReadingRules) {
  const std::string ok = R"({"version":1,"roots":[],"first_folder":"/p","sources":{"k":{"path":"/p/k","photo":"k","digest":"","held":false,"available":true}},"equivalents":{},"revision":3,"extra":1})";
  struct Case {
    std::string text;
    std::optional<std::string> fault;
  } cases[] = {
      {ok, std::nullopt},
      {" \n" + ok + "\t", std::nullopt},
      {R"({"version":2,"roots":[],"first_folder":"/p","sources":{},"equivalents":{},"revision":0})", "unrecognized source catalog"},
      {R"({"version":1,"roots":[],"first_folder":"/p","sources":{},"equivalents":{}})", "missing field"},
      {R"({"version":1,"version":1,"roots":[],"first_folder":"/p","sources":{},"equivalents":{},"revision":0})", "duplicate field"},
      {ok + "x", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_catalog(c.text);
    if (!c.fault) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(r.value().revision, 3u);
      EXPECT_FALSE(r.value().sources.at("k").stamp);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_NE(r.error().find(*c.fault), std::string::npos) << r.error();
    }
  }
  auto twice = parse_catalog(R"({"version":1,"roots":[],"first_folder":"/p","sources":{"k":{"path":"/a","photo":"a","digest":"","held":false,"available":true},"k":{"path":"/b","photo":"b","digest":"","held":false,"available":true}},"equivalents":{},"revision":0})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice.value().sources.at("k").photo, "b");
}

// Both readers' answers to one text: the same catalog, or the same refusal.
void expect_readers_agree(const std::string& text) {
  auto fast = parse_catalog(text);
  auto general = parse_catalog_generally(text);
  ASSERT_EQ(static_cast<bool>(fast), static_cast<bool>(general)) << text;
  if (fast) EXPECT_EQ(fast.value(), general.value()) << text;
  else EXPECT_EQ(fast.error(), general.error()) << text;
}

Catalog random_catalog(std::mt19937_64& random) {
  const auto pick = [&](std::initializer_list<std::string_view> words) {
    return std::string(*(words.begin() + random() % words.size()));
  };
  Catalog c = Catalog::fresh("/srv/" + pick({"Fotos", "Schüler 2a", "日本", "x"}));
  if (random() % 2) c.add_root("/media/" + pick({"card", "Ärger", "b"}));
  c.revision = random() % 3 ? random() % 100 : ~std::uint64_t{0};
  for (int i = 0, n = static_cast<int>(random() % 40); i < n; ++i) {
    const std::string key = pick({"Day 1/", "Tag ü/", "", "a/b/"}) + "IMG_" + std::to_string(random() % 1000) + pick({".JPG", ".png", "€.jpg"});
    SourceEntry e{"/srv/Fotos/" + key, pick({"p1", "p2", key}), random() % 2 ? std::string(64, 'c') : "", random() % 2 == 0,
                  random() % 3 != 0, std::nullopt};
    std::array<std::uint8_t, 32> sha{};
    for (auto& b : sha) b = static_cast<std::uint8_t>(random());
    switch (random() % 4) {
      case 0: e.stamp = pexa_core::photo::FileStamp::content(sha); break;
      case 1: e.stamp = pexa_core::photo::FileStamp{pexa_core::photo::UnixStamp{random(), random(), -static_cast<std::int64_t>(random() % 5000), static_cast<std::int64_t>(random() % 1000000000)}}; break;
      case 2: {
        pexa_core::photo::WindowsStamp w{};
        w.volume = random();
        for (auto& b : w.file_id) b = static_cast<std::uint8_t>(random());
        w.changed = static_cast<std::int64_t>(random());
        w.written = -1;
        w.size = random() % 100000;
        e.stamp = pexa_core::photo::FileStamp{w};
        break;
      }
      default: break;
    }
    c.sources[key] = std::move(e);
    if (random() % 2) c.equivalents[c.sources[key].photo].insert(pick({"d1", "d2", "d3"}));
    if (random() % 5 == 0) c.equivalents[pick({"empty", "none"})];
  }
  return c;
}

TEST(Catalog, TheDirectReaderReadsEveryWrittenCatalog) {
  std::mt19937_64 random(23);
  for (int i = 0; i < 300; ++i) {
    const Catalog c = random_catalog(random);
    auto bytes = c.serialize();
    ASSERT_TRUE(bytes);
    auto direct = read_written_catalog(bytes.value());
    ASSERT_TRUE(direct) << bytes.value();
    EXPECT_EQ(*direct, c);
    expect_readers_agree(bytes.value());
  }
}

TEST(Catalog, OffTheWrittenFormTheGeneralReaderDecides) {
  const std::string head = R"({"version":1,"roots":["/p"],"first_folder":"/p","sources":{)";
  const std::string entry = R"("k":{"path":"/p/k","photo":"k","digest":"","held":false,"available":true,"stamp":null})";
  const std::string tail = R"(},"equivalents":{"k":["d"]},"revision":3})";
  const struct {
    std::string text;
    bool direct;  // whether the direct reader takes it
  } cases[] = {
      {head + entry + tail, true},
      {head + tail, true},
      {head + entry + "," + entry + tail, true},  // a repeated key keeps the later
      {head + R"("k":{"path":"/a","photo":"a","digest":"","held":false,"available":true,"stamp":null},)" + entry + tail, true},
      {head + R"("b":{"path":"/b","photo":"b","digest":"","held":true,"available":false,"stamp":null},)" + entry + tail, true},
      {head + entry + R"(},"equivalents":{"k":["d2","d1","d2"],"k":[]},"revision":3})", true},
      {head + entry + R"(},"equivalents":{},"revision":18446744073709551615})", true},
      {head + entry + R"(},"equivalents":{},"revision":18446744073709551616})", false},
      {head + entry + R"(},"equivalents":{},"revision":03})", false},
      {head + entry + R"(},"equivalents":{},"revision":3.0})", false},
      {head + entry + R"(},"equivalents":{},"revision":-1})", false},
      {head + entry + tail + " ", false},
      {" " + head + entry + tail, false},
      {head + entry + tail + "x", false},
      {head + entry, false},
      {R"({"version":2,"roots":[],"first_folder":"/p","sources":{},"equivalents":{},"revision":0})", false},
      {R"({"version":1.0,"roots":[],"first_folder":"/p","sources":{},"equivalents":{},"revision":0})", false},
      {R"({"roots":[],"version":1,"first_folder":"/p","sources":{},"equivalents":{},"revision":0})", false},
      {head + R"("k":{"path":"/p/k","photo":"k","digest":"","held":false,"available":true})" + tail, false},
      {head + R"("k":{"path":"/p/k","photo":"k","digest":"","held":false,"available":true,"stamp":null,"x":1})" + tail, false},
      {head + R"("k":{"path":"/p/\u006b","photo":"k","digest":"","held":false,"available":true,"stamp":null})" + tail, false},
      {head + R"("k":{"path":"/p/k","photo":"k","digest":"","held":0,"available":true,"stamp":null})" + tail, false},
      {head + R"("k":{"path":"/p/k","photo":"k","digest":"","held":false,"available":true,"stamp":{"kind":"content","sha256":[1]}})" + tail, false},
      {head + "\"k\xC3\x28\":{}" + tail, false},  // not UTF-8
      {head + "\"k\xED\xA0\x80\":{}" + tail, false},  // a surrogate
      {head + "\"k\t\":{}" + tail, false},
      {head + R"("k":{"path":"/p/k","photo":"k","digest":"","held":false,"available":true,"stamp":null},})" + tail, false},
      {R"({"version":1,"roots":"/p","first_folder":"/p","sources":{},"equivalents":{},"revision":0})", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_written_catalog(c.text).has_value(), c.direct) << c.text;
    expect_readers_agree(c.text);
  }
}

TEST(Catalog, MutatedCatalogsReadAlikeByBothReaders) {
  std::mt19937_64 random(5);
  const std::string_view pieces[] = {"\"", "\\", ",", "}", "]", "{", "[", "null", "1", "-", " ", "\xC3", "\xA4", "e5"};
  for (int i = 0; i < 800; ++i) {
    auto bytes = random_catalog(random).serialize();
    ASSERT_TRUE(bytes);
    std::string text = std::move(bytes).value();
    const std::size_t at = random() % (text.size() + 1);
    switch (random() % 3) {
      case 0: text.insert(at, pieces[random() % std::size(pieces)]); break;
      case 1: text.erase(at, 1 + random() % 3); break;
      default: if (at < text.size()) text[at] = static_cast<char>(random()); break;
    }
    expect_readers_agree(text);
  }
}

TEST(Catalog, AddRoot) {
  struct Case {
    std::vector<std::filesystem::path> roots;
    std::filesystem::path added;
    std::vector<std::filesystem::path> after;
    std::uint64_t revision;
  } cases[] = {
      {{"/Photos"}, "/Photos/Day 1", {"/Photos"}, 0},
      {{"/Photos"}, "/Photos/", {"/Photos"}, 0},
      {{"/Photos/Day 1", "/Other"}, "/Photos", {"/Other", "/Photos"}, 1},
      {{"/Photos"}, "/Photos2", {"/Photos", "/Photos2"}, 1},
      {{"/Photos"}, "/photos", {"/Photos", "/photos"}, 1},
      {{"/a\\b"}, "/a", {"/a\\b", "/a"}, 1},
  };
  for (const auto& c : cases) {
    Catalog cat = Catalog::fresh("/x");
    cat.roots = c.roots;
    cat.add_root(c.added);
    EXPECT_EQ(cat.roots, c.after) << c.added;
    EXPECT_EQ(cat.revision, c.revision) << c.added;
  }
}

TEST(Catalog, WriteRewritesTheScanRecordFirstAndRefusesBadPaths) {
  TempDir dir;
  auto none = read_catalog(dir.path());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value());

  ASSERT_TRUE(write_catalog(Catalog::fresh("/srv/Photos"), dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir / "scan.json"));
  // A record an earlier build wrote.
  auto text = pexa_store::scan::scan_file_text(pexa_store::scan::ScanFile::bound("/srv/Photos", 5));
  ASSERT_TRUE(text);
  const auto at = text.value().find("\"version\": 2");
  ASSERT_NE(at, std::string::npos);
  put(dir / "scan.json", text.value().replace(at, 12, "\"version\": 1"));
  ASSERT_EQ(pexa_store::scan::read_scan_file(dir.path())->version, 1u);
  Catalog c = Catalog::fresh("/srv/Photos");
  c.revision = 1;
  ASSERT_TRUE(write_catalog(c, dir.path()));
  EXPECT_EQ(pexa_store::scan::read_scan_file(dir.path())->version, 2u);
  // A record that already says so is not written again: the catalog alone is.
  const auto record = slurp(dir / "scan.json");
  c.revision = 2;
  pexa_platform::faults::arm({});
  ASSERT_TRUE(write_catalog(c, dir.path()));
  const auto calls = pexa_platform::faults::disarm();
  for (const auto& call : calls)
    if (call.path.filename().string().find("scan.json") != std::string::npos) {
      using C = pexa_platform::faults::Call;
      EXPECT_TRUE(call.call == C::Open || call.call == C::Read) << pexa_platform::faults::call_name(call.call) << " " << call.path;
    }
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& call) {
    return call.call == pexa_platform::faults::Call::Rename && call.path.filename() == "sources.json";
  }));
  EXPECT_EQ(slurp(dir / "scan.json"), record);
  const auto before = slurp(dir / "sources.json");

  c.roots.push_back(std::string("/bad\xff"));
  EXPECT_FALSE(write_catalog(c, dir.path()));
  EXPECT_EQ(slurp(dir / "sources.json"), before);

  put(dir / "sources.json", "{");
  EXPECT_FALSE(read_catalog(dir.path()));
}

// A catalog this process has just written is read ahead once its stamp can vouch for it, so that
// the reading after it is answered by a look at the file's metadata, and a change made after that
// is still read; one stopped before the catalog settles reads nothing, and its stop does not wait
// for the catalog to settle. The wait below is the settling itself: the file clock passing it.
TEST(Catalog, IsReadAheadOnceItsStampCanVouchForItAndAStopEndsTheWait) {
  TempDir dir;
  Catalog c = Catalog::fresh("/srv/Photos");
  c.revision = 3;
  ASSERT_TRUE(write_catalog(c, dir.path()));
  const auto stamp = pexa_platform::stamp_of(dir / "sources.json");
  ASSERT_TRUE(stamp);
  const std::int64_t settles_ns = stamp->changed_ns + pexa_platform::kStampSettle.count();
  {
    CatalogReadAhead stopped(dir.path());
    stopped.stop();
    EXPECT_LT(pexa_platform::file_clock_now_ns(), settles_ns) << "the stop waited for the catalog to settle";
  }
  {
    CatalogReadAhead ahead(dir.path());
    std::this_thread::sleep_for(std::chrono::nanoseconds(settles_ns - pexa_platform::file_clock_now_ns()) +
                                std::chrono::seconds(1));
  }
  std::shared_ptr<const std::string> bytes;
  auto read = read_catalog_kept(dir.path(), &bytes);
  ASSERT_TRUE(read);
  ASSERT_TRUE(*read);
  EXPECT_EQ(**read, c);
  EXPECT_EQ(bytes, nullptr) << "the catalog was read again rather than answered by its stamp";

  c.revision = 4;
  auto text = c.serialize();
  ASSERT_TRUE(text);
  put(dir / "sources.json", text.value());
  read = read_catalog_kept(dir.path(), &bytes);
  ASSERT_TRUE(read);
  ASSERT_TRUE(*read);
  EXPECT_EQ((*read)->revision, 4u);
  EXPECT_NE(bytes, nullptr);
}

}  // namespace
}  // namespace pexa_scan::sources
