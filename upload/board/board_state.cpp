#include "upload/board/board_state.hpp"

#include <algorithm>

#include <charconv>
#include <system_error>

namespace pexa_upload::board {

namespace fs = std::filesystem;
using pexa_upload::engine::Uploads;

std::optional<engine::JobKey> job_key_of(std::string_view name) {
  std::string_view digits = name;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return std::nullopt;
  }
  engine::JobKey value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// ---- Board ----

std::optional<std::string> Board::login() const {
  std::lock_guard hold(lock_);
  return login_;
}

RowReading Board::read_job(Uploads& uploads, const std::string& login, engine::JobKey job, const fs::path& dir) const {
  if (holds_ && !holds_(login, job)) return std::monostate{};
  return ledger::read_for_rows(uploads.registry(), dir);
}

void Board::reload(Uploads& uploads, const std::string& login) {
  const std::uint64_t generation = next_generation();
  std::map<engine::JobKey, RowReading> read;
  std::error_code ec;
  fs::directory_iterator it(uploads.scans_folder() / login, ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      auto job = job_key_of(it->path().filename().string());
      if (!job) continue;
      RowReading reading = read_job(uploads, login, *job, it->path());
      if (!std::holds_alternative<std::monostate>(reading)) read[*job] = std::move(reading);
    }
  }
  std::lock_guard hold(lock_);
  std::set<engine::JobKey> settle;
  if (login_ == login) {
    for (const auto& [job, held] : rows_) settle.insert(job);
  } else {
    login_ = login;
    rows_.clear();
    names_.clear();
    unlisted_.clear();
  }
  for (const auto& [job, reading] : read) settle.insert(job);
  for (engine::JobKey job : settle) {
    auto held = rows_.find(job);
    if (held != rows_.end() && held->second.generation > generation) continue;
    auto fresh = read.find(job);
    rows_[job] = Held{generation, std::make_shared<const RowReading>(fresh == read.end() ? RowReading{std::monostate{}}
                                                                                         : std::move(fresh->second))};
  }
  prune_names();
}

void Board::note_unlisted(const std::string& login, std::set<engine::JobKey> jobs) {
  std::lock_guard hold(lock_);
  if (login_ == login) unlisted_ = std::move(jobs);
}

bool Board::listed_now(const std::function<bool(engine::JobKey)>& listed) {
  std::set<engine::JobKey> jobs;
  {
    std::lock_guard hold(lock_);
    jobs = unlisted_;
  }
  if (std::none_of(jobs.begin(), jobs.end(), listed)) return false;
  std::lock_guard hold(lock_);
  unlisted_.clear();
  return true;
}

void Board::put_rows(Uploads& uploads, const std::set<fs::path>& dirs) {
  const auto login = this->login();
  if (!login) return;
  const std::uint64_t generation = next_generation();
  const fs::path folder = uploads.scans_folder() / *login;
  std::map<engine::JobKey, RowReading> read;
  for (const auto& dir : dirs) {
    if (dir.parent_path() != folder) continue;
    auto job = job_key_of(dir.filename().string());
    if (!job) continue;
    read[*job] = read_job(uploads, *login, *job, dir);
  }
  store(*login, generation, read);
}

void Board::store(const std::string& login, std::uint64_t generation,
                  const std::map<engine::JobKey, RowReading>& readings) {
  std::lock_guard hold(lock_);
  if (login_ != login) return;
  for (const auto& [job, reading] : readings) {
    auto held = rows_.find(job);
    if (held != rows_.end() && held->second.generation > generation) continue;
    rows_[job] = Held{generation, std::make_shared<const RowReading>(reading)};
  }
  prune_names();
}

void Board::prune_names() {
  std::erase_if(names_, [&](const auto& entry) {
    auto row = rows_.find(entry.first);
    return row == rows_.end() || std::holds_alternative<std::monostate>(*row->second.reading);
  });
}

SharedReadings Board::rows_for(const std::string& login) const {
  SharedReadings out;
  std::lock_guard hold(lock_);
  if (login_ != login) return out;
  for (const auto& [job, held] : rows_)
    if (!std::holds_alternative<std::monostate>(*held.reading)) out.emplace(job, held.reading);
  return out;
}

