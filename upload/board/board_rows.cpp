#include "upload/board/board_rows.hpp"

#include <algorithm>
#include <limits>

namespace pexa_upload::board {

namespace {

std::optional<std::string> name_of_password(const Passwords& passwords, const Names& names, std::int64_t id) {
  if (!passwords || !names) return std::nullopt;
  auto person = passwords->find(id);
  if (person == passwords->end()) return std::nullopt;
  auto name = names->find(person->second);
  if (name == names->end()) return std::nullopt;
  return name->second;
}

std::optional<std::uint32_t> clamped(const std::optional<std::uint64_t>& n) {
  if (!n) return std::nullopt;
  return clamp32(*n);
}

PhotosShown photos_of(const ul::SnapshotCommon& common) { return PhotosShown{clamp32(common.uploaded), clamped(common.frames)}; }

std::vector<LeftShown> left_of(const Passwords& passwords, const Names& names, const std::vector<ul::FailedFrame>& frames) {
  std::vector<LeftShown> out;
  out.reserve(frames.size());
  for (const auto& f : frames)
    out.push_back(LeftShown{f.frame, f.why, people_of(passwords, names, f.passwords).value_or(std::vector<std::string>{}),
                            f.group});
  return out;
}

// The names of the run's passwords for one frame; empty where any cannot be named.
std::vector<std::string> run_people(const engine::Progressing& p, const Passwords& passwords, const Names& names,
                                    const std::string& frame) {
  if (!p.people) return {};
  auto it = p.people->find(frame);
  if (it == p.people->end()) return {};
  return people_of(passwords, names, it->second).value_or(std::vector<std::string>{});
}

bool in_group(const engine::Progressing& p, const std::string& frame) { return p.group && p.group->count(frame) != 0; }

UploadingShown uploading_of(const engine::Progressing& p, const engine::PhotoBar& bar, const Passwords& passwords,
                            const Names& names) {
  UploadingShown u;
  u.photos = clamp32(p.frames);
  u.finished = clamp32(p.taken);
  for (const auto& f : p.failed)
    u.failed.push_back(FailedShown{f.frame, f.why, run_people(p, passwords, names, f.frame), in_group(p, f.frame)});
  for (const auto& g : p.going)
    u.flying.push_back(FlyingShown{g.frame, g.sent, g.size, run_people(p, passwords, names, g.frame), in_group(p, g.frame)});
  u.sent_bytes = p.sent_bytes;
  u.photo_bytes = bar.photo_bytes;
  u.filled = bar.filled;
  u.rate = p.rate;
  u.steadiness = p.steadiness;
  if (p.before) {
    u.to_send = p.before->to_send;
    u.storage = p.before->storage;
  }
  return u;
}

Names names_for_job(const std::map<engine::JobKey, Names>& people, engine::JobKey job) {
  auto it = people.find(job);
  return it == people.end() ? nullptr : it->second;
}

const RowReading& reading_of(const RowReading& reading) { return reading; }
const RowReading& reading_of(const std::shared_ptr<const RowReading>& reading) { return *reading; }

template <class Readings>
UploadsShown rows_of(const EngineReading& engine, const std::vector<engine::JobKey>& queue, const Readings& readings,
                     const std::map<engine::JobKey, std::string>& job_names,
                     const std::map<engine::JobKey, Names>& people);

}  // namespace

std::optional<std::vector<std::string>> people_of(const Passwords& passwords, const Names& names,
                                                  const std::vector<std::int64_t>& ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (std::int64_t id : ids) {
    auto name = name_of_password(passwords, names, id);
    if (!name) return std::nullopt;
    out.push_back(std::move(*name));
  }
  return out;
}

std::vector<FixShown> frame_people(const Passwords& passwords, const Names& names,
                                   const std::vector<ledger::FixEntry>& fixes) {
  std::vector<FixShown> out;
  out.reserve(fixes.size());
  for (const auto& f : fixes) {
    FixShown s;
    s.frame = f.frame;
    s.photo = f.photo;
    s.name = f.name;
    s.group = f.about.group;
    s.listed = clamp32(f.since_line);
    s.fix.arm = f.fix.arm;
    switch (f.fix.arm) {
      case ul::Fix::Arm::Move:
      case ul::Fix::Arm::ReplaceCode:
        s.fix.from = name_of_password(passwords, names, f.fix.from);
        s.fix.to = name_of_password(passwords, names, f.fix.to);
        break;
      case ul::Fix::Arm::Delete: {
        WrongShown& w = s.fix.why;
        w.arm = f.fix.why;
        switch (f.fix.why) {
          case ul::Wrong::InAnotherAlbum:
            w.album = f.about.album;
            w.belongs_in = f.about.belongs_in;
            break;
          case ul::Wrong::NoLongerDelivered:
            w.filed = people_of(passwords, names, f.about.filed);
            w.group = f.about.group;
            break;
          default:
            w.filed = people_of(passwords, names, f.about.filed);
            w.wanted = people_of(passwords, names, f.about.wanted);
            break;
        }
        break;
      }
      case ul::Fix::Arm::MaybeDuplicate: break;
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::string name_of(const std::map<engine::JobKey, std::string>& job_names, engine::JobKey job) {
  auto it = job_names.find(job);
  return it == job_names.end() ? std::to_string(job) : it->second;
}

UploadsShown read_rows(const EngineReading& engine, const std::vector<engine::JobKey>& queue,
                       const std::map<engine::JobKey, RowReading>& readings,
                       const std::map<engine::JobKey, std::string>& job_names,
                       const std::map<engine::JobKey, Names>& people) {
  return rows_of(engine, queue, readings, job_names, people);
}

UploadsShown read_rows(const EngineReading& engine, const std::vector<engine::JobKey>& queue,
                       const SharedReadings& readings, const std::map<engine::JobKey, std::string>& job_names,
                       const std::map<engine::JobKey, Names>& people) {
  return rows_of(engine, queue, readings, job_names, people);
}

namespace {

template <class Readings>
UploadsShown rows_of(const EngineReading& engine, const std::vector<engine::JobKey>& queue, const Readings& readings,
                     const std::map<engine::JobKey, std::string>& job_names,
                     const std::map<engine::JobKey, Names>& people) {
  UploadsShown out;
  out.queue = engine.queue;
  out.started = engine.started;
  out.rereads = engine.rereads;

  auto row_for = [&](engine::JobKey job, std::uint32_t press, bool cleared, RowShown standing) {
    return UploadRow{job,  name_of(job_names, job), job_names.count(job) != 0, press, std::move(standing),
                     engine.stopping.count({job, press}) != 0, cleared};
  };

  // Queued jobs in progress, in running order.
  std::set<engine::JobKey> shown;
  std::uint32_t place = 0;
  for (engine::JobKey job : queue) {
    auto it = readings.find(job);
    if (it == readings.end() || shown.count(job)) continue;
    const auto* row = std::get_if<ledger::LedgerRow>(&reading_of(it->second));
    if (!row || !std::holds_alternative<ul::Running>(row->snapshot.arm)) continue;
    shown.insert(job);
    const Names names = names_for_job(people, job);
    const auto& common = row->snapshot.common;
    auto to_fix = frame_people(row->passwords, names, common.open_fixes);
    auto fixed = frame_people(row->passwords, names, common.done_fixes);
    RowShown standing;
    if (engine.running && engine.running->job == job) {
      UploadingShown u = uploading_of(*engine.running, engine.bar, row->passwords, names);
      u.to_fix = std::move(to_fix);
      u.fixed = std::move(fixed);
      standing.arm = RowShown::Uploading{std::move(u)};
    } else {
      standing.arm = RowShown::Waiting{place++, clamped(common.frames), clamp32(common.uploaded), common.planned_bytes,
                                       std::move(to_fix), std::move(fixed)};
    }
    out.rows.push_back(row_for(job, row->press, row->cleared, std::move(standing)));
  }

  // Every other reading.
  constexpr std::int64_t kFirst = std::numeric_limits<std::int64_t>::max();
  std::vector<std::pair<std::int64_t, UploadRow>> rest;
  for (const auto& [job, held] : readings) {
    if (shown.count(job)) continue;
    const RowReading& reading = reading_of(held);
    if (std::holds_alternative<ledger::WillNotRead>(reading)) {
      rest.emplace_back(kFirst, row_for(job, 0, false, RowShown{RowShown::Unreadable{}}));
      continue;
    }
    const auto* row = std::get_if<ledger::LedgerRow>(&reading);
    if (!row) continue;
    const Names names = names_for_job(people, job);
    const auto& common = row->snapshot.common;
    const PhotosShown photos = photos_of(common);
    auto to_fix = frame_people(row->passwords, names, common.open_fixes);
    auto fixed = frame_people(row->passwords, names, common.done_fixes);
    std::int64_t key = kFirst;
    RowShown standing;
    if (const auto* stopped = std::get_if<ul::Stopped>(&row->snapshot.arm)) {
      key = stopped->at_ms;
      standing.arm = RowShown::Stopped{stopped->at_ms, photos, stopped->remedy, stopped->cause, std::move(to_fix),
                                       std::move(fixed)};
    } else if (const auto* ended = std::get_if<ul::Ended>(&row->snapshot.arm)) {
      key = ended->ended_at_ms;
      standing.arm = RowShown::Ended{ended->ended_at_ms,
                                     photos,
                                     std::move(to_fix),
                                     std::move(fixed),
                                     left_of(row->passwords, names, ended->not_on_platform),
                                     left_of(row->passwords, names, ended->on_platform)};
    } else if (const auto* discarded = std::get_if<ul::Discarded>(&row->snapshot.arm)) {
      key = discarded->ended_at_ms;
      standing.arm = RowShown::Discarded{discarded->ended_at_ms, photos, std::move(to_fix), std::move(fixed),
                                         left_of(row->passwords, names, discarded->failed)};
    } else {
      standing.arm = RowShown::Interrupted{photos, std::move(to_fix), std::move(fixed)};
    }
    rest.emplace_back(key, row_for(job, row->press, row->cleared, std::move(standing)));
  }
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second.job < b.second.job;
  });
  for (auto& [key, row] : rest) out.rows.push_back(std::move(row));
  return out;
}

}  // namespace

}  // namespace pexa_upload::board
