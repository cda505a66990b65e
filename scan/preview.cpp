#include "scan/preview.hpp"

#include <algorithm>

#include "scan/photo_files.hpp"

namespace pexa_scan {

Preview preview_of(const std::filesystem::path& scan_dir, const std::vector<std::string>& photos,
                   const std::optional<std::string>& at) {
  Preview preview{originals(scan_dir, photos), 0};
  if (!at || preview.files.size() != photos.size()) return preview;
  const auto i = std::find(photos.begin(), photos.end(), *at);
  if (i != photos.end()) preview.position = static_cast<std::size_t>(i - photos.begin());
  return preview;
}

}  // namespace pexa_scan
