#include "upload/survey/steps.hpp"

#include <limits>

#include "core/crypto.hpp"
#include "core/text.hpp"
#include "platform/file.hpp"
#include "platform/photo_file.hpp"
#include "photo/file_stamp.hpp"
#include "scan/bind.hpp"
#include "scan/refresh.hpp"
#include "upload/requests/png_cut.hpp"
#include "upload/ledger/queue_file.hpp"

namespace pexa_upload::engine {

namespace fs = std::filesystem;

namespace {

// Whether the candidate's file still holds the content the catalog or the commit ledger recorded.
// The file's content SHA-256 now: the one `seen` holds while the file stands as it was read,
// else read afresh (and noted in `seen`).
std::optional<ContentSeen::Sha256> content_of(const fs::path& path, const pexa_platform::FileTimes& times,
                                              ContentSeen* seen) {
  if (seen)
    if (auto known = seen->find(path, times.size, times.modified)) return known;
  const auto fresh = pexa_photo::file_stamp::sha256_file(path);
  if (!fresh) return std::nullopt;
  const auto* content = std::get_if<pexa_core::photo::ContentStamp>(&fresh->arm);
  if (!content) return std::nullopt;
  if (seen) seen->keep(path, times.size, times.modified, content->sha256);
  return content->sha256;
}

bool holds_recorded(const SourceCandidate& c, ContentSeen* seen) {
  if (!pexa_scan::sources::resolves_to_itself(c.entry.path)) return false;
  const auto times = pexa_platform::file_times(c.entry.path);
  if (!times) return false;
  const auto content = content_of(c.entry.path, *times, seen);
  if (!content) return false;
  if (c.entry.stamp) {
    const auto* recorded = std::get_if<pexa_core::photo::ContentStamp>(&c.entry.stamp->arm);
    if (recorded && recorded->sha256 == *content) return true;
  }
  const std::string text = pexa_core::photo::digest_text(*content);
  return text == c.before || text == c.after || text == c.entry.digest;
}

SizeCrc size_crc(std::string_view bytes) { return SizeCrc{bytes.size(), pexa_core::text::crc32(bytes)}; }

}  // namespace

std::optional<fs::path> find_source_step(const std::vector<SourceCandidate>& candidates, ContentSeen* seen) {
  for (const auto& c : candidates)
    if (holds_recorded(c, seen)) return c.entry.path;
  return std::nullopt;
}

pexa_platform::Io<Hashed> digest_file(const fs::path& path, const std::optional<std::string>& prefix) {
  auto bytes = pexa_platform::read_file(path);
  if (!bytes) return pexa_core::err(bytes.error());
  Hashed hashed;
  const auto sha = pexa_core::crypto::sha256(*bytes);
  hashed.digest.sha256 = pexa_core::photo::digest_text(sha);
  hashed.digest.original = size_crc(*bytes);
  if (!prefix) {
    hashed.digest.sent = hashed.digest.original;
    return hashed;
  }
  auto cut = png_cut::bytes_to_send(std::move(*bytes), *prefix);
  if (!cut) {
    hashed.digest.sent = cut.error() == png_cut::kCodeRemains ? Refusal::CodeRemains : Refusal::Unreadable;
    return hashed;
  }
  const SizeCrc sent = size_crc(*cut);
  hashed.digest.sent = sent;
  if (sent != hashed.digest.original) hashed.to_send = std::move(cut).value();
  return hashed;
}

std::optional<Hashed> hash_file_step(const fs::path& path, const std::optional<std::string>& prefix) {
  auto hashed = digest_file(path, prefix);
  if (!hashed) return std::nullopt;
  return std::move(hashed).value();
}

SendAs send_as(const std::string& prefix, const FileDigest& digest) {
  const auto* sent = std::get_if<SizeCrc>(&digest.sent);
  if (!sent || prefix.empty()) return SendAs::Nothing;
  return *sent == digest.original ? SendAs::File : SendAs::Cut;
}

std::optional<std::string> cut_step(const fs::path& path, const std::string& prefix, const FileDigest& digest) {
  const auto* sent = std::get_if<SizeCrc>(&digest.sent);
  if (!sent) return std::nullopt;
  auto bytes = pexa_platform::read_file(path);
  if (!bytes || bytes->size() != digest.original.size ||
      pexa_core::photo::digest_text(pexa_core::crypto::sha256(*bytes)) != digest.sha256)
    return std::nullopt;
  auto cut = png_cut::bytes_to_send(std::move(*bytes), prefix);
  if (!cut || size_crc(*cut) != *sent) return std::nullopt;
  return std::move(cut).value();
}

fs::path login_folder(const fs::path& scans, const pexa_session::account::AccountHandle& login) {
  // The handle's text is 1 to 64 of [A-Za-z0-9_-]: it cannot leave the scans folder.
  return scans / login.text();
}

fs::path job_folder(const fs::path& scans, const pexa_session::account::AccountHandle& login, std::int64_t job) {
  return pexa_scan::sources::scan_directory(login_folder(scans, login), job);
}

pexa_core::Result<pexa_core::Unit, std::string> press_files_step(const PressFiles& press) {
  return keep_press(login_folder(press.scans, press.login), press.job, press.plan, press.studio, press.pressed_at_ms);
}

pexa_platform::IoStatus forget_digests_step(const fs::path& digests) {
  return pexa_platform::remove_file(digests);
}

pexa_core::Result<Ahead, std::string> ahead(const fs::path& scans, const pexa_session::account::AccountHandle& login,
                                            const pexa_core::Upload& rules, ledger::Registry& registry,
                                            std::int64_t job) {
  const fs::path folder = login_folder(scans, login);
  auto queue = read_queue_file(folder);
  if (!queue) return pexa_core::err(std::move(queue).error());
  Ahead answer;
  for (const auto& entry : *queue) {
    if (entry.job == job) break;
    ++answer.jobs;
    const fs::path dir = folder / std::to_string(entry.job);
    auto plan = read_confirmed(dir, rules);
    if (!plan || !*plan) continue;
    auto read = registry.get(dir)->read();
    const ledger::Record record = read ? std::move(read).value() : ledger::Record{};
    for (const auto& frame : (*plan)->upload.frames) {
      const auto* state = ledger::find_frame(record, frame.frame);
      if (state && state->copy) continue;
      const auto named = (*plan)->paths.find(frame.frame);
      const fs::path file = named != (*plan)->paths.end() ? named->second : (*plan)->folder / frame.frame;
      auto times = pexa_platform::file_times(file);
      if (!times) continue;
      const auto room = std::numeric_limits<std::uint64_t>::max() - answer.bytes;
      answer.bytes = times->size > room ? std::numeric_limits<std::uint64_t>::max() : answer.bytes + times->size;
    }
  }
  return answer;
}

}  // namespace pexa_upload::engine
