#include <limits>
#include <system_error>

#include "core/overloaded.hpp"
#include "core/text.hpp"
#include "platform/file.hpp"
#include "store/caches/cache_files.hpp"
#include "store/locks.hpp"
#include "store/caches/roster_cache.hpp"

namespace pexa_store {

namespace fs = std::filesystem;
using pexa_core::err;
using pexa_core::Overloaded;

namespace {

constexpr std::string_view kCounterUnreadable = "the erase counter beside the roster cache could not be read";
constexpr std::string_view kCounterAtEnd = "the erase counter beside the roster cache cannot be moved on";

}  // namespace

template <>
std::string RosterCacheFault::sentence() const {
  return std::visit(Overloaded{
                        [](const Missing&) -> std::string {
                          return "no roster has been pulled for this job on this device";
                        },
                        [](const Damaged& d) { return d.text; },
                        [](const Version& v) {
                          return "the roster cache is version " + std::to_string(v.found) + "; this build reads 3";
                        },
                        [this](const auto&) { return cache_fault::sentence(arm, "roster cache"); },
                    },
                    arm);
}

std::string RosterWriteFault::sentence() const {
  return std::visit(Overloaded{
                        [](const Io& f) { return "the roster cache could not be written: " + f.text; },
                        [](const Seal& f) { return f.fault.sentence(); },
                        [](const WouldNotReopen& f) {
                          return "the roster cache was written and would not open again (" + f.text +
                                 "), so it was not published";
                        },
                        [](const JobClosed&) -> std::string {
                          return "this job was closed on this device, so its roster was not published";
                        },
                    },
                    arm);
}

fs::path roster_cache_path(const fs::path& rosters, std::int64_t job) {
  return rosters / (std::to_string(job) + ".roster");
}

pexa_core::Result<std::string, RosterCacheFault> read_roster_cache_bytes(const fs::path& path) {
  return read_cache_bytes<RosterCacheKind>(path, "roster cache", kRosterCacheLimit);
}

pexa_core::Result<std::string, RosterCacheFault> read_roster_cache_head(const fs::path& path) {
  return read_cache_bytes<RosterCacheKind>(path, "roster cache", kRosterCacheLimit, true);
}

pexa_core::Result<CachedRoster, RosterCacheFault> read_roster_cache(const fs::path& roster_path, const RosterKey& key,
                                                                    std::string_view account, std::int64_t job) {
  auto bytes = read_roster_cache_bytes(roster_path);
  if (!bytes) return err(std::move(bytes).error());
  auto opened = open_roster_cache(key, account, job, *bytes);
  if (!opened) return err(RosterCacheFault{cache_fault::of_open(opened.error())});
  return std::move(*opened);
}

std::optional<RosterPreamble> roster_preamble_of(const pexa_core::Result<std::string, RosterCacheFault>& read) {
  if (!read) return std::nullopt;
  return read_roster_preamble(*read);
}

pexa_core::Result<CachedRoster, std::string> verify_roster_cache(const fs::path& path, const RosterKey& key,
                                                                 std::string_view account, std::int64_t job) {
  auto bytes = read_roster_cache_bytes(path);
  if (!bytes) return err(bytes.error().sentence());
  auto opened = open_roster_cache(key, account, job, *bytes);
  if (!opened) return err(opened.error().sentence());
  return std::move(*opened);
}

pexa_core::Result<pexa_core::roster::RosterDigest, RosterWriteFault> write_roster_cache(const fs::path& roster_path,
                                                                                        const CachedRoster& record,
                                                                                        const RosterKey& key,
                                                                                        const Nonce& nonce) {
  auto io = [](std::string text) { return RosterWriteFault{RosterWriteFault::Io{std::move(text)}}; };
  auto sealed = seal_roster_cache(key, nonce, record);
  if (!sealed) return err(RosterWriteFault{RosterWriteFault::Seal{sealed.error()}});

  std::error_code ec;
  fs::create_directories(roster_path.has_parent_path() ? roster_path.parent_path() : fs::path("."), ec);
  if (ec) return err(io(ec.message()));
  auto lock = lock_file(roster_path);
  if (!lock) return err(io(lock.error().message()));
  if (closing_marker_exists(roster_path)) return err(RosterWriteFault{RosterWriteFault::JobClosed{}});

  pexa_core::roster::RosterDigest digest;
  auto published = publish_through_temporaries(
      roster_path, *sealed, "roster cache", [&](const fs::path& temporary) -> std::optional<std::string> {
        auto reopened = verify_roster_cache(temporary, key, record.account, record.job);
        if (!reopened) return std::move(reopened).error();
        digest = reopened->roster.digest();
        return std::nullopt;
      });
  if (!published) {
    return err(std::visit(Overloaded{
                              [&](const PublishFault::Io& f) { return io(f.text); },
                              [](const PublishFault::WouldNotReopen& f) {
                                return RosterWriteFault{RosterWriteFault::WouldNotReopen{f.text}};
                              },
                          },
                          published.error().arm));
  }
  remove_quietly(with_suffix(roster_path, ".refresh-held"));
  return digest;
}

EraseCount read_erase_counter(const fs::path& roster_path) {
  auto text = pexa_platform::read_file(with_suffix(roster_path, ".generation"));
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return EraseCount{EraseCount::State::Absent, 0};
    return EraseCount{EraseCount::State::Unreadable, 0};
  }
  if (!pexa_core::text::is_valid_utf8(*text)) return EraseCount{EraseCount::State::Unreadable, 0};
  // Trailing white space (any Unicode White_Space) is ignored; leading white space is not.
  const std::string_view whole = *text;
  std::size_t end = 0;
  for (std::size_t i = 0; i < whole.size();) {
    if (!pexa_core::text::is_white_space(pexa_core::text::next_code_point(whole, i))) end = i;
  }
  auto n = parse_count(whole.substr(0, end));
  if (!n) return EraseCount{EraseCount::State::Unreadable, 0};
  return EraseCount{EraseCount::State::Counted, *n};
}

