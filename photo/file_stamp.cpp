#include "photo/file_stamp.hpp"

#include <algorithm>
#include <array>

#include "core/crypto.hpp"
#include "photo/source.hpp"
#include "platform/file_identity.hpp"
#include "platform/stamped.hpp"

namespace pexa_photo::file_stamp {

namespace {

// Whether the file's metadata reads (following links), and whether a failure was its absence.
struct Meta {
  bool ok = false;
  bool missing = false;
};

Meta metadata(const std::filesystem::path& path) {
  std::error_code e;
  const auto st = std::filesystem::status(path, e);
  if (!e && st.type() != std::filesystem::file_type::not_found) return {true, false};
  return {false, st.type() == std::filesystem::file_type::not_found || e == std::errc::no_such_file_or_directory};
}

// A path's components one by one, as `components` lists them, without a list.
class Components {
 public:
  explicit Components(const std::filesystem::path& p) : s_(p.native()), root_(!s_.empty() && s_[0] == '/') {}
  // The components of what follows a separator of a path's text.
  explicit Components(std::string_view after_separator) : s_(after_separator), root_(false) {}
  bool next(std::string_view& out) {
    if (root_) {
      root_ = false;
      out = "/";
      return true;
    }
    while (i_ < s_.size()) {
      std::size_t j = s_.find('/', i_);
      if (j == std::string_view::npos) j = s_.size();
      const std::string_view c = s_.substr(i_, j - i_);
      i_ = j + 1;
      if (!c.empty() && c != ".") {
        out = c;
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view s_;
  bool root_;
  std::size_t i_ = 0;
};

// Whether the components left in `x` come before those left in `y`, as std::vector's < orders.
bool ordered_before(Components& x, Components& y) {
  std::string_view p, q;
  for (;;) {
    const bool more_a = x.next(p);
    const bool more_b = y.next(q);
    if (!more_a) return more_b;
    if (!more_b) return false;
    if (p != q) return p < q;
  }
}

// The file's content stamp when its metadata reads.
std::optional<FileStamp> fresh_stamp(const std::filesystem::path& path) {
  if (!metadata(path).ok) return std::nullopt;
  return sha256_file(path);
}

}  // namespace

std::vector<std::string_view> components(const std::filesystem::path& p) {
  const std::string_view s = p.native();
  std::vector<std::string_view> out;
  if (!s.empty() && s[0] == '/') out.push_back("/");
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    const std::string_view c = s.substr(i, j - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = j + 1;
  }
  return out;
}

namespace {

// The identity of a file read that stands for the content read: it did not change while it was read
// and its change time is older than the file clock's steps can hide (a write within the same step
// would leave the identity as it is), on a file system whose identity tells an edit. The identity
// is the open file's: a file renamed onto the path meanwhile has another.
std::optional<pexa_core::photo::UnixStamp> steady_identity(const std::filesystem::path& path,
                                                           const pexa_platform::IdentityAround& read,
                                                           std::int64_t began_ns) {
  const std::int64_t changed_ns = read.opened.changed_s * 1'000'000'000 + read.opened.changed_ns;
  if (FileStamp{read.opened} != FileStamp{read.read} || changed_ns + pexa_platform::kStampSettle.count() >= began_ns)
    return std::nullopt;
  if (!pexa_platform::identity_tells_changes(path, read.opened.device)) return std::nullopt;
  return read.opened;
}

}  // namespace

std::optional<NamedStamp> sha256_file_named(const std::filesystem::path& path, bool named) {
  const std::int64_t began_ns = named ? pexa_platform::file_clock_now_ns() : 0;
  pexa_core::crypto::Sha256Stream digest;
  auto read = pexa_platform::read_identified(path, [&](std::string_view piece) { digest.update(piece); }, named);
  if (!read) return std::nullopt;
  NamedStamp out{FileStamp::content(digest.finish()), std::move(read->name), std::nullopt};
  if (named) out.steady = steady_identity(path, *read, began_ns);
  return out;
}

std::optional<FileStamp> sha256_file(const std::filesystem::path& path) {
  auto read = sha256_file_named(path, false);
  if (!read) return std::nullopt;
  return std::move(read->stamp);
}

std::optional<NamedStamp> sha256_file_named(const std::filesystem::path& path) { return sha256_file_named(path, true); }

std::optional<MeasuredStamp> sha256_file_measured(const std::filesystem::path& path) {
  const std::int64_t began_ns = pexa_platform::file_clock_now_ns();
  pexa_core::crypto::Sha256Stream digest;
  auto read = pexa_platform::read_identified(path, [&](std::string_view piece) { digest.update(piece); });
  if (!read) return std::nullopt;
  MeasuredStamp out{FileStamp::content(digest.finish()), read->size, std::nullopt, steady_identity(path, *read, began_ns)};
  if (read->modified_ns) out.modified_ms = *read->modified_ns / 1'000'000;
  return out;
}

std::string display_path(std::string_view path) {
  constexpr std::string_view kVerbatim = "\\\\?\\";
  if (path.substr(0, 4) != kVerbatim) return std::string(path);
  const std::string_view rest = path.substr(4);
  auto ieq = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
      if (x != y) return false;
    }
    return true;
  };
  std::optional<std::string> candidate;
  if (rest.size() > 4 && ieq(rest.substr(0, 4), "UNC\\")) {
    candidate = "\\\\" + std::string(rest.substr(4));
  } else if (rest.size() >= 3 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) &&
             rest[1] == ':' && rest[2] == '\\') {
    candidate = std::string(rest);
  }
  if (candidate && candidate->size() <= 255) return *candidate;
  return std::string(path);
}

SourceVersions read_source_versions(const std::filesystem::path& scan_dir) { return SourceVersions::read(scan_dir); }

std::optional<std::string> stamp_source(SourceVersions& versions, const std::filesystem::path& path) {
  // The file's identity first, where the entry held for it is of an identity: unchanged since its
  // digest was kept, the file is not read. The identity is the device, the inode and the change
  // time, which the kernel moves on every write and every rename onto the path, so an unchanged
  // identity is unchanged content, once the change time had settled when the digest was kept
  // (below). An entry of the content (as the program's own write of the file leaves it), or none, is
  // matched only by reading the file: the identity is then taken from the read's own open.
  const std::int64_t began_ns = pexa_platform::file_clock_now_ns();
  const std::optional<pexa_store::scan::VerifiedVersion> held = versions.held(path);
  const bool by_identity = held && !std::holds_alternative<pexa_core::photo::ContentStamp>(held->stamp.arm);
  if (by_identity) {
    const auto identity = pexa_platform::identity_stamp(path);
    if (!identity) return std::nullopt;
    // On a card the identity cannot tell an edit: the content is read every time.
    if (pexa_platform::identity_tells_changes(path, identity->device) && held->stamp == FileStamp{*identity})
      return held->sha256;
  }
  pexa_core::crypto::Sha256Stream hasher;
  const auto read = pexa_platform::read_identified(path, [&](std::string_view piece) { hasher.update(piece); });
  if (!read) return std::nullopt;
  const FileStamp content = FileStamp::content(hasher.finish());
  std::string digest = held && held->stamp == content
                           ? held->sha256
                           : pexa_core::photo::digest_text(std::get<pexa_core::photo::ContentStamp>(content.arm).sha256);
  // Kept under the identity of the file read where that identity stands for its content; else under
  // the content, and the next stamping reads the file again.
  const auto steady = steady_identity(path, *read, began_ns);
  versions.record(path, steady ? FileStamp{*steady} : content, digest);
  return digest;
}

void restamp_written(SourceVersions& versions, const std::filesystem::path& path, const std::optional<FileStamp>& stamp,
                     const std::string& sha256) {
  if (stamp) versions.record(path, *stamp, sha256);
}

pexa_platform::IoStatus write_source_versions(const SourceVersions& versions) { return versions.write(); }

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  Components x(a), y(b);
  std::string_view p, q;
  for (;;) {
    const bool more = x.next(p);
    if (more != y.next(q)) return false;
    if (!more) return true;
    if (p != q) return false;
  }
}

