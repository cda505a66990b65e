#include "embed/write.hpp"

#include <algorithm>
#include <variant>

#include "core/crypto.hpp"
#include "embed/carried.hpp"
#include "embed/cut.hpp"
#include "embed/png.hpp"
#include "photo/exif.hpp"
#include "photo/png.hpp"
#include "photo/source.hpp"
#include "platform/file.hpp"

namespace pexa_embed {

namespace {

using pexa_core::err;
using pexa_core::Unit;
using Kind = WriteFault::Kind;

WriteFault fault(Kind k) { return WriteFault::of(k); }

// The expected original of a file: its own fingerprint without a row, else the row's.
Fingerprint expected_original(const FileForWrite& f) {
  if (!f.row) return f.fingerprint;
  return f.row->kind == RowKind::Committed ? f.row->before : f.row->after;
}

// The original rebuilt from a kept header and the file's current image data.
Written<std::string> rebuild(const FileForWrite& f, std::string_view blob) { return rebuild_from(f.split(), blob); }

}  // namespace

Written<std::string> rebuild_from(const HeaderSplit& split, std::string_view blob) {
  if (!split.png) return pexa_embed::concat_parts({blob, split.image_data});
  if (blob.size() < 8) return err(fault(Kind::BackupMismatch));
  std::uint64_t len = 0;
  for (int k = 0; k < 8; ++k) len = len << 8 | static_cast<std::uint8_t>(blob[k]);
  if (len > blob.size() - 8) return err(fault(Kind::BackupMismatch));
  return pexa_embed::concat_parts({blob.substr(8, len), split.image_data, blob.substr(8 + len)});
}

namespace {

// The content stamp of bytes whose digest is `sha256`.
pexa_core::photo::FileStamp content_stamp(const pexa_core::Digest& sha256) {
  if (const auto* bytes = sha256.bytes()) return pexa_core::photo::FileStamp::content(*bytes);
  const std::string sha256_hex = sha256.text();
  pexa_core::crypto::Sha256 raw{};
  for (std::size_t k = 0; k < raw.size(); ++k)
    raw[k] = static_cast<std::uint8_t>(std::stoi(sha256_hex.substr(2 * k, 2), nullptr, 16));
  return pexa_core::photo::FileStamp::content(raw);
}

// The strings a thread's reads give back for its next ones, never more room in all than a batch
// holds (kBatchBytes, and the photo that passes it); freed when the thread ends.
class ReadBuffers {
 public:
  std::string take() {
    if (kept_.empty()) return {};
    std::string out = std::move(kept_.back());
    kept_.pop_back();
    room_ -= out.capacity();
    return out;
  }
  void give(std::string&& bytes) {
    // A small file's string (or one moved from) is not worth keeping.
    if (bytes.capacity() < kSmallest || room_ + bytes.capacity() > kRoom) return;
    room_ += bytes.capacity();
    kept_.push_back(std::move(bytes));
  }

 private:
  static constexpr std::size_t kRoom = kBatchBytes + kBatchBytes / 4;
  static constexpr std::size_t kSmallest = 256u << 10;
  std::vector<std::string> kept_;
  std::size_t room_ = 0;
};

ReadBuffers& read_buffers() {
  thread_local ReadBuffers buffers;
  return buffers;
}

}  // namespace

FileForWrite::~FileForWrite() { read_buffers().give(std::move(bytes)); }

HeaderSplit FileForWrite::split() const {
  const std::string_view b = bytes;
  return {png, b.substr(0, header_end), b.substr(header_end, image_end - header_end), b.substr(image_end)};
}

pexa_embed::Embed<HeaderSplit> is_png(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == pexa_embed::png::kSignature) {
    auto s = pexa_embed::png::split_at_image_data(bytes);
    if (!s) return err(s.error());
    return HeaderSplit{true, s->header, s->image_data, s->rest};
  }
  auto segs = ifd0::jpeg_segments(bytes);
  if (!segs) return err(segs.error());
  return HeaderSplit{false, bytes.substr(0, segs->sos), bytes.substr(segs->sos), {}};
}

