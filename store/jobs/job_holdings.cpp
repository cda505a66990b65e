#include "store/jobs/job_holdings.hpp"

#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "platform/file.hpp"
#include "store/caches/cache_files.hpp"
#include "store/journal/journal_framing.hpp"
#include "store/peers/peer_files.hpp"
#include "store/caches/roster_cache.hpp"

namespace pexa_store {

namespace {

// The text without Unicode White_Space at its end.
std::string_view trim_end(std::string_view s) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = pexa_core::text::next_code_point(s, i);
    if (!pexa_core::text::is_white_space(c)) end = i;
  }
  return s.substr(0, end);
}

std::vector<std::string_view> split_tabs(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto tab = s.find('\t');
    out.push_back(s.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    s.remove_prefix(tab + 1);
  }
}

std::string_view act_text(CloseControl act) {
  return act == CloseControl::Done ? "done" : "remove-from-device";
}

// Whether a peer's kept records hold an event of its own device that counts as work.
bool holds_own_work(const ParsedJournal& parsed, const std::string& device_id) {
  for (const auto& record : parsed.records) {
    const auto* e = record.get<LogEvent>();
    if (e == nullptr || e->device_id != device_id) continue;
    if (e->kind.is<LogEventKind::ClockSync>() || e->kind.is<LogEventKind::Coverage>() ||
        e->kind.is<LogEventKind::SubjectFlag>()) {
      continue;
    }
    return true;
  }
  return false;
}

}  // namespace

std::filesystem::path closing_record_path(const std::filesystem::path& roster_path) {
  return with_suffix(roster_path, ".closing");
}

std::string closing_record_line(std::int64_t closed_at_ms, CloseControl act) {
  std::string line(kClosingRecordMagic);
  line += '\t';
  line += std::to_string(kClosingRecordVersion);
  line += '\t';
  line += std::to_string(closed_at_ms);
  line += '\t';
  line += act_text(act);
  line += '\n';
  return line;
}

std::optional<ClosingRecord> parse_closing_record(std::string_view text) {
  if (!pexa_core::text::is_valid_utf8(text)) return std::nullopt;
  const auto fields = split_tabs(trim_end(text));
  if (fields.size() < 4 || fields[0] != kClosingRecordMagic) return std::nullopt;
  const auto version = parse_count(fields[1]);
  if (!version || *version != kClosingRecordVersion) return std::nullopt;
  const auto at = parse_job_id(fields[2]);
  if (!at) return std::nullopt;
  if (fields[3] == "done") return ClosingRecord{*at, CloseControl::Done};
  if (fields[3] == "remove-from-device") return ClosingRecord{*at, CloseControl::RemoveFromDevice};
  return std::nullopt;
}

std::optional<ClosingRecord> read_closing_record(const std::filesystem::path& roster_path) {
  auto text = pexa_platform::read_file(closing_record_path(roster_path));
  if (!text) return std::nullopt;
  return parse_closing_record(*text);
}

std::filesystem::path job_journal_dir(const std::filesystem::path& journals, std::int64_t job) {
  return journals / std::to_string(job);
}

RosterListing list_roster_files(const std::filesystem::path& rosters) {
  std::error_code ec;
  std::filesystem::directory_iterator it(rosters, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return {};
    return RosterListing{{}, ec.message()};
  }
  RosterListing out;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (!pexa_core::text::is_valid_utf8(name)) continue;
    const auto kind = job_id_of_roster_file(name);
    if (!kind) continue;
    RosterFiles& listed = out.jobs[kind->first];
    switch (kind->second) {
      case RosterFileKind::RosterCache: listed.roster = true; break;
      case RosterFileKind::ClosingRecord: listed.closing = true; break;
      case RosterFileKind::WalkUpAnnex: listed.annex = true; break;
      case RosterFileKind::CodesCache: listed.codes = true; break;
      case RosterFileKind::RosterTemporary:
        if (!listed.first_temporary || name < *listed.first_temporary) listed.first_temporary = name;
        break;
    }
  }
  if (ec) return RosterListing{{}, ec.message()};
  return out;
}

