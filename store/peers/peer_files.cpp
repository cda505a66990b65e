#include "store/peers/peer_files.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/text.hpp"
#include "platform/file.hpp"
#include "store/journal/journal_framing.hpp"

namespace pexa_store {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

constexpr std::string_view kStateSuffix = ".state";
// A sidecar's name is longer than this; ".state" alone is one, with an empty stem that no device
// has, so it never reads and counts as unreadable.
constexpr std::size_t kShortestSidecarName = 5;

// The distinct record lines of a journal text, in order of first appearance.
std::vector<std::string_view> distinct_record_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::unordered_set<std::string_view> seen;
  for (const ByteRange& r : journal_body_lines(text)) {
    const auto line = text.substr(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.length));
    if (seen.insert(line).second) out.push_back(line);
  }
  return out;
}

// The first line with its line feed; nothing when the text has no line feed.
std::optional<std::string_view> first_line(std::string_view text) {
  const auto lf = text.find('\n');
  if (lf == std::string_view::npos) return std::nullopt;
  return text.substr(0, lf + 1);
}

}  // namespace

std::string peer_file_name(std::string_view device_id, std::uint64_t generation) {
  std::string name = peer_stem(device_id);
  if (generation != 0) {
    name.push_back('.');
    name += std::to_string(generation);
  }
  name += ".jsonl";
  return name;
}

JournalResult<std::optional<std::vector<std::string>>> list_peer_sidecars(const std::filesystem::path& peers_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(peers_dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::optional<std::vector<std::string>>{};
    return pexa_core::err(io_fault(ec));
  }
  std::vector<std::string> names;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (!pexa_core::text::is_valid_utf8(name)) continue;
    if (name.size() <= kShortestSidecarName || !name.ends_with(kStateSuffix) || name == "pull.state") continue;
    names.push_back(name);
  }
  if (ec) return pexa_core::err(io_fault(ec));
  std::sort(names.begin(), names.end());
  return std::optional<std::vector<std::string>>(std::move(names));
}

std::string_view sidecar_stem(std::string_view sidecar_name) {
  return sidecar_name.substr(0, sidecar_name.size() - std::min(sidecar_name.size(), kStateSuffix.size()));
}

JournalResult<std::uint64_t> file_length_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::uint64_t{0};
    return pexa_core::err(io_fault(ec));
  }
  return static_cast<std::uint64_t>(size);
}

std::uint64_t vouched_within(const std::vector<PeerBatchRecordFile>& records, std::uint64_t length) {
  std::uint64_t vouched = 0;
  for (const auto& r : records) {
    if (r.through_bytes > length) break;
    vouched = std::max(vouched, r.through_bytes);
  }
  return vouched;
}

PeerSidecarFile fresh_sidecar(std::string device_id, std::string device_key) {
  PeerSidecarFile s;
  s.device_id = std::move(device_id);
  s.device_key = std::move(device_key);
  return s;
}

JournalResult<PeerSidecarFile> sidecar_for_device(const std::filesystem::path& peers_dir, const std::string& device_id,
                                                  const std::string& device_key, std::uint64_t* ticket) {
  const std::string stem = peer_stem(device_id);
  auto read = read_peer_sidecar(peers_dir / (stem + ".state"), stem);
  if (ticket) *ticket = read.ticket;
  switch (read.outcome) {
    case SidecarRead::Outcome::Read:
      return std::move(read.sidecar);
    case SidecarRead::Outcome::Absent:
      return fresh_sidecar(device_id, device_key);
    case SidecarRead::Outcome::Unreadable:
      break;
  }
  // A sidecar the system would not hand over (an I/O error, a refused open) is not a damaged one:
  // the store is left as it is and the caller is refused, or a passing fault of the disk would
  // send every batch held aside. Read again and answered, it is taken as it reads then.
  if (auto bytes = pexa_platform::read_file(peers_dir / (stem + ".state")); !bytes) {
    if (bytes.error() != std::errc::no_such_file_or_directory) return pexa_core::err(io_fault(bytes.error()));
  } else if (auto again = read_peer_sidecar(peers_dir / (stem + ".state"), stem);
             again.outcome == SidecarRead::Outcome::Read) {
    if (ticket) *ticket = again.ticket;
    return std::move(again.sidecar);
  }
  if (auto moved = set_aside_unvouched(peers_dir / peer_file_name(device_id, 0)); !moved) {
    return pexa_core::err(std::move(moved).error());
  }
  if (auto moved = set_aside_unvouched(peers_dir / (stem + ".state")); !moved) {
    return pexa_core::err(std::move(moved).error());
  }
  return fresh_sidecar(device_id, device_key);
}

