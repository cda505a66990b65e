#pragma once
// The files of a job's upload as a survey and a run see them: which file a frame sends
// (`stamp_files`), what it hashes to (`hash_file`, one permit of the record's hashing semaphore
// per file), the kept digest reused while the file's size, last-write time and path stay the
// same (`refresh_digests`), the recorded SHA-256 kept where the catalog counts two as one photo
// (`settle_digest`), and the survey's pass over every frame of its plans (`read_files`), which
// opens no file whose size and last-write time match what was kept.
//
// Threading: the operations run on the async runtime; metadata reads, the copy choice and
// hashing run on the blocking pool. The record's kept-digests lock is held for a lookup, a copy
// or an insert, never across a wait.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/io.hpp"
#include "platform/photo_file.hpp"
#include "upload/ledger/run_record.hpp"
#include "upload/survey/steps.hpp"
#include "upload/survey/survey_bar.hpp"

namespace pexa_upload::engine {

// The commit ledger's digests of the record's copies by their paths' keys, made now for the copy
// choices of its first look at many frames, unless the job's kept choices were made from the same
// catalog and commit rows as the record's (the look then takes those). Blocks; for a record no look
// has begun on.
void index_recorded(RunRecord& record);

// The file a frame key names by itself: its explicit file, else the source root joined with it.
std::filesystem::path expected_file(const RunRecord& record, const std::string& frame);

// The file the frame sends now, or none.
asio::awaitable<std::optional<std::filesystem::path>> stamp_files(asio::any_io_executor blocking,
                                                                  std::shared_ptr<RunRecord> record,
                                                                  std::string frame);

// stamp_files over many frames, the answers in the frames' order: the copy choices of those with
// copies to choose among made one after another in one blocking step, not a step each.
asio::awaitable<std::vector<std::optional<std::filesystem::path>>> stamp_frames(asio::any_io_executor blocking,
                                                                                std::shared_ptr<RunRecord> record,
                                                                                std::vector<std::string> frames);

// Hashes under one permit of the record's hashing semaphore.
asio::awaitable<pexa_platform::Io<Hashed>> hash_file(asio::any_io_executor blocking, std::shared_ptr<RunRecord> record,
                                                     std::filesystem::path path);

// The recorded SHA-256 in place of the computed one when the catalog counts both as the photo
// and the photo has two or more copies.
FileDigest settle_digest(const RunRecord& record, const std::string& frame, FileDigest digest);

// The frame's digest now, hashing only when the kept one no longer stands; none when no digest
// can be had, or once the survey the record is for was asked to stop.
asio::awaitable<std::optional<FileDigest>> refresh_digests(asio::any_io_executor blocking,
                                                           std::shared_ptr<RunRecord> record, std::string frame);

// The job's kept digests file read on the blocking pool (`read_digests`, the code prefix the
// record cuts); none where it holds none or the step does not come back.
asio::awaitable<KeptDigests> read_kept_digests(asio::any_io_executor blocking, std::filesystem::path scan_dir,
                                               std::filesystem::path source_root);

// refresh_digests over many frames at once: the files looked at together in one blocking step,
// the changed ones hashed at most the record's refresh limit at once. The answer names every
// frame given, none where no digest can be had.
asio::awaitable<std::map<std::string, std::optional<FileDigest>>> refresh_frames(asio::any_io_executor blocking,
                                                                                 std::shared_ptr<RunRecord> record,
                                                                                 std::vector<std::string> frames);

// refresh_frames without hashing: the digests of the frames whose file stands as it was when its
// kept digest was made; a frame with no file, no kept digest or a file changed since has none,
// and is left to a refresh of its own.
asio::awaitable<std::map<std::string, std::optional<FileDigest>>> standing_frames(asio::any_io_executor blocking,
                                                                                  std::shared_ptr<RunRecord> record,
                                                                                  std::vector<std::string> frames);

// The files a survey's pass over the files (read_files) found, by frame, once the pass is over:
// taken out of the record's `found`, and read by the refresh after the pass and the digests write
// beside it.
using PassedFiles = std::shared_ptr<const std::map<std::string, std::filesystem::path>>;
PassedFiles passed_files(RunRecord& record);

// refresh_frames for a survey whose pass over the files (read_files) has run: each frame's file is
// the one the pass found for it (`passed`), not chosen among its copies again; a frame the pass
// found no file for has no digest.
asio::awaitable<std::map<std::string, std::optional<FileDigest>>> refresh_passed(asio::any_io_executor blocking,
                                                                                 std::shared_ptr<RunRecord> record,
                                                                                 std::vector<std::string> frames,
                                                                                 PassedFiles passed);

// A frame's file to look at, and what was kept of it.
struct KeptStamp {
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified;
};
struct FileCandidate {
  std::string frame;
  std::filesystem::path path;
  std::optional<KeptStamp> kept;  // none: nothing kept
  // The file's size and time as the pass's choice among copies has just looked at them; none:
  // looked at here.
  std::optional<pexa_platform::FileTimes> looked;
};
// The frames whose file must be read again, with its size now, in the given order: no kept
// stamp, or another size or last-write time. A file whose metadata cannot be read is left out.
std::vector<std::pair<std::string, std::uint64_t>> changed_files(const std::vector<FileCandidate>& candidates);

// Brings the kept digests of `frames` up to date, at most the record's refresh limit at once,
// moving the bar's files half by bytes, and leaves the files it found in the record's `found`.
// A frame whose first copy is to be hashed and whose content is not known as it stands has that
// copy told by the read that hashes it, after the bar's first value. Answers how many files it
// hashed.
asio::awaitable<std::uint64_t> read_files(asio::any_io_executor blocking, std::shared_ptr<RunRecord> record,
                                          std::set<std::string> frames, std::shared_ptr<SurveyBar> bar);

}  // namespace pexa_upload::engine
