#include "tests/shoot/shoot.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "photo/tests/synth.hpp"
#include "session/relay.hpp"
#include "store/journal/tests/journal_fixtures.hpp"

namespace pexa_shoot {

namespace fs = std::filesystem;
namespace s = pexa_photo::synth;
namespace ev = pexa_core::event;
using nlohmann::json;

std::string session_code(const std::string& device, std::int64_t job) {
  std::uint32_t h = 0x811c9dc5;
  for (unsigned char c : device + ":" + std::to_string(job)) h = (h ^ c) * 0x01000193u;
  char out[8];
  std::snprintf(out, sizeof out, "%04u", static_cast<unsigned>(h % 10000));
  return out;
}

std::string screen_text(std::int64_t at_ms, const std::string& session) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "1%013lld%s", static_cast<long long>(at_ms), session.c_str());
  unsigned remainder = 0;
  for (const char* d = digits; *d; ++d) remainder = (remainder * 10 + static_cast<unsigned>(*d - '0')) % 97;
  char check[4];
  std::snprintf(check, sizeof check, "%02u", remainder);
  return std::string(digits) + check;
}

namespace {

// 3 June 2024, 09:00:00 in the phones' zone (two hours east of UTC), as UTC milliseconds.
constexpr std::int64_t kNineOClock = 1717398000000;
constexpr std::int32_t kZoneMinutes = 120;
constexpr std::int64_t kBootBefore = 1717000000000;
constexpr const char* kCopyright = "(c) Lindenfoto";

const char* const kFirst[] = {"Ada",  "Ben",  "Cleo", "Dario", "Elif", "Finn", "Greta", "Hugo",  "Ines", "Jonas",
                              "Kira", "Luca", "Mila", "Noah",  "Oona", "Paul", "Rosa",  "Samir", "Tara", "Uwe"};
const char* const kLast[] = {"Lane",  "Moor",  "Nash",  "Ortiz", "Peck",  "Quinn", "Rahn",
                             "Stein", "Tamm",  "Ueda",  "Vogt",  "Wolff", "Yilmaz", "Zorn"};
const char* const kGroups[] = {"4A", "4B", "4C"};

struct Person {
  std::int64_t id = 0;
  std::string first, last, group, code;
  bool walk_up = false;
  std::string name() const { return first + " " + last; }
};

struct Photo {
  std::string file;  // "Card A/IMG_1001.JPG"
  std::int64_t true_ms = 0;
  std::string kind;  // "person", "group", "screen", "stray"
  std::int64_t subject = 0;
  std::string group;
  // What the taps alone file it under: a person's id, a group, or nothing.
  std::int64_t tapped = 0;
  std::string tapped_group;
  std::string scene;  // "", "wrong-tap", "boundary", "stray", "walk-up", "corrected", "after-void"
  bool png = false;
};

struct Station {
  std::string device, boot, folder, model, make, serial, prefix;
  std::int64_t offset_ms = 0;
  std::uint32_t first_number = 0;
  std::vector<const Person*> people;
  std::vector<std::string> groups;  // group photos taken here
  std::vector<std::string> lines;  // journal body lines
  std::uint64_t seq = 0;
  std::vector<Photo> photos;
};

std::string local_exif_time(std::int64_t utc_ms, std::string* sub_sec) {
  const std::int64_t local = utc_ms + std::int64_t{kZoneMinutes} * 60000;
  const std::int64_t secs = local >= 0 ? local / 1000 : (local - 999) / 1000;
  const std::int64_t ms = local - secs * 1000;
  const std::int64_t days = secs / 86400;
  const std::int64_t in_day = secs % 86400;
  // Civil date from days since 1970-01-01.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2);
  char out[96];
  std::snprintf(out, sizeof out, "%04lld:%02lld:%02lld %02lld:%02lld:%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(in_day / 3600),
                static_cast<long long>(in_day / 60 % 60), static_cast<long long>(in_day % 60));
  char sub[8];
  std::snprintf(sub, sizeof sub, "%03lld", static_cast<long long>(ms));
  *sub_sec = sub;
  return out;
}

std::string encode_rgb(const std::vector<unsigned char>& rgb, std::uint32_t w, std::uint32_t h, int quality) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int failed = tjCompress2(tj, rgb.data(), static_cast<int>(w), 0, static_cast<int>(h), TJPF_RGB, &out, &size,
                                 TJSAMP_420, quality, TJFLAG_FASTDCT);
  std::string bytes = failed ? std::string() : std::string(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  if (bytes.empty()) throw std::runtime_error("the JPEG encoder refused a picture");
  return bytes;
}

// A plain picture: one colour with a darker block whose place depends on `variant`.
std::string plain_picture(std::uint32_t w, std::uint32_t h, std::array<unsigned char, 3> colour, std::uint32_t variant) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  const std::uint32_t bw = std::max<std::uint32_t>(w / 5, 1), bh = std::max<std::uint32_t>(h / 3, 1);
  const std::uint32_t bx = (variant * 37 % 4) * w / 5, by = (variant % 2) * h / 2;
  for (std::uint32_t y = 0; y < h; ++y) {
    unsigned char* row = &rgb[static_cast<std::size_t>(y) * w * 3];
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool dark = x >= bx && x < bx + bw && y >= by && y < by + bh;
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = static_cast<unsigned char>(dark ? colour[c] / 3 : colour[c]);
    }
  }
  return encode_rgb(rgb, w, h, 85);
}

