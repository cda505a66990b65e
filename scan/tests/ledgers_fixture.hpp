#pragma once
// The ledger answers these tests hand the scan and folder steps: a job whose commit ledger names
// no photo, with its upload answers read from "upload.jsonl" by the store's own reader (an
// upload under way holds the job; a record that will not read holds it too). A test puts the job
// in another state by replacing single answers.
#include <memory>

#include "photo/file_stamp.hpp"
#include "scan/ledgers.hpp"
#include "store/ledger/upload_file.hpp"

namespace pexa_scan::testing {

class NoCommits final : public ledgers::CommitLedger {
 public:
  explicit NoCommits(const std::filesystem::path& dir) : versions_(pexa_photo::file_stamp::read_source_versions(dir)) {}
  const std::vector<pexa_store::ledger::LedgerRow>& rows() const override { return rows_; }
  bool catalog_present() const override { return false; }
  pexa_store::scan::SourceVersions& versions() override { return versions_; }
  pexa_core::Result<ledgers::ReadForWrite, std::string> read_for_write(const std::filesystem::path&) const override {
    return pexa_core::err(std::string("the commit ledger names no photo"));
  }
  pexa_core::Result<std::optional<ledgers::PhotoRereading>, std::string> rewritten(
      const std::filesystem::path&, ledgers::ReadForWrite, const std::optional<pexa_core::photo::FileStamp>&,
      const tag::TagContext&, const std::filesystem::path&) override {
    return std::optional<ledgers::PhotoRereading>{};
  }
  HeaderCheck header_check(const tag::TagContext&, const PhotoIo&, const ledgers::Rewritten&) override { return {}; }
  pexa_core::Result<ledgers::RebaseEnd, std::string> rebase(const ledgers::PhotoIndex&, const ledgers::Rewritten&,
                                                            std::int64_t, const std::function<bool()>&) override {
    return ledgers::RebaseEnd::Done;
  }

 private:
  std::vector<pexa_store::ledger::LedgerRow> rows_;
  pexa_store::scan::SourceVersions versions_;
};

inline ledgers::Ledgers test_ledgers() {
  namespace upload = pexa_store::upload_ledger;
  using std::filesystem::path;
  ledgers::Ledgers l;
  l.replay = [](const path& dir) -> pexa_core::Result<std::shared_ptr<ledgers::CommitLedger>, std::string> {
    return std::shared_ptr<ledgers::CommitLedger>(std::make_shared<NoCommits>(dir));
  };
  l.rows_by_photo = [](const path&) -> pexa_core::Result<ledgers::LatestRows, std::string> {
    return ledgers::LatestRows{};
  };
  l.upload_in_progress = [](const path& dir) {
    auto record = upload::read_record(dir);
    if (!record) return ledgers::UploadNow::WillNotRead;
    return record->in_progress ? ledgers::UploadNow::InProgress : ledgers::UploadNow::Idle;
  };
  l.left_beyond = [now = l.upload_in_progress](const path& dir, const ledgers::Asked&) -> ledgers::Left {
    if (auto held = now(dir); held != ledgers::UploadNow::Idle) return held;
    return ledgers::NothingBeyond{};
  };
  l.upload_frames = [](const path& dir) -> pexa_core::Result<std::set<std::string>, std::string> {
    auto record = upload::read_record(dir);
    if (!record) return pexa_core::err(record.error().message());
    return upload::frames_with_entries(*record);
  };
  return l;
}

}  // namespace pexa_scan::testing