std::string path_key(const std::filesystem::path& p) {
  // A component holds no "/" and is never empty, so only the root's own "/" can start the text and
  // no two component lists join to the same text.
  std::string out;
  out.reserve(p.native().size());
  Components parts(p);
  std::string_view part;
  bool first = true;
  while (parts.next(part)) {
    if (!first && out != "/") out += '/';
    out += part;
    first = false;
  }
  return out;
}

bool spelled_as_key(std::string_view text) {
  if (text.size() > 1 && text.back() == '/') return false;
  std::size_t from = !text.empty() && text.front() == '/' ? 1 : 0;
  if (from == 1 && text.size() == 1) return true;
  while (from <= text.size()) {
    std::size_t to = text.find('/', from);
    if (to == std::string_view::npos) to = text.size();
    const std::string_view part = text.substr(from, to - from);
    if (part.empty() ? !text.empty() : part == ".") return false;
    from = to + 1;
  }
  return true;
}

bool within(const std::filesystem::path& path, const std::filesystem::path& root) {
  Components x(path), y(root);
  std::string_view p, q;
  while (y.next(q)) {
    if (!x.next(p) || p != q) return false;
  }
  return true;
}

bool PathLess::operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
  // The component lists compared in order, as std::vector's < compares them. The text two paths
  // share up to its last separator names the same components in both (a job's paths share most of
  // theirs): the lists are compared from there.
  const std::string_view s = a.native(), t = b.native();
  const auto differ = std::mismatch(s.begin(), s.end(), t.begin(), t.end());
  if (differ.first == s.end() && differ.second == t.end()) return false;
  const std::size_t last = s.substr(0, static_cast<std::size_t>(differ.first - s.begin())).rfind('/');
  if (last != std::string_view::npos) {
    Components x(s.substr(last + 1)), y(t.substr(last + 1));
    return ordered_before(x, y);
  }
  Components x(a), y(b);
  return ordered_before(x, y);
}