StoreStatus append_batches(const std::filesystem::path& path, std::uint64_t starting_length,
                           std::span<const RelayedBatch> batches, std::vector<PeerBatchRecordFile>& records) {
  std::size_t total = 0;
  for (const auto& b : batches) total += b.bytes.size();
  std::string buffer;
  buffer.reserve(total);
  for (const auto& b : batches) buffer += b.bytes;

  auto opened = pexa_platform::File::open(path, pexa_platform::File::Mode::ReadWriteCreate);
  if (!opened) return pexa_core::err(io_fault(opened.error()));
  auto file = std::move(opened).value();
  if (auto end = file.seek_end(); !end) return pexa_core::err(io_fault(end.error()));
  if (auto w = file.write_all(buffer); !w) return pexa_core::err(io_fault(w.error()));
  if (auto s = file.sync(); !s) return pexa_core::err(io_fault(s.error()));
  if (auto c = file.close(); !c) return pexa_core::err(io_fault(c.error()));

  std::uint64_t through = starting_length;
  for (const auto& b : batches) {
    through = saturating_add(through, b.bytes.size());
    records.push_back({b.digest, through});
  }
  return pexa_core::Unit{};
}

JournalResult<VouchedPrefix> read_vouched_prefix(const std::filesystem::path& path,
                                                 const std::vector<PeerBatchRecordFile>& records) {
  const std::uint64_t last = vouched_length(records);
  if (last == 0) return VouchedPrefix{};
  auto bytes = pexa_platform::read_file(path);
  if (!bytes) return pexa_core::err(io_fault(bytes.error()));
  VouchedPrefix out;
  out.vouched = std::min<std::uint64_t>(last, bytes->size());
  out.bytes = std::move(bytes).value();
  return out;
}

StoreStatus cut_back(const std::filesystem::path& path, std::uint64_t length) {
  auto opened = pexa_platform::File::open(path, pexa_platform::File::Mode::ReadWrite);
  if (!opened) return pexa_core::err(io_fault(opened.error()));
  auto file = std::move(opened).value();
  if (auto l = file.set_length(length); !l) return pexa_core::err(io_fault(l.error()));
  if (auto s = file.sync(); !s) return pexa_core::err(io_fault(s.error()));
  if (auto c = file.close(); !c) return pexa_core::err(io_fault(c.error()));
  return pexa_core::Unit{};
}

JournalComparison compare_journal_texts(std::string_view first, std::string_view second) {
  const auto head_a = first_line(first);
  const auto head_b = first_line(second);
  if (head_a && head_b && *head_a != *head_b) return JournalComparison::Diverges;
  const auto lines_a = distinct_record_lines(first);
  const auto lines_b = distinct_record_lines(second);
  const std::size_t shorter = std::min(lines_a.size(), lines_b.size());
  for (std::size_t i = 0; i < shorter; ++i) {
    if (lines_a[i] != lines_b[i]) return JournalComparison::Diverges;
  }
  return lines_b.size() >= lines_a.size() ? JournalComparison::ReachesAtLeast : JournalComparison::FallsShort;
}

}  // namespace pexa_store
