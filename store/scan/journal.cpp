#include "store/scan/journal.hpp"

#include <map>
#include <memory>
#include <mutex>

#include "platform/append.hpp"
#include "platform/file.hpp"

namespace pexa_store::scan {

namespace {

// One lock per journal path, made on first use and kept for the life of the process.
std::mutex& journal_lock(const std::filesystem::path& path) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard hold(guard);
  auto& slot = locks[path.lexically_normal().string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

std::string JournalFault::text() const {
  if (line == 0) return message;
  return "line " + std::to_string(line) + ": " + message;
}

pexa_platform::IoStatus append_journal(const std::filesystem::path& dir, std::string_view file,
                                       std::string_view lines) {
  const auto path = dir / file;
  std::lock_guard hold(journal_lock(path));
  return pexa_platform::append_lines(path, lines);
}

pexa_core::Result<std::string, JournalFault> read_journal_text(const std::filesystem::path& path) {
  auto text = pexa_platform::read_file(path);
  if (text) return std::move(text).value();
  if (text.error() == std::errc::no_such_file_or_directory) return std::string();
  return pexa_core::err(JournalFault{0, text.error().message()});
}

std::vector<JournalPiece> journal_pieces(std::string_view text) {
  std::vector<JournalPiece> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      out.push_back(JournalPiece{text.substr(start), false});
      break;
    }
    out.push_back(JournalPiece{text.substr(start, lf - start), true});
    start = lf + 1;
  }
  return out;
}

}  // namespace pexa_store::scan
