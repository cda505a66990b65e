#pragma once
// "upload.digests.json" in a job's scan directory: the kept digests of the job's frames, carried
// from one launch to the next so that a file need not be cut and hashed again. One compact JSON
// object, no final line feed:
//   {"version":1,"rule":4,"prefix":"CODE="|null,"frames":[
//     {"logical":<frame key>|null,"stamp":<content FileStamp>|null,"path","size","modifiedNs",
//      "sha256","original":{"size","crc"},"sent":{"bytes":{"size","crc"}}|{"refused":<why>}},…]}
// entries in ascending byte order of the frame key. A cache: nothing in it is trusted until it
// is checked against the files. A file that does not read, or of another version, is set aside as
// "upload.digests.unreadable.json"; one of another rule or prefix is passed over and left for the
// next write to replace. Both operations block: run them on the blocking pool.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/file_stamp.hpp"
#include "core/json.hpp"
#include "platform/io.hpp"
#include "upload/ledger/content_seen.hpp"
#include "upload/ledger/kept_digest.hpp"

namespace pexa_upload::engine {

inline constexpr std::string_view kDigestsName = "upload.digests.json";
inline constexpr std::string_view kDigestsAsideName = "upload.digests.unreadable.json";
inline constexpr std::uint32_t kDigestRule = 4;

// A file time as nanoseconds since 1970 (none before 1970 or past 64 bits), and back.
std::optional<std::uint64_t> file_time_to_ns(std::uint64_t file_time);
std::uint64_t ns_to_file_time(std::uint64_t ns);

// One entry of the file as written.
struct KeptFrame {
  std::optional<std::string> logical;
  // The stamp written, read into its own form: none where it was null or absent or does not read
  // as a stamp. Trusted only in content form. (Kept as the parsed text, a content stamp's 32
  // numbers were some 5 KB an entry, a season's file half a gigabyte while it was read.)
  std::optional<pexa_core::photo::FileStamp> stamp;
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t modified_ns = 0;
  FileDigest digest;
};

// The file's text as read: the top level strictly ("version" and "frames" required, "rule" 0 and
// "prefix" null when absent, nothing but white space after the object); each entry of "frames"
// with "path", "size", "modifiedNs", "sha256", "original" and "sent" required, "logical" and
// "stamp" null when absent, unknown members skipped, a repeated one refused.
struct KeptFile {
  std::uint32_t version = 0;
  std::uint32_t rule = 0;
  std::optional<std::string> prefix;
  std::vector<KeptFrame> frames;
};
pexa_core::json::Read<KeptFile> parse_digests(std::string_view text);

// Never fails: a missing, unreadable or untrusted file gives no digests.
KeptDigests read_digests(const std::filesystem::path& scan_dir, const std::filesystem::path& source_root,
                         const std::optional<std::string>& prefix);

// Writes the kept digests of the current frames. Fails with a catalog that cannot be read
// (nothing written) or the write's own failure (the earlier file stays). A file's content stamp
// is the one `seen` holds for it while it stands as it was read there, else read now.
pexa_core::Result<pexa_core::Unit, std::string> write_digests(
    const std::filesystem::path& scan_dir, const std::filesystem::path& source_root,
    const std::set<std::string>& frames, const KeptDigests& kept, const std::optional<std::string>& prefix,
    const std::map<std::string, std::filesystem::path>& explicit_files, const ContentSeen* seen = nullptr);

}  // namespace pexa_upload::engine
