#include "commit/plan.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "embed/ledger.hpp"
#include "photo/file_stamp.hpp"
#include "scan/attach.hpp"
#include "scan/paths.hpp"

namespace pexa_commit {

namespace fs = std::filesystem;

HeldOut hold_out_over_limit(Rows rows, const Ceilings& ceilings) {
  HeldOut out;
  out.subjects = subjects_by_frame(rows);
  std::set<std::string> over;
  if (ceilings.code_limit) {
    for (auto it = out.subjects.begin(); it != out.subjects.end();) {
      if (it->second.size() <= *ceilings.code_limit) {
        ++it;
        continue;
      }
      over.insert(it->first);
      out.over.push_back({it->first, clamp32(it->second.size())});
      it = out.subjects.erase(it);
    }
  }
  out.rows = over.empty() ? std::move(rows) : without_frames(rows, over);
  return out;
}

std::shared_ptr<OverCodeLimit> over_code_limit(const std::vector<OverLimitPhoto>& over, const Ceilings& ceilings) {
  if (over.empty() || !ceilings.code_limit) return nullptr;
  auto out = std::make_shared<OverCodeLimit>();
  out->limit = *ceilings.code_limit;
  out->photos = over;
  out->upload_covers = ceilings.subject_ceiling && std::all_of(over.begin(), over.end(), [&](const OverLimitPhoto& p) {
                         return p.named <= *ceilings.subject_ceiling;
                       });
  return out;
}

std::vector<std::string> raw_frames(const SubjectsByFrame& frames, const pexa_scan::PhotoTable& table) {
  // The table lists its photos that are not JPEG or PNG, in name order as the frames are: a few
  // are each looked for among the frames, many are walked side by side with them.
  std::vector<std::string> out;
  if (table.not_jpeg.size() * 16 < frames.size()) {
    for (const std::string* photo : table.not_jpeg)
      if (frames.contains(*photo)) out.push_back(*photo);
    return out;
  }
  auto frame = frames.begin();
  for (const std::string* photo : table.not_jpeg) {
    while (frame != frames.end() && frame->first < *photo) ++frame;
    if (frame == frames.end()) break;
    if (frame->first == *photo) out.push_back(*photo);
  }
  return out;
}

SubjectsByFrame subjects_by_frame(const Rows& rows) {
  SubjectsByFrame out;
  // The rows mostly come photo by photo in name order: each goes with the photo before it, or is
  // put at the end, where the hint makes that a step and not a search.
  for (const auto& r : rows) {
    auto at = out.end();
    if (!out.empty() && std::prev(at)->first == r.photo) --at;
    else at = out.try_emplace(at, r.photo);
    at->second.insert(r.subject_id);
  }
  return out;
}

Rows without_frames(const Rows& rows, const std::set<std::string>& frames) {
  Rows out;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(out), [&](const auto& r) { return !frames.contains(r.photo); });
  return out;
}

bool is_live(const pexa_scan::sources::Catalog& catalog, const pexa_scan::sources::SourceEntry& entry) {
  return !entry.held && catalog.under_a_root(entry.path);
}

std::string folder_key(const fs::path& folder, const fs::path& file) { return FolderKey(folder)(file); }

FolderKey::FolderKey(const fs::path& folder) : folder_(folder), base_(pexa_photo::file_stamp::path_key(folder)) {}

std::string FolderKey::operator()(const fs::path& file) const {
  if (!pexa_scan::paths::under(file, folder_)) return pexa_scan::paths::display_text(file);
  // The file's key past the folder's and the separator after it (the root's key is that
  // separator alone): its components below the folder's, joined by "/", with no list made.
  if (!base_.empty()) {
    std::string key = pexa_photo::file_stamp::path_key(file);
    std::size_t cut = base_.size();
    if (cut < key.size() && base_ != "/") ++cut;
    key.erase(0, std::min(cut, key.size()));
    return key;
  }
  const auto base = pexa_scan::paths::components(folder_).size();
  const auto parts = pexa_scan::paths::components(file);
  std::string out;
  for (std::size_t i = base; i < parts.size(); ++i) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
}

