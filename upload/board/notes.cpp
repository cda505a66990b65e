#include "upload/board/notes.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/text.hpp"

namespace pexa_upload::board::notify {

namespace board = pexa_upload::board;

namespace {

constexpr std::string_view kNoBreak = "\u00A0";

std::string count_phrase(std::size_t n) { return n == 1 ? std::string("1 photo") : std::to_string(n) + " photos"; }

std::string tag_of(const board::UploadRow& row) { return "upload." + std::to_string(row.job) + "." + std::to_string(row.press); }

template <class Arm>
bool is(const board::RowShown& r) {
  return std::holds_alternative<Arm>(r.arm);
}

// A note's title: the job's name as it is drawn, its bidi controls dropped and the invisible
// characters it does not need shown.
std::string title_of(const board::UploadRow& row) { return pexa_core::text::drawn(row.name); }

const board::UploadRow* first_row(const UploadsShown& reading, bool uploading_too) {
  for (const auto& row : reading.rows)
    if (is<board::RowShown::Waiting>(row.standing) || (uploading_too && is<board::RowShown::Uploading>(row.standing)))
      return &row;
  return nullptr;
}

// Decodes one UTF-8 character at `i`; none for a malformed one (which then spans one byte).
std::optional<char32_t> next_char(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return std::nullopt;
  }
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b >> 6) != 0x2) {
      ++i;
      return std::nullopt;
    }
    c = (c << 6) | (b & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += len;
  return c;
}

bool carried(char32_t c) {
  if (c == 0x09 || c == 0x0A || c == 0x0D) return true;
  return (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
}

template <class Write>
std::string walk(std::string_view text, Write&& write) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    auto c = next_char(text, i);
    if (!c || !carried(*c)) continue;
    write(out, *c, text.substr(start, i - start));
  }
  return out;
}

}  // namespace

TaskbarDecision taskbar_decision(std::optional<std::uint64_t> wanted, std::optional<std::uint64_t> shown) {
  if (wanted) {
    if (shown == wanted) return {};
    return TaskbarDecision{TaskbarDecision::Act::Set, *wanted};
  }
  if (shown) return TaskbarDecision{TaskbarDecision::Act::Clear, 0};
  return {};
}

std::string gigabytes(std::uint64_t bytes) {
  constexpr std::uint64_t kHalfTenth = 50'000'000;
  const std::uint64_t sum =
      bytes > std::numeric_limits<std::uint64_t>::max() - kHalfTenth ? std::numeric_limits<std::uint64_t>::max() : bytes + kHalfTenth;
  const std::uint64_t whole = sum / 1'000'000'000;
  const std::uint64_t tenth = (sum / 100'000'000) % 10;
  std::string out = std::to_string(whole);
  if (tenth != 0) out += "." + std::to_string(tenth);
  out += kNoBreak;
  out += "GB";
  return out;
}

std::string album_for_everyone_text(const std::vector<std::string>& named, std::string_view platform) {
  // Each album's name is the platform's, set inside the sentence isolated.
  std::vector<std::string> albums;
  albums.reserve(named.size());
  for (const auto& name : named) albums.push_back(pexa_core::text::isolated(name));
  std::string list;
  if (albums.size() == 1) {
    list = albums[0];
  } else if (albums.size() == 2) {
    list = albums[0] + " and " + albums[1];
  } else if (albums.size() > 2) {
    for (std::size_t i = 0; i + 1 < albums.size(); ++i) list += (i ? ", " : "") + albums[i];
    list += ", and " + albums.back();
  }
  const std::string p(platform);
  if (albums.size() == 1)
    return list + " is an album for everyone in " + p +
           ", so a person's photos there would be offered to every customer. Rename it in " + p +
           " or choose other albums.";
  return list + " are albums for everyone in " + p +
         ", so a person's photos there would be offered to every customer. Rename them in " + p +
         " or choose other albums.";
}