Written<FileForWrite> read_file_for_write(const ledger::Replay& replay, const std::filesystem::path& path) {
  FileForWrite f;
  f.bytes = read_buffers().take();
  if (auto r = pexa_platform::read_file_into(path, f.bytes); !r) {
    if (r.error() == std::errc::no_such_file_or_directory) return err(fault(Kind::Gone));
    return err(WriteFault::of_io(r.error().message()));
  }
  auto mtime = pexa_platform::mtime_ms(path);
  if (!mtime) return err(WriteFault::of_io(mtime.error().message()));
  f.fingerprint = {ifd0::sha256_parts({f.bytes}), f.bytes.size(), *mtime};
  auto split = is_png(f.bytes);
  if (!split) return err(WriteFault::of_embed(split.error()));
  f.png = split->png;
  f.header_end = split->header.size();
  f.image_end = f.header_end + split->image_data.size();
  f.scan_sha256 = ifd0::sha256_parts({split->image_data});
  const std::string t = ledger::path_text(path);
  const auto lookup = replay.lookup();
  if (auto i = lookup->provenance_row(replay.catalog_present, t, f.fingerprint.sha256)) {
    f.row = replay.rows[*i];
    f.view = f.row->as_left_sha256() == f.fingerprint.sha256 ? LedgerView::AsLeft : LedgerView::Settled;
  } else {
    f.view = lookup->names(t) ? LedgerView::Foreign : LedgerView::Unknown;
    if (replay.catalog_present) f.key = f.scan_sha256 + "-" + f.fingerprint.sha256.text();
  }
  return f;
}

HeaderDigests hash_header(const HeaderSplit& split) {
  if (split.png) return {};
  return {ifd0::sha256_parts({split.header}), ifd0::sample_digest(split.image_data)};
}

std::string backup_bytes(const HeaderSplit& split) {
  if (!split.png) return std::string(split.header);
  std::string len(8, '\0');
  const std::uint64_t n = split.header.size();
  for (int k = 0; k < 8; ++k) len[k] = static_cast<char>((n >> (8 * (7 - k))) & 0xFF);
  return pexa_embed::concat_parts({len, split.header, split.rest});
}

std::string backup_key(const FileForWrite& f) {
  if (f.row) return f.row->key().text();
  return f.key ? *f.key : f.scan_sha256;
}

pexa_embed::Embed<std::string> embed_jpeg(std::string_view bytes, std::string_view prefix, std::string_view text) {
  auto segs = ifd0::jpeg_segments(bytes);
  if (!segs) return err(segs.error());
  if (carried::spells_prefix_unreadable(bytes.substr(0, segs->sos), prefix))
    return err(pexa_embed::EmbedFault::Unchecked);
  const std::string cut = pexa_embed::cut::cut_codes(std::string(bytes), prefix);
  auto written = ifd0::write_codes_jpeg(cut, text, prefix);
  if (!written) return written;
  auto again = ifd0::jpeg_segments(*written);
  if (!again) return err(again.error());
  switch (carried::read_back(std::string_view(*written).substr(0, again->sos), prefix, text)) {
    case carried::Check::Clean: return written;
    case carried::Check::NotClean: return err(pexa_embed::EmbedFault::CodeUncut);
    case carried::Check::Unreadable: break;
  }
  return err(pexa_embed::EmbedFault::TruncatedJpeg);
}

bool capture_kept(bool png, std::string_view before, std::string_view after, std::string_view after_rest) {
  auto read = [png](const pexa_photo::Source& src) {
    return png ? pexa_photo::png::png_meta_of(src) : pexa_photo::exif::meta_of(src, pexa_core::photo::Container::Jpeg);
  };
  const auto was = read(pexa_photo::Source::of(before)), is = read(pexa_photo::Source::of(after, after_rest));
  if (!was || !is) return !was && !is;
  return *was == *is;
}

