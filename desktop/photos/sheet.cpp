#include "desktop/photos/sheet.hpp"

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <unordered_map>
#include <set>
#include <span>
#include <string_view>

#include "core/crypto.hpp"
#include "core/file_stamp.hpp"
#include "desktop/slot.hpp"
#include "desktop/photos/wire.hpp"
#include "jobs/roster_peers.hpp"
#include "desktop/rosters.hpp"
#include "desktop/subjects/subjects.hpp"
#include "scan/bind.hpp"
#include "scan/spread.hpp"
#include "scan/names/group_reading.hpp"
#include "platform/ahead.hpp"
#include "platform/clock.hpp"
#include "photo/image_key.hpp"
#include "session/device.hpp"
#include "store/caches/roster_cache.hpp"

namespace pexa_desktop::photos {

namespace fs = std::filesystem;
using pexa_scan::DeviceJournals;

namespace {

DeviceJournals not_read() {
  DeviceJournals j;
  j.log.arm = pexa_scan::JournalsState::CouldNotBeRead{};
  return j;
}

// Where the job's journals lie on this machine and the device they are filed under: none without
// an identity, an error where it will not read.
struct JournalDir {
  fs::path dir;
  std::string device;
};
using JournalPlace = pexa_core::Result<std::optional<JournalDir>, pexa_core::Unit>;

JournalPlace journal_place(const App& app, std::int64_t job) {
  auto rosters = roster::rosters_state(app);
  auto items = app.state().get<pexa_session::signin::SecretItems>();
  if (!rosters || !items) return std::optional<JournalDir>{};
  auto identity = pexa_session::device::device_identity(*items);
  if (!identity) return pexa_core::err(pexa_core::Unit{});
  if (!identity->has_value()) return std::optional<JournalDir>{};
  return std::optional(JournalDir{pexa_jobs::roster::path_for_id(rosters->folders().journals, **identity) / std::to_string(job),
                                  pexa_session::device::key_text(**identity)});
}

// The part of the open names the placement reads, copied out from under the held slot.
struct ListCopy {
  subjects::Opened names;
  std::unique_ptr<subjects::HeldGroupRoster> groups;
};

std::shared_ptr<ListCopy> copy_of_open_list(subjects::Subjects& state, std::int64_t job) {
  std::shared_ptr<ListCopy> copy = state.with_held(job, [](const subjects::Opened& held) {
    auto c = std::make_shared<ListCopy>();
    c->names.job = held.job;
    c->names.listed = held.listed;
    c->names.dimensions = held.dimensions;
    c->names.pulled_at_ms = held.pulled_at_ms;
    c->names.members = held.members;
    return c;
  });
  if (copy) copy->groups = subjects::group_roster(copy->names);
  return copy;
}

}  // namespace

std::optional<std::map<std::string, pexa_scan::assign::GroupAnchor>> open_groups(const App& app, std::int64_t job) {
  auto state = subjects::subjects_state(app);
  if (!state) return std::nullopt;
  const auto copy = copy_of_open_list(*state, job);
  if (!copy) return std::nullopt;
  std::map<std::string, pexa_scan::assign::GroupAnchor> out;
  for (const auto& d : copy->groups->roster.destinations())
    out.try_emplace(subjects::group_key(d.entry.field, d.entry.value, d.entry.scope),
                    pexa_scan::assign::GroupAnchor{d.anchor, d.entry.field});
  return out;
}

namespace {

// The signed-in login's walk-up annex of the job and what opens it; none without a login or a
// readable roster key.
std::optional<pexa_scan::AnnexAt> annex_at(const App& app, std::int64_t job) {
  auto rosters = roster::rosters_state(app);
  auto signing = app.state().get<roster::SigningIn>();
  if (!rosters || !signing) return std::nullopt;
  const auto account = roster::signed_in_account(*signing);
  if (!account) return std::nullopt;
  const auto key = roster::read_roster_key(app);
  if (!key) return std::nullopt;
  return pexa_scan::AnnexAt{
      pexa_store::roster_cache_path(roster::account_folder(rosters->folders().rosters, *account), job), key->bytes(),
      account->text(), subjects::sources_of(app).directory};
}

}  // namespace

std::optional<pexa_core::event::OwnBinder> own_binder(const App& app, std::int64_t job, const std::string& device) {
  const auto annex = annex_at(app, job);
  if (!annex) return std::nullopt;
  return pexa_scan::own_binder(device, annex->roster_path, annex->key, annex->account, job);
}

Task<DeviceJournals> device_journals(const App& app, std::int64_t job) {
  std::function<DeviceJournals()> work = [&app, job]() -> DeviceJournals {
    const JournalPlace place = journal_place(app, job);
    if (!place.ok()) return not_read();
    if (!*place) return {};
    const JournalDir& at = **place;
    return pexa_scan::read_bound_journals(at.dir, job, pexa_store::list_peer_journals, at.device, annex_at(app, job),
                                          pexa_platform::clock_reading());
  };
  std::optional<DeviceJournals> read = co_await app.runtime().attempt(std::move(work));
  if (!read) co_return not_read();
  co_return std::move(*read);
}

namespace {

// What the lookups take from the open names list, copied out from under the subjects state's
// lock: none of it reads the journals.
struct OpenList {
  std::shared_ptr<const std::map<pexa_core::event::SubjectRef, std::string>> keys;  // none without a subjects state
  std::shared_ptr<ListCopy> copy;
};

OpenList open_list_of(const App& app, std::int64_t job) {
  OpenList list;
  auto state = subjects::subjects_state(app);
  if (!state) return list;
  list.keys = std::make_shared<const std::map<pexa_core::event::SubjectRef, std::string>>(state->held_row_keys(job));
  list.copy = copy_of_open_list(*state, job);
  return list;
}

pexa_scan::Lookups lookups_of(const App& app, const OpenList& list, const DeviceJournals& journals) {
  pexa_scan::Lookups lookups;
  lookups.url_base = app.shell().scheme_base(pexa_photo::THUMB_SCHEME);
  if (!list.keys) return lookups;
  lookups.list_keys = [keys = list.keys](const pexa_core::event::SubjectRef& who) -> std::optional<std::string> {
    const auto k = keys->find(who);
    if (k == keys->end()) return std::nullopt;
    return k->second;
  };
  std::shared_ptr<ListCopy> copy = list.copy;
  if (!copy) return lookups;
  lookups.names = pexa_scan::NamesView{copy->names.pulled_at_ms, [copy](const pexa_scan::assign::GroupAnchor& a) {
                                         return pexa_scan::names::reading_of(*copy->groups, a);
                                       }};
  if (copy->names.members) {
    lookups.device_names = [copy, actors = journals.actors](const std::string& device) -> std::optional<std::string> {
      const auto actor = actors.find(device);
      if (actor == actors.end()) return std::nullopt;
      for (const auto& m : copy->names.members->members)
        if (m.actor_id == actor->second) return m.name;
      return std::nullopt;
    };
  }
  return lookups;
}

}  // namespace

pexa_scan::Lookups open_list_lookups(const App& app, std::int64_t job, const DeviceJournals& journals) {
  return lookups_of(app, open_list_of(app, job), journals);
}

pexa_scan::RosterState roster_state(const App& app, std::int64_t job, const pexa_jobs::roster::NamesRead& names) {
  pexa_scan::RosterState out;
  auto rosters = roster::rosters_state(app);
  auto signing = app.state().get<roster::SigningIn>();
  if (!rosters || !signing) return out;
  auto account = roster::signed_in_account(*signing);
  if (!account) return out;
  const roster::CodeReader reader = roster::job_code_reader(app, rosters->folders().rosters, *account, job);
  std::optional<pexa_store::RosterKey> key;
  std::string prefix = "CODE=";
  if (const auto* k = std::get_if<roster::CodeReader::Key>(&reader.arm)) {
    key = k->key.bytes();
    prefix = k->prefix;
  } else if (const auto* n = std::get_if<roster::CodeReader::NoCodes>(&reader.arm)) {
    prefix = n->prefix;
  }
  if (!key) {
    // Without the codes' key the names still open, as a job with no codes.
    if (auto read = roster::read_roster_key(app)) key = read->bytes();
  }
  const auto opened = roster::open_sealed_roster(rosters->folders().rosters, *account, job, prefix, key, names);
  out.key_unreachable = opened.codes_on_disk_unopened || std::holds_alternative<roster::CodeReader::KeyFault>(reader.arm);
  if (opened.table) {
    out.held = pexa_scan::held_of(*opened.table);
    out.key_unreachable = false;
  }
  return out;
}

TypeRef PhotoSheet::describe(TypeCollection& types) {
  const TypeRef journal = describe_named(types, kModule, "UnreadJournalDto", "An operator's journal that would not read.",
                                         [](NamedType& t) {
                                           t.shape = NamedType::Shape::StringEnum;
                                           t.variants = {VariantDesc("calibration", "calibration.jsonl"),
                                                         VariantDesc("decisions", "decisions.jsonl"),
                                                         VariantDesc("screens", "screens.jsonl")};
                                         });
  const TypeRef state = describe_scan_state(types);
  const TypeRef photos = describe_photos_view(types);
  const TypeRef calibration = describe_calibration_view(types);
  return describe_named(types, kModule, "PhotoSheet", "Everything the job screen draws about photos, in one arrival.",
                        [&](NamedType& t) {
                          t.fields = {FieldDesc{"state", "Where the job's scan stands.", state},
                                      FieldDesc{"photos", "Every photo, matched where the job can be.", photos},
                                      FieldDesc{"calibration", "The calibration section.", calibration},
                                      FieldDesc{"unread", "The operator's journals that would not read and count as empty.",
                                                TypeRef::list(journal)}};
                        });
}

TypeRef SheetReply::describe(TypeCollection& types) {
  const TypeRef sheet = PhotoSheet::describe(types);
  const TypeRef row = describe_photo_row(types);
  const TypeRef text = TypeRef::of(TypeRef::Kind::String);
  const TypeRef ruler = describe_named(types, kModule, "PhotoSheetRuler", "A ruler of taps, by its key.", [&](NamedType& t) {
    t.fields = {FieldDesc{"key", "The first half of the SHA-256 of the ruler's text, in hexadecimal.", text},
                FieldDesc{"falls", "The ruler.", TypeRef::named("FallsDto")}};
  });
  const TypeRef keys = TypeRef::list(TypeRef::optional(text));
  const TypeRef images = describe_named(
      types, kModule, "PhotoSheetImages", "A run's image addresses, each photo's as one key under one prefix.", [&](NamedType& t) {
        t.fields = {FieldDesc{"prefix", "What every address written here starts with.", text},
                    FieldDesc{"tile", "What a tile's address ends with.", text},
                    FieldDesc{"thumbnail", "What a thumbnail's address ends with.", text},
                    FieldDesc{"large", "What a large picture's address ends with.", text},
                    FieldDesc{"keys", "Each photo's image key, null where its entry carries its own addresses.", keys}};
      });
  const TypeRef people = describe_named(
      types, kModule, "PhotoSheetPeople", "A run's lists of people, each written once.", [&](NamedType& t) {
        const TypeRef places = TypeRef::list(TypeRef::of(TypeRef::Kind::U32));
        t.fields = {FieldDesc{"lists", "The lists its photos name, in the order first met.",
                              TypeRef::list(TypeRef::list(TypeRef::named("SubjectRefDto")))},
                    FieldDesc{"subjectsOf", "Each photo's subjects, by their list's place.", places},
                    FieldDesc{"matchedOf", "Each photo's matched people, by their list's place.", places}};
      });
  const TypeRef part = describe_named(
      types, kModule, "PhotoSheetPart", "A run of the sheet's photos, by the digest of its texts.", [&](NamedType& t) {
        t.fields = {FieldDesc{"digest", "The SHA-256 of the run's texts but its image keys, in hexadecimal.", text},
                    FieldDesc{"imagesDigest", "The SHA-256 of the run's image keys' text, in hexadecimal; null where it has none.",
                              TypeRef::optional(text)},
                    FieldDesc{"photos", "The run's photos as rows, each ruler null; null where it is one the page named.",
                              TypeRef::optional(TypeRef::list(row))},
                    FieldDesc{"falls", "The rulers no run before this one carries; null where it is one the page named.",
                              TypeRef::optional(TypeRef::list(ruler))},
                    FieldDesc{"fallsOf", "The key of each photo's ruler, null where it has none; null where it is one the page named.",
                              TypeRef::optional(keys)},
                    FieldDesc{"images",
                              "The image addresses its entries leave null; null where none does, or where both the run and "
                              "its image keys are ones the page named.",
                              TypeRef::optional(images)},
                    FieldDesc{"people", "The lists of people its entries leave null; null where it is one the page named.",
                              TypeRef::optional(people)}};
      });
  return describe_named(types, kModule, "PhotoSheetReply",
                        "The photo sheet and its digest, its photos in parts; what the page holds by digest left out.",
                        [&](NamedType& t) {
                          t.fields = {FieldDesc{"sheet",
                                                "The sheet, its photos those it carries then the parts'; null where it is "
                                                "the one the page named.",
                                                TypeRef::optional(sheet)},
                                      FieldDesc{"digest", "The SHA-256 of the sheet's text and its parts' digests, in hexadecimal.",
                                                TypeRef::of(TypeRef::Kind::String)},
                                      FieldDesc{"parts", "The sheet's photos in runs, in order; none where the sheet is null.",
                                                TypeRef::list(part)}};
                          // Its parts come last, each written whole (`write_text`): the page parses
                          // each as it comes, beside the rest of the reply still on its way.
                          t.read_in_runs = true;
                        });
}

void SheetReply::write_text(std::string& out, const SheetReply& r) {
  // A season's reply runs to some hundred megabytes: made its length at once, not grown as it is
  // written, each growth copying all written so far into fresh memory.
  std::size_t length = 40 + r.digest.size() + (r.sheet ? r.sheet->size() : 4);
  for (const auto& p : r.parts)
    length += 100 + p.digest.size() + (p.images_digest ? p.images_digest->size() : 0) + (p.photos ? p.photos->size() : 4) + (p.falls ? p.falls->size() : 4) +
              (p.falls_of ? p.falls_of->size() : 4) + (p.images ? p.images->size() : 4) +
              (p.people ? p.people->size() : 4);
  out.reserve(out.size() + length);
  out += R"({"sheet":)";
  out += r.sheet ? *r.sheet : std::string_view("null");
  out += R"(,"digest":")";
  out += r.digest;
  out += R"(","parts":[)";
  for (std::size_t i = 0; i < r.parts.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"digest":")";
    out += r.parts[i].digest;
    out += R"(","imagesDigest":)";
    if (r.parts[i].images_digest) {
      out += '"';
      out += *r.parts[i].images_digest;
      out += '"';
    } else {
      out += "null";
    }
    out += R"(,"photos":)";
    out += r.parts[i].photos ? *r.parts[i].photos : std::string_view("null");
    out += R"(,"falls":)";
    out += r.parts[i].falls ? *r.parts[i].falls : std::string_view("null");
    out += R"(,"fallsOf":)";
    out += r.parts[i].falls_of ? *r.parts[i].falls_of : std::string_view("null");
    out += R"(,"images":)";
    out += r.parts[i].images ? *r.parts[i].images : std::string_view("null");
    out += R"(,"people":)";
    out += r.parts[i].people ? *r.parts[i].people : std::string_view("null");
    out += '}';
  }
  out += "]}";
}