// A phone's clock screen filling most of the frame: its QR code black on white.
std::string screen_picture(std::uint32_t w, std::uint32_t h, const std::string& text) {
  const std::uint32_t side = std::min(w, h) * 3 / 4;
  const auto dark = s::qr_modules(text, side);
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3, 255);
  const std::uint32_t left = (w - side) / 2, top = (h - side) / 2;
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x)
      if (dark(x, y)) std::fill_n(&rgb[(static_cast<std::size_t>(top + y) * w + left + x) * 3], 3, 0);
  return encode_rgb(rgb, w, h, 90);
}

// The encoded picture after its own SOI and APP0.
std::string picture_body(const std::string& jpeg) {
  std::size_t p = 2;
  while (static_cast<unsigned char>(jpeg[p + 1]) == 0xE0)
    p += 2 + ((static_cast<unsigned char>(jpeg[p + 2]) << 8) | static_cast<unsigned char>(jpeg[p + 3]));
  return jpeg.substr(p);
}

// The 160 × 120 preview a camera keeps in IFD1: a band whose place tells the photos apart.
std::string preview(std::uint32_t number, std::array<unsigned char, 3> colour) {
  std::vector<unsigned char> rgb(160 * 120 * 3);
  for (std::uint32_t y = 0; y < 120; ++y)
    for (std::uint32_t x = 0; x < 160; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(y * 160 + x) * 3 + c] = (x / 8 == number % 20) ? static_cast<unsigned char>(255 - colour[c]) : colour[c];
  return encode_rgb(rgb, 160, 120, 80);
}

s::TiffSpec camera_header(const Station& st, const ShootSize& size, std::int64_t camera_ms, std::string thumbnail) {
  s::Camera cam;
  cam.date = local_exif_time(camera_ms, &cam.sub_sec.emplace());
  cam.model = st.model;
  cam.serial = st.serial;
  cam.orientation = 1;
  cam.width = size.width;
  cam.height = size.height;
  cam.thumbnail = std::move(thumbnail);
  s::TiffSpec t = s::camera_tiff(cam);
  t.ifd0.entries.insert(t.ifd0.entries.begin(), s::ascii(0x010F, st.make));
  t.ifd0.entries.push_back(s::ascii(0x8298, kCopyright));
  // OffsetTimeOriginal is left out, as many bodies do: the camera's clock is the local one.
  return t;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) throw std::runtime_error("could not write " + path.string());
}

std::string event_line(Station& st, std::int64_t wall_ms, ev::LogEventKind kind) {
  auto e = pexa_store::testing::event(++st.seq, st.device, kJob, std::move(kind));
  e.wall_ms = wall_ms;
  e.wall_offset_minutes = kZoneMinutes;
  e.monotonic_ms = static_cast<std::uint64_t>(wall_ms - kBootBefore);
  e.boot_id = st.boot;
  e.actor_id = "person-" + st.device;
  return pexa_store::testing::line(e);
}

