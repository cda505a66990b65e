#include "commit/scan_ledger.hpp"

#include <array>

#include "commit/rebase.hpp"
#include "embed/png.hpp"
#include "photo/header.hpp"
#include "platform/file.hpp"
#include "platform/random.hpp"

namespace pexa_commit {

namespace {

// The writer's and the ledger's operations, used throughout (this file is compiled on its own).
using namespace pexa_embed;
namespace fs = std::filesystem;
namespace carried = pexa_embed::carried;
namespace ifd0 = pexa_embed::ifd0;
namespace ledger = pexa_embed::ledger;
namespace seam = pexa_scan::ledgers;
using carried::Carried;
using pexa_core::err;

// Whether a row of an earlier build (no written-codes digest) still accounts for the photo: its
// kept header with the present image data, the carried codes written in, gives what the row
// recorded. None: the test could not be run.
std::optional<bool> kept_header_accounts(const ledger::Ledger& ledger, const LedgerRow& row, const HeaderSplit& present,
                                         std::string_view text, std::string_view prefix) {
  auto blob = ledger::open_backup(ledger.scan_dir(), row.key().text());
  if (!blob) return std::nullopt;
  auto rebuilt = rebuild_from(present, *blob);
  if (!rebuilt) return false;
  auto written = embed_bytes(present.png, *rebuilt, prefix, text);
  if (!written) return std::nullopt;
  if (row.kind == RowKind::Committed && row.header_sha256) {
    auto split = is_png(*written);
    return split && hash_header(*split).header_sha256 == row.header_sha256;
  }
  const pexa_core::Digest& want = row.kind == RowKind::Committed ? row.after.sha256 : row.before.sha256;
  return ifd0::sha256_parts({*written}) == want;
}

std::string origin_key(const LedgerRow& r) { return (r.tag_origin ? r.tag_origin->backup_key : r.key()).text(); }

class ScanCommitLedger final : public seam::CommitLedger {
 public:
  explicit ScanCommitLedger(const fs::path& dir) : ledger_(dir) {}
  pexa_core::Result<pexa_core::Unit, std::string> load() {
    auto r = ledger::replay(ledger_);
    if (!r) return err(r.error());
    replay_ = std::move(r).value();
    return pexa_core::Unit{};
  }

  const std::vector<LedgerRow>& rows() const override { return replay_.rows; }
  bool catalog_present() const override { return replay_.catalog_present; }
  pexa_store::scan::SourceVersions& versions() override { return ledger_.versions(); }

  pexa_core::Result<seam::ReadForWrite, std::string> read_for_write(const fs::path& path) const override {
    auto f = read_file_for_write(replay_, path);
    if (!f) return err(f.error().text());
    seam::ReadForWrite out;
    out.sha256 = f->fingerprint.sha256.text();
    out.size = f->fingerprint.size;
    out.mtime_ms = f->fingerprint.mtime_ms;
    out.scan_sha256 = f->scan_sha256;
    out.named_but_unknown = f->view == LedgerView::Foreign;
    out.bytes = std::move(f->bytes);
    return out;
  }

  pexa_core::Result<std::optional<seam::PhotoRereading>, std::string> rewritten(
      const fs::path& path, seam::ReadForWrite read, const std::optional<pexa_core::photo::FileStamp>& stamp,
      const pexa_scan::tag::TagContext& tags, const fs::path& staging) override {
    auto split = is_png(read.bytes);
    if (!split) return err(std::string(pexa_embed::fault_text(split.error())));
    std::string blob = backup_bytes(*split);
    auto staged = stage_header(staging, blob);
    if (!staged) return err(staged.error());
    seam::PhotoRereading entry;
    entry.staged = std::make_shared<seam::StagedFile>(*staged);
    // What the photo carries, read as the scan reads headers; only with the job's codes held.
    Carried carries;
    if (tags.codes && tags.prefix) {
      const std::string_view header = split->png ? std::string_view(read.bytes) : split->header;
      if (header.size() <= pexa_photo::header::kHeaderCap) {
        carries = split->png ? carried::carried_by(header, *tags.prefix) : carried::read_jpeg(header, *tags.prefix);
        if (carries.kind == Carried::Kind::Unreadable) return std::optional<seam::PhotoRereading>{};
      }
      entry.tag_origin = trace_origin(ledger_, replay_, ledger::path_text(path), *split, read.scan_sha256, carries,
                                      pexa_scan::tag::subjects_named(tags, carries), *tags.prefix);
    }
    entry.path = path;
    entry.sha256 = read.sha256;
    entry.size = read.size;
    entry.mtime_ms = read.mtime_ms;
    entry.scan_sha256 = read.scan_sha256;
    entry.header = std::move(blob);
    entry.stamp = stamp;
    return std::optional<seam::PhotoRereading>(std::move(entry));
  }

  pexa_scan::HeaderCheck header_check(const pexa_scan::tag::TagContext& tags, const pexa_scan::PhotoIo& reader,
                                      const seam::Rewritten& rewritten) override {
    std::map<std::string, ledger::HeaderOrigin> known;
    for (const auto& [id, r] : rewritten) known.emplace(id, rebase::origin_of_rereading(ledger_.scan_dir(), r.tag_origin));
    return pexa_commit::header_check(ledger_, reader, tags, std::move(known));
  }

