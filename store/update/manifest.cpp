#include "store/update/manifest.hpp"

#include <charconv>

#include "core/json.hpp"

namespace pexa_store::update {

namespace json = pexa_core::json;

namespace {

constexpr std::uint64_t kMostValues = 10'000;

std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

bool identifier(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(by);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

const std::string* text_member(const json::Value& object, std::string_view name) {
  const json::Value* v = object.find(name);
  return v && v->is_string() ? &v->string : nullptr;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!identifier(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  Version v;
  const auto ma = number(core[0]), mi = number(core[1]), pa = number(core[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  if (!pre.empty()) {
    for (auto id : split(pre, '.')) {
      if (!identifier(id)) return std::nullopt;
      const bool digits = id.find_first_not_of("0123456789") == std::string_view::npos;
      if (digits && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  return v;
}

int compare(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // A pre-release comes before its release.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    if (x == y) continue;
    const bool xn = x.find_first_not_of("0123456789") == std::string::npos;
    const bool yn = y.find_first_not_of("0123456789") == std::string::npos;
    if (xn && yn) return x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : (x < y ? -1 : 1);
    if (xn != yn) return xn ? -1 : 1;
    return x < y ? -1 : 1;
  }
  return a.pre.size() == b.pre.size() ? 0 : (a.pre.size() < b.pre.size() ? -1 : 1);
}

std::optional<Release> read_manifest(std::string_view text, std::string_view platform) {
  auto doc = json::parse(text, kMostValues);
  if (!doc || !doc->is_object()) return std::nullopt;
  const std::string* version = text_member(*doc, "version");
  const json::Value* platforms = doc->find("platforms");
  if (!version || !parse_version(*version) || !platforms || !platforms->is_object()) return std::nullopt;
  const json::Value* mine = platforms->find(platform);
  if (!mine || !mine->is_object()) return std::nullopt;
  const std::string* url = text_member(*mine, "url");
  const std::string* signature = text_member(*mine, "signature");
  if (!url || !signature || url->empty() || signature->empty()) return std::nullopt;
  return Release{*version, *url, *signature};
}

std::string platform_key() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

}  // namespace pexa_store::update
