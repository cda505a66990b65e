#include "upload/sheet/sheet.hpp"

#include "core/json_text.hpp"
#include "upload/ledger/remedy.hpp"
#include "upload/tasks/side_by_side.hpp"

namespace pexa_upload::sheet {

namespace {

using W = NotReady::Why;
namespace engine = pexa_upload::engine;

json::Ordered outcome(std::string_view tag) {
  json::Ordered o = json::Ordered::object();
  o["outcome"] = tag;
  return o;
}

json::Ordered frames_json(const std::vector<FrameShown>& frames) {
  json::Ordered a = json::Ordered::array();
  for (const auto& f : frames) a.push_back(json::Ordered{{"frame", f.frame}, {"state", photo_shown_tag(f.state)}});
  return a;
}

json::Ordered optional_text(const std::optional<std::string>& t) { return t ? json::Ordered(*t) : json::Ordered(nullptr); }

json::Ordered album_json(const AlbumShown& a) {
  json::Ordered o = json::Ordered::object();
  o["name"] = a.name;
  o["existing"] = a.existing;
  o["forEveryone"] = a.for_everyone;
  o["photos"] = a.photos;
  o["individual"] = a.individual;
  o["new"] = a.fresh;
  o["updated"] = a.updated;
  o["here"] = a.here;
  o["elsewhere"] = a.elsewhere;
  json::Ordered people = json::Ordered::array();
  for (const auto& p : a.people) {
    json::Ordered person = json::Ordered::object();
    person["key"] = p.key;
    person["name"] = p.name;
    person["frames"] = frames_json(p.frames);
    person["new"] = p.fresh;
    person["updated"] = p.updated;
    person["elsewhere"] = optional_text(p.elsewhere);
    people.push_back(std::move(person));
  }
  o["people"] = std::move(people);
  if (a.group_photos) {
    json::Ordered g = json::Ordered::object();
    g["frames"] = frames_json(a.group_photos->frames);
    g["new"] = a.group_photos->fresh;
    g["updated"] = a.group_photos->updated;
    g["elsewhere"] = optional_text(a.group_photos->elsewhere);
    o["groupPhotos"] = std::move(g);
  } else {
    o["groupPhotos"] = nullptr;
  }
  return o;
}

json::Ordered scheme_json(const SchemeShown& s) {
  json::Ordered o = json::Ordered::object();
  o["fields"] = s.fields;
  json::Ordered albums = json::Ordered::array();
  for (const auto& a : s.albums) albums.push_back(album_json(a));
  o["albums"] = std::move(albums);
  o["toSend"] = s.to_send;
  o["toUpload"] = s.to_upload;
  o["toUpdate"] = s.to_update;
  o["toDelete"] = s.to_delete;
  o["intoEveryone"] = s.into_everyone;
  o["already"] = s.already;
  o["fits"] = s.fits;
  o["changes"] = s.changes;
  o["print"] = s.print;
  return o;
}

NotReady from_remedy(const engine::Remedy& remedy) {
  using A = engine::Remedy::Arm;
  switch (remedy.arm) {
    case A::SignInAgain: return NotReady::of(W::LoginRefused);
    case A::DownloadAgain: return NotReady::of(W::DownloadAgain);
    case A::TryLater: return NotReady::of(W::TryLater);
    case A::AlbumForEveryone: {
      auto n = NotReady::of(W::AlbumForEveryone);
      n.albums = remedy.albums;
      return n;
    }
    case A::FreeSpace:
    case A::ContactSupport: return NotReady::of(W::Fault);
  }
  return NotReady::of(W::Fault);
}

}  // namespace

std::string_view why_tag(W w) {
  switch (w) {
    case W::NoLogin: return "no-login";
    case W::Unread: return "unread";
    case W::SlotHeld: return "slot-held";
    case W::Blocked: return "blocked";
    case W::WithoutAPassword: return "without-a-password";
    case W::NotOnTheNames: return "not-on-the-names";
    case W::Unscanned: return "unscanned";
    case W::LoginRefused: return "login-refused";
    case W::SignedOut: return "signed-out";
    case W::Installing: return "installing";
    case W::Waiting: return "waiting";
    case W::Unreachable: return "unreachable";
    case W::DownloadAgain: return "download-again";
    case W::TryLater: return "try-later";
    case W::NotKept: return "not-kept";
    case W::AlbumForEveryone: return "album-for-everyone";
    case W::Changed: return "changed";
    case W::Fault: return "fault";
  }
  return "fault";
}

json::Ordered to_json(const NotReady& n) {
  json::Ordered o = json::Ordered::object();
  o["why"] = why_tag(n.why);
  switch (n.why) {
    case W::Unread: o["refusal"] = pexa_commit::to_json(n.refusal); break;
    case W::SlotHeld: o["by"] = pexa_scan::slot_holder_tag(n.by); break;
    case W::Blocked: {
      json::Ordered a = json::Ordered::array();
      for (const auto& b : n.blockers) a.push_back(pexa_commit::to_json(b));
      o["blockers"] = std::move(a);
      break;
    }
    case W::WithoutAPassword:
      o["without"] = n.without;
      o["several"] = n.several;
      break;
    case W::NotOnTheNames: o["names"] = n.names; break;
    case W::Unscanned: o["frames"] = n.frames; break;
    case W::AlbumForEveryone: o["albums"] = n.albums; break;
    default: break;
  }
  return o;
}

NotReady not_ready_for(const engine::Halt& halt) {
  if (const auto* pause = std::get_if<engine::Pause>(&halt.arm)) {
    using P = engine::Pause;
    if (std::holds_alternative<P::SignedOut>(pause->arm)) return NotReady::of(W::SignedOut);
    if (std::holds_alternative<P::Renewing>(pause->arm)) return NotReady::of(W::Waiting);
    if (std::holds_alternative<P::Installing>(pause->arm)) return NotReady::of(W::Installing);
    if (std::holds_alternative<P::AskedToWait>(pause->arm)) return NotReady::of(W::Waiting);
    return NotReady::of(W::Fault);
  }
  if (const auto* queue = std::get_if<engine::QueueStop>(&halt.arm)) {
    using Q = engine::QueueStop;
    if (std::holds_alternative<Q::LoginRefused>(queue->arm)) return NotReady::of(W::LoginRefused);
    if (std::holds_alternative<Q::Unreachable>(queue->arm)) return NotReady::of(W::Unreachable);
    return NotReady::of(W::NotKept);
  }
  if (const auto* job = std::get_if<engine::JobStop>(&halt.arm)) {
    if (auto remedy = engine::remedy_for(*job)) return from_remedy(remedy->remedy);
    return NotReady::of(W::Fault);
  }
  if (std::holds_alternative<engine::Halt::AlbumMissing>(halt.arm)) {
    if (auto remedy = engine::remedy_for(engine::JobStop(engine::JobStop::AlbumNotFound{}))) return from_remedy(remedy->remedy);
  }
  if (const auto* changed = std::get_if<engine::Halt::PasswordChanged>(&halt.arm)) {
    engine::JobStop stop(engine::JobStop::PasswordsChanged{static_cast<std::int64_t>(changed->password)});
    if (auto remedy = engine::remedy_for(stop)) return from_remedy(remedy->remedy);
  }
  return NotReady::of(W::Fault);
}

std::string_view photo_shown_tag(PhotoShown p) {
  switch (p) {
    case PhotoShown::New: return "new";
    case PhotoShown::Updated: return "updated";
    case PhotoShown::Here: return "here";
    case PhotoShown::Elsewhere: return "elsewhere";
    case PhotoShown::UpdatedElsewhere: return "updated-elsewhere";
  }
  return "new";
}

json::Ordered to_json(const SurveyShown& s) {
  json::Ordered o = json::Ordered::object();
  o["photos"] = s.photos;
  o["names"] = s.names;
  // Each scheme's text and the tiles' made side by side: each holds every photo of the job.
  std::vector<json::Ordered> parts(s.schemes.size() + 1);
  pexa_upload::side_by_side(parts.size(), [&](std::size_t i) {
    if (i < s.schemes.size()) {
      parts[i] = scheme_json(s.schemes[i]);
      return;
    }
    parts[i] = json::Ordered::array();
    for (const auto& t : s.tiles) parts[i].push_back(json::Ordered{{"frame", t.frame}, {"tile", t.tile}});
  });
  json::Ordered schemes = json::Ordered::array();
  for (std::size_t i = 0; i < s.schemes.size(); ++i) schemes.push_back(std::move(parts[i]));
  o["schemes"] = std::move(schemes);
  o["opensOn"] = s.opens_on;
  o["uploadedUnder"] = s.uploaded_under ? json::Ordered(*s.uploaded_under) : json::Ordered(nullptr);
  o["raws"] = s.raws;
  o["storage"] = json::Ordered{{"used", s.storage.used},
                               {"allowed", s.storage.allowed},
                               {"free", s.storage.free},
                               {"unlimited", s.storage.unlimited}};
  o["tiles"] = std::move(parts.back());
  o["selling"] = s.selling;
  o["ahead"] = s.ahead ? json::Ordered{{"jobs", s.ahead->jobs}, {"bytes", s.ahead->bytes}} : json::Ordered(nullptr);
  return o;
}

json::Ordered to_json(const Surveying& s) {
  if (const auto* shown = std::get_if<SurveyShown>(&s)) {
    auto o = outcome("surveyed");
    o["detail"] = to_json(*shown);
    return o;
  }
  if (const auto* not_ready = std::get_if<NotReady>(&s)) {
    auto o = outcome("not-ready");
    o["detail"] = to_json(*not_ready);
    return o;
  }
  return outcome("stopped");
}

namespace {

namespace jt = pexa_core::json_text;

// The records' texts, member for member as their trees above.
struct TextOf {
  void operator()(std::string& out, const FrameShown& f) const {
    jt::object(out, *this, "frame", f.frame, "state", photo_shown_tag(f.state));
  }
  void operator()(std::string& out, const PersonShown& p) const {
    jt::object(out, *this, "key", p.key, "name", p.name, "frames", p.frames, "new", p.fresh, "updated", p.updated,
               "elsewhere", p.elsewhere);
  }
  void operator()(std::string& out, const GroupPhotosShown& g) const {
    jt::object(out, *this, "frames", g.frames, "new", g.fresh, "updated", g.updated, "elsewhere", g.elsewhere);
  }
  void operator()(std::string& out, const AlbumShown& a) const {
    jt::object(out, *this, "name", a.name, "existing", a.existing, "forEveryone", a.for_everyone, "photos", a.photos,
               "individual", a.individual, "new", a.fresh, "updated", a.updated, "here", a.here, "elsewhere",
               a.elsewhere, "people", a.people, "groupPhotos", a.group_photos);
  }
  void operator()(std::string& out, const SchemeShown& s) const {
    jt::object(out, *this, "fields", s.fields, "albums", s.albums, "toSend", s.to_send, "toUpload", s.to_upload,
               "toUpdate", s.to_update, "toDelete", s.to_delete, "intoEveryone", s.into_everyone, "already",
               s.already, "fits", s.fits, "changes", s.changes, "print", s.print);
  }
  void operator()(std::string& out, const RoomShown& r) const {
    jt::object(out, *this, "used", r.used, "allowed", r.allowed, "free", r.free, "unlimited", r.unlimited);
  }
  void operator()(std::string& out, const TileShown& t) const { jt::object(out, *this, "frame", t.frame, "tile", t.tile); }
  void operator()(std::string& out, const AheadShown& a) const {
    jt::object(out, *this, "jobs", a.jobs, "bytes", a.bytes);
  }
};

void write_shown(std::string& out, const SurveyShown& s) {
  const TextOf text;
  // Each scheme's text and the tiles' written side by side, as their trees are made.
  std::vector<std::string> parts(s.schemes.size() + 1);
  pexa_upload::side_by_side(parts.size(), [&](std::size_t i) {
    if (i < s.schemes.size()) text(parts[i], s.schemes[i]);
    else jt::value(parts[i], s.tiles, text);
  });
  jt::open(out, "photos");
  jt::integer(out, s.photos);
  jt::members(out, text, "names", s.names);
  jt::key(out, "schemes");
  out += '[';
  for (std::size_t i = 0; i < s.schemes.size(); ++i) {
    if (i > 0) out += ',';
    out += parts[i];
  }
  out += ']';
  jt::members(out, text, "opensOn", s.opens_on, "uploadedUnder", s.uploaded_under, "raws", s.raws, "storage",
              s.storage);
  jt::key(out, "tiles");
  out += parts.back();
  jt::members(out, text, "selling", s.selling, "ahead", s.ahead);
  out += '}';
}

}  // namespace

void write_text(std::string& out, const Surveying& s) {
  const auto* shown = std::get_if<SurveyShown>(&s);
  if (!shown) {
    out += json::compact(to_json(s));
    return;
  }
  jt::open_tagged(out, "outcome", "surveyed");
  jt::key(out, "detail");
  write_shown(out, *shown);
  out += '}';
}

json::Ordered to_json(const UploadPressed& p) {
  if (const auto* queued = std::get_if<Queued>(&p)) {
    auto o = outcome("queued");
    o["detail"] = json::Ordered{{"press", queued->press}};
    return o;
  }
  auto o = outcome("refused");
  o["detail"] = to_json(std::get<NotReady>(p));
  return o;
}

json::Ordered to_json(const SurveyProgress& p) { return json::Ordered{{"done", p.done}, {"of", p.of}}; }

}  // namespace pexa_upload::sheet
