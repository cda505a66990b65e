#include "upload/ledger/ledger.hpp"

#include <algorithm>
#include <limits>

#include "platform/file.hpp"
#include "platform/rename.hpp"

namespace pexa_upload::ledger {

using pexa_core::err;
namespace json = pexa_core::json;

void Changed::mark(const std::filesystem::path& dir) {
  {
    std::lock_guard guard(dirs_lock_);
    dirs_.insert(dir);
  }
  wake();
}

void Changed::wake() {
  {
    std::lock_guard guard(wake_lock_);
    permit_ = true;
  }
  wake_.notify_one();
}

bool Changed::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock guard(wake_lock_);
  if (!wake_.wait_for(guard, timeout, [&] { return permit_; })) return false;
  permit_ = false;
  return true;
}

std::set<std::filesystem::path> Changed::take() {
  std::lock_guard guard(dirs_lock_);
  return std::exchange(dirs_, {});
}

void mark_changed(Changed& changed, const std::filesystem::path& dir) { changed.mark(dir); }

std::shared_ptr<UploadLedger> UploadLedger::at(const std::filesystem::path& dir) {
  return std::make_shared<UploadLedger>(dir, nullptr);
}

FileResult<pexa_core::Unit> UploadLedger::append(const std::vector<Event>& events, std::int64_t at_ms, bool mark) {
  auto done = append_events(dir_, events, at_ms);
  if (!done) return done;
  if (mark && changed_ && !events.empty()) mark_changed(*changed_, dir_);
  return done;
}

FileResult<pexa_core::Unit> UploadLedger::append_lines(std::string_view lines, bool mark) {
  auto done = append_event_lines(dir_, lines);
  if (!done) return done;
  if (mark && changed_ && !lines.empty()) mark_changed(*changed_, dir_);
  return done;
}

std::shared_ptr<const UploadLedger> FinishedKept::take(std::weak_ptr<const UploadLedger> handle) {
  std::lock_guard guard(lock_);
  auto earlier = holder_.lock();
  holder_ = std::move(handle);
  if (earlier && earlier == holder_.lock()) return nullptr;
  return earlier;
}

std::shared_ptr<const UploadLedger> UploadLedger::after_read(bool in_progress) const {
  if (in_progress) {
    finished_kept_ = false;
    return nullptr;
  }
  if (!finished_) {
    kept_.forget();
    return nullptr;
  }
  finished_kept_ = true;
  return finished_->take(weak_from_this());
}

void UploadLedger::let_go_finished() const {
  std::lock_guard guard(reading_);
  if (!finished_kept_) return;
  kept_.forget();
  finished_kept_ = false;
}

FileResult<Record> UploadLedger::read() const {
  return read_with([](const Record& record) { return record; });
}

FileResult<pexa_core::Unit> UploadLedger::append_locked(const std::vector<Event>& events, std::int64_t at_ms) {
  if (events.empty()) return pexa_core::Unit{};
  std::lock_guard guard(lock_);
  return append(events, at_ms, true);
}

FileResult<bool> UploadLedger::record(const std::vector<Event>& events, const Event& further, std::uint32_t press,
                                      std::int64_t at_ms) {
  std::lock_guard guard(lock_);
  auto under_press = read_with([&](const Record& r) { return r.press == press && r.in_progress; });
  const bool wanted = under_press && *under_press;
  std::vector<Event> lines = events;
  if (wanted) lines.push_back(further);
  if (lines.empty()) return false;
  auto done = append(lines, at_ms, true);
  if (!done) return err(std::move(done).error());
  return wanted;
}

FileResult<Ending> UploadLedger::end_by_read_back(How how, const std::vector<FailedFrame>& failures,
                                                  Expectation expected, std::int64_t at_ms) {
  std::lock_guard guard(lock_);
  auto refused = read_with([&](const Record& r) -> std::optional<Ending> {
    if (r.press != expected.press) return Ending::AnotherPress;
    if (expected.lines && *expected.lines != r.lines) return Ending::LedgerMoved;
    if (!r.in_progress) return Ending::NotInProgress;
    return std::nullopt;
  });
  if (!refused) return err(std::move(refused).error());
  if (*refused) return **refused;
  Event ended;
  ended.kind = Kind::Ended;
  ended.how = how;
  for (const auto& f : failures) ended.failed.push_back(f.frame);
  ended.failures = failures;
  auto done = append({ended}, at_ms, true);
  if (!done) return err(std::move(done).error());
  return Ending::Appended;
}

