#include "scan/disk.hpp"

#include <array>
#include <system_error>
#include <vector>

#include "platform/file.hpp"
#include "scan/paths.hpp"

namespace pexa_scan::disk {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 7> kRegenerable{
    "thumbs",           "rescan-sources",        "provenance.jsonl",
    "upload.digests.json", "source-versions.json", "upload.confirmed.json",
    "upload.digests.unreadable.json"};

ClearOutcome refused(const std::error_code& ec) {
  ClearOutcome out;
  out.arm = ClearOutcome::Arm::Refused;
  out.message = ec.message();
  return out;
}

struct Picked {
  fs::path path;
  bool directory = false;
};

}  // namespace

bool regenerable(std::string_view name) {
  for (std::string_view r : kRegenerable)
    if (name == r) return true;
  if (name.size() >= 8 && name.ends_with(".writing")) return true;
  return name.size() >= 4 && name.starts_with(".tmp");
}

ClearOutcome clear_regenerable(const fs::path& scan_dir, const std::optional<ledgers::Asked>& warned,
                               const UploadGuard& guard) {
  std::error_code ec;
  fs::directory_iterator it(scan_dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return ClearOutcome{};
    return refused(ec);
  }
  std::vector<Picked> picked;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return refused(ec);
    const std::string name = paths::display_text(it->path().filename());
    if (!regenerable(name)) continue;
    std::error_code kind;
    const bool directory = it->is_directory(kind) && !it->is_symlink(kind);
    picked.push_back({it->path(), directory});
  }
  if (ec) return refused(ec);
  if (picked.empty()) return ClearOutcome{};

  const ledgers::Left said = guard ? guard(scan_dir, warned.value_or(ledgers::Asked{})) : ledgers::Left{};
  if (const auto* now = std::get_if<ledgers::UploadNow>(&said); now && *now != ledgers::UploadNow::Idle) {
    ClearOutcome out;
    out.arm = ClearOutcome::Arm::UploadBusy;
    out.ledger_unreadable = *now == ledgers::UploadNow::WillNotRead;
    return out;
  }
  if (const auto* left = std::get_if<ledgers::LeftWork>(&said)) {
    ClearOutcome out;
    out.arm = ClearOutcome::Arm::UploadLeftWork;
    out.to_fix = left->to_fix;
    out.failed = left->failed;
    return out;
  }

  std::optional<std::error_code> first;
  for (const Picked& p : picked) {
    const pexa_platform::IoStatus rm =
        p.directory ? pexa_platform::remove_tree(p.path) : pexa_platform::remove_file(p.path);
    if (!rm && rm.error() != std::errc::no_such_file_or_directory && !first) first = rm.error();
  }
  if (first) return refused(*first);
  ClearOutcome out;
  out.arm = ClearOutcome::Arm::Cleared;
  return out;
}

}  // namespace pexa_scan::disk
