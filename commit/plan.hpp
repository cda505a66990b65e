#pragma once
// From a commit's plan to the files it writes: photos over the code limit held out whole, raw
// photos found, subjects grouped per photo, and each photo resolved through the source catalog
// to every live copy of it. One file key throughout (carried writes, write list, recount): a
// file's key in the catalog's sources, which for a photo's own file is its photo id; without a
// catalog, its path relative to the bound folder with "/" between components (a file outside the
// folder by its whole path).
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/output.hpp"
#include "core/result.hpp"
#include "commit/records.hpp"
#include "provider/commit.hpp"
#include "scan/attach.hpp"
#include "scan/catalog.hpp"
#include "scan/matching_pass.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_commit {

using Rows = std::vector<pexa_core::output::Delivery>;
using SubjectsByFrame = std::map<std::string, std::set<std::int64_t>>;

struct HeldOut {
  Rows rows;
  std::vector<OverLimitPhoto> over;  // ascending by photo id
  SubjectsByFrame subjects;          // of the rows kept
};

// Photos naming more subjects than the code limit leave the plan whole; the rest keep their order.
HeldOut hold_out_over_limit(Rows rows, const Ceilings& ceilings);
// The record of the photos held out (its `earlier` 0); none when nothing is held out.
std::shared_ptr<OverCodeLimit> over_code_limit(const std::vector<OverLimitPhoto>& over, const Ceilings& ceilings);
// The photos among `frames` whose index entry is neither a JPEG nor a PNG; ascending, once each.
std::vector<std::string> raw_frames(const SubjectsByFrame& frames, const pexa_scan::PhotoTable& table);
SubjectsByFrame subjects_by_frame(const Rows& rows);
Rows without_frames(const Rows& rows, const std::set<std::string>& frames);

// A live source: not held, and under one of the catalog's roots.
bool is_live(const pexa_scan::sources::Catalog& catalog, const pexa_scan::sources::SourceEntry& entry);
// A path's components as one key, so that two texts of one path (a repeated or trailing
// separator) meet under it.
std::string path_id(const std::filesystem::path& p);
// A file's key when the catalog does not list it: relative to the bound folder, "/"-joined.
std::string folder_key(const std::filesystem::path& folder, const std::filesystem::path& file);
// `folder_key` for many files of one folder, the folder's own key made once. The folder outlives it.
class FolderKey {
 public:
  explicit FolderKey(const std::filesystem::path& folder);
  std::string operator()(const std::filesystem::path& file) const;

 private:
  const std::filesystem::path& folder_;
  std::string base_;
};

// Paths' keys (`path_key`), each made only where its path is not already spelled so; a key points
// into its path's text or into a key made here, so the paths and this outlive the keys.
class PathKeys {
 public:
  std::string_view add(const std::filesystem::path& path);

 private:
  std::deque<std::string> made_;
};

struct WriteList {
  // Files written as their photo's own file (no catalog lists sources).
  std::vector<pexa_provider::commit::FrameCodes> routed;
  // A file to write: its path and its photo's routed codes and people. It points into what the
  // list was made from (the catalog, the routed photos, the subjects by photo), which outlive the
  // list, so that no path, name or set of people is copied for each of a job's files.
  struct File {
    const std::filesystem::path* path;
    const pexa_provider::commit::FrameCodes* photo;
    const std::set<std::int64_t>* subjects;  // null: the photo names nobody
    const std::string& frame() const { return photo->frame; }
    const std::vector<std::string>& codes() const { return photo->codes; }
  };
  // Every file to write in file key order (the catalog's key, or the photo's own name), each key
  // once: made in the order the photos were routed, then put in key order where they did not
  // come in it.
  std::vector<std::pair<std::string_view, File>> files;
  // The paths of photos written as their own file, which no catalog holds.
  std::deque<std::filesystem::path> own_paths;
  // Where the catalog lists sources: the key (`path_key`) of every file to write, each once, made
  // as the list was, pointing into the catalog's paths or into `keys`.
  PathKeys keys;
  std::unordered_set<std::string_view> file_keys;
};

// The files to write through the catalog the reading read (null: there is none). `gathered`, where
// given, is that catalog's live sources gathered by photo (`PhotoSources` of the same catalog);
// else they are gathered here. The list points into the catalog, `routed` and `subjects`.
WriteList commit_write_list(const pexa_scan::sources::Catalog* catalog, const std::filesystem::path& folder,
                            const std::vector<pexa_provider::commit::FrameCodes>& routed, const SubjectsByFrame& subjects,
                            const pexa_scan::sources::PhotoSources* gathered = nullptr);
WriteList commit_write_list(const pexa_scan::sources::Catalog*, const std::filesystem::path&,
                            const std::vector<pexa_provider::commit::FrameCodes>&, SubjectsByFrame&&,
                            const pexa_scan::sources::PhotoSources* = nullptr) = delete;

}  // namespace pexa_commit
