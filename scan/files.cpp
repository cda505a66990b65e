#include "scan/files.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "core/crypto.hpp"
#include "core/text.hpp"
#include "platform/file.hpp"
#include "scan/catalog.hpp"
#include "scan/paths.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan {

namespace fs = std::filesystem;
using pexa_core::err;

namespace sources {

namespace {

// The piece a file's content is read and digested in.
constexpr std::size_t kPiece = 65'536;

pexa_core::Result<std::string, std::string> digest_of(const pexa_platform::File& f, const std::function<bool()>& go_on) {
  pexa_core::crypto::Sha256Stream digest;
  // One buffer for the whole file, never cleared: a read fills what it answers.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  std::uint64_t offset = 0;
  for (;;) {
    if (go_on && !go_on()) return err(std::string(kScanStopped));
    auto got = f.read_at_into(offset, std::span(buffer.get(), kPiece));
    if (!got) return err(got.error().message());
    if (*got == 0) break;
    digest.update(std::string_view(buffer.get(), *got));
    offset += *got;
    // A piece short of the buffer ended where a read of the file answered nothing.
    if (*got < kPiece) break;
  }
  const auto d = digest.finish();
  return pexa_core::text::hex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

}  // namespace

pexa_core::Result<std::string, std::string> content_digest(const fs::path& path, const std::function<bool()>& go_on) {
  auto f = pexa_platform::File::open(path, pexa_platform::File::Mode::ReadRegular);
  if (!f) return err(f.error().message());
  return digest_of(*f, go_on);
}

std::optional<pexa_core::Result<NamedDigest, std::string>> named_content_digest(const fs::path& path,
                                                                               const std::function<bool()>& go_on) {
  auto f = pexa_platform::File::open_named(path);
  if (!f) return std::nullopt;
  auto digest = digest_of(*f, go_on);
  if (!digest) return err(std::move(digest).error());
  return NamedDigest{std::move(digest).value(), f->name()};
}

}  // namespace sources

fs::path set_aside_name(const fs::path& path, std::uint64_t n) {
  fs::path name = paths::display_text(path.filename());
  name += ".set-aside-" + std::to_string(n);
  return path.parent_path() / name;
}

pexa_core::Status<std::string> set_aside_file(const fs::path& path, std::uint64_t n) {
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return pexa_core::Unit{};
  if (auto renamed = pexa_platform::rename_file(path, set_aside_name(path, n));
      !renamed && renamed.error() != std::errc::no_such_file_or_directory)
    return err(renamed.error().message());
  return pexa_core::Unit{};
}

namespace last_scan {

pexa_core::Status<std::string> write_through_temporary(const fs::path& target, std::string_view bytes) {
  fs::path temporary = target;
  temporary += ".writing";
  if (auto w = pexa_platform::replace_file(target, bytes, {.temporary = temporary}); !w) return err(w.error().message());
  return pexa_core::Unit{};
}

pexa_core::Status<std::string> copy_file(const fs::path& from, const fs::path& to) {
  auto bytes = pexa_platform::read_file(from);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return pexa_core::Unit{};
    return err(bytes.error().message());
  }
  return write_through_temporary(to, bytes.value());
}

pexa_core::Status<std::string> discard(const fs::path& held) {
  if (auto removed = pexa_platform::remove_if_present(held / pexa_store::scan::kScanFile); !removed)
    return err(removed.error().message());
  if (auto removed = pexa_platform::remove_tree(held); !removed) return err(removed.error().message());
  return pexa_core::Unit{};
}

pexa_core::Result<std::int64_t, std::string> hold_aside(const fs::path& scan_dir) {
  auto bytes = pexa_platform::read_file(scan_dir / pexa_store::scan::kScanFile);
  if (!bytes) return err(bytes.error().message());
  const auto record = pexa_store::scan::read_scan_file(scan_dir);
  const auto* scanned = record ? std::get_if<pexa_store::scan::Persisted::Scanned>(&record->state.arm) : nullptr;
  if (!scanned) return err(std::string("the job's scan is not a finished one"));
  const fs::path held = scan_dir / kFolder;
  if (auto d = discard(held); !d) return err(std::move(d).error());
  std::error_code ec;
  fs::create_directories(held, ec);
  if (ec) return err(ec.message());
  // The two copies are made side by side (each is mostly its own flush to disk); the index's
  // failure is answered before the catalog's, as though made one after the other.
  std::optional<pexa_core::Status<std::string>> index_copied;
  std::exception_ptr index_threw;
  {
    std::jthread copying([&] {
      try {
        index_copied = last_scan::copy_file(scan_dir / pexa_store::scan::kPhotosFile, held / pexa_store::scan::kPhotosFile);
      } catch (...) {
        index_threw = std::current_exception();
      }
    });
    auto catalog_copied = last_scan::copy_file(scan_dir / sources::kCatalogFile, held / sources::kCatalogFile);
    copying.join();
    if (index_threw) std::rethrow_exception(index_threw);
    if (!*index_copied) return err(std::move(*index_copied).error());
    if (!catalog_copied) return err(std::move(catalog_copied).error());
  }
  if (auto w = write_through_temporary(held / pexa_store::scan::kScanFile, bytes.value()); !w) return err(std::move(w).error());
  return scanned->finished_at_ms;
}

}  // namespace last_scan

}  // namespace pexa_scan
