#include "store/settings/tips.hpp"

#include <algorithm>

#include "store/settings/settings_file.hpp"

namespace pexa_store::settings::tips {

std::optional<Kept> parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  Kept k;
  if (json::read_record(*value, "struct Kept",
                        {json::req_bool("hidden", k.hidden),
                         json::bind_required("retired", k.retired, Wire<std::vector<Tip>>::read)})) {
    return std::nullopt;
  }
  std::sort(k.retired.begin(), k.retired.end());
  k.retired.erase(std::unique(k.retired.begin(), k.retired.end()), k.retired.end());
  return k;
}

Kept with_retired(Kept kept, Tip tip) {
  auto at = std::lower_bound(kept.retired.begin(), kept.retired.end(), tip);
  if (at == kept.retired.end() || *at != tip) kept.retired.insert(at, tip);
  return kept;
}

Kept kept(const std::filesystem::path& folder) {
  auto bytes = settings::read(folder, kFileName);
  if (!bytes) return {};
  return parse(*bytes).value_or(Kept{});
}

bool write(const std::filesystem::path& folder, const Kept& k) {
  return settings::write(folder, kFileName, json::compact(Kept::write(k)));
}

std::optional<Kept> set_shown(const std::filesystem::path& folder, bool shown) {
  Kept k = kept(folder);
  k.hidden = !shown;
  if (!write(folder, k)) return std::nullopt;
  return k;
}

std::optional<Kept> reset(const std::filesystem::path& folder) {
  if (!settings::remove(folder, kFileName)) return std::nullopt;
  return Kept{};
}

Kept retire(const std::optional<std::filesystem::path>& folder, Tip tip) {
  if (!folder) return with_retired({}, tip);
  Kept k = with_retired(kept(*folder), tip);
  if (write(*folder, k)) return k;
  return with_retired(kept(*folder), tip);
}

}  // namespace pexa_store::settings::tips