std::optional<std::string> row_text(const board::RowShown& standing, std::string_view platform) {
  const std::string p(platform);
  if (const auto* ended = std::get_if<board::RowShown::Ended>(&standing.arm)) {
    if (!ended->to_fix.empty()) return "Uploaded. " + count_phrase(ended->to_fix.size()) + " to fix in " + p + ".";
    if (ended->not_uploaded.empty() && ended->unconfirmed.empty()) return "Uploaded and filed in " + p + ".";
    return count_phrase(ended->not_uploaded.size() + ended->unconfirmed.size()) + " did not upload to " + p + ".";
  }
  const auto* stopped = std::get_if<board::RowShown::Stopped>(&standing.arm);
  if (!stopped) return std::nullopt;
  using A = board::ul::Remedy::Arm;
  switch (stopped->remedy.arm) {
    case A::FreeSpace:
      return "Needs " + gigabytes(stopped->remedy.needed) + ", and " + gigabytes(stopped->remedy.free) +
             " is free. Make room in " + p + ", then upload again. Deleted albums use space until " + p +
             "'s trash is emptied.";
    case A::SignInAgain: return p + " would not accept this login, so uploading stopped. Sign out and in again under Account.";
    case A::DownloadAgain:
      return "This job changed in " + p + ", so uploading stopped. Download it again, then upload again.";
    case A::TryLater: return p + " could not accept this job right now, so uploading stopped. Try again later.";
    case A::ContactSupport: return std::string("Uploading stopped. Diagnostics has the info to send to the support team.");
    case A::AlbumForEveryone: return album_for_everyone_text(stopped->remedy.albums, platform);
  }
  return std::nullopt;
}

std::optional<Note> paused_text(const UploadsShown& last) {
  using S = pexa_upload::engine::QueueState;
  if (const auto* paused = last.queue.state.get<S::Paused>())
    if (paused->pause.is<pexa_upload::engine::Pause::SignedOut>()) return std::nullopt;
  if (const auto* stopped = last.queue.state.get<S::Stopped>())
    if (stopped->stop.is<pexa_upload::engine::QueueStop::LoginRefused>()) return std::nullopt;
  const auto* row = first_row(last, true);
  if (!row) return std::nullopt;
  return Note{tag_of(*row) + ".queue", title_of(*row), "Uploads are paused until you sign in."};
}

std::vector<Note> changes(const UploadsShown& last, const UploadsShown& now, std::string_view platform) {
  using S = pexa_upload::engine::QueueState;
  std::vector<Note> notes;
  for (const auto& row : now.rows) {
    auto before = std::find_if(last.rows.begin(), last.rows.end(),
                               [&](const board::UploadRow& r) { return r.job == row.job && r.press == row.press; });
    if (before == last.rows.end()) continue;
    const auto& was = before->standing;
    if (!is<board::RowShown::Waiting>(was) && !is<board::RowShown::Uploading>(was) &&
        !is<board::RowShown::Interrupted>(was))
      continue;
    if (auto body = row_text(row.standing, platform)) notes.push_back(Note{tag_of(row), title_of(row), std::move(*body)});
  }
  const auto* stopped = now.queue.state.get<S::Stopped>();
  if (stopped && !last.queue.state.is<S::Stopped>()) {
    if (const auto* row = first_row(now, false)) {
      const std::string p(platform);
      std::string body;
      if (stopped->stop.is<pexa_upload::engine::QueueStop::LoginRefused>())
        body = p + " would not accept this login, so uploading stopped. Sign out and in again under Account.";
      else if (stopped->stop.is<pexa_upload::engine::QueueStop::Unreachable>())
        body = "Pexa could not reach " + p + ", so uploading stopped. Try again later.";
      else
        body = "Uploading stopped. Diagnostics has the info to send to the support team.";
      notes.push_back(Note{tag_of(*row) + ".queue", title_of(*row), std::move(body)});
    }
  }
  if (const auto* paused = now.queue.state.get<S::Paused>())
    if (paused->pause.is<pexa_upload::engine::Pause::SignedOut>())
      if (auto note = paused_text(last)) notes.push_back(std::move(*note));
  return notes;
}

std::string clean_text(std::string_view text) {
  return walk(text, [](std::string& out, char32_t, std::string_view bytes) { out += bytes; });
}

std::string escape_xml(std::string_view text) {
  return walk(text, [](std::string& out, char32_t c, std::string_view bytes) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += bytes;
    }
  });
}