namespace {

// Whether every reader of codes reads the written metadata as the read-back did: the carried digest
// and the scan's header reading (which take nothing from metadata that does not read whole), the
// upload's cut and the next write's guard (which refuse metadata that does not read but spells the
// prefix). The read-back reads leniently, so that the Copyright it wrote is found where the rest of
// the block does not read: a file only it could read would be written and then stuck.
bool readers_can_read(bool png, std::string_view written, std::string_view prefix) {
  if (png) {
    return carried::carried_by(written, prefix).kind != carried::Carried::Kind::Unreadable &&
           !carried::png_spells_prefix_unreadable(written, prefix);
  }
  return carried::read_jpeg(written, prefix).kind != carried::Carried::Kind::Unreadable &&
         !carried::spells_prefix_unreadable(written, prefix);
}

// Whether the upload's cut takes every code out of a written JPEG header (with its SOS marker):
// the cut it makes of the file it sends, after which nothing may spell the prefix. A header the
// readers read but the cut cannot clean (a field whose value runs past its block, say) would be
// written and then never sent.
bool cut_takes_codes_out(std::string head, std::string_view prefix) {
  auto cut = pexa_embed::cut::cut_jpeg(std::move(head), prefix);
  if (!cut) return false;
  auto segs = ifd0::jpeg_segments(*cut);
  return segs && carried::header_spells_code(std::string_view(*cut).substr(0, segs->sos), prefix) ==
                     carried::Check::Clean;
}

// New bytes as two parts: for a JPEG the rewritten header with its SOS marker, then the unchanged
// rest of the base (never copied); for a PNG the whole file and nothing.
struct NewBytes {
  std::string head;
  std::string_view tail;
  std::size_t size() const { return head.size() + tail.size(); }
};

pexa_embed::Embed<NewBytes> embed_parts(bool png, std::string_view bytes, std::string_view prefix,
                                        std::string_view text) {
  if (png) {
    auto out = pexa_embed::png::embed_png(bytes, prefix, text);
    if (!out) return err(out.error());
    if (!capture_kept(true, bytes, *out)) return err(pexa_embed::EmbedFault::MalformedExif);
    // An eXIf chunk between two runs of IDAT chunks is dropped by the write, which would join
    // the runs: the picture data a PNG is known by would change.
    auto was = pexa_embed::png::split_at_image_data(bytes);
    auto now = pexa_embed::png::split_at_image_data(*out);
    if (was && (!now || now->image_data != was->image_data)) return err(pexa_embed::EmbedFault::MalformedPng);
    if (!readers_can_read(true, *out, prefix)) return err(pexa_embed::EmbedFault::Unchecked);
    return NewBytes{std::move(out).value(), {}};
  }
  // The writers change nothing from the SOS marker on: they work on the header and its marker.
  auto segs = ifd0::jpeg_segments(bytes);
  if (!segs) return err(segs.error());
  auto head = embed_jpeg(bytes.substr(0, segs->sos + 2), prefix, text);
  if (!head) return err(head.error());
  if (!head->ends_with("\xFF\xDA")) return err(pexa_embed::EmbedFault::TruncatedJpeg);
  if (!readers_can_read(false, std::string_view(*head).substr(0, head->size() - 2), prefix) ||
      !cut_takes_codes_out(*head, prefix))
    return err(pexa_embed::EmbedFault::Unchecked);
  // A write never changes when or with which camera the photo reads as taken: metadata whose
  // rewrite would (a field past the block's end that the grown block takes in, an EXIF
  // structure the old Copyright's bytes share) is not written.
  // The photo reader walks the whole file its own way (it steps over a marker 00 where the segment
  // walk takes a length), so it may find EXIF the writer never saw: both files are read whole.
  if (!capture_kept(false, bytes, *head, bytes.substr(segs->sos + 2)))
    return err(pexa_embed::EmbedFault::MalformedExif);
  return NewBytes{std::move(head).value(), bytes.substr(segs->sos + 2)};
}

}  // namespace