bool may_carry_codes(SourceVersions& versions, const std::filesystem::path& path, const LedgerRow& row) {
  switch (row.kind) {
    case LedgerRow::Kind::Committed: return true;
    case LedgerRow::Kind::Rebased: return row.tag_origin.has_value();
    case LedgerRow::Kind::Restored: break;
  }
  // A file that will not stamp may still carry the write, unless it is gone.
  auto digest = stamp_source(versions, path);
  if (!digest) return !metadata(path).missing;
  return *digest != row.after.sha256;
}

bool changed_outside(SourceVersions& versions, const CatalogByPath& catalog, const LedgerRow* latest,
                     const std::filesystem::path& path) {
  const auto found = catalog.find(path_key(path));
  if (found == catalog.end()) return false;
  const std::optional<FileStamp>& taken = *found->second;
  const std::optional<FileStamp> fresh = fresh_stamp(path);
  if (latest) {
    if (may_carry_codes(versions, path, *latest)) return false;
    if (auto digest = stamp_source(versions, path); digest && *digest == latest->after.sha256) return false;
  }
  if (!metadata(path).ok) return false;
  if (!taken || !fresh) return true;
  return !(*taken == *fresh);
}

bool reset_untouched(SourceVersions& versions, const std::set<std::filesystem::path, PathLess>& paths,
                     const std::filesystem::path& path, const LedgerRow& row) {
  if (!paths.contains(path)) return false;
  if (row.kind != LedgerRow::Kind::Committed) return false;
  if (!row.backup_key) return false;
  if (!row.written_codes_sha256 || !row.written_codes_sha256->empty()) return false;
  if (!row.subjects || !row.subjects->empty()) return false;
  auto digest = stamp_source(versions, path);
  return digest && *digest == row.after.sha256;
}

PhotosInSet::PhotosInSet(bool listed, std::set<std::filesystem::path, PathLess> files,
                         const std::set<std::string>& photos, std::filesystem::path folder)
    : listed_(listed), files_(std::move(files)), photos_(&photos), folder_(std::move(folder)) {}

bool PhotosInSet::contains(const std::filesystem::path& path) const {
  if (listed_) return files_.contains(path);
  const auto& photos = *photos_;
  const auto under = components(folder_);
  auto all = components(path);
  std::vector<std::string_view> rel = all;
  if (!under.empty() && all.size() > under.size() && std::equal(under.begin(), under.end(), all.begin())) {
    rel.assign(all.begin() + static_cast<std::ptrdiff_t>(under.size()), all.end());
  } else {
    return photos.contains(pexa_store::scan::version_key(path));
  }
  std::string text;
  for (std::size_t i = 0; i < rel.size(); ++i) text += (i ? "/" : "") + std::string(rel[i]);
  return photos.contains(pexa_store::scan::version_key(std::filesystem::path(text)));
}

bool tagged_or_listed(const std::set<std::pair<std::string, std::string>>& pairs, const LedgerRow& row) {
  if (!row.backup_key) return row.tag_origin.has_value();
  return row.tag_origin.has_value() || pairs.contains({row.photo, row.backup_key->text()});
}

}  // namespace pexa_photo::file_stamp