HeldNotes::Kept HeldNotes::hold(const std::string& tag, std::uint32_t id) {
  std::lock_guard hold(lock_);
  Kept kept;
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->first == tag) {
      kept.replaced = it->second;
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
  held_.emplace_back(tag, id);
  if (held_.size() > kMost) {
    kept.dropped = held_.front().second;
    held_.pop_front();
  }
  return kept;
}

std::optional<std::uint32_t> HeldNotes::id_of(const std::string& tag) const {
  std::lock_guard hold(lock_);
  for (const auto& [t, id] : held_)
    if (t == tag) return id;
  return std::nullopt;
}

std::optional<std::string> HeldNotes::tag_of(std::uint32_t id) const {
  std::lock_guard hold(lock_);
  for (const auto& [t, i] : held_)
    if (i == id) return t;
  return std::nullopt;
}

std::vector<std::string> HeldNotes::tags() const {
  std::lock_guard hold(lock_);
  std::vector<std::string> out;
  for (const auto& [t, id] : held_) out.push_back(t);
  return out;
}

std::optional<std::int64_t> job_of_argument(std::string_view tag) {
  std::size_t dot = tag.find('.');
  if (dot == std::string_view::npos || tag.substr(0, dot) != "upload") return std::nullopt;
  std::string_view rest = tag.substr(dot + 1);
  std::string_view number = rest.substr(0, rest.find('.'));
  // A whole signed decimal number: an optional sign, then digits only.
  if (number.starts_with('+')) {
    number.remove_prefix(1);
    if (number.starts_with('-')) return std::nullopt;
  }
  std::int64_t job = 0;
  const char* end = number.data() + number.size();
  auto [stop, fault] = std::from_chars(number.data(), end, job);
  if (fault != std::errc{} || stop != end) return std::nullopt;
  return job;
}

}  // namespace pexa_upload::board::notify

namespace pexa_upload::board::notify {

namespace board = pexa_upload::board;

namespace {

std::optional<std::uint64_t> progress_of(const board::UploadsShown& reading) {
  if (!reading.queue.state.is<pexa_upload::engine::QueueState::Running>()) return std::nullopt;
  for (const auto& row : reading.rows)
    if (const auto* up = std::get_if<board::RowShown::Uploading>(&row.standing.arm)) return up->uploading.filled / 10'000;
  return std::nullopt;
}

bool queue_tag(const notify::Note& note) { return note.tag.ends_with(".queue"); }

}  // namespace

Platform::Owed Platform::notifications(const std::optional<board::UploadsShown>& reading, bool background,
                                       std::uint64_t restarts, std::string_view platform) {
  std::lock_guard hold(lock_);
  Owed owed;
  if (!reading) {
    wanted_.reset();
    if (background && last_)
      if (auto note = notify::paused_text(*last_)) owed.notes.push_back(std::move(*note));
  } else {
    wanted_ = progress_of(*reading);
    if (background && last_) owed.notes = notify::changes(*last_, *reading, platform);
    const auto* stopped = reading->queue.state.get<pexa_upload::engine::QueueState::Stopped>();
    const bool unreachable = stopped && stopped->stop.is<pexa_upload::engine::QueueStop::Unreachable>();
    if (unreachable && std::any_of(owed.notes.begin(), owed.notes.end(), queue_tag)) {
      if (unreachable_noted_ == restarts)
        std::erase_if(owed.notes, queue_tag);
      else
        unreachable_noted_ = restarts;
    }
  }
  last_ = reading;
  owed.taskbar = notify::taskbar_decision(wanted_, shown_);
  return owed;
}

notify::TaskbarDecision Platform::decision() const {
  std::lock_guard hold(lock_);
  return notify::taskbar_decision(wanted_, shown_);
}

void Platform::shown(const notify::TaskbarDecision& sent) {
  std::lock_guard hold(lock_);
  if (sent.act == notify::TaskbarDecision::Act::Set) shown_ = sent.value;
  if (sent.act == notify::TaskbarDecision::Act::Clear) shown_.reset();
}

}  // namespace pexa_upload::board::notify