  pexa_core::Result<seam::RebaseEnd, std::string> rebase(const pexa_scan::PhotoIndex& index,
                                                         const seam::Rewritten& rewritten, std::int64_t started_at_ms,
                                                         const std::function<bool()>& stop_asked) override {
    return rebase::rebase_rereadings(ledger_, index, rewritten, started_at_ms, stop_asked);
  }

 private:
  ledger::Ledger ledger_;
  ledger::Replay replay_;
};

}  // namespace

pexa_core::Result<fs::path, std::string> stage_header(const fs::path& folder, std::string_view bytes, unsigned tries) {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err(ec.message());
  for (unsigned n = 0; n < tries; ++n) {
    std::array<std::uint8_t, 6> random{};
    if (auto r = pexa_platform::random_bytes(random); !r) return err(r.error().message());
    std::string name = ".tmp";
    for (auto b : random) name += kChars[b % kChars.size()];
    const fs::path path = folder / name;
    auto file = pexa_platform::File::open(path, pexa_platform::File::Mode::CreateNew);
    if (!file) {
      if (file.error() == std::errc::file_exists) continue;
      return err(file.error().message());
    }
    auto w = file->write_all(bytes);
    if (w) w = file->close();
    if (!w) {
      (void)pexa_platform::remove_if_present(path);
      return err(w.error().message());
    }
    return path;
  }
  return err(std::string(kTooManyTemporaries));
}

std::optional<TagOrigin> trace_origin(const ledger::Ledger& ledger, const ledger::Replay& replay,
                                      const std::string& photo, const HeaderSplit& present,
                                      const std::string& scan_sha256, const Carried& carries,
                                      const std::optional<std::vector<std::int64_t>>& subjects, std::string_view prefix) {
  if (carries.kind != Carried::Kind::Codes) return std::nullopt;
  const std::string digest = ifd0::codes_digest(carries.codes);
  const std::string text = code_text(prefix, {carries.codes.begin(), carries.codes.end()});
  const LedgerRow* newest = nullptr;
  const LedgerRow* fallback = nullptr;
  const auto lookup = replay.lookup();
  const auto own = lookup->of_photo(photo);
  for (auto it = own.rbegin(); it != own.rend(); ++it) {
    const LedgerRow& r = replay.rows[*it];
    if (!newest) newest = &r;
    bool accepts = r.written_codes_sha256 == digest || (r.tag_origin && r.tag_origin->codes_sha256 == digest);
    std::optional<bool> rebuilt;
    if (!accepts && !r.written_codes_sha256 && r.kind != RowKind::Rebased) {
      rebuilt = kept_header_accounts(ledger, r, present, text, prefix);
      accepts = rebuilt.value_or(false);
      if (!accepts && !fallback && (!rebuilt || (subjects && r.subjects == subjects))) fallback = &r;
    }
    if (!accepts) continue;
    bool unknown = true;
    if (r.scan_sha256 == scan_sha256 && r.key() == newest->key()) unknown = r.tag_origin ? r.tag_origin->unknown : false;
    return TagOrigin{origin_key(r), digest, unknown};
  }
  if (fallback) return TagOrigin{origin_key(*fallback), digest, true};
  return std::nullopt;
}

pexa_scan::HeaderCheck header_check(const ledger::Ledger& ledger, const pexa_scan::PhotoIo& reader,
                                    pexa_scan::tag::TagContext tags, std::map<std::string, ledger::HeaderOrigin> known) {
  auto fresh = ledger::replay_for_scan(ledger);
  auto replay = fresh ? std::make_shared<const ledger::Replay>(std::move(*fresh)) : nullptr;
  auto settled = std::make_shared<const std::map<std::string, ledger::HeaderOrigin>>(std::move(known));
  return [&ledger, &reader, tags = std::move(tags), replay, settled](const pexa_scan::PhotoRow& row, const fs::path& file) {
    rebase::OriginSource source{std::nullopt, &ledger, replay.get()};
    if (auto k = settled->find(row.id); k != settled->end()) source.known = k->second;
    return rebase::tag_of_photo(reader, tags, source, file, row.size, row.mtime_ms, row.container);
  };
}

seam::Ledgers scan_ledgers() {
  seam::Ledgers l;
  l.replay = [](const fs::path& dir) -> pexa_core::Result<std::shared_ptr<seam::CommitLedger>, std::string> {
    auto ledger = std::make_shared<ScanCommitLedger>(dir);
    if (auto r = ledger->load(); !r) return err(r.error());
    return std::shared_ptr<seam::CommitLedger>(std::move(ledger));
  };
  l.rows_by_photo = [](const fs::path& dir) { return ledger::rows_by_photo(dir); };
  l.held_rows_by_photo = [](const fs::path& dir) { return ledger::held_rows_by_photo(dir); };
  return l;
}

}  // namespace pexa_commit
