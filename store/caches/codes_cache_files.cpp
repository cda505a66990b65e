#include <system_error>

#include "core/overloaded.hpp"
#include "store/caches/cache_files.hpp"
#include "store/caches/codes_cache.hpp"
#include "store/locks.hpp"

namespace pexa_store {

namespace fs = std::filesystem;
using pexa_core::err;
using pexa_core::Overloaded;

template <>
std::string CodesCacheFault::sentence() const {
  return cache_fault::sentence(arm, "codes cache");
}

fs::path codes_cache_path(const fs::path& rosters, std::int64_t job) {
  return rosters / (std::to_string(job) + ".roster.codes");
}

pexa_core::Result<std::string, CodesCacheFault> read_codes_cache_bytes(const fs::path& path) {
  return read_cache_bytes<CodesCacheKind>(path, "codes cache", kCodesCacheLimit);
}

pexa_core::Result<CodesCache, CodesCacheFault> read_codes_cache(const fs::path& rosters, const RosterKey& key,
                                                                std::string_view account, std::int64_t job) {
  auto bytes = read_codes_cache_bytes(codes_cache_path(rosters, job));
  if (!bytes) return err(std::move(bytes).error());
  auto opened = open_codes_cache(key, account, job, *bytes);
  pexa_core::crypto::wipe(*bytes);
  if (!opened) return err(CodesCacheFault{cache_fault::of_open(opened.error())});
  return std::move(*opened);
}

pexa_core::Result<CodesCache, std::string> verify_codes_cache(const fs::path& path, const RosterKey& key,
                                                              std::string_view account, std::int64_t job) {
  auto bytes = read_codes_cache_bytes(path);
  if (!bytes) return err(bytes.error().sentence());
  auto opened = open_codes_cache(key, account, job, *bytes);
  if (!opened) return err(opened.error().sentence());
  return std::move(*opened);
}

pexa_core::Result<std::uint32_t, CodesWriteFault> write_codes_cache(const fs::path& rosters, const CodesCache& cache,
                                                                    const RosterKey& key, const Nonce& nonce) {
  auto io = [](std::string text) { return CodesWriteFault{CodesWriteFault::Io{std::move(text)}}; };
  auto sealed = seal_codes_cache(key, nonce, cache);
  if (!sealed) return err(CodesWriteFault{CodesWriteFault::Seal{sealed.error()}});

  const fs::path roster = rosters / (std::to_string(cache.job) + ".roster");
  std::error_code ec;
  fs::create_directories(rosters.empty() ? fs::path(".") : rosters, ec);
  if (ec) return err(io(ec.message()));
  auto lock = lock_file(roster);
  if (!lock) return err(io(lock.error().message()));
  if (closing_marker_exists(roster)) return err(CodesWriteFault{CodesWriteFault::JobClosed{}});

  std::uint32_t held = 0;
  auto published = publish_through_temporaries(
      codes_cache_path(rosters, cache.job), *sealed, "codes cache",
      [&](const fs::path& temporary) -> std::optional<std::string> {
        auto reopened = verify_codes_cache(temporary, key, cache.account, cache.job);
        if (!reopened) return std::move(reopened).error();
        held = code_count_of(*reopened);
        return std::nullopt;
      });
  if (!published) {
    return err(std::visit(Overloaded{
                              [](const PublishFault::Io& f) { return CodesWriteFault{CodesWriteFault::Io{f.text}}; },
                              [](const PublishFault::WouldNotReopen& f) {
                                return CodesWriteFault{CodesWriteFault::WouldNotReopen{f.text}};
                              },
                          },
                          published.error().arm));
  }
  return held;
}

}  // namespace pexa_store
