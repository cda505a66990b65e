#include "upload/survey/steps.hpp"

#include <limits>
#include <string_view>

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

// The candidate's file's content SHA-256, read afresh and noted in `seen`; none where it cannot be
// read or holds no photo content.
std::optional<ContentSeen::Sha256> content_read(const fs::path& path, const pexa_platform::FileTimes& times,
                                                ContentSeen* seen) {
  const auto fresh = pexa_photo::file_stamp::sha256_file(path);
  if (!fresh) return std::nullopt;
  const auto* content = std::get_if<pexa_core::photo::ContentStamp>(&fresh->arm);
  if (!content) return std::nullopt;
  if (seen) seen->keep(path, times.size, times.modified, content->sha256);
  return content->sha256;
}

// An absolute path of plain names only (no ".", ".." or empty component, no trailing separator):
// it leads straight to its file when its folder does and its last name is no link.
bool named_in_its_folder(const fs::path& path) {
  const std::string& text = path.native();
  if (text.size() < 2 || text.front() != '/' || text.back() == '/') return false;
  for (std::size_t from = 1; from <= text.size();) {
    const std::size_t end = std::min(text.find('/', from), text.size());
    const std::string_view name(text.data() + from, end - from);
    if (name.empty() || name == "." || name == "..") return false;
    from = end + 1;
  }
  return true;
}

// The folder of a path of plain names only (named_in_its_folder), as its text: the text before its
// last separator, or the root.
std::string_view folder_text(const fs::path& path) {
  const std::string_view text = path.native();
  const std::size_t last = text.rfind('/');
  return last == 0 ? text.substr(0, 1) : text.substr(0, last);
}

// The candidate's file's size and time, where its path leads straight to it: one look at the file
// with its folder looked at once for many, else the whole path resolved.
std::optional<pexa_platform::FileTimes> direct_times(const fs::path& path, const DirectFolders& folders) {
  if (named_in_its_folder(path)) {
    if (!folders.direct(folder_text(path))) return std::nullopt;
    auto times = pexa_platform::entry_times(path);
    if (!times) return std::nullopt;
    return *times;
  }
  if (!pexa_scan::sources::resolves_to_itself(path)) return std::nullopt;
  auto times = pexa_platform::file_times(path);
  if (!times) return std::nullopt;
  return *times;
}

// Whether `content` is what the catalog or the commit ledger recorded for the candidate's file.
// Compared as bytes: a digest whose text is not 64 lowercase hexadecimal digits is held as that
// text (pexa_core::Digest), which no content's digits can spell, so it never matches.
bool is_recorded(const SourceCandidate& c, const ContentSeen::Sha256& content) {
  if (c.entry->stamp) {
    const auto* recorded = std::get_if<pexa_core::photo::ContentStamp>(&c.entry->stamp->arm);
    if (recorded && recorded->sha256 == content) return true;
  }
  const auto matches = [&](const pexa_core::Digest& recorded) {
    const auto* bytes = recorded.bytes();
    return bytes && *bytes == content;
  };
  return (c.before && matches(*c.before)) || (c.after && matches(*c.after)) ||
         (!c.entry->digest.empty() && matches(pexa_core::Digest(c.entry->digest)));
}

SizeCrc size_crc(std::string_view bytes) { return SizeCrc{bytes.size(), pexa_core::text::crc32(bytes)}; }

// digest_file of bytes already read, whose SHA-256 is `sha`.
Hashed digest_of(std::string bytes, const ContentSeen::Sha256& sha, const std::optional<std::string>& prefix) {
  Hashed hashed;
  hashed.digest.sha256 = pexa_core::photo::digest_text(sha);
  hashed.digest.original = size_crc(bytes);
  if (!prefix) {
    hashed.digest.sent = hashed.digest.original;
    return hashed;
  }
  auto cut = png_cut::bytes_to_send(std::move(bytes), *prefix);
  if (!cut) {
    hashed.digest.sent = cut.error() == png_cut::kCodeRemains ? Refusal::CodeRemains : Refusal::Unreadable;
    return hashed;
  }
  const SizeCrc sent = size_crc(*cut);
  hashed.digest.sent = sent;
  if (sent != hashed.digest.original) hashed.to_send = std::move(cut).value();
  return hashed;
}

}  // namespace

void DirectFolders::look_at(const std::vector<SourceCandidate>& candidates) {
  for (const auto& c : candidates) {
    if (!named_in_its_folder(c.entry->path)) continue;
    const std::string_view folder = folder_text(c.entry->path);
    // Neighbouring candidates mostly lie in the folder of the one before: it is asked first.
    if (last_ && *last_ == folder) continue;
    auto at = folders_.find(folder);
    if (at == folders_.end()) at = folders_.emplace(folder, pexa_scan::sources::resolves_to_itself(fs::path(folder))).first;
    last_ = &at->first;
  }
}

bool DirectFolders::direct(std::string_view folder) const {
  if (const auto at = folders_.find(folder); at != folders_.end()) return at->second;
  return pexa_scan::sources::resolves_to_itself(fs::path(folder));
}

std::optional<ChosenCopy> find_copy_step(const std::vector<SourceCandidate>& candidates, ContentSeen* seen,
                                         const DirectFolders* folders, const ReadLater* read_later) {
  const DirectFolders none;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    const auto times = direct_times(c.entry->path, folders ? *folders : none);
    if (!times) continue;
    // The content `seen` holds while the file stands as it was read, asked once: both the read
    // left for later and the content compared go by it.
    auto content = seen ? seen->find(c.entry->path, times->size, times->modified) : std::nullopt;
    if (i == 0 && read_later && !content && (*read_later)(*times)) return ChosenCopy{c.entry->path, *times, true};
    if (!content) content = content_read(c.entry->path, *times, seen);
    if (content && is_recorded(c, *content)) return ChosenCopy{c.entry->path, *times, false};
  }
  return std::nullopt;
}

std::optional<Hashed> digest_if_recorded(const SourceCandidate& candidate, const pexa_platform::FileTimes& times,
                                         ContentSeen* seen, const std::optional<std::string>& prefix) {
  auto bytes = pexa_platform::read_file(candidate.entry->path);
  if (!bytes) return std::nullopt;
  const auto sha = pexa_core::crypto::sha256(*bytes);
  if (seen) seen->keep(candidate.entry->path, times.size, times.modified, sha);
  if (!is_recorded(candidate, sha)) return std::nullopt;
  return digest_of(std::move(*bytes), sha, prefix);
}

pexa_platform::Io<Hashed> digest_file(const fs::path& path, const std::optional<std::string>& prefix) {
  return digest_noted(path, pexa_platform::FileTimes{}, nullptr, prefix);
}

pexa_platform::Io<Hashed> digest_noted(const fs::path& path, const pexa_platform::FileTimes& times, ContentSeen* seen,
                                       const std::optional<std::string>& prefix) {
  auto bytes = pexa_platform::read_file(path);
  if (!bytes) return pexa_core::err(bytes.error());
  const auto sha = pexa_core::crypto::sha256(*bytes);
  if (seen) seen->keep(path, times.size, times.modified, sha);
  return digest_of(std::move(*bytes), sha, prefix);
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

pexa_core::Result<pexa_core::Unit, std::string> press_files_step(PressFiles press) {
  return keep_press(login_folder(press.scans, press.login), press.job, std::move(press.plan), press.studio,
                    press.pressed_at_ms);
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