namespace {

std::string hex_digest(std::string_view text) { return pexa_core::photo::digest_text(pexa_core::crypto::sha256(text)); }

// Made valid UTF-8 as every reply is, so that a digest is over the bytes sent.
void as_sent(std::string& text) {
  if (!pexa_core::text::is_valid_utf8(text)) text = pexa_embed::carried::lossy_utf8(text);
}

// The digest of texts one after another, each ended by a line break.
std::string hex_digest_of(std::initializer_list<std::string_view> texts) {
  pexa_core::crypto::Sha256Stream digest;
  for (const auto t : texts) {
    digest.update(t);
    digest.update("\n");
  }
  return pexa_core::photo::digest_text(digest.finish());
}

// The sheet's rulers, each written once: its text and key, the ruler of each photo by its place,
// and the rulers each part is the first to carry.
struct Rulers {
  static constexpr std::size_t kNone = SIZE_MAX;
  std::vector<std::string> texts;
  std::vector<std::string> keys;
  std::vector<std::size_t> of;
  std::vector<std::vector<std::size_t>> carried;
};

Rulers rulers_of(const std::vector<pexa_scan::assign::PhotoDto>& photos, const std::vector<std::size_t>& ends) {
  Rulers out;
  out.of.assign(photos.size(), Rulers::kNone);
  out.carried.resize(ends.size());
  // Alike rulers are found by the instant of their tap, then compared whole.
  std::unordered_map<std::int64_t, std::vector<std::size_t>> by_tap;
  std::vector<const pexa_scan::assign::FallsDto*> rulers;
  std::size_t part = 0;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    while (part + 1 < ends.size() && i >= ends[part]) ++part;
    const auto& falls = photos[i].falls;
    if (!falls) continue;
    auto& alike = by_tap[falls->tap.at_ms];
    const auto found = std::find_if(alike.begin(), alike.end(), [&](std::size_t r) { return *rulers[r] == *falls; });
    if (found != alike.end()) {
      out.of[i] = *found;
      continue;
    }
    out.of[i] = rulers.size();
    alike.push_back(rulers.size());
    out.carried[part].push_back(rulers.size());
    rulers.push_back(&*falls);
  }
  // Each ruler's text and key stand alone: a season's some twenty thousand are written on a few
  // threads.
  out.texts.resize(rulers.size());
  out.keys.resize(rulers.size());
  (void)pexa_scan::spread(rulers.size(), [] { return true; }, [&](std::size_t r) {
    pexa_scan::assign::write_falls(out.texts[r], *rulers[r]);
    as_sent(out.texts[r]);
    out.keys[r] = hex_digest(out.texts[r]).substr(0, 32);
  });
  return out;
}

