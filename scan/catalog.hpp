#pragma once
// "sources.json", a job's source catalog: the folders attached to the job (its roots), every
// physical file a scan found under them, and the logical photo each file belongs to. One compact
// JSON object, no spaces, no final line feed, members in this order, all always present:
//   {"version":1,"roots":[…],"first_folder":…,
//    "sources":{<key>:{"path","photo","digest","held","available","stamp":<FileStamp>|null},…},
//    "equivalents":{<photo>:[<digest>,…],…},"revision":…}
// Keys of "sources" and "equivalents" and the digests of a set in ascending byte order. Readers
// take the members in any order, skip unknown ones, refuse a missing or repeated one, and keep the
// later of two sources under one key; "stamp" may be missing. A version other than 1 is refused
// with kUnrecognized. Written only while the job holds the machine's one slot; replaced through
// "sources.json.writing", flushed and renamed.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/file_stamp.hpp"
#include "core/result.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan::sources {

inline constexpr std::string_view kCatalogFile = "sources.json";
inline constexpr std::string_view kUnrecognized = "unrecognized source catalog";

struct SourceEntry {
  std::filesystem::path path;
  std::string photo;
  std::string digest{};  // 64 lower-case hex digits, empty while none was taken
  bool held = false;
  bool available = true;
  std::optional<pexa_core::photo::FileStamp> stamp{};
  friend bool operator==(const SourceEntry&, const SourceEntry&) = default;
};

struct Catalog {
  std::vector<std::filesystem::path> roots;
  std::filesystem::path first_folder;
  std::map<std::string, SourceEntry> sources;
  std::map<std::string, std::set<std::string>> equivalents;
  std::uint64_t revision = 0;
  std::uint32_t version = 1;

  // Version 1, the one root, no sources, revision 0.
  static Catalog fresh(const std::filesystem::path& folder);

  // A folder within (or equal to) a root changes nothing; otherwise the roots within it go, it
  // is appended, and the revision rises.
  void add_root(const std::filesystem::path& folder);
  // Takes out every root that is the same path as `folder`, order kept; the revision rises.
  void drop_root(const std::filesystem::path& folder);
  bool any_root_is(const std::filesystem::path& folder) const;
  // Whether the path lies within one of the roots.
  bool under_a_root(const std::filesystem::path& path) const;

  // The file's bytes; refused when a path is not valid UTF-8.
  pexa_core::Result<std::string, std::string> serialize() const;
  friend bool operator==(const Catalog&, const Catalog&) = default;
};

// The catalog's bytes read: first directly, when they are in the written form, else by the
// general reader, which alone decides what is refused and how.
pexa_core::Result<Catalog, std::string> parse_catalog(std::string_view text);
// The direct reader alone: the catalog where the text is in the written form, else none.
std::optional<Catalog> read_written_catalog(std::string_view text);
// The general reader alone: a JSON value tree, then the members.
pexa_core::Result<Catalog, std::string> parse_catalog_generally(std::string_view text);

// None when the file does not exist; a failure with the system's or the parser's words.
pexa_core::Result<std::optional<Catalog>, std::string> read_catalog(const std::filesystem::path& scan_dir);
// The same, shared rather than copied: what the file held when it was last parsed (or written) in
// this process, while its stamp or its bytes say it is unchanged (platform/stamped.hpp); null
// when the file does not exist. Where the file was read, its bytes are put in `read_bytes` when
// given.
pexa_core::Result<std::shared_ptr<const Catalog>, std::string> read_catalog_kept(
    const std::filesystem::path& scan_dir, std::shared_ptr<const std::string>* read_bytes = nullptr);

// Reads the catalog as read_catalog_kept does, once its stamp can vouch for what is read, unless
// stopped first. A catalog read before then (this process wrote it moments ago, say) is read whole
// and digested to be told apart, and read so again at every later reading until one comes after
// it has settled; the reading this makes leaves its stamp with what is kept, and a later reading
// that finds the file so is answered by a look at its metadata. Begun beside work that shows its
// progress (a scan's tile pass, before its end-of-scan check), so that the reading is not made
// later, where nothing moves.
// `then`, where given, is handed the catalog the reading answered, on the reading's thread.
class CatalogReadAhead {
 public:
  using Then = std::function<void(std::shared_ptr<const Catalog>)>;
  explicit CatalogReadAhead(std::filesystem::path scan_dir, Then then = {});
  ~CatalogReadAhead();
  CatalogReadAhead(const CatalogReadAhead&) = delete;
  CatalogReadAhead& operator=(const CatalogReadAhead&) = delete;
  // Reads nothing once this is asked, and waits for a reading begun before it to end.
  void stop();

 private:
  void run(const std::filesystem::path& scan_dir);
  Then then_;
  std::mutex lock_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::thread thread_;  // last: begun once the rest is made
};

// The catalog, or a fresh one on the scan record's folder when there is none (not written).
pexa_core::Result<Catalog, std::string> catalog_or_fresh(const std::filesystem::path& scan_dir,
                                                         const pexa_store::scan::ScanFile& record);

// The folder that names the job: the bound folder while it is still attached (or no catalog is
// kept), else the first folder still attached; none when none is. A catalog that does not read
// leaves the bound folder.
std::optional<std::filesystem::path> naming_folder(const std::filesystem::path& scan_dir,
                                                   const std::filesystem::path& bound);
// The same, from a reading of the catalog already made (read_catalog_kept's answer).
std::optional<std::filesystem::path> naming_folder(
    const pexa_core::Result<std::shared_ptr<const Catalog>, std::string>& catalog, const std::filesystem::path& bound);

// Creates the directory, rewrites a readable "scan.json" at version 2 first, then replaces
// "sources.json". A failure leaves the earlier catalog whole. The catalog written is what the
// next reading of these bytes in this process answers, unparsed.
pexa_core::Status<std::string> write_catalog(const Catalog& catalog, const std::filesystem::path& scan_dir);
// The same, keeping nothing: answers the bytes written, for `keep_written_catalog` with the catalog
// they were made from, where its owner can hand it over rather than have it copied.
pexa_core::Result<std::shared_ptr<const std::string>, std::string> write_catalog_text(const Catalog& catalog,
                                                                                 const std::filesystem::path& scan_dir);
// Keeps `catalog`, just written as `written`, as what the next reading of these bytes answers.
void keep_written_catalog(const std::filesystem::path& scan_dir, std::shared_ptr<const std::string> written,
                          std::shared_ptr<const Catalog> catalog);

// Replaces "sources.json" with the bytes alone (putting back a held-aside catalog).
pexa_core::Status<std::string> write_catalog_bytes(const std::filesystem::path& scan_dir, std::string_view bytes);

}  // namespace pexa_scan::sources