pexa_embed::Embed<std::string> embed_bytes(bool png, std::string_view bytes, std::string_view prefix,
                                           std::string_view text) {
  auto parts = embed_parts(png, bytes, prefix, text);
  if (!parts) return err(parts.error());
  return pexa_embed::concat_parts({parts->head, parts->tail});
}

std::optional<std::string> carried_digest(std::string_view bytes, std::string_view prefix) {
  auto split = is_png(bytes);
  if (!split) return std::nullopt;
  const auto c = split->png ? carried::carried_by(bytes, prefix) : carried::read_jpeg(split->header, prefix);
  switch (c.kind) {
    case carried::Carried::Kind::Codes: return ifd0::codes_digest(c.codes);
    case carried::Carried::Kind::Nothing: return std::string();
    default: return std::nullopt;
  }
}

std::optional<TagOrigin> tag_origin_for(const ledger::Replay& replay, const FileForWrite& f) {
  if (f.row) return f.row->tag_origin;
  if (!replay.catalog_present) return std::nullopt;
  const auto i = replay.lookup()->last_knowing(f.fingerprint.sha256);
  if (!i) return std::nullopt;
  const LedgerRow& r = replay.rows[*i];
  if (r.kind != RowKind::Committed) return std::nullopt;
  if (r.tag_origin) return r.tag_origin;
  return TagOrigin{r.key(), r.written_codes_sha256.value_or(""), !r.written_codes_sha256};
}

pexa_platform::Io<Replacement> replace_file(const std::filesystem::path& photo, std::string_view bytes) {
  return pexa_platform::PhotoReplacement::write(photo, bytes);
}

std::string code_text(std::string_view prefix, const std::vector<std::string>& codes) {
  std::string text(prefix);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i) text += ',';
    text += codes[i];
  }
  return text;
}

namespace {

// Whether two views hold the same bytes: views of the same bytes in memory (a photo's image data,
// which the new bytes take as they are) are that without comparing them.
bool same_bytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.data() == b.data() || a == b);
}

// One photo of a batch between its reading and its rename: the bytes read (for the last look),
// its temporary and kept header on their way to the disk, its row.
struct Staged {
  std::size_t job = 0;
  FileForWrite file;
  std::optional<Replacement> temporary;
  std::optional<ledger::StagedBackup> backup;
  LedgerRow row;
  pexa_core::photo::FileStamp stamp;
  bool kept_header = false;
};

// A photo read, its new bytes written to its temporary and its kept header staged; the write
// itself when there is nothing to write.
using Stage = std::variant<WrittenFile, Staged>;