// The sheet's text, its photos left out.
void write_head(std::string& out, const PhotoSheet& s) {
  out += R"({"state":)";
  out += json::compact(pexa_scan::to_json(s.parts.state));
  out += R"(,"photos":)";
  pexa_scan::assign::write_text_without_photos(out, s.parts.photos);
  out += R"(,"calibration":)";
  out += json::compact(pexa_scan::calibration::to_json(s.parts.calibration));
  out += R"(,"unread":)";
  out += json::compact(json::Ordered(s.parts.unread));
  out += '}';
}

}  // namespace

SheetReply reply_for(const PhotoSheet& sheet, const std::optional<std::string>& known,
                     const std::optional<std::vector<std::string>>& held) {
  std::string text;
  write_head(text, sheet);
  as_sent(text);
  SheetReply reply;
  const std::set<std::string_view> holds = held ? std::set<std::string_view>(held->begin(), held->end())
                                                : std::set<std::string_view>{};
  const auto& photos = sheet.parts.photos.photos;
  const auto ends = pexa_scan::assign::part_ends(photos);
  const Rulers rulers = rulers_of(photos, ends);
  // Each part's text and digest stand alone, so the parts are written on a few threads (a part of
  // some hundred photos is a thread's worth); a throw on any of them is the reply's. A part the page
  // holds is written only for its digest: its memory is written into again by the next part, not
  // given back and asked for afresh (a reopened season's sheet is some hundred megabytes of such
  // text, every page of it new memory to the system).
  reply.parts.resize(ends.size());
  std::mutex spare_lock;
  std::vector<std::string> spare;
  (void)pexa_scan::spread(
      ends.size(), [] { return true; },
      [&](std::size_t i) {
        const std::size_t from = i == 0 ? 0 : ends[i - 1];
        std::string part;
        {
          const std::lock_guard lock(spare_lock);
          if (!spare.empty()) {
            part = std::move(spare.back());
            spare.pop_back();
          }
        }
        part.clear();
        const auto these = std::span(photos).subspan(from, ends[i] - from);
        const pexa_scan::assign::Beside beside{pexa_scan::assign::images_prefix(these), true};
        pexa_scan::assign::write_entries(part, these, pexa_scan::assign::Falls::Apart, beside, pexa_scan::assign::Entries::Rows);
        as_sent(part);
        auto besides = pexa_scan::assign::write_beside(these, beside);
        if (besides.images) as_sent(*besides.images);
        if (besides.people) as_sent(*besides.people);
        std::string carried = "[";
        for (const std::size_t r : rulers.carried[i]) {
          if (carried.size() > 1) carried += ',';
          carried += R"({"key":")";
          carried += rulers.keys[r];
          carried += R"(","falls":)";
          carried += rulers.texts[r];
          carried += '}';
        }
        carried += ']';
        std::string keys = "[";
        for (std::size_t k = from; k < ends[i]; ++k) {
          if (k > from) keys += ',';
          if (rulers.of[k] == Rulers::kNone) {
            keys += "null";
          } else {
            keys += '"';
            keys += rulers.keys[rulers.of[k]];
            keys += '"';
          }
        }
        keys += ']';
        SheetReply::Part& p = reply.parts[i];
        p.digest = hex_digest_of({part, carried, keys, besides.people ? *besides.people : std::string_view("null")});
        if (besides.images) p.images_digest = hex_digest(*besides.images);
        if (!holds.contains(p.digest)) {
          p.photos = std::move(part);
          p.falls = std::move(carried);
          p.falls_of = std::move(keys);
          p.images = std::move(besides.images);
          p.people = std::move(besides.people);
          return;
        }
        if (p.images_digest && !holds.contains(*p.images_digest)) p.images = std::move(besides.images);
        const std::lock_guard lock(spare_lock);
        spare.push_back(std::move(part));
      },
      2);
  std::string whole = text;
  for (const auto& p : reply.parts) {
    whole += p.digest;
    if (p.images_digest) whole += *p.images_digest;
  }
  reply.digest = hex_digest(whole);
  if (known == reply.digest) {
    reply.parts.clear();
    return reply;
  }
  reply.sheet = std::move(text);
  return reply;
}

