#include "upload/albums/names.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <optional>
#include <utility>

namespace pexa_upload::engine {

namespace {

constexpr std::array<std::pair<UChar32, UChar32>, 17> kIgnorable = {{
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
}};

bool dropped(UChar32 c) {
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK: return true;
    default: break;
  }
  for (auto [lo, hi] : kIgnorable)
    if (c >= lo && c <= hi) return true;
  return false;
}

icu::UnicodeString normalized(const icu::Normalizer2* n, const icu::UnicodeString& s) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = n->normalize(s, status);
  return U_SUCCESS(status) ? out : s;
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// The key of a name of ASCII characters alone, which is most of them (a camera's file names): no
// ASCII character decomposes, is a mark or is ignorable, and folding changes only A to Z, so the
// key is the name in lower case without the white space at its ends (tab to carriage return, and
// space). Each of an album's tens of thousands of names is keyed several times over in a pass.
std::optional<std::string> ascii_key(std::string_view name) {
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  const auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t begin = 0;
  std::size_t end = name.size();
  while (begin < end && white(name[begin])) ++begin;
  while (end > begin && white(name[end - 1])) --end;
  std::string out(name.substr(begin, end - begin));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string name_key(std::string_view name) {
  if (std::optional<std::string> key = ascii_key(name)) return std::move(*key);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  if (U_SUCCESS(status)) {
    s = normalized(nfd, s);
    for (int round = 0; round < 2; ++round) s = normalized(nfkd, s.foldCase(U_FOLD_CASE_DEFAULT));
  }
  icu::UnicodeString kept;
  for (int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    if (!dropped(c)) kept.append(c);
    i += U16_LENGTH(c);
  }
  // White space at either end never tells two names apart.
  int32_t begin = 0;
  int32_t end = kept.length();
  while (begin < end && u_isUWhiteSpace(kept.char32At(begin))) begin += U16_LENGTH(kept.char32At(begin));
  while (end > begin && u_isUWhiteSpace(kept.char32At(end - 1))) end = kept.moveIndex32(end, -1);
  std::string out;
  kept.tempSubStringBetween(begin, end).toUTF8String(out);
  return out;
}

std::string sanitize_name(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\0' || c == '\n' || c == '\r' || c == '"' || c == '\\') c = '_';
  return out;
}

SplitName split_frame_path(std::string_view key) {
  const auto slash = key.rfind('/');
  const std::string_view head = slash == std::string_view::npos ? std::string_view() : key.substr(0, slash);
  const std::string_view file = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto inner = head.rfind('/');
  const std::string_view folder = inner == std::string_view::npos ? head : head.substr(inner + 1);
  SplitName out{sanitize_name(file), std::nullopt};
  if (!folder.empty() && folder.front() != '@') out.folder = sanitize_name(folder);
  return out;
}

std::string upload_name(const SplitName& name, std::uint32_t rank) {
  if (rank == 0) return name.file;
  const std::string folder = name.folder ? *name.folder + "_" : std::string();
  if (rank == 1) return folder + name.file;
  return folder + std::to_string(rank) + "_" + name.file;
}

std::optional<std::uint32_t> match_upload_name(const SplitName& name, std::string_view listed) {
  if (listed == name_key(name.file)) return 0u;
  if (listed == name_key(upload_name(name, 1))) return 1u;
  const std::string p = name.folder ? name_key(*name.folder + "_") : std::string();
  const std::string s = name_key("_" + name.file);
  if (listed.size() < p.size() + s.size() || !listed.starts_with(p) || !listed.ends_with(s)) return std::nullopt;
  std::string_view m = listed.substr(p.size(), listed.size() - p.size() - s.size());
  if (m.starts_with('+')) m.remove_prefix(1);
  if (!all_digits(m) || m.front() == '0' || m.size() > 10) return std::nullopt;
  const std::uint64_t n = std::stoull(std::string(m));
  if (n > 0xFFFFFFFFull || n < 2) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

std::optional<std::uint32_t> album_name_matches(std::string_view planned, std::string_view listed) {
  return match_upload_name(split_frame_path(planned), name_key(listed));
}

}  // namespace pexa_upload::engine
