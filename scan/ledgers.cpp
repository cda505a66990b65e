#include "scan/ledgers.hpp"

namespace pexa_scan::ledgers {

namespace fs = std::filesystem;

namespace {

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec)) || (ec && ec != std::errc::no_such_file_or_directory);
}

// No commit ledger: nothing was written, so nothing is read against it.
class NoCommits final : public CommitLedger {
 public:
  explicit NoCommits(const fs::path& dir) : versions_(pexa_photo::file_stamp::read_source_versions(dir)) {}
  const std::vector<pexa_store::ledger::LedgerRow>& rows() const override { return rows_; }
  bool catalog_present() const override { return false; }
  SourceVersions& versions() override { return versions_; }
  pexa_core::Result<ReadForWrite, std::string> read_for_write(const fs::path&) const override {
    return pexa_core::err(std::string("the commit ledger names no photo"));
  }
  pexa_core::Result<std::optional<PhotoRereading>, std::string> rewritten(const fs::path&, ReadForWrite,
                                                                          const std::optional<pexa_core::photo::FileStamp>&,
                                                                          const tag::TagContext&, const fs::path&) override {
    return std::optional<PhotoRereading>{};
  }
  HeaderCheck header_check(const tag::TagContext&, const PhotoIo&, const Rewritten&) override { return {}; }
  pexa_core::Result<RebaseEnd, std::string> rebase(const PhotoIndex&, const Rewritten&, std::int64_t,
                                                   const std::function<bool()>&) override {
    return RebaseEnd::Done;
  }

 private:
  std::vector<pexa_store::ledger::LedgerRow> rows_;
  SourceVersions versions_;
};

}  // namespace

StagedFile::~StagedFile() {
  std::error_code ec;
  fs::remove(path_, ec);
}

Ledgers Ledgers::standard() {
  Ledgers l;
  l.replay = [](const fs::path& dir) -> pexa_core::Result<std::shared_ptr<CommitLedger>, std::string> {
    if (!present(dir / kCommitFile)) return std::shared_ptr<CommitLedger>(std::make_shared<NoCommits>(dir));
    return pexa_core::err(std::string("the commit ledger cannot be read by this build"));
  };
  l.rows_by_photo = [](const fs::path& dir, SourceVersions&) -> pexa_core::Result<LatestRows, std::string> {
    if (!present(dir / kCommitFile)) return LatestRows{};
    return pexa_core::err(std::string("the commit ledger cannot be read by this build"));
  };
  l.upload_in_progress = [](const fs::path& dir) {
    return present(dir / kUploadFile) ? UploadNow::WillNotRead : UploadNow::Idle;
  };
  l.left_beyond = [](const fs::path& dir, const Asked&) -> Left {
    if (!present(dir / kUploadFile)) return NothingBeyond{};
    return UploadNow::WillNotRead;
  };
  return l;
}

bool codes_still_carried(const Ledgers& ledgers, const fs::path& scan_dir) {
  SourceVersions versions = pexa_photo::file_stamp::read_source_versions(scan_dir);
  bool carried = true;
  if (auto rows = ledgers.rows_by_photo(scan_dir, versions)) {
    carried = false;
    for (const auto& [path, row] : rows.value())
      if (pexa_photo::file_stamp::may_carry_codes(versions, path, row)) {
        carried = true;
        break;
      }
  }
  (void)pexa_photo::file_stamp::write_source_versions(versions);
  return carried;
}

}  // namespace pexa_scan::ledgers

namespace pexa_scan::ledgers {
pexa_core::Result<std::set<std::string>, std::string> upload_frames(const std::filesystem::path& scan_dir) {
  if (!present(scan_dir / kUploadFile)) return std::set<std::string>{};
  return pexa_core::err(std::string("the upload record cannot be read by this build"));
}
}  // namespace pexa_scan::ledgers