ev::LogEventKind tap_of(std::int64_t subject) {
  return ev::LogEventKind::Tap{ev::SubjectSet::from({ev::SubjectRef::issued(subject)}).value()};
}

// A phone's journal as the relay takes it: batches that each start with the journal's header and
// hold as many whole lines as fit in the relay's batch limit. A journal that would fit in one is
// cut in the middle, so that every journal is posted in more than one batch.
json journal_batches(const std::string& device, const std::vector<std::string>& lines) {
  constexpr std::size_t kLimit = pexa_session::relay::kMaxBatchBytes;
  const std::string head = pexa_store::testing::line(pexa_store::testing::header(kJob, device, 5, kStudio));
  std::size_t whole = head.size();
  for (const auto& l : lines) whole += l.size();
  const std::size_t cut = whole <= kLimit ? lines.size() / 2 : lines.size();
  json out = json::array();
  std::string bytes = head;
  std::size_t first = 0;
  const auto close = [&](std::size_t end) {
    out.push_back({{"device", device}, {"index", out.size() + 1}, {"firstRecord", first + 1}, {"bytes", bytes}});
    bytes = head;
    first = end;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (head.size() + lines[i].size() > kLimit) throw std::runtime_error("a journal line is longer than a batch may be");
    if (i > first && (i == cut || bytes.size() + lines[i].size() > kLimit)) close(i);
    bytes += lines[i];
  }
  close(lines.size());
  return out;
}

}  // namespace

