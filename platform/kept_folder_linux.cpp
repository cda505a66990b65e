#include "platform/kept_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace pexa_platform {

namespace {

std::mutex g_kept_lock;
std::atomic<bool> g_any_kept{false};

// Never destroyed: a thread still reading or writing as the process ends asks it after the
// static destructors have run.
std::vector<std::filesystem::path>& kept() {
  static auto* folders = new std::vector<std::filesystem::path>;
  return *folders;
}

// The path as the system would walk it from the root, ".." and "." taken out by name (which is
// how the system takes them where no link stands in the way).
std::filesystem::path whole(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path out = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
  if (ec) out = path;
  out = out.lexically_normal();
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

}  // namespace

void keep_links_out_of(const std::filesystem::path& folder) {
  const std::filesystem::path at = whole(folder);
  std::lock_guard hold(g_kept_lock);
  for (const auto& f : kept())
    if (f == at) return;
  kept().push_back(at);
  g_any_kept.store(true);
}

bool plainly_absolute(std::string_view path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
  for (std::size_t at = 1; at < path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

bool through_a_link(const std::filesystem::path& path, bool last_too) {
  if (!g_any_kept.load()) return false;
  // A path in its plain form is its whole form already: one below no kept folder (a photo on a
  // card, say) is told so by its spelling, without making that form or copying the kept list.
  if (const std::string_view spelled = path.native(); plainly_absolute(spelled)) {
    std::lock_guard hold(g_kept_lock);
    const auto below = [spelled](const std::filesystem::path& folder) {
      const std::string_view f = folder.native();
      return !f.empty() && spelled.size() > f.size() && spelled.starts_with(f) && (f.back() == '/' || spelled[f.size()] == '/');
    };
    if (std::none_of(kept().begin(), kept().end(), below)) return false;
  }
  const std::filesystem::path at = whole(path);
  std::vector<std::filesystem::path> folders;
  {
    std::lock_guard hold(g_kept_lock);
    folders = kept();
  }
  for (const auto& folder : folders) {
    auto part = at.begin();
    bool below = true;
    for (auto f = folder.begin(); f != folder.end(); ++f, ++part) {
      if (part == at.end() || *part != *f) {
        below = false;
        break;
      }
    }
    if (!below || part == at.end()) continue;
    // Every folder from the kept one down to the file's own (and the last part where asked): none
    // may be a link.
    const std::vector<std::filesystem::path> down(part, at.end());
    const std::size_t walk = last_too ? down.size() : down.size() - 1;
    std::filesystem::path walked = folder;
    for (std::size_t i = 0; i < walk; ++i) {
      walked /= down[i];
      struct stat st {};
      if (::lstat(walked.c_str(), &st) != 0) break;  // nothing further down to lead anywhere
      if (S_ISLNK(st.st_mode)) return true;
    }
  }
  return false;
}

}  // namespace pexa_platform
