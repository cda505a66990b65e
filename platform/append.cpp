#include "platform/append.hpp"

#include <string>

#include "core/json.hpp"
#include "platform/file.hpp"

namespace pexa_platform {

namespace {

// The offset just after the last line feed among the first `size` bytes, or 0 when there is none.
// Reads backwards in pieces so that a long file is not read whole.
Io<std::uint64_t> after_last_line_feed(const File& file, std::uint64_t size) {
  constexpr std::uint64_t kPiece = 65536;
  std::uint64_t end = size;
  while (end > 0) {
    const std::uint64_t start = end > kPiece ? end - kPiece : 0;
    auto piece = file.read_at(start, static_cast<std::size_t>(end - start));
    if (!piece) return pexa_core::err(piece.error());
    const auto at = piece->rfind('\n');
    if (at != std::string::npos) return start + at + 1;
    end = start;
  }
  return std::uint64_t{0};
}

}  // namespace

bool holds_one_json_value(std::string_view tail) { return pexa_core::json::parse(tail).ok(); }

IoStatus append_lines(const std::filesystem::path& path, std::string_view lines) {
  return append_lines(path, lines, holds_one_json_value);
}

IoStatus append_lines(const std::filesystem::path& path, std::string_view lines,
                      const std::function<bool(std::string_view)>& keeps_tail) {
  bool created = false;
  Io<File> opened = File::open(path, File::Mode::ReadWrite);
  while (!opened && opened.error() == std::errc::no_such_file_or_directory) {
    opened = File::open(path, File::Mode::CreateNew);
    if (opened) {
      created = true;
      break;
    }
    if (opened.error() != std::errc::file_exists) return pexa_core::err(opened.error());
    opened = File::open(path, File::Mode::ReadWrite);
  }
  if (!opened) return pexa_core::err(opened.error());
  File file = std::move(opened).value();

  auto size = file.seek_end();
  if (!size) return pexa_core::err(size.error());

  std::string out;
  std::uint64_t base = *size;  // where this append's bytes start
  if (*size > 0) {
    auto last = file.read_at(*size - 1, 1);
    if (!last) return pexa_core::err(last.error());
    if (*last != "\n") {
      // The last line is torn: keep it when the judge reads it, cut it otherwise.
      auto tail_start = after_last_line_feed(file, *size);
      if (!tail_start) return pexa_core::err(tail_start.error());
      auto tail = file.read_at(*tail_start, static_cast<std::size_t>(*size - *tail_start));
      if (!tail) return pexa_core::err(tail.error());
      if (keeps_tail(*tail)) {
        out.push_back('\n');
      } else {
        if (auto cut = file.set_length(*tail_start); !cut) return pexa_core::err(cut.error());
        if (auto end = file.seek_end(); !end) return pexa_core::err(end.error());
        base = *tail_start;
      }
    }
  }
  out.append(lines);

  // A write or flush that fails takes back whatever part of the lines reached the file, so that a
  // refused append leaves none of them (the cut itself is best effort: the first error is told).
  auto undo = [&](std::error_code e) -> IoStatus {
    (void)file.set_length(base);
    (void)file.sync();
    return pexa_core::err(e);
  };
  if (auto w = file.write_all(out); !w) return undo(w.error());
  if (auto s = file.sync(); !s) return undo(s.error());
  if (auto c = file.close(); !c) return pexa_core::err(c.error());
  // The file's name must reach the disk too. An empty file may have been made by another writer
  // or by an append that failed before flushing the folder, so it is flushed then as well.
  if (created || *size == 0) {
    if (auto d = sync_directory(path.parent_path()); !d) return pexa_core::err(d.error());
  }
  return io_ok();
}

}  // namespace pexa_platform