DeviceScan scan_device(const std::filesystem::path& rosters) {
  RosterListing listing = list_roster_files(rosters);
  if (listing.fault) return DeviceScan{{}, std::move(listing.fault)};

  DeviceScan scan;
  for (const auto& [job, listed] : listing.jobs) {
    DeviceJob out;
    out.job = job;
    const auto roster = roster_cache_path(rosters, job);
    if (listed.closing) {
      if (auto record = read_closing_record(roster)) {
        out.closed_by = record->act;
        out.closed_at_ms = record->closed_at_ms;
      }
    }
    out.holds_files = listed.holds_files();

    auto unreadable = [](const pexa_core::Result<std::string, RosterCacheFault>& r) {
      return !r.ok() && std::holds_alternative<RosterCacheFault::Unreadable>(r.error().arm);
    };
    std::optional<RosterPreamble> cache_preamble;
    std::optional<RosterPreamble> temporary_preamble;
    bool failed = false;
    if (listed.roster) {
      const auto read = read_roster_cache_head(roster);
      failed = unreadable(read);
      cache_preamble = roster_preamble_of(read);
    }
    if (listed.first_temporary && !failed) {
      const auto read = read_roster_cache_head(rosters / *listed.first_temporary);
      failed = unreadable(read);
      temporary_preamble = roster_preamble_of(read);
    }
    if (failed) {
      out.state = RosterState::Unreadable;
      scan.jobs.push_back(std::move(out));
      continue;
    }
    if (cache_preamble) {
      out.pulled_at_ms = cache_preamble->pulled_at_ms;
      out.subjects = cache_preamble->subjects;
      out.pull_seen_ms = cache_preamble->pulled_at_ms;
    } else if (temporary_preamble) {
      out.pull_seen_ms = temporary_preamble->pulled_at_ms;
    }
    out.state = listed.closing ? RosterState::Closed : cache_preamble ? RosterState::Held : RosterState::Missing;
    scan.jobs.push_back(std::move(out));
  }
  return scan;
}

ColleagueTaps scan_peers_dir(const std::filesystem::path& journal_dir) {
  const auto peers_dir = peers_dir_of(journal_dir);
  auto names = list_peer_sidecars(peers_dir);
  if (!names) return ColleagueTaps::WillNotRead;
  if (!names->has_value()) return ColleagueTaps::NoTaps;
  bool will_not_read = false;
  for (const auto& name : **names) {
    auto read = read_peer_sidecar(peers_dir / name, sidecar_stem(name));
    if (read.outcome == SidecarRead::Outcome::Absent) continue;
    if (read.outcome == SidecarRead::Outcome::Unreadable) {
      will_not_read = true;
      continue;
    }
    const auto& sidecar = read.sidecar;
    std::string text;
    bool peer_unreadable = false;
    if (auto bytes = pexa_platform::read_file(peers_dir / peer_file_name(sidecar.device_id, sidecar.generation))) {
      text = std::move(bytes).value();
    } else if (bytes.error() != std::errc::no_such_file_or_directory) {
      peer_unreadable = true;
    }
    const std::uint64_t vouched = vouched_within(sidecar.batches, text.size());
    const bool cut_short = !sidecar.batches.empty() && vouched < sidecar.batches.back().through_bytes;
    const auto parsed = parse_journal(std::string_view(text).substr(0, static_cast<std::size_t>(vouched)));
    if (holds_own_work(parsed, sidecar.device_id)) return ColleagueTaps::HoldsTaps;
    if (peer_unreadable || cut_short || parsed.damage) will_not_read = true;
  }
  return will_not_read ? ColleagueTaps::WillNotRead : ColleagueTaps::NoTaps;
}

pexa_core::Result<std::vector<HeldJob>, std::string> job_holdings(const std::filesystem::path& rosters,
                                                                  const std::filesystem::path& journals) {
  auto scan = scan_device(rosters);
  if (scan.fault) return pexa_core::err(std::move(*scan.fault));
  std::vector<HeldJob> out;
  out.reserve(scan.jobs.size());
  for (auto& job : scan.jobs) {
    const auto dir = job_journal_dir(journals, job.job);
    HeldJob held{std::move(job), journal_summary(dir), scan_peers_dir(dir)};
    out.push_back(std::move(held));
  }
  return out;
}

}  // namespace pexa_store