std::string path_id(const fs::path& p) {
  std::string out;
  out.reserve(p.native().size() + 2);
  pexa_embed::ledger::component_key(p.native(), out);
  return out;
}

std::string_view PathKeys::add(const fs::path& path) {
  const std::string& text = path.native();
  if (pexa_photo::file_stamp::spelled_as_key(text)) return text;
  return made_.emplace_back(pexa_photo::file_stamp::path_key(path));
}

namespace {

// The files mostly come in key order already, and then are left as they are; keys are distinct.
void in_key_order(std::vector<std::pair<std::string_view, WriteList::File>>& files) {
  const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(files.begin(), files.end(), by_key)) std::sort(files.begin(), files.end(), by_key);
}

}  // namespace

WriteList commit_write_list(const pexa_scan::sources::Catalog* catalog, const fs::path& folder,
                            const std::vector<pexa_provider::commit::FrameCodes>& routed, const SubjectsByFrame& subjects,
                            const pexa_scan::sources::PhotoSources* gathered) {
  // The frames mostly come in name order, as the subjects are: each frame's are looked for first
  // just after the last found.
  auto next = subjects.end();
  auto subjects_of = [&](const std::string& frame) -> const std::set<std::int64_t>* {
    auto s = next != subjects.end() && next->first == frame ? next : subjects.find(frame);
    if (s == subjects.end()) return nullptr;
    next = std::next(s);
    return &s->second;
  };
  WriteList out;
  if (!catalog || catalog->sources.empty()) {
    std::unordered_set<std::string_view> own_names;
    for (const auto& r : routed) {
      fs::path path = folder / fs::path(r.frame);
      if (catalog && !catalog->under_a_root(path)) continue;
      out.routed.push_back(r);
      if (!own_names.insert(r.frame).second) continue;
      const fs::path& own = out.own_paths.emplace_back(std::move(path));
      out.files.emplace_back(r.frame, WriteList::File{&own, &r, subjects_of(r.frame)});
    }
    in_key_order(out.files);
    return out;
  }
  // The live sources gathered by photo: each routed photo's are looked for from where the last
  // photo's ended, as the photos mostly come in that order.
  std::optional<pexa_scan::sources::PhotoSources> own;
  if (!gathered) gathered = &own.emplace(*catalog);
  const pexa_scan::sources::PhotoSources& live = *gathered;
  // The photos are routed in the plan's order, which need not be their names': each photo's
  // sources and people are found once, walking the people by photo in name order as the sources
  // are gathered, and then looked up by name as the routed photos come.
  struct Found {
    std::span<const pexa_scan::sources::PhotoSources::Entry* const> sources;
    const std::set<std::int64_t>* subjects;
  };
  std::unordered_map<std::string_view, Found> found;
  found.reserve(subjects.size());
  std::size_t from = 0;
  for (const auto& [frame, people] : subjects) found.emplace(frame, Found{live.of(frame, from), &people});
  // A file reached from two photos (one path under two keys) is written once, for the first.
  std::unordered_set<std::string_view>& taken = out.file_keys;
  taken.reserve(catalog->sources.size());
  out.files.reserve(catalog->sources.size());
  // Each catalog key names one source, so one path: a key already taken was skipped above.
  for (const auto& r : routed) {
    const auto f = found.find(r.frame);
    const Found photo = f != found.end() ? f->second : Found{live.of(r.frame), nullptr};
    for (const auto* source : photo.sources) {
      if (!taken.insert(out.keys.add(source->second.path)).second) continue;
      out.files.emplace_back(source->first, WriteList::File{&source->second.path, &r, photo.subjects});
    }
  }
  in_key_order(out.files);
  return out;
}

}  // namespace pexa_commit