pexa_core::Result<pexa_core::Unit, std::string> advance_erase_counter(const fs::path& roster_path) {
  const EraseCount now = read_erase_counter(roster_path);
  std::uint64_t next = 1;
  switch (now.state) {
    case EraseCount::State::Absent: break;
    case EraseCount::State::Unreadable: return err(std::string(kCounterUnreadable));
    case EraseCount::State::Counted:
      if (now.count == std::numeric_limits<std::uint64_t>::max()) return err(std::string(kCounterAtEnd));
      next = now.count + 1;
      break;
  }
  const fs::path counting = with_suffix(roster_path, ".generation.counting");
  auto file = pexa_platform::File::open(counting, pexa_platform::File::Mode::WriteTruncate);
  if (!file) return err(file.error().message());
  // Flushed before the rename: a counter lost to a crash would stop every later close.
  auto step = file->write_all(std::to_string(next));
  if (step) step = file->sync();
  if (step) step = file->close();
  if (!step) {
    remove_quietly(counting);
    return err(step.error().message());
  }
  if (auto renamed = pexa_platform::rename_file(counting, with_suffix(roster_path, ".generation")); !renamed) {
    remove_quietly(counting);
    return err(renamed.error().message());
  }
  const fs::path folder = roster_path.has_parent_path() ? roster_path.parent_path() : fs::path(".");
  if (auto synced = pexa_platform::sync_directory(folder); !synced) return err(synced.error().message());
  return pexa_core::Unit{};
}

std::optional<std::pair<std::int64_t, RosterFileKind>> job_id_of_roster_file(std::string_view name) {
  const std::size_t at = name.find(".roster");
  if (at == std::string_view::npos) return std::nullopt;
  auto job = parse_job_id(name.substr(0, at));
  if (!job) return std::nullopt;
  const std::string_view rest = name.substr(at + 7);
  auto starts = [&](std::string_view p) { return rest.substr(0, p.size()) == p; };
  if (rest.empty()) return std::make_pair(*job, RosterFileKind::RosterCache);
  if (starts(".writing")) return std::make_pair(*job, RosterFileKind::RosterTemporary);
  if (rest == ".closing") return std::make_pair(*job, RosterFileKind::ClosingRecord);
  if (rest == ".annex" || starts(".annex.writing")) return std::make_pair(*job, RosterFileKind::WalkUpAnnex);
  if (rest == ".codes" || starts(".codes.writing")) return std::make_pair(*job, RosterFileKind::CodesCache);
  return std::nullopt;
}

}  // namespace pexa_store
