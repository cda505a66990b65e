#include "jobs/scan_codes.hpp"

namespace pexa_jobs::roster {

ScanCodes scan_codes(const std::filesystem::path& rosters, const AccountHandle& account, JobId job,
                     const CodeReader& reader) {
  ScanCodes out{code_prefix(), std::nullopt};
  if (const auto* key = std::get_if<CodeReader::Key>(&reader.arm)) {
    out.prefix = key->prefix;
    auto opened = open_sealed_roster(rosters, account, job, key->prefix, key->key.bytes());
    out.codes = std::move(opened.table);
  } else if (const auto* none = std::get_if<CodeReader::NoCodes>(&reader.arm)) {
    out.prefix = none->prefix;
  }
  return out;
}

}  // namespace pexa_jobs::roster