Task<SheetReply> photo_sheet(const Invoke& ctx, dto::JobKey job, std::optional<std::string> known,
                             std::optional<std::vector<std::string>> parts) {
  const App& app = ctx.app;
  auto rosters = roster::rosters_state(app);
  auto signing = app.state().get<roster::SigningIn>();
  const std::optional<roster::AccountHandle> account =
      signing ? roster::signed_in_account(*signing) : std::nullopt;
  if (!rosters || !account) co_return reply_for(PhotoSheet{pexa_scan::empty_sheet()}, known, parts);
  auto scans = folders::scans_state(app);

  // The table, and the job's codes and names, read none of the journals: they are read while the
  // journals are (at a season's names, opening the codes and names on the way in after the
  // journals left the matching waiting for them).
  pexa_scan::SheetRequest request;
  request.scan_dir = pexa_scan::sources::scan_directory(roster::account_folder(rosters->folders().scans, *account), job.id);
  request.table = pexa_scan::read_photo_table_ahead(request.scan_dir);
  request.roster_ahead = std::make_shared<pexa_platform::Ahead<pexa_scan::RosterState>>(
      "sheet-roster", [&app, job = job.id] { return roster_state(app, job); });
  // The open list's copy reads neither the journals nor the disk: it is made while the journals
  // are read, and only the lookups of the phones' people wait for both.
  pexa_platform::Ahead<OpenList> listing("sheet-open-list", [&app, job = job.id] { return open_list_of(app, job); });
  DeviceJournals journals = co_await device_journals(app, job.id);
  request.lookups = lookups_of(app, listing.get(), journals);
  request.journals = std::move(journals);
  request.job = job.id;
  const auto holder = scans->holder();
  request.running = holder && holder->job == job.id && holder->purpose == pexa_scan::Purpose::Scan;
  request.re_reading_owed = scans->retag_pending(account->text(), job.id);
  std::function<pexa_scan::SheetParts()> work = [request = std::move(request)]() mutable {
    return pexa_scan::photo_sheet_blocking(std::move(request));
  };
  std::optional<pexa_scan::SheetParts> read = co_await app.runtime().attempt(std::move(work));
  if (!read) co_return reply_for(PhotoSheet{pexa_scan::empty_sheet()}, known, parts);
  for (const auto& journal : read->unread) scans->set_fault(pexa_scan::journal_unreadable(journal));
  if (read->hidden_unreadable) scans->set_fault(std::string(pexa_scan::kHiddenUnreadable));
  std::function<SheetReply()> write = [sheet = PhotoSheet{std::move(*read)}, &known, &parts] { return reply_for(sheet, known, parts); };
  std::optional<SheetReply> reply = co_await app.runtime().attempt(std::move(write));
  if (!reply) co_return reply_for(PhotoSheet{pexa_scan::empty_sheet()}, known, parts);
  co_return std::move(*reply);
}

}  // namespace pexa_desktop::photos
