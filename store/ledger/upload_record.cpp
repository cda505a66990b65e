#include "store/ledger/upload_record.hpp"

#include <algorithm>
#include <limits>

namespace pexa_store::upload_ledger {

namespace {

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool copy_is(const Record& r, const std::string& frame, const std::string& photo) {
  const FrameState* s = find_frame(r, frame);
  return s && s->copy && s->copy->photo == photo;
}

template <class List, class Pred>
void remove_if(List& list, Pred pred) {
  list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

auto same_pair(const std::string& frame, const std::string& photo) {
  return [&frame, &photo](const FixEntry& f) { return f.frame == frame && f.photo == photo; };
}

}  // namespace

std::set<std::string> frames_with_entries(const Record& r) {
  std::set<std::string> frames;
  for (const auto& [frame, state] : r.frame_states) frames.insert(frame);
  for (const auto& [frame, failed] : r.failures) frames.insert(frame);
  return frames;
}

const FrameState* find_frame(const Record& r, const std::string& frame) {
  auto it = r.frame_states.find(frame);
  return it == r.frame_states.end() ? nullptr : &it->second;
}

bool has_open_fix(const Record& r, const std::string& frame) {
  const FrameState* s = find_frame(r, frame);
  if (!s || !s->copy) return false;
  return std::any_of(r.open_fixes.begin(), r.open_fixes.end(), same_pair(frame, s->copy->photo));
}

FailedFrame failure_of(const Record& r, const std::string& frame) {
  if (auto it = r.failures.find(frame); it != r.failures.end()) return it->second;
  FailedFrame f{frame, std::nullopt, {}, false};
  const FrameState* s = find_frame(r, frame);
  if (s && s->refused) f.why = FailedWhy{FailedWhy::Arm::NotSent, 0, s->refused->why};
  return f;
}

bool not_seen(const FixEntry& f, const std::set<std::pair<std::string, std::string>>& seen) {
  return !seen.contains({f.frame, f.photo});
}

void settle_pending(FrameState& s) {
  const std::int64_t at = s.since_ms.value_or(0);
  s.since_ms.reset();
  auto pending = std::exchange(s.pending, std::monostate{});
  const Pending* p = std::get_if<Pending>(&pending);
  if (!p) return;
  if (p->replacing) {
    if (s.copy) s.replaced.push_back({s.copy->photo, p->sent.size, p->sent.crc, at});
    return;
  }
  remove_if(s.unconfirmed, [&](const Unconfirmed& u) { return u.album == p->album && u.name == p->name; });
  s.unconfirmed.push_back({p->name, p->album, at});
}

std::size_t AlbumNames::hash(const Entry& entry) {
  const std::size_t frame = std::hash<std::string>{}(entry.first);
  return frame ^ (std::hash<std::string>{}(entry.second) + 0x9e3779b97f4a7c15ULL + (frame << 6) + (frame >> 2));
}

void AlbumNames::add(Entry entry) {
  const std::size_t h = hash(entry);
  for (auto [it, last] = at_.equal_range(h); it != last; ++it)
    if (entries_[it->second] == entry) return;
  at_.emplace(h, entries_.size());
  entries_.push_back(std::move(entry));
}

void CopyPlaces::change(const std::string& frame, const FrameCopy* before, const FrameCopy* after) {
  if (!made_) return;
  if (before && after && before->album == after->album && before->photo == after->photo) return;
  if (before) {
    if (auto at = by_album_.find(before->album); at != by_album_.end()) {
      at->second.erase(frame);
      if (at->second.empty()) by_album_.erase(at);
    }
    if (auto at = by_photo_.find(before->photo); at != by_photo_.end()) {
      at->second.erase(frame);
      if (at->second.empty()) by_photo_.erase(at);
    }
  }
  if (after) {
    by_album_[after->album].insert(frame);
    by_photo_[after->photo].insert(frame);
  }
}

const std::set<std::string>* CopyPlaces::in_album(std::int64_t album) const {
  auto at = by_album_.find(album);
  return at == by_album_.end() ? nullptr : &at->second;
}

const std::set<std::string>* CopyPlaces::of_photo(const std::string& photo) const {
  auto at = by_photo_.find(photo);
  return at == by_photo_.end() ? nullptr : &at->second;
}

const CopyPlaces& Record::copy_places() {
  if (!places.made_) {
    places.made_ = true;
    for (const auto& [frame, state] : frame_states)
      if (state.copy) places.change(frame, nullptr, &*state.copy);
  }
  return places;
}

namespace {

// record_name, the frame's state `s` already found.
void name_state(Record& r, FrameState& s, const std::string& frame, std::int64_t album, const std::string& name,
                bool sent) {
  r.album_names[album].add({frame, name});
  const bool was = s.named && s.named->album == album && s.named->name == name && s.named->sent;
  s.named = Named{name, album, sent || was};
}

}  // namespace

void record_name(Record& r, const std::string& frame, std::int64_t album, const std::string& name, bool sent) {
  name_state(r, r.frame_states[frame], frame, album, name, sent);
}

void note_seen(Record& r, const std::string& frame, const std::string& photo) {
  if (std::any_of(r.done_fixes.begin(), r.done_fixes.end(), same_pair(frame, photo))) r.seen.insert({frame, photo});
}

void Record::fold(const Row& row) {
  apply(row.event, row.at_ms);
  if (lines != std::numeric_limits<std::uint64_t>::max()) ++lines;
}

void Record::fold(const Event& e, std::int64_t at_ms, FrameStates::iterator& near) {
  apply(e, at_ms, near);
  if (lines != std::numeric_limits<std::uint64_t>::max()) ++lines;
}

void Record::apply(const Event& e, std::int64_t at_ms) {
  auto near = frame_states.end();
  apply(e, at_ms, near);
}

void Record::apply(const Event& e, std::int64_t at_ms, FrameStates::iterator& near) {
  const auto state = [&]() -> FrameState& { return slot_near(frame_states, e.frame, near); };
  switch (e.kind) {
    case Kind::Begun:
      in_progress = true;
      discarded = false;
      if (press != std::numeric_limits<std::uint32_t>::max()) ++press;
      let_go = {};
      frames = e.frames;
      planned_bytes.reset();
      stop.reset();
      ended_at_ms.reset();
      cleared = false;
      remove_if(done_fixes, [&](const FixEntry& f) { return !not_seen(f, seen); });
      seen.clear();
      break;
    case Kind::Ended: {
      in_progress = false;
      discarded = e.how == How::Discarded;
      if (e.how == How::ReadBack) {
        failed.clear();
        failures.clear();
      }
      auto entry_for = [&](const std::string& frame) -> const FailedFrame* {
        for (const auto& f : e.failures) {
          if (f.frame == frame) return &f;
        }
        return nullptr;
      };
      std::vector<std::string> kept;
      for (const auto& frame : e.failed) {
        const FailedFrame* f = entry_for(frame);
        const bool not_sent = f && f->why && f->why->arm == FailedWhy::Arm::NotSent;
        if (not_sent || !has_open_fix(*this, frame)) kept.push_back(frame);
      }
      for (const auto& frame : kept) {
        if (std::find(failed.begin(), failed.end(), frame) == failed.end()) failed.push_back(frame);
      }
      for (const auto& f : e.failures) {
        if (std::find(kept.begin(), kept.end(), f.frame) != kept.end()) failures[f.frame] = f;
      }
      stop.reset();
      ended_at_ms = at_ms;
      break;
    }
    case Kind::Planned:
      planned_bytes = e.bytes;
      for (const auto& s : e.subjects) passwords[s.password] = s.subject;
      break;
    case Kind::Named: {
      FrameState& s = state();
      remove_if(s.unconfirmed, [&](const Unconfirmed& u) { return u.album == e.album && u.name == e.name; });
      name_state(*this, s, e.frame, e.album, e.name, false);
      break;
    }
    case Kind::Sending: {
      if (!e.replacing) {
        AlbumEntry& a = albums[e.album];
        if (e.album_name) a.name = e.album_name;
        if (e.order && *e.order > a.order) a.order = *e.order;
        a.frames.insert(e.frame);
      }
      FrameState& s = state();
      name_state(*this, s, e.frame, e.album, e.name, true);
      settle_pending(s);
      s.since_ms = at_ms;
      s.pending = Pending{e.name, e.sha256, e.album, e.sent, e.original, e.replacing.has_value()};
      s.refused.reset();
      break;
    }
    case Kind::Answered: {
      FrameState& s = state();
      auto pending = std::exchange(s.pending, std::monostate{});
      const Pending* p = std::get_if<Pending>(&pending);
      if (!p) break;
      bool adopted = false;
      if (!s.copy || s.copy->photo != e.photo) {
        s.filed.clear();
        s.read_back_due = false;
      } else {
        adopted = s.copy->adopted;
      }
      if (!s.copy) ++copies;
      const std::optional<FrameCopy> before = std::move(s.copy);
      s.copy = FrameCopy{e.photo, p->name, p->sha256, p->album, p->sent, p->original, std::nullopt, adopted};
      places.change(e.frame, before ? &*before : nullptr, &*s.copy);
      photos.insert(e.photo);
      gone.erase(e.photo);
      break;
    }
    case Kind::Failed: state().pending = PendingFailed{}; break;
    case Kind::Adopted: {
      FrameState& s = state();
      name_state(*this, s, e.frame, e.album, e.name, true);
      if (const Pending* p = std::get_if<Pending>(&s.pending); p && (p->album != e.album || p->name != e.name)) {
        settle_pending(s);
      }
      remove_if(s.unconfirmed, [&](const Unconfirmed& u) { return u.album == e.album && u.name == e.name; });
      s.pending = std::monostate{};
      s.refused.reset();
      s.filed.clear();
      s.read_back_due = true;
      if (!s.copy) ++copies;
      const std::optional<FrameCopy> before = std::move(s.copy);
      s.copy = FrameCopy{e.photo, e.name, e.sha256, e.album, e.sent, e.original, std::nullopt, !e.ours};
      places.change(e.frame, before ? &*before : nullptr, &*s.copy);
      photos.insert(e.photo);
      gone.erase(e.photo);
      break;
    }
    case Kind::Filed:
      if (copy_is(*this, e.frame, e.photo)) {
        frame_states[e.frame].filed.insert(e.passwords.begin(), e.passwords.end());
      }
      break;
    case Kind::ReadBack:
      if (copy_is(*this, e.frame, e.photo)) {
        FrameState& s = frame_states[e.frame];
        s.filed = std::set<std::int64_t>(e.passwords.begin(), e.passwords.end());
        s.read_back_due = false;
      }
      break;
    case Kind::Refused: state().refused = RefusedRecord{e.sha256, e.why}; break;
    case Kind::ToFix: {
      if (e.fix.arm != Fix::Arm::MaybeDuplicate) photos_to_fix.insert(e.photo);
      const auto pair = same_pair(e.frame, e.photo);
      auto open = std::find_if(open_fixes.begin(), open_fixes.end(), pair);
      auto done = std::find_if(done_fixes.begin(), done_fixes.end(), pair);
      const std::uint64_t since = open != open_fixes.end()   ? open->since_line
                                  : done != done_fixes.end() ? done->since_line
                                                             : lines;
      remove_if(done_fixes, pair);
      seen.erase({e.frame, e.photo});
      FixEntry entry{e.frame, e.photo, e.name, e.fix, e.about, since};
      if (open != open_fixes.end()) *open = std::move(entry);
      else open_fixes.push_back(std::move(entry));
      break;
    }
    case Kind::ReadBackDue:
      if (e.mismatch) mismatched.insert(e.photo);
      if (copy_is(*this, e.frame, e.photo)) frame_states[e.frame].read_back_due = true;
      break;
    case Kind::Gone:
      remove_if(open_fixes, same_pair(e.frame, e.photo));
      note_seen(*this, e.frame, e.photo);
      if (copy_is(*this, e.frame, e.photo)) {
        FrameState& s = frame_states[e.frame];
        gone[e.photo] = {e.frame, *s.copy};
        places.change(e.frame, &*s.copy, nullptr);
        s.copy.reset();
        --copies;
        s.filed.clear();
        s.read_back_due = false;
      }
      break;
    case Kind::FixSeen:
      remove_if(open_fixes, same_pair(e.frame, e.photo));
      note_seen(*this, e.frame, e.photo);
      break;
    case Kind::Moved:
      if (copy_is(*this, e.frame, e.photo)) {
        record_name(*this, e.frame, e.album, e.name, true);
        FrameCopy& c = *frame_states[e.frame].copy;
        const FrameCopy before = c;
        c.album = e.album;
        c.name = e.name;
        places.change(e.frame, &before, &c);
        if (e.adopted) c.adopted = true;
      }
      break;
    case Kind::Stored:
      if (copy_is(*this, e.frame, e.photo)) {
        FrameCopy& c = *frame_states[e.frame].copy;
        if (c.sent == e.sent) c.stored = e.stored;
      }
      break;
    case Kind::FixDone: {
      const auto pair = same_pair(e.frame, e.photo);
      bool moved = false;
      bool wants_read_back = false;
      std::vector<FixEntry> keep;
      for (auto& f : open_fixes) {
        if (pair(f)) {
          moved = true;
          if (!(f.fix.arm == Fix::Arm::Delete && f.fix.why == Wrong::InAnotherAlbum)) wants_read_back = true;
          done_fixes.push_back(std::move(f));
        } else {
          keep.push_back(std::move(f));
        }
      }
      open_fixes = std::move(keep);
      if (moved) {
        seen.erase({e.frame, e.photo});
        if (wants_read_back && copy_is(*this, e.frame, e.photo)) frame_states[e.frame].read_back_due = true;
      }
      break;
    }
    case Kind::Spent:
      spent_bytes = add_saturating(spent_bytes, e.bytes);
      active_ms = add_saturating(active_ms, e.active_ms);
      break;
    case Kind::LetGo: let_go = {e.to_fix, e.failed_count}; break;
    case Kind::Stopped:
      if (in_progress) stop = Stop{e.remedy, e.cause, at_ms};
      break;
    case Kind::Cleared: cleared = true; break;
  }
}

std::optional<Snapshot> Record::snapshot() const {
  if (press == 0) return std::nullopt;
  Snapshot s;
  s.common.frames = frames;
  s.common.planned_bytes = planned_bytes;
  s.common.uploaded = copies;
  s.common.open_fixes = open_fixes;
  s.common.done_fixes = done_fixes;
  if (in_progress) {
    if (stop) s.arm = Stopped{stop->remedy, stop->cause, stop->at_ms};
    else s.arm = Running{};
    return s;
  }
  if (discarded) {
    Discarded d;
    for (const auto& frame : failed) d.failed.push_back(failure_of(*this, frame));
    d.ended_at_ms = ended_at_ms.value_or(0);
    s.arm = std::move(d);
    return s;
  }
  Ended end;
  for (const auto& frame : failed) {
    FailedFrame f = failure_of(*this, frame);
    const bool unplaced = f.why && f.why->arm == FailedWhy::Arm::Unplaced;
    const FrameState* st = find_frame(*this, frame);
    if (!unplaced && st && st->copy) end.on_platform.push_back(std::move(f));
    else end.not_on_platform.push_back(std::move(f));
  }
  end.ended_at_ms = ended_at_ms.value_or(0);
  s.arm = std::move(end);
  return s;
}

bool Record::clearable() const {
  auto s = snapshot();
  return s && (std::holds_alternative<Ended>(s->arm) || std::holds_alternative<Discarded>(s->arm));
}

}  // namespace pexa_store::upload_ledger