ShootMade make_shoot(const ShootSize& size, const fs::path& folder) {
  if (size.people < 3 || size.width < 160 || size.height < 120) throw std::runtime_error("a shoot needs three people and a frame");
  std::mt19937_64 rng(size.seed);
  const auto pick = [&](std::uint64_t n) { return static_cast<std::size_t>(rng() % n); };

  // ---- the roster: issued people in three groups, and a walk-up added on the day to the last ----
  std::vector<Person> people;
  std::set<std::string> issued;
  const std::uint32_t total = size.people + 1;
  for (std::uint32_t i = 0; i < total; ++i) {
    Person p;
    p.id = 10001 + i;
    p.first = kFirst[pick(std::size(kFirst))];
    p.last = kLast[pick(std::size(kLast))];
    p.group = kGroups[std::min<std::uint32_t>(i * 3 / total, 2)];
    // The platform issues each person a code of their own: a draw that repeats an earlier code
    // (a few thousand people make that likely) takes the next number not yet issued.
    for (std::uint64_t drawn = rng() % 1000000;; drawn = (drawn + 1) % 1000000) {
      char code[16];
      std::snprintf(code, sizeof code, "LF%06llu", static_cast<unsigned long long>(drawn));
      p.code = code + std::to_string(i % 10);
      if (issued.insert(p.code).second) break;
    }
    p.walk_up = i + 1 == total;
    people.push_back(std::move(p));
  }
  // Names are unique on the page's cards: a repeated name takes a middle initial, once for each
  // earlier person, in order, whose name it then equals.
  std::map<std::string, std::vector<std::size_t>> named;
  for (std::size_t i = 0; i < people.size(); ++i) {
    for (std::size_t after = 0;;) {
      const auto same = named.find(people[i].name());
      if (same == named.end()) break;
      const auto j = std::lower_bound(same->second.begin(), same->second.end(), after);
      if (j == same->second.end()) break;
      const char initial[] = {' ', static_cast<char>('A' + i % 26), '.', '\0'};
      people[i].first += initial;
      after = *j + 1;
    }
    named[people[i].name()].push_back(i);
  }

  const auto station = [](std::string device, std::string boot, std::string card, std::string model, std::string make,
                           std::string serial, std::string prefix, std::int64_t offset_ms, std::uint32_t first_number) {
    Station st;
    st.device = std::move(device);
    st.boot = std::move(boot);
    st.folder = std::move(card);
    st.model = std::move(model);
    st.make = std::move(make);
    st.serial = std::move(serial);
    st.prefix = std::move(prefix);
    st.offset_ms = offset_ms;
    st.first_number = first_number;
    return st;
  };
  // Body A runs 7.4 s fast, body B 63 s slow.
  Station a = station("phone-a", "B0A7E1F0-2B7D-4E19-9A44-7D0C13F2B6E8", "Card A", "EOS R6", "Canon", "083021004455",
                      "IMG_", 7400, 1001);
  Station b = station("phone-b", "C5A3E1F0-2B7D-4E19-9A44-7D0C13F2B6E9", "Card B", "Z 6_2", "Nikon", "7012345", "DSC_",
                      -63000, 2001);
  const std::size_t half_b = static_cast<std::size_t>(std::find_if(people.begin(), people.end(), [](const Person& p) { return p.group == "4B"; }) - people.begin()) +
                             static_cast<std::size_t>(std::count_if(people.begin(), people.end(), [](const Person& p) { return p.group == "4B"; })) / 2;
  for (std::size_t i = 0; i < people.size(); ++i) (i < half_b ? a : b).people.push_back(&people[i]);
  a.groups = {"4A"};
  b.groups = {"4B", "4C"};

  // Photos per person: what is left after the screens, the group photos and the stray.
  const std::uint32_t extras = 2 + 2 * 3 + 1;
  const std::uint32_t per = std::max<std::uint32_t>(2, size.photos > extras ? (size.photos - extras) / total : 2);
  std::uint32_t spare = size.photos > extras + per * total ? size.photos - extras - per * total : 0;

  // ---- the day at each station, in time order ----
  for (Station* st : {&a, &b}) {
    const std::int64_t pass = kNineOClock + (st == &b ? 30000 : 0);
    st->lines.push_back(event_line(*st, pass - 60000, ev::LogEventKind::Resume{0, 0}));
    st->lines.push_back(pexa_store::testing::line(pexa_store::Record{pexa_store::CalibrationMark{
        st->device, pass, pexa_store::MarkClock{kZoneMinutes, static_cast<std::uint64_t>(pass - kBootBefore), st->boot}}}));
    // The screen shows whole seconds; the camera catches it half way through the second it shows.
    st->photos.push_back({"", pass + 500, "screen", 0, "", 0, "", "", false});
    std::int64_t t = pass + 40000;
    std::int64_t tapped = 0;
    std::string tapped_group;
    const auto shoot = [&](std::int64_t at, const std::string& kind, std::int64_t subject, const std::string& group,
                           const std::string& scene) {
      st->photos.push_back({"", at, kind, subject, group, tapped, tapped_group, scene, false});
    };
    const auto jitter = [&] { return static_cast<std::int64_t>(rng() % 900); };
    for (std::size_t k = 0; k < st->people.size(); ++k) {
      const Person& p = *st->people[k];
      std::uint32_t n = per + (spare > 0 ? 1 : 0);
      if (spare > 0) --spare;
      const bool first_station = st == &a;
      std::string scene;
      if (first_station && k == 2) {
        // Tapped as the wrong person, then corrected.
        const Person& wrong = *st->people[k + 1];
        st->lines.push_back(event_line(*st, t, tap_of(wrong.id)));
        const ev::EventId bad{st->device, st->seq};
        st->lines.push_back(event_line(*st, t + 3000,
                                       ev::LogEventKind::Correction{bad, ev::SubjectSet::from({ev::SubjectRef::issued(p.id)}).value()}));
        t += 3000;
        scene = "corrected";
      } else if (first_station && k == 4) {
        // A stray tap on somebody else, voided at once, then the right one.
        st->lines.push_back(event_line(*st, t, tap_of(st->people[0]->id)));
        const ev::EventId bad{st->device, st->seq};
        st->lines.push_back(event_line(*st, t + 2000, ev::LogEventKind::Void{bad}));
        t += 4000;
        st->lines.push_back(event_line(*st, t, tap_of(p.id)));
        scene = "after-void";
      } else if (first_station && k == 6) {
        // Photographed once before the tap: the taps file that photo under the person before.
        shoot(t, "person", p.id, "", "wrong-tap");
        t += 7000;
        st->lines.push_back(event_line(*st, t, tap_of(p.id)));
      } else if (p.walk_up) {
        // Added on the phone as a walk-up, then bound to the person the platform issued.
        const std::uint64_t seq = st->seq + 1;
        st->lines.push_back(event_line(*st, t, ev::LogEventKind::Tap{
            ev::SubjectSet::from({ev::SubjectRef::provisional(st->device, seq)}).value()}));
        st->lines.push_back(event_line(*st, t + 2000, ev::LogEventKind::SubjectBound{ev::ProvisionalRef{st->device, seq}, p.id}));
        t += 2000;
        scene = "walk-up";
      } else {
        st->lines.push_back(event_line(*st, t, tap_of(p.id)));
      }
      if (!first_station && k == st->people.size() / 2) {
        // The phone checked its clock against the network and moved it by a hair.
        st->lines.push_back(event_line(*st, t + 1000, ev::LogEventKind::ClockSync{40, t + 1000, t + 1040}));
      }
      tapped = p.id;
      tapped_group.clear();
      std::int64_t at = t + 6000 + jitter();
      // A burst a moment after the tap, its first photo on the tap's edge: the long pause before it
      // and the short steps inside it tell which side of the tap it belongs to.
      const bool burst = first_station && k == 8;
      if (burst) {
        shoot(t + 1000, "person", p.id, "", "boundary");
        at = t + 1800;
      }
      // The same moment after a tap with even steps around it: which side it belongs to cannot be
      // told, and it is held.
      if (!first_station && k == 3 && !p.walk_up) {
        shoot(t + 1000, "person", p.id, "", "undecided");
        at = t + 5500 + jitter();
      }
      for (std::uint32_t j = 0; j < n; ++j) {
        shoot(at, "person", p.id, "", scene);
        at += burst && j == 0 ? 800 : 4500 + jitter();
        if (first_station && k == 10 && j == 0) {
          // The floor, taken by mistake between two frames.
          shoot(at, "stray", 0, "", "stray");
          at += 4500 + jitter();
        }
      }
      t = at + 5000;
      // The group's photos once its last member at this station is done.
      const bool last_of_group = k + 1 == st->people.size() || st->people[k + 1]->group != p.group;
      if (last_of_group && std::find(st->groups.begin(), st->groups.end(), p.group) != st->groups.end()) {
        st->lines.push_back(event_line(*st, t, ev::LogEventKind::GroupTap{p.id, ev::DimensionField::from("group").value()}));
        tapped = 0;
        tapped_group = p.group;
        shoot(t + 8000 + jitter(), "group", 0, p.group, "");
        shoot(t + 14000 + jitter(), "group", 0, p.group, "");
        t += 25000;
      }
    }
    st->lines.push_back(event_line(*st, t + 60000, ev::LogEventKind::SessionEnd{st->seq + 1}));
  }

  // ---- the cards ----
  fs::create_directories(folder);
  ShootMade made;
  made.people = total;
  const std::string xmp = s::app1_xmp(s::xmp_rights_packet(kCopyright, 2048));
  const std::string iptc = s::app13_iptc(s::iptc_dataset(2, 116, kCopyright));
  json truth_photos = json::array();
  for (Station* st : {&a, &b}) {
    const fs::path card = folder / st->folder;
    fs::remove_all(card);
    fs::create_directories(card);
    const std::array<unsigned char, 3> colour = st == &a ? std::array<unsigned char, 3>{138, 155, 176}
                                                         : std::array<unsigned char, 3>{176, 150, 120};
    std::vector<std::string> bodies;
    for (std::uint32_t v = 0; v < 3; ++v) bodies.push_back(picture_body(plain_picture(size.width, size.height, colour, v)));
    std::uint32_t number = st->first_number;
    for (Photo& ph : st->photos) {
      const std::int64_t camera_ms = ph.true_ms + st->offset_ms;
      // A few photos were exported as PNG.
      ph.png = ph.kind == "person" && ph.scene.empty() && number % 97 == 50;
      char name[32];
      std::snprintf(name, sizeof name, "%s%04u.%s", st->prefix.c_str(), number, ph.png ? "PNG" : "JPG");
      ph.file = st->folder + "/" + name;
      std::string bytes;
      if (ph.png) {
        s::TiffSpec t = camera_header(*st, size, camera_ms, "");
        bytes = s::picture_png(640, 427, 2, [&](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
          const bool band = x / 32 == number % 20;
          return {static_cast<std::uint8_t>(band ? 40 : colour[0]), static_cast<std::uint8_t>(colour[1] + y % 7),
                  colour[2], 255};
        }, s::png_chunk("eXIf", s::tiff(t)));
        ++made.pngs;
      } else {
        const std::string body = ph.kind == "screen"
                                     ? picture_body(screen_picture(size.width, size.height,
                                                                   screen_text(ph.true_ms / 1000 * 1000, session_code(st->device, kJob))))
                                     : bodies[number % bodies.size()];
        bytes = std::string("\xFF\xD8") + s::app1_exif(s::tiff(camera_header(*st, size, camera_ms, preview(number, colour)))) +
                xmp + iptc + body;
      }
      write_file(card / name, bytes);
      made.bytes += bytes.size();
      ++made.photos;
      ++number;
      json row = {{"file", ph.file}, {"kind", ph.kind}, {"trueMs", ph.true_ms}, {"cameraMs", camera_ms}, {"scene", ph.scene}};
      row["subject"] = ph.subject ? json(ph.subject) : json(nullptr);
      row["group"] = ph.group.empty() ? json(nullptr) : json(ph.group);
      row["tapped"] = ph.tapped ? json(ph.tapped) : json(nullptr);
      row["tappedGroup"] = ph.tapped_group.empty() ? json(nullptr) : json(ph.tapped_group);
      truth_photos.push_back(std::move(row));
    }
  }

  // ---- the stand-in's bodies and the truth ----
  json subjects = json::array(), codes = json::array(), truth_people = json::array();
  for (const Person& p : people) {
    subjects.push_back({{"id", p.id}, {"firstName", p.first}, {"lastName", p.last}, {"group", p.group}});
    codes.push_back({{"id", p.id + 50000}, {"subject", p.id}, {"code", p.code}});
    truth_people.push_back({{"id", p.id}, {"name", p.name()}, {"group", p.group}, {"code", p.code}, {"walkUp", p.walk_up}});
  }
  const json roster = {{"client", {{"id", kClient}, {"name", "Linden School"}}},
                       {"job", {{"id", kJob}, {"name", "Class Photos 2024"}, {"status", "created"}, {"client", kClient},
                                {"subjects", subjects}, {"codes", codes}}}};
  json batches = json::array();
  for (Station* st : {&a, &b})
    for (auto& batch : journal_batches(st->device, st->lines)) batches.push_back(std::move(batch));
  const json mailbox = {{"studio", kStudio}, {"job", kJob}, {"pageSize", 64}, {"batches", batches}};
  json scenes = json::object();
  for (const auto& row : truth_photos)
    if (!row["scene"].get<std::string>().empty() && !scenes.contains(row["scene"].get<std::string>()))
      scenes[row["scene"].get<std::string>()] = row["file"];
  json bodies = json::array();
  for (Station* st : {&a, &b})
    bodies.push_back({{"model", st->model}, {"make", st->make}, {"serial", st->serial}, {"folder", st->folder},
                      {"offsetMs", st->offset_ms}, {"phone", st->device}, {"session", session_code(st->device, kJob)}});
  const json truth = {{"seed", size.seed}, {"studio", kStudio}, {"job", kJob}, {"client", "Linden School"},
                      {"copyright", kCopyright}, {"bodies", bodies}, {"people", truth_people},
                      {"photos", truth_photos}, {"scenes", scenes}};
  write_file(folder / "roster.json", roster.dump(1));
  write_file(folder / "mailbox.json", mailbox.dump(1));
  write_file(folder / "truth.json", truth.dump(1));
  return made;
}

}  // namespace pexa_shoot
