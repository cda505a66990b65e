#pragma once
// A fault layer under every file call of this library (opens and creates, writes, flushes, renames,
// removes, reads, folder flushes), off unless a test arms it. Armed, it counts and records each
// call, and can
//   - make the n-th call of one kind (or of all kinds together) fail with a chosen error (no space,
//     an I/O error, permission denied) instead of being made, once or from then on;
//   - cut the power just before the n-th call: the process ends there (exit status
//     `kPowerCutExit`) and the files it touched are laid out as a power loss leaves them.
//
// The disk after a power cut is modelled on ext4 mounted data=ordered, taken at its strictest (a
// photo's rename cut in the middle also as a card's file system leaves it, `CardRename`):
//   - a file's content as of its last flush (File::sync, a photo's temporary flushed) stays;
//     what was written to it since is either dropped whole (`Tail::Drop`) or kept up to a 4 KiB
//     boundary (`Tail::Cut`): for an append, the boundary nearest the middle of the new bytes; for a
//     file written afresh, the boundary nearest its middle (a file created and never flushed is
//     empty or that first part); a file cut shorter is cut. Data=ordered writes a file's data before the metadata that makes
//     it reachable, so no stale or foreign bytes ever show, only fewer of the new ones.
//   - a name made, renamed or removed stands only when its folder was flushed after the change:
//     otherwise the folder holds, after the cut, the names it held at its last flush, each with
//     its file's content as above (a file replaced by a rename comes back as it was). Ext4 often
//     keeps more (a file's flush commits the journal with earlier renames; a rename over a file
//     flushes the new data first); a program that is safe here is safe there.
// A file is known by its inode number while it lives; one that ends (its last name removed or
// renamed over) keeps what was known of it, though the file system soon gives the number to a
// file made later. Only regular files are modelled: folders made or removed, links and
// permission bits stay as the cut finds them. The layer sees the calls made through this library
// and no others; a file changed behind its back is taken as the disk holds it.
//
// While armed every file call of the process runs under one lock, so calls from several threads
// take turns and the numbering of one run is the order they were made in.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace pexa_platform::faults {

enum class Call : std::uint8_t { Open, Write, Flush, Rename, Remove, Read, FolderFlush };

const char* call_name(Call call);

enum class Tail : std::uint8_t { Drop, Cut };

// What a power cut in the middle of a photo's rename over its original leaves on a card's file
// system (FAT, exFAT), where the rename is several separate writes to the folder with no journal:
// none of it (`None`, the cut falling just before the rename); both names holding the new content
// (the new entry written, the old one's not yet removed: on FAT the two share the new content's
// clusters); only the temporary's name (the photo's entry removed, the new one not yet written);
// or neither name.
enum class CardRename : std::uint8_t { None, BothNames, OnlyTemporary, Neither };

struct Plan {
  // The call that fails: the `fail_at`-th (from 1) among the calls of `kind`, or among all calls
  // when no kind is given; 0 fails none.
  std::optional<Call> kind = std::nullopt;
  std::uint64_t fail_at = 0;
  std::errc error = std::errc::no_space_on_device;
  // Every later call of the same kind (or every later call) fails too.
  bool from_then_on = false;
  // The power is cut just before the `power_cut_at`-th call (from 1, among all calls); 0 never.
  std::uint64_t power_cut_at = 0;
  Tail tail = Tail::Drop;
  // Where the call the power is cut at is a photo's rename from its temporary: how far the card
  // had got with it.
  CardRename card_rename = CardRename::None;
  // Where the call the power was cut at is written ("rename /a/b.tmp", cut to fit and ended by a
  // zero) before the process ends: memory the caller shares with the process it forked, whose
  // calls may come in another order than a run that counted them.
  char* cut_call = nullptr;
  std::size_t cut_call_size = 0;
  // A deliberately broken write order, to show that a sweep catches one: a photo's temporary is
  // renamed over the photo without being flushed first.
  bool photo_rename_unflushed = false;
};

// The exit status of a process whose power was cut.
inline constexpr int kPowerCutExit = 86;

struct Recorded {
  Call call;
  std::filesystem::path path;  // empty for a call on a file already open
  bool failed = false;         // made to fail by the plan
  bool photo_rename = false;   // a rename of a photo's temporary over the photo
};

// Arms the layer with `plan`, counting from nothing. Arming an armed layer starts it afresh.
void arm(const Plan& plan);
// Disarms it and answers the calls made since it was armed.
std::vector<Recorded> disarm();
// Whether the layer is armed.
bool armed();
// Cuts the power now (the layer armed): the files are laid out and the process ends.
[[noreturn]] void cut_power();

// The layer's side of this library's file calls: each is made inside a `Scope`, which does
// nothing while the layer is off.
class Scope {
 public:
  Scope(Call call, const std::filesystem::path& path);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // The errno the call answers instead of being made; 0 when it is to be made.
  int refused() const { return refused_; }
  // The same as the call's own error.
  std::error_code refusal() const { return {refused_, std::system_category()}; }
  // Before an open that may write `path` (creating it when `creating`).
  void will_write(const std::filesystem::path& path, bool creating);
  // After such an open gave `fd`.
  void opened(int fd, const std::filesystem::path& path);
  // Before `from` is renamed to `to`; `photo`: a photo's temporary renamed over the photo, on the
  // photo's own file system (a card, it may be).
  void will_rename(const std::filesystem::path& from, const std::filesystem::path& to, bool photo = false);
  // Before `path` is removed.
  void will_remove(const std::filesystem::path& path);
  // After `fd` was flushed.
  void flushed(int fd);
  // After the folder `dir` was flushed.
  void folder_flushed(const std::filesystem::path& dir);
  // Whether a photo's temporary goes unflushed before its rename (the broken order).
  bool photo_rename_unflushed() const;

 private:
  bool on_ = false;
  int refused_ = 0;
  bool creates_ = false;  // the open makes the file
};

}  // namespace pexa_platform::faults
