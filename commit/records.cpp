#include "commit/records.hpp"

#include <algorithm>

#include <limits>

#include "core/overloaded.hpp"

namespace pexa_commit {

namespace {

using pexa_core::event::EventId;
using pexa_core::event::Finding;
using pexa_core::output::Blocker;

json::Ordered event_ref(const EventId& e) {
  json::Ordered o = json::Ordered::object();
  o["device"] = e.device;
  o["seq"] = clamp32(e.seq);
  return o;
}

json::Ordered tagged(std::string_view tag, std::string_view name) {
  json::Ordered o = json::Ordered::object();
  o[std::string(tag)] = name;
  return o;
}

json::Ordered span_finding(std::string_view name, const std::string& device, std::uint64_t a, const char* ka,
                           std::uint64_t b, const char* kb) {
  auto o = tagged("finding", name);
  o["device"] = device;
  o[ka] = clamp32(a);
  o[kb] = clamp32(b);
  return o;
}

json::Ordered retraction(std::string_view name, const std::string& device, const EventId& event, const EventId& target) {
  auto o = tagged("finding", name);
  o["device"] = device;
  o["event"] = event_ref(event);
  o["target"] = event_ref(target);
  return o;
}

}  // namespace

std::uint32_t clamp32(std::uint64_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

std::string_view refusal_tag(CommitRefusal::Kind k) {
  using K = CommitRefusal::Kind;
  switch (k) {
    case K::NoLogin: return "no-login";
    case K::NoFolder: return "no-folder";
    case K::NotScanned: return "not-scanned";
    case K::AScanIsRunning: return "a-scan-is-running";
    case K::NoNamesForThisJob: return "no-names-for-this-job";
    case K::NoKey: return "no-key";
    case K::NothingRecorded: return "nothing-recorded";
    case K::CodesNotRead: return "codes-not-read";
    case K::CouldNotBeRead: return "could-not-be-read";
    case K::NotCalibrated: return "not-calibrated";
    case K::NoCodes: return "no-codes";
    case K::NothingToWriteInto: return "nothing-to-write-into";
    case K::WithoutACode: return "without-a-code";
    case K::NotJpeg: return "not-jpeg";
  }
  return "could-not-be-read";
}

json::Ordered to_json(const CommitRefusal& r) {
  using K = CommitRefusal::Kind;
  auto o = tagged("refusal", refusal_tag(r.kind));
  switch (r.kind) {
    case K::CodesNotRead: o["codes"] = to_json(r.codes); break;
    case K::NotCalibrated: o["body"] = r.body; break;
    case K::WithoutACode:
      o["without"] = r.without;
      o["several"] = r.several;
      break;
    case K::NotJpeg: o["frames"] = r.frames; break;
    default: break;
  }
  return o;
}

json::Ordered to_json(const Finding& f) {
  using F = Finding;
  return std::visit(
      pexa_core::Overloaded{
          [](const F::SeqGap& g) {
            return span_finding("seq-gap", g.device, g.missing_from, "missingFrom", g.missing_through, "missingThrough");
          },
          [](const F::MissingSessionEnd& m) {
            auto o = tagged("finding", "missing-session-end");
            o["device"] = m.device;
            return o;
          },
          [](const F::TruncatedSession& t) {
            return span_finding("truncated-session", t.device, t.missing_from, "missingFrom", t.missing_through,
                                "missingThrough");
          },
          [](const F::EventsAfterSessionEnd& e) {
            return span_finding("events-after-session-end", e.device, e.end_seq, "endSeq", e.last_seq, "lastSeq");
          },
          [](const F::RepeatedSessionEnd& r) {
            auto o = tagged("finding", "repeated-session-end");
            o["device"] = r.device;
            o["at"] = json::Ordered::array();
            for (auto a : r.at) o["at"].push_back(clamp32(a));
            return o;
          },
          [](const F::InconsistentSessionEnd& e) {
            return span_finding("inconsistent-session-end", e.device, e.end_seq, "endSeq", e.last_seq, "lastSeq");
          },
          [](const F::ContestedSeq& c) {
            auto o = tagged("finding", "contested-seq");
            o["device"] = c.device;
            o["seq"] = clamp32(c.seq);
            o["variants"] = c.variants;
            return o;
          },
          [](const F::DanglingSupersession& d) {
            return retraction("dangling-supersession", d.device, d.event, d.target);
          },
          [](const F::BranchedSupersession& b) {
            auto o = tagged("finding", "branched-supersession");
            o["target"] = event_ref(b.target);
            o["superseders"] = json::Ordered::array();
            for (const auto& s : b.superseders) o["superseders"].push_back(event_ref(s));
            return o;
          },
          [](const F::MisdirectedSupersession& m) {
            return retraction("misdirected-supersession", m.device, m.event, m.target);
          },
          [](const F::SupersessionAcrossActors& s) {
            return retraction("supersession-across-actors", s.device, s.event, s.target);
          },
          [](const F::ContestedBinding& c) {
            auto o = tagged("finding", "contested-binding");
            o["provisional"] = event_ref({c.provisional.device, c.provisional.seq});
            o["subjects"] = c.subjects;
            return o;
          },
          [](const F::ForeignBinding& f) {
            auto o = tagged("finding", "foreign-binding");
            o["binder"] = f.binder;
            o["provisional"] = event_ref({f.provisional.device, f.provisional.seq});
            return o;
          },
      },
      f.arm);
}

json::Ordered to_json(const Blocker& b) {
  namespace out = pexa_core::output;
  return std::visit(pexa_core::Overloaded{
                        [](const out::UnboundWalkUp& u) {
                          auto o = tagged("blocker", "unbound-walk-up");
                          o["device"] = u.device;
                          o["seq"] = clamp32(u.seq);
                          return o;
                        },
                        [](const out::OverSubjectCeiling& c) {
                          auto o = tagged("blocker", "over-subject-ceiling");
                          o["frame"] = c.frame;
                          o["named"] = clamp32(c.named);
                          o["ceiling"] = c.ceiling;
                          return o;
                        },
                        [](const out::Integrity& i) {
                          auto o = tagged("blocker", "integrity");
                          o["finding"] = to_json(i.finding);
                          return o;
                        },
                    },
                    b);
}

json::Ordered to_json(const OverCodeLimit& l) {
  json::Ordered o = json::Ordered::object();
  o["limit"] = l.limit;
  o["photos"] = json::Ordered::array();
  for (const auto& p : l.photos) o["photos"].push_back(json::Ordered{{"frame", p.frame}, {"named", p.named}});
  o["uploadCovers"] = l.upload_covers;
  o["earlier"] = l.earlier;
  return o;
}

json::Ordered to_json(const pexa_scan::CodeReadiness& c) {
  json::Ordered o = json::Ordered::object();
  o["notRead"] = c.not_read;
  o["unresolved"] = c.unresolved;
  o["stale"] = c.stale;
  o["unreadable"] = c.unreadable;
  return o;
}

json::Ordered to_json(const CommitReadiness& r) {
  json::Ordered o = json::Ordered::object();
  o["frames"] = r.frames;
  o["deliveries"] = r.deliveries;
  o["subjects"] = r.subjects;
  o["codeFrames"] = r.code_frames;
  o["overCodeLimit"] = r.over_code_limit ? to_json(*r.over_code_limit) : json::Ordered(nullptr);
  o["adjudicated"] = r.adjudicated;
  o["devices"] = r.devices;
  o["blockers"] = json::Ordered::array();
  for (const auto& b : r.blockers) o["blockers"].push_back(to_json(b));
  o["notJpeg"] = r.not_jpeg;
  o["informational"] = r.informational;
  o["committed"] = r.committed;
  o["toWrite"] = r.to_write;
  o["toReset"] = r.to_reset;
  o["codes"] = to_json(r.codes);
  return o;
}

json::Ordered to_json(const Reading& r) {
  json::Ordered o = json::Ordered::object();
  if (const auto* read = r.read()) {
    o["status"] = "read";
    o["detail"] = to_json(*read);
  } else {
    o["status"] = "refused";
    o["detail"] = to_json(*r.refused());
  }
  return o;
}

json::Ordered to_json(const CommitReading& r) {
  json::Ordered o = json::Ordered::object();
  o["committed"] = r.committed;
  o["reading"] = to_json(r.reading);
  return o;
}


std::string_view why_tag(FrameWhy w) {
  switch (w) {
    case FrameWhy::ChangedSince: return "changed-since";
    case FrameWhy::NoWayBack: return "no-way-back";
    case FrameWhy::NotWritable: return "not-writable";
    case FrameWhy::CarriesAnotherCode: return "carries-another-code";
    case FrameWhy::NotChecked: return "not-checked";
    case FrameWhy::Gone: return "gone";
    case FrameWhy::CouldNotBeWritten: return "could-not-be-written";
  }
  return "could-not-be-written";
}

json::Ordered to_json(const FrameRefusal& r) {
  json::Ordered o = json::Ordered::object();
  o["frame"] = r.frame;
  o["why"] = tagged("why", why_tag(r.why));
  return o;
}

bool on_read_only_disk(const std::vector<FrameRefusal>& refused) {
  return std::any_of(refused.begin(), refused.end(), [](const FrameRefusal& r) { return r.read_only; });
}

namespace {

// The photos left alone because a copy beside them may share their data.
json::Ordered sharing_frames(const std::vector<FrameRefusal>& refused) {
  json::Ordered a = json::Ordered::array();
  for (const auto& r : refused)
    if (r.sharing) a.push_back(r.frame);
  return a;
}

json::Ordered refusals(const std::vector<FrameRefusal>& list) {
  json::Ordered a = json::Ordered::array();
  for (const auto& r : list) a.push_back(to_json(r));
  return a;
}

json::Ordered adjacent(std::string_view tag_key, std::string_view tag, json::Ordered detail) {
  json::Ordered o = json::Ordered::object();
  o[std::string(tag_key)] = tag;
  o["detail"] = std::move(detail);
  return o;
}

}  // namespace

json::Ordered to_json(const CommitOutcome& out) {
  return std::visit(pexa_core::Overloaded{
                        [](const CommitWritten& w) {
                          json::Ordered d = json::Ordered::object();
                          d["written"] = w.written;
                          d["putBack"] = w.put_back;
                          d["refused"] = refusals(w.refused);
                          d["readOnly"] = on_read_only_disk(w.refused);
                          d["sharing"] = sharing_frames(w.refused);
                          d["codesAsOfMs"] = w.codes_as_of_ms ? json::Ordered(*w.codes_as_of_ms) : json::Ordered(nullptr);
                          d["overCodeLimit"] = w.over_code_limit ? to_json(*w.over_code_limit) : json::Ordered(nullptr);
                          return adjacent("outcome", "written", std::move(d));
                        },
                        [](const CommitReadiness& r) { return adjacent("outcome", "blocked", to_json(r)); },
                        [](const CommitRefusal& r) { return adjacent("outcome", "refused", to_json(r)); },
                    },
                    out.arm);
}

json::Ordered to_json(const CommitStep& s) {
  switch (s.kind) {
    case CommitStep::Kind::Preparing: return tagged("step", "preparing");
    case CommitStep::Kind::Written:
    case CommitStep::Kind::PutBack: {
      json::Ordered d = json::Ordered::object();
      d["done"] = s.done;
      d["of"] = s.of;
      return adjacent("step", s.kind == CommitStep::Kind::Written ? "written" : "put-back", std::move(d));
    }
  }
  return tagged("step", "preparing");
}

json::Ordered to_json(const RestoreOutcome& out) {
  if (const auto* r = std::get_if<RestoreOutcome::Restored>(&out.arm)) {
    json::Ordered d = json::Ordered::object();
    d["restored"] = r->restored;
    d["refused"] = refusals(r->refused);
    d["readOnly"] = on_read_only_disk(r->refused);
    d["sharing"] = sharing_frames(r->refused);
    d["removedTemporaries"] = r->removed_temporaries;
    json::Ordered recovered = json::Ordered::array();
    for (const auto& frame : r->recovered) recovered.push_back(frame);
    d["recovered"] = std::move(recovered);
    return adjacent("outcome", "restored", std::move(d));
  }
  return adjacent("outcome", "refused", to_json(std::get<CommitRefusal>(out.arm)));
}

}  // namespace pexa_commit