std::map<engine::JobKey, Names> Board::names_for(const std::string& login) const {
  std::map<engine::JobKey, Names> out;
  std::lock_guard hold(lock_);
  if (login_ != login) return out;
  for (const auto& [job, held] : names_) out.emplace(job, held.names);
  return out;
}

std::vector<Board::Wanted> Board::names_wanted(const std::string& login) const {
  std::vector<Wanted> out;
  std::lock_guard hold(lock_);
  if (login_ != login) return out;
  for (const auto& [job, held] : rows_) {
    const auto* row = std::get_if<ledger::LedgerRow>(held.reading.get());
    if (!row || !row->passwords || row->passwords->empty()) continue;
    auto named = names_.find(job);
    if (named != names_.end() && named->second.press == row->press) continue;
    Wanted w{job, row->press, {}};
    for (const auto& [password, person] : *row->passwords) w.people.insert(person);
    out.push_back(std::move(w));
  }
  return out;
}

void Board::put_names(const std::string& login, engine::JobKey job, std::uint32_t press, Names names) {
  std::lock_guard hold(lock_);
  if (login_ != login || rows_.count(job) == 0) return;
  names_[job] = NamesHeld{press, std::move(names)};
}

// ---- Logins ----

std::optional<std::string> Logins::label(const std::string& login,
                                         const std::function<std::optional<std::string>(const std::string&)>& lookup) {
  std::lock_guard hold(lock_);
  auto it = labels_.find(login);
  if (it != labels_.end()) return it->second;
  auto found = lookup ? lookup(login) : std::nullopt;
  labels_.emplace(login, found);
  return found;
}

void Logins::reset() {
  std::lock_guard hold(lock_);
  labels_.clear();
}

// ---- Elsewhere ----

std::map<engine::JobKey, RowReading> Elsewhere::read(Uploads& uploads, const std::string& login,
                                                     const std::vector<engine::JobKey>& queued) {
  std::lock_guard hold(lock_);
  if (slot_ && slot_->login == login && slot_->jobs == queued) return slot_->readings;
  std::map<engine::JobKey, RowReading> readings;
  for (engine::JobKey job : queued) {
    RowReading reading =
        ledger::read_for_rows(uploads.registry(), uploads.scans_folder() / login / std::to_string(job));
    if (!std::holds_alternative<std::monostate>(reading)) readings[job] = std::move(reading);
  }
  slot_ = Slot{login, queued, readings};
  return readings;
}

void Elsewhere::forget() {
  std::lock_guard hold(lock_);
  slot_.reset();
}

void Elsewhere::note_changed(const fs::path& scans_folder, const std::set<fs::path>& dirs) {
  std::lock_guard hold(lock_);
  if (!slot_) return;
  const fs::path folder = scans_folder / slot_->login;
  for (const auto& dir : dirs) {
    if (dir.parent_path() == folder) {
      slot_.reset();
      return;
    }
  }
}

std::optional<ElsewhereReading> read_elsewhere_blocking(Uploads& uploads, Elsewhere& elsewhere,
                                                        const std::optional<std::string>& signed_in) {
  auto others = pexa_upload::engine::other_logins_queues(uploads.scans_folder(), signed_in);
  if (others.empty()) return std::nullopt;
  ElsewhereReading out;
  out.login = std::move(others.front().first);
  for (const auto& entry : others.front().second) out.jobs.push_back(entry.job);
  if (signed_in) out.readings = elsewhere.read(uploads, out.login, out.jobs);
  return out;
}

ElsewhereShown elsewhere_shown(const ElsewhereReading& reading, std::optional<std::string> label,
                               const std::map<engine::JobKey, std::string>& job_names) {
  ElsewhereShown out;
  out.login = std::move(label);
  out.jobs = clamp32(reading.jobs.size());
  out.rows = read_rows(EngineReading{}, reading.jobs, reading.readings, job_names, {}).rows;
  return out;
}

}  // namespace pexa_upload::board