Written<Stage> stage_write(ledger::Ledger& ledger, const ledger::Replay& replay, const CodeWrite& job,
                           std::string_view prefix, std::int64_t at_ms) {
  auto read = read_file_for_write(replay, job.path);
  if (!read) return err(read.error());
  Staged st;
  st.file = std::move(read).value();
  const FileForWrite& f = st.file;
  const HeaderSplit split = f.split();
  std::string rebuilt;
  std::string_view base = f.bytes;
  bool kept_header = true;
  switch (f.view) {
    case LedgerView::Foreign: return err(fault(Kind::ChangedSince));
    case LedgerView::AsLeft: {
      auto blob = ledger::open_backup(ledger.scan_dir(), backup_key(f));
      if (!blob) return err(blob.error());
      auto r = rebuild(f, *blob);
      if (!r) return err(r.error());
      rebuilt = std::move(r).value();
      if (ifd0::sha256_parts({rebuilt}) != expected_original(f).sha256) return err(fault(Kind::BackupMismatch));
      base = rebuilt;
      kept_header = false;
      break;
    }
    case LedgerView::Unknown:
    case LedgerView::Settled: break;
  }
  auto embedded = embed_parts(split.png, base, prefix, job.text);
  if (!embedded) return err(WriteFault::of_embed(embedded.error()));
  const NewBytes& fresh = *embedded;
  HeaderDigests digests;
  if (split.png) {
    auto fresh_split = is_png(fresh.head);
    if (!fresh_split) return err(WriteFault::of_embed(fresh_split.error()));
    if (fresh_split->image_data != split.image_data) return err(fault(Kind::TailMoved));
  } else {
    const std::string_view header = std::string_view(fresh.head).substr(0, fresh.head.size() - 2);
    const std::string_view image_data = std::string_view(f.bytes).substr(f.header_end);
    if (!same_bytes(fresh.tail, image_data.substr(2))) return err(fault(Kind::TailMoved));
    digests = {ifd0::sha256_parts({header}), ifd0::sample_digest(image_data)};
  }
  const std::string_view read_bytes = f.bytes;
  const bool unchanged = fresh.size() == read_bytes.size() && read_bytes.starts_with(fresh.head) &&
                         same_bytes(read_bytes.substr(fresh.head.size()), fresh.tail);
  if (!kept_header && unchanged && f.row && f.row->subjects && *f.row->subjects == job.subjects)
    return Stage{WrittenFile{f.fingerprint, false}};
  // The temporary first: the disk writes its bytes while the rest of the batch is read and
  // written; its flush comes with the batch's. A header that cannot be kept takes the temporary
  // away again, and the photo is as it was.
  auto temp = pexa_platform::PhotoReplacement::write(job.path, {fresh.head, fresh.tail});
  if (!temp) return err(WriteFault::of_io(temp.error().message()));
  st.temporary.emplace(std::move(temp).value());
  if (kept_header) {
    auto b = ledger::stage_backup(ledger, backup_key(f), backup_bytes(split));
    if (!b) return err(b.error());
    st.backup.emplace(std::move(b).value());
  }
  const Fingerprint after{ifd0::sha256_parts({fresh.head, fresh.tail}), fresh.size(), st.temporary->mtime_ms()};

  LedgerRow& row = st.row;
  row.review_ms = ledger.review_ms();
  row.photo = ledger::path_text(job.path);
  row.kind = RowKind::Committed;
  row.before = kept_header ? f.fingerprint : expected_original(f);
  row.after = after;
  row.scan_sha256 = f.scan_sha256;
  row.backup_key = f.row ? f.row->backup_key : f.key;
  row.tag_origin = tag_origin_for(replay, f);
  row.written_codes_sha256 = carried_digest(fresh.head, prefix);
  row.subjects = job.subjects;
  row.header_sha256 = digests.header_sha256;
  row.scan_sample_sha256 = digests.scan_sample_sha256;
  row.at_ms = at_ms;
  st.stamp = content_stamp(after.sha256);
  st.kept_header = kept_header;
  return Stage{std::move(st)};
}

