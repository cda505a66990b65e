#pragma once
// The Photo Folders sheet's reading of one job (its roots, the changed copies on hold, two counts
// and the print, a SHA-256 over the job's nine scan-directory files) and the changes confirmed
// from a reading: removing a root and reviewing a held copy. A confirmation carries the print it
// was shown and is refused when any byte of the nine files changed since. Readings take no lock;
// the changes run while the caller holds the job's slot.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "scan/ledgers.hpp"
#include "store/scan/photo_row.hpp"

namespace pexa_scan::sources {

inline constexpr std::string_view kChooseFirst = "Choose a folder first.";
inline constexpr std::string_view kCouldNotRead = "This job's folders could not be read. Try again.";
inline constexpr std::string_view kSignInFirst = "Sign in first.";
inline constexpr std::string_view kSlotHeld = "This job's photos are being scanned or written. Try again when that is done.";
inline constexpr std::string_view kRemoveWhileUploading = "Stop this job's upload before changing its folders.";
inline constexpr std::string_view kRemoveChanged = "This job changed. Review its folders again.";
inline constexpr std::string_view kNoLongerAttached = "That folder is no longer attached.";
inline constexpr std::string_view kReviewWhileUploading = "Stop this job's upload before reviewing changed photos.";
inline constexpr std::string_view kReviewChanged = "This job changed. Review the folders again.";
inline constexpr std::string_view kNoLongerAvailable = "That photo is no longer available.";
inline constexpr std::string_view kRescanFirst = "The photo changed or is unavailable. Rescan before reviewing it.";
inline constexpr std::string_view kRootUnavailable = "That folder is unavailable. Reconnect its drive and try again.";
inline constexpr std::string_view kCouldNotOpen = "The folder could not be opened.";

// A folder step's failure: one of the fixed sentences above, or anything else (its own words).
struct FolderFault {
  bool fixed = false;
  std::string text;
  static FolderFault sentence(std::string_view s) { return {true, std::string(s)}; }
  static FolderFault other(std::string s) { return {false, std::move(s)}; }
};
template <class T>
using FolderResult = pexa_core::Result<T, FolderFault>;

// The text the page shows: a fixed sentence as it is; anything else kCouldNotRead, with its own
// words written to standard error as "pexa-desktop: source folders: …".
std::string folder_read_failed(const FolderFault& fault);

struct Folder {
  std::string path;
  bool available = false;
  std::uint32_t files = 0;
  std::uint32_t recovery = 0;
  friend bool operator==(const Folder&, const Folder&) = default;
};

struct HeldSource {
  std::optional<std::string> thumbnail;
  std::string id;
  std::string path;
  friend bool operator==(const HeldSource&, const HeldSource&) = default;
};

struct Folders {
  std::vector<Folder> roots;
  std::vector<HeldSource> holds;
  std::string print;
  std::uint32_t physical_files = 0;
  std::uint32_t logical_photos = 0;
};

// The tile address of an index row of the job, or none.
using TileAddress = std::function<std::optional<std::string>(std::int64_t job, const pexa_store::scan::PhotoRow&)>;

FolderResult<Folders> folders_reading(const std::filesystem::path& scan_dir, const ledgers::Ledgers& ledgers,
                                      const TileAddress& tile = {});

// Blocking, under the job's slot: takes `path` out of the roots when the print still matches.
pexa_core::Status<FolderFault> remove_root(const std::filesystem::path& scan_dir, const std::string& path,
                                           const std::string& shown, const ledgers::Ledgers& ledgers);

// Blocking, under the job's slot and the write lock: takes a held copy off hold, joining the
// first other photo that already has its content or splitting it off as a photo of its own.
pexa_core::Status<FolderFault> review_photo(const std::filesystem::path& scan_dir, const std::string& source,
                                            const std::string& shown, std::int64_t now_ms,
                                            const ledgers::Ledgers& ledgers);

// The root to open: the first available root whose text is exactly `path`.
FolderResult<std::filesystem::path> root_to_open(const std::filesystem::path& scan_dir, const std::string& path,
                                                 const ledgers::Ledgers& ledgers);

}  // namespace pexa_scan::sources