FileResult<bool> UploadLedger::record_stop(const Remedy& remedy, const StopCause& cause, std::uint32_t press,
                                           std::int64_t at_ms) {
  std::lock_guard guard(lock_);
  auto under_press = read_with([&](const Record& r) { return r.in_progress && r.press == press; });
  if (!under_press || !*under_press) return false;
  Event stopped;
  stopped.kind = Kind::Stopped;
  stopped.remedy = remedy;
  stopped.cause = cause;
  auto done = append({stopped}, at_ms, true);
  if (!done) return err(std::move(done).error());
  return true;
}

FileResult<bool> UploadLedger::clear(std::int64_t at_ms) {
  std::lock_guard guard(lock_);
  auto wanted = read_with([](const Record& r) { return !r.cleared && r.clearable(); });
  if (!wanted) return err(std::move(wanted).error());
  if (!*wanted) return false;
  Event cleared;
  cleared.kind = Kind::Cleared;
  auto done = append({cleared}, at_ms, true);
  if (!done) return err(std::move(done).error());
  return true;
}

pexa_core::Result<std::optional<std::filesystem::path>, std::error_code> UploadLedger::set_aside(std::int64_t stamp) {
  std::lock_guard guard(lock_);
  const auto ledger = dir_ / kLedgerName;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(ledger, ec)) || ec) {
    return std::optional<std::filesystem::path>{};
  }
  if (read_with([](const Record&) { return pexa_core::Unit{}; })) return std::optional<std::filesystem::path>{};
  // An earlier set-aside under the same name (two in one millisecond, or a clock before 1970)
  // is never replaced: the name takes "-1", "-2" … before ".jsonl" until one is free.
  std::filesystem::path target;
  for (int n = 0;; ++n) {
    std::string name = set_aside_name(stamp);
    if (n) {
      std::string tag(1, '-');
      tag += std::to_string(n);
      name.insert(name.size() - std::string_view(".jsonl").size(), tag);
    }
    target = dir_ / name;
    auto moved = pexa_platform::rename_no_replace(ledger, target);
    if (moved) break;
    if (moved.error() != std::errc::file_exists || n + 1 == kSetAsideNames) return err(moved.error());
  }
  (void)pexa_platform::sync_directory(dir_);
  if (changed_) mark_changed(*changed_, dir_);
  return std::optional<std::filesystem::path>(target);
}

std::shared_ptr<UploadLedger> Registry::get(const std::filesystem::path& dir) {
  std::lock_guard guard(lock_);
  auto& slot = handles_[dir];
  if (!slot) slot = std::make_shared<UploadLedger>(dir, changed_, finished_);
  return slot;
}

ForRows read_for_rows(Registry& registry, const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(dir / kLedgerName, ec) || ec) return std::monostate{};
  auto row = registry.get(dir)->read_with([](const Record& record) -> ForRows {
    auto snapshot = record.snapshot();
    if (!snapshot) return std::monostate{};
    return LedgerRow{std::move(*snapshot), std::make_shared<const std::map<std::int64_t, std::int64_t>>(record.passwords),
                     record.press, record.cleared};
  }, UploadLedger::Check::Growth);
  if (!row) return WillNotRead{};
  return std::move(row).value();
}

FileResult<Record> read_blocking(std::shared_ptr<UploadLedger> handle) {
  auto read = handle->read();
  handle.reset();
  return read;
}

std::map<std::filesystem::path, ForRows> read_changed_blocking(Registry& registry,
                                                               const std::set<std::filesystem::path>& dirs) {
  std::map<std::filesystem::path, ForRows> rows;
  for (const auto& dir : dirs) rows.emplace(dir, read_for_rows(registry, dir));
  return rows;
}

Left left_of(const Record& record) {
  Left left;
  left.to_fix = record.open_fixes.size() +
                static_cast<std::uint64_t>(std::count_if(record.done_fixes.begin(), record.done_fixes.end(),
                                                         [&](const FixEntry& f) { return not_seen(f, record.seen); }));
  left.failed = record.failed.size();
  return left;
}

