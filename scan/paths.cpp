#include "scan/paths.hpp"

#include <algorithm>
#include <charconv>

#include "core/text.hpp"
#include "photo/file_stamp.hpp"

namespace pexa_scan::paths {

std::vector<std::string_view> components(const std::filesystem::path& p) { return pexa_photo::file_stamp::components(p); }

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return pexa_photo::file_stamp::same_path(a, b);
}

bool under(const std::filesystem::path& path, const std::filesystem::path& root) {
  return pexa_photo::file_stamp::within(path, root);
}

namespace {

// Whether the folder `inner` reaches, is or lies within the folder `outer` on disk.
bool reaches_into(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  std::error_code ec;
  std::filesystem::path at = std::filesystem::canonical(inner, ec);
  if (ec) return false;
  while (true) {
    if (std::filesystem::equivalent(at, outer, ec)) return true;
    std::filesystem::path up = at.parent_path();
    if (up.empty() || up == at) return false;
    at = std::move(up);
  }
}

}  // namespace

bool share_a_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return under(a, b) || under(b, a) || reaches_into(a, b) || reaches_into(b, a);
}

void append_display_text(std::string& out, std::string_view s) {
  if (pexa_core::text::is_valid_utf8(s)) {
    out += s;
    return;
  }
  for (std::size_t i = 0; i < s.size();) pexa_core::text::append_utf8(out, pexa_core::text::next_code_point(s, i));
}

std::string display_text(const std::filesystem::path& p) {
  std::string out;
  append_display_text(out, p.native());
  return out;
}

std::optional<std::int64_t> job_number(std::string_view s) {
  const bool plus = s.starts_with("+");
  if (plus) s.remove_prefix(1);
  if (s.empty() || (plus && s.starts_with("-"))) return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace pexa_scan::paths