// The second half of a batch: every temporary and kept header flushed, the kept headers put in
// place and their folder flushed, every row appended in one flush, then each photo looked at
// once more and renamed, and each folder renamed into flushed once.
void finish_batch(ledger::Ledger& ledger, std::vector<Staged>& staged, std::vector<Written<WrittenFile>>& out,
                  BeforeCheck before_check) {
  auto drop = [&](Staged& s, WriteFault why) {
    out[s.job] = err(std::move(why));
    s.temporary.reset();  // removes the temporary
    s.backup.reset();
  };
  std::vector<Staged*> live;
  for (auto& s : staged) live.push_back(&s);
  auto keep_if = [&](auto ok) { std::erase_if(live, [&](Staged* s) { return !ok(*s); }); };
  // The batch's temporaries flushed one after another once all of them are written: the disk
  // has been writing each since its write, so the flushes after the first find little left to
  // wait for. (A flush of the whole file system instead measured no faster on one thread, and
  // slower on six, where it waits for every other thread's bytes too.)
  keep_if([&](Staged& s) {
    if (auto f = s.temporary->flush(); !f) {
      drop(s, WriteFault::of_io(f.error().message()));
      return false;
    }
    return true;
  });
  bool headers = false;
  keep_if([&](Staged& s) {
    if (!s.backup) return true;
    headers = true;
    if (auto p = ledger::place_backup(ledger, *s.backup); !p) {
      drop(s, p.error());
      return false;
    }
    return true;
  });
  if (headers)
    if (auto f = ledger::headers_flush(ledger).flush(); !f)
      keep_if([&](Staged& s) {
        if (!s.backup) return true;
        drop(s, WriteFault::of_io(f.error().message()));
        return false;
      });
  if (live.empty()) return;
  std::string lines;
  for (const Staged* s : live) lines += pexa_store::ledger::row_line(s->row);
  if (auto a = ledger.append_lines(lines); !a) {
    for (Staged* s : live) drop(*s, WriteFault::of_io(a.error().message()));
    return;
  }
  std::vector<std::filesystem::path> folders;
  keep_if([&](Staged& s) {
    const auto& path = s.temporary->photo();
    if (before_check) before_check(path);
    if (auto same = ledger::file_matches(path, s.file.bytes); !same) {
      drop(s, same.error());
      return false;
    }
    if (auto p = s.temporary->put_in_place(); !p) {
      drop(s, WriteFault::of_io(p.error().message()));
      return false;
    }
    if (std::find(folders.begin(), folders.end(), path.parent_path()) == folders.end())
      folders.push_back(path.parent_path());
    return true;
  });
  // The photos hold their new bytes from here on: a folder that will not flush does not make
  // their writes failures, or the caller would report photos as unchanged that have changed.
  for (const auto& dir : folders) (void)ledger.folder_flush(dir).flush();
  for (Staged* s : live) {
    pexa_photo::file_stamp::restamp_written(ledger.versions(), s->temporary->photo(), s->stamp, s->row.after.sha256.text());
    out[s->job] = WrittenFile{s->row.after, s->kept_header};
  }
}

// Stages each of `count` photos (`stage_at(i)`) and finishes those that need it a batch at a time,
// in order. The bytes read are kept for the last look before each rename: a batch holds at most
// kBatchBytes of them. Answers in the order of the photos.
template <class StageAt>
std::vector<Written<WrittenFile>> in_batches(ledger::Ledger& ledger, std::size_t count, StageAt stage_at,
                                             BeforeCheck before_check) {
  std::vector<Written<WrittenFile>> out(count, err(fault(Kind::Io)));
  std::vector<Staged> staged;
  std::size_t held = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Written<Stage> s = stage_at(i);
    if (!s) {
      out[i] = err(s.error());
    } else if (auto* done = std::get_if<WrittenFile>(&*s)) {
      out[i] = *done;
    } else {
      auto& st = std::get<Staged>(*s);
      st.job = i;
      held += st.file.bytes.size();
      staged.push_back(std::move(st));
    }
    if (!staged.empty() && (held >= kBatchBytes || i + 1 == count)) {
      finish_batch(ledger, staged, out, before_check);
      staged.clear();
      held = 0;
    }
  }
  return out;
}

}  // namespace

std::vector<Written<WrittenFile>> write_codes_batch(ledger::Ledger& ledger, const ledger::Replay& replay,
                                                    std::span<const CodeWrite> jobs, std::string_view prefix,
                                                    std::int64_t at_ms, BeforeCheck before_check) {
  return in_batches(ledger, jobs.size(), [&](std::size_t i) { return stage_write(ledger, replay, jobs[i], prefix, at_ms); },
                    before_check);
}

Written<WrittenFile> write_codes(ledger::Ledger& ledger, const ledger::Replay& replay, const std::filesystem::path& path,
                                 std::string_view prefix, std::string_view text, const std::vector<std::int64_t>& subjects,
                                 std::int64_t at_ms, BeforeCheck before_check) {
  const CodeWrite job{path, std::string(text), subjects};
  return std::move(write_codes_batch(ledger, replay, {&job, 1}, prefix, at_ms, before_check).front());
}

