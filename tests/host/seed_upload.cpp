// Writes upload files into a data folder for page tests, through the ledger's and the queue's own
// writers, so that what the page reads is exactly what the application would have written.
//
//   pexa-seed-upload ledger DIR < LINES    appends each line (as the ledger reads it) to DIR's ledger
//   pexa-seed-upload queue FOLDER JOB...   writes FOLDER's upload queue with the jobs in that order
//
// Exits 0 when everything was written, 1 with the reason on standard error otherwise.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "store/ledger/upload_file.hpp"
#include "store/ledger/upload_lines.hpp"
#include "upload/ledger/queue_file.hpp"

namespace {

namespace ledger = pexa_store::upload_ledger;

int seed_ledger(const std::filesystem::path& dir) {
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  std::string line;
  int number = 0;
  while (std::getline(std::cin, line)) {
    ++number;
    if (line.empty()) continue;
    auto row = ledger::parse_line(line);
    if (!row) {
      std::fprintf(stderr, "pexa-seed-upload: line %d does not read: %s\n", number, row.error().text().c_str());
      return 1;
    }
    auto written = ledger::append_events(dir, {row.value().event}, row.value().at_ms);
    if (!written) {
      std::fprintf(stderr, "pexa-seed-upload: line %d not written: %s\n", number, written.error().message().c_str());
      return 1;
    }
  }
  return 0;
}

int seed_queue(const std::filesystem::path& folder, const std::vector<std::int64_t>& jobs) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  std::vector<pexa_upload::engine::QueueEntry> entries;
  for (const std::int64_t job : jobs) entries.push_back({job, 1, 0, 1});
  auto written = pexa_upload::engine::write_queue_file(folder, entries);
  if (!written) {
    std::fprintf(stderr, "pexa-seed-upload: queue not written: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 2 ? argv[1] : "";
  if (what == "ledger" && argc == 3) return seed_ledger(argv[2]);
  if (what == "queue" && argc >= 4) {
    std::vector<std::int64_t> jobs;
    for (int i = 3; i < argc; ++i) jobs.push_back(std::strtoll(argv[i], nullptr, 10));
    return seed_queue(argv[2], jobs);
  }
  std::fprintf(stderr, "usage: pexa-seed-upload ledger DIR < LINES | pexa-seed-upload queue FOLDER JOB...\n");
  return 2;
}