namespace {

Beyond held(Hold h) { return Beyond{Beyond::Arm::Held, h, {}}; }
Beyond covered() { return Beyond{Beyond::Arm::Covered, Hold::InProgress, {}}; }

bool beyond(const Left& left, const Left& warned) { return left.to_fix > warned.to_fix || left.failed > warned.failed; }

}  // namespace

std::optional<Hold> in_progress(const std::filesystem::path& dir) {
  auto read = UploadLedger::at(dir)->read();
  if (!read) return Hold::Unreadable;
  if (read->in_progress) return Hold::InProgress;
  return std::nullopt;
}

Beyond left_beyond(const std::filesystem::path& dir, const Asked& asked) {
  auto read = UploadLedger::at(dir)->read();
  if (!read) return held(Hold::Unreadable);
  if (read->in_progress) return held(Hold::InProgress);
  const Left left = left_of(*read);
  Left warned{read->let_go.to_fix, read->let_go.failed};
  if (asked) warned = Left{std::max(asked->to_fix, warned.to_fix), std::max(asked->failed, warned.failed)};
  if (beyond(left, warned)) return Beyond{Beyond::Arm::Left, Hold::InProgress, left};
  return covered();
}

FileResult<Beyond> let_go(UploadLedger& handle, std::uint64_t warned_to_fix, std::uint64_t warned_failed,
                          std::int64_t at_ms) {
  auto read = handle.read();
  if (!read) return held(Hold::Unreadable);
  if (read->in_progress) return held(Hold::InProgress);
  const Left left = left_of(*read);
  const Left warned{std::max(warned_to_fix, read->let_go.to_fix), std::max(warned_failed, read->let_go.failed)};
  if (beyond(left, warned)) return Beyond{Beyond::Arm::Left, Hold::InProgress, left};
  if (left.to_fix == 0 && left.failed == 0) return covered();
  if (read->let_go.to_fix >= left.to_fix && read->let_go.failed >= left.failed) return covered();
  Event line;
  line.kind = Kind::LetGo;
  line.to_fix = left.to_fix;
  line.failed_count = left.failed;
  auto done = handle.append_locked({line}, at_ms);
  if (!done) return err(std::move(done).error());
  return covered();
}

UploadLeftDto UploadLeftDto::of(const Left& left) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return UploadLeftDto{static_cast<std::uint32_t>(std::min(left.to_fix, kMax)),
                       static_cast<std::uint32_t>(std::min(left.failed, kMax))};
}

json::Read<std::optional<UploadLeftDto>> read_warned(const json::Value* args) {
  if (!args) return err(json::Error{"the arguments are not JSON", std::nullopt});
  if (!args->is_object()) return std::optional<UploadLeftDto>{};
  const json::Value* warned = nullptr;
  for (const auto& [name, value] : args->members) {
    if (name == "warned") warned = &value;  // the last wins, as the bridge reads keys
  }
  if (!warned || warned->is_null()) return std::optional<UploadLeftDto>{};
  auto left = read_left(*warned);
  if (!left) return err(std::move(left).error());
  return std::optional<UploadLeftDto>(*left);
}

json::Read<UploadLeftDto> read_left(const json::Value& v) {
  if (v.is_array()) {
    const auto n = v.items.size();
    if (n < 2) {
      return err(json::Error{"invalid length " + std::to_string(n) + ", expected struct UploadLeftDto with 2 elements",
                             std::nullopt});
    }
    if (n > 2) return err(json::Error{"invalid length " + std::to_string(n) + ", expected fewer elements in array",
                                      std::nullopt});
    auto to_fix = json::as_u32(v.items[0]);
    if (!to_fix) return err(std::move(to_fix).error());
    auto failed = json::as_u32(v.items[1]);
    if (!failed) return err(std::move(failed).error());
    return UploadLeftDto{*to_fix, *failed};
  }
  if (!v.is_object()) return err(json::invalid_type(v, "struct UploadLeftDto"));
  UploadLeftDto dto;
  if (auto e = json::read_fields(v, "struct UploadLeftDto",
                                 {json::req_u32("toFix", dto.to_fix), json::req_u32("failed", dto.failed)})) {
    return err(std::move(*e));
  }
  return dto;
}

}  // namespace pexa_upload::ledger