std::vector<std::int64_t> sorted_subjects(std::vector<std::int64_t> subjects) {
  std::sort(subjects.begin(), subjects.end());
  subjects.erase(std::unique(subjects.begin(), subjects.end()), subjects.end());
  return subjects;
}

namespace {

// A photo read and its original, rebuilt from its kept header, written to its temporary.
Written<Staged> stage_put_back(ledger::Ledger& ledger, const ledger::Replay& replay, const std::filesystem::path& path,
                               std::int64_t at_ms) {
  auto read = read_file_for_write(replay, path);
  if (!read) return err(read.error());
  Staged st;
  st.file = std::move(read).value();
  const FileForWrite& f = st.file;
  const HeaderSplit split = f.split();
  std::optional<Fingerprint> expected;
  switch (f.view) {
    case LedgerView::Settled: return err(fault(Kind::NothingToRestore));
    case LedgerView::Foreign: return err(fault(Kind::ChangedSince));
    case LedgerView::AsLeft: expected = expected_original(f); break;
    case LedgerView::Unknown: break;
  }
  auto blob = ledger::open_backup(ledger.scan_dir(), backup_key(f));
  if (!blob) {
    if (blob.error().kind == Kind::BackupMissing && !expected) return err(fault(Kind::NothingToRestore));
    return err(blob.error());
  }
  if (!expected && *blob == backup_bytes(split)) return err(fault(Kind::NothingToRestore));
  auto rebuilt = rebuild(f, *blob);
  if (!rebuilt) return err(rebuilt.error());
  if (expected && ifd0::sha256_parts({*rebuilt}) != expected->sha256) return err(fault(Kind::BackupMismatch));
  auto temp = replace_file(path, *rebuilt);
  if (!temp) return err(WriteFault::of_io(temp.error().message()));
  st.temporary.emplace(std::move(temp).value());
  auto after = ifd0::fingerprint(st.temporary->temporary(), *rebuilt);
  if (!after) return err(WriteFault::of_io(after.error().message()));

  LedgerRow& row = st.row;
  row.photo = ledger::path_text(path);
  row.kind = RowKind::Restored;
  row.before = f.fingerprint;
  row.after = *after;
  row.scan_sha256 = f.scan_sha256;
  row.backup_key = f.row ? f.row->backup_key : f.key;
  row.tag_origin = tag_origin_for(replay, f);
  if (f.row) row.written_codes_sha256 = f.row->written_codes_sha256;
  if (!split.png) {
    row.header_sha256 = ifd0::sha256_parts({*blob});
    row.scan_sample_sha256 = ifd0::sample_digest(split.image_data);
  }
  row.at_ms = at_ms;
  st.stamp = content_stamp(after->sha256);
  return st;
}

}  // namespace

std::vector<Written<Fingerprint>> put_back_batch(ledger::Ledger& ledger, const ledger::Replay& replay,
                                                 std::span<const std::filesystem::path> paths, std::int64_t at_ms,
                                                 BeforeCheck before_check) {
  auto done = in_batches(
      ledger, paths.size(),
      [&](std::size_t i) -> Written<Stage> {
        auto s = stage_put_back(ledger, replay, paths[i], at_ms);
        if (!s) return err(s.error());
        return Stage{std::move(s).value()};
      },
      before_check);
  std::vector<Written<Fingerprint>> out;
  out.reserve(done.size());
  for (auto& d : done) out.push_back(d ? Written<Fingerprint>(d->after) : err(std::move(d).error()));
  return out;
}

Written<Fingerprint> put_back(ledger::Ledger& ledger, const ledger::Replay& replay, const std::filesystem::path& path,
                              std::int64_t at_ms, BeforeCheck before_check) {
  return std::move(put_back_batch(ledger, replay, {&path, 1}, at_ms, before_check).front());
}

}  // namespace pexa_embed
