#pragma once
// One album scheme's plan of a job as an upload under it would send it: the platform's planning
// handed the job's people, passwords, frames and the scheme, then every planned frame resolved to
// the file it is sent from through the scan's catalog. The survey plans every offered scheme with
// it; the press plans the pressed one. A plan that cannot be made answers why, closed.
//
// Threading: blocks (reads the scan state and the source catalog); run it on the blocking pool or
// inside a task that may block. Takes no lock.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/album.hpp"
#include "core/result.hpp"
#include "core/roster.hpp"
#include "core/roster/listing.hpp"
#include "core/roster/sections.hpp"
#include "provider/confirm.hpp"
#include "provider/delivery.hpp"
#include "scan/source_of.hpp"
#include "store/scan/photo_index.hpp"
#include "upload/ledger/confirmed_file.hpp"
#include "upload/ledger/ledger.hpp"
#include "upload/survey/let_go.hpp"

namespace pexa_upload::engine {

// The group photos of a reading and the names they are filed against, owned (the planning
// borrows them through a group context for the length of one call).
struct PlanGroups {
  std::vector<pexa_provider::GroupDelivery> deliveries;
  std::vector<pexa_core::roster::listing::Listed> rows;
  std::vector<pexa_core::roster::GroupDimension> dimensions;
  std::vector<pexa_core::roster::sections::SectionPair> pairs;
  std::int64_t number = 0;
  std::optional<std::string> scope_field;
  friend bool operator==(const PlanGroups&, const PlanGroups&) = default;
};

// What the upload planning takes of the job's commit readiness reading.
struct PlanReading {
  std::optional<std::int64_t> studio;  // the job's studio, where the reading knows it
  std::filesystem::path folder;    // the job's source root, as the reading carries it
  std::filesystem::path scan_dir;  // the job's scan directory
  // The photos delivered to people, each under the person it is filed under.
  std::vector<pexa_provider::Delivery> deliveries;
  // None when the reading delivers no group photo.
  std::optional<PlanGroups> groups;
  std::vector<pexa_core::roster::RosterSubject> subjects;  // the roster's, in its order
  std::map<std::int64_t, std::string> names;               // subject id -> name, given name first
  std::map<std::string, std::uint64_t> sizes;              // frame -> its file's size
  // The scan's index rows by frame, shared with the job's photo table the reading read rather
  // than copied from it: the table is never changed once made.
  std::shared_ptr<const pexa_store::scan::PhotoIndex> rows = std::make_shared<const pexa_store::scan::PhotoIndex>();
};

// Why a scheme's plan could not be made.
namespace plan_refusal {
// Frames or people the planning could not file: the frames not scanned, and people (by name)
// without a password, with several, and not on the job's names.
struct Names {
  std::vector<std::string> unscanned, without, several, not_on_the_names;
  friend bool operator==(const Names&, const Names&) = default;
};
// This machine's own fault: no folder name, rows read for another job, a blank album name, a scan
// state that does not read, a frame without a source file; `why` says which, for Diagnostics.
struct Fault {
  std::string why;
  friend bool operator==(const Fault&, const Fault&) = default;
};
}  // namespace plan_refusal
using PlanRefusal = std::variant<plan_refusal::Names, plan_refusal::Fault>;

// The planning's refusal as the builder gives it: subject ids turned into names (the id in decimal
// where the names lack it), each list in ascending order of the id; the unscanned frames sorted.
PlanRefusal plan_refusal_of(const pexa_provider::ConfirmRefusal& refused, const std::map<std::int64_t, std::string>& names);

// The highest order the record keeps for an album of that name, lower-cased (0 for none).
std::uint32_t album_order_ceiling(const ledger::Record& record, const std::string& album);

// The job folder's last component as text (invalid UTF-8 replaced), trimmed; none when there is
// no last component or nothing is left.
std::optional<std::string> folder_name(const std::filesystem::path& folder);

// Each frame the scan has a row for, as every scheme's plan of one reading looks it up: its class
// for the planning (`row_class`) and its file (`SourceFinder`'s answer; none where it has none), in
// the rows' order, which is the frames' own. Looked up once, walking the rows in that order, for
// the schemes a survey plans side by side: each would otherwise search the rows and the catalog's
// sources for each of its frames again. The frames are views into the rows' keys, kept here.
struct PlanFrames {
  struct Frame {
    std::string_view frame;
    std::uint8_t container = 3;
    std::optional<std::filesystem::path> file;
  };
  std::shared_ptr<const pexa_store::scan::PhotoIndex> rows;
  std::vector<Frame> in_order;
  std::unordered_map<std::string_view, std::uint32_t> at;  // frame -> its place in `in_order`
  // The frame's class for the planning: its row's (`row_class`), or 3 for a frame the scan has no
  // row for. Names compare exactly.
  std::uint8_t class_of(std::string_view frame) const;
};

// What every scheme's plan of one reading takes alike from the job's files: the album's name from
// the folder the job is named after, and each photo's file through the scan state and the catalog.
// Made once for the schemes a survey plans side by side, each of which would otherwise look at the
// kept catalog twice and gather its sources by photo again; shared read-only by them.
struct PlanFiles {
  std::optional<std::string> name;  // none: no attached folder names the album
  // Made where a name was found and the scan state reads; none: the scan state does not read.
  std::unique_ptr<const pexa_scan::sources::SourceFinder> source_of;
  // What the two above were found through: the catalog as this process keeps it (one value while
  // the file stands unchanged; null where there is none) and the scan state. None where it did
  // not read, or was not read.
  std::optional<std::shared_ptr<const pexa_scan::sources::Catalog>> catalog;
  std::optional<pexa_store::scan::ScanFile> scan;
  // The reading's frames looked up through the two above, where a survey shares them among its
  // schemes' plans (`plan_frames`); a plan made without them looks its frames up itself.
  std::optional<PlanFrames> frames;
};
PlanFiles plan_files(const PlanReading& reading);
// The reading's frames looked up through `files` (their files none where it found no source finder).
PlanFrames plan_frames(const PlanReading& reading, const PlanFiles& files);

// The scheme's plan with no press yet, and every planned frame's file; or why there is none. A
// survey that lets go part way (`let_go`, looked at before the platform's planning and every so
// many frames of the files) gets the fault `kPlanLetGo`, which its caller answers for. `files`,
// where given, is what `plan_files` made of the same reading; else the plan makes its own.
inline constexpr std::string_view kPlanLetGo = "the survey let go of its planning";
pexa_core::Result<ConfirmedPlan, PlanRefusal> names_for_plan(std::int64_t job, const PlanReading& reading,
                                                             const pexa_provider::PasswordsRead& passwords,
                                                             const pexa_core::album::AlbumScheme& scheme,
                                                             const ledger::Record& record, const LetGo* let_go = nullptr,
                                                             const PlanFiles* files = nullptr);

// A scheme's plan as `names_for_plan` makes it, its paths not yet named, beside the places of the
// frames it sends among the shared frames (`PlanFiles::frames`), ascending: two plans whose places
// are alike name alike paths. A survey planning several schemes names only the first plan's, and
// another's only where its places differ; each would otherwise build its own map of some 80,000
// paths for a season, the same map. `files` must hold the shared frames. Refuses as
// `names_for_plan` does, in the same order.
struct PlacedPlan {
  ConfirmedPlan plan;
  std::vector<std::uint32_t> places;
};
pexa_core::Result<PlacedPlan, PlanRefusal> placed_plan(std::int64_t job, const PlanReading& reading,
                                                       const pexa_provider::PasswordsRead& passwords,
                                                       const pexa_core::album::AlbumScheme& scheme,
                                                       const ledger::Record& record, const LetGo* let_go,
                                                       const PlanFiles& files);
// Names the paths of the frames at `places` among `frames` (each a frame with its file) in `plan`,
// as `names_for_plan` names them.
void name_paths(ConfirmedPlan& plan, const PlanFrames& frames, const std::vector<std::uint32_t>& places);

// The record's albums as the planning weighs them: each album's name and order, by id.
using AlbumOrders = std::vector<std::pair<std::optional<std::string>, std::uint32_t>>;
AlbumOrders album_orders(const ledger::Record& record);

// A plan with everything it was made from. A planning handed inputs equal to these makes this
// very plan again: a press plans the scheme its survey planned moments before, from a reading of
// the job made afresh, and takes the survey's plan where nothing it is made from has changed.
// The index rows and the catalog count as equal only where both plannings share the one value
// (each is kept as one value while its file stands unchanged); the rest is compared whole.
struct PlanMade {
  std::int64_t job = 0;
  PlanReading reading;
  pexa_provider::PasswordsRead passwords;
  pexa_core::album::AlbumScheme scheme;
  AlbumOrders orders;
  std::optional<std::shared_ptr<const pexa_scan::sources::Catalog>> catalog;
  std::optional<pexa_store::scan::ScanFile> scan;
  std::optional<ConfirmedPlan> plan;  // none once taken
};

// What `names_for_plan` answers for these inputs: the plan `made` holds, moved out of it, where it
// was made from inputs equal to these; else the plan made afresh. `made` may be null; `let_go`
// and `files` as `names_for_plan` takes them.
pexa_core::Result<ConfirmedPlan, PlanRefusal> plan_again(PlanMade* made, std::int64_t job, const PlanReading& reading,
                                                         const pexa_provider::PasswordsRead& passwords,
                                                         const pexa_core::album::AlbumScheme& scheme,
                                                         const ledger::Record& record, const LetGo* let_go = nullptr,
                                                         const PlanFiles* files = nullptr);

}  // namespace pexa_upload::engine
