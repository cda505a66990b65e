#pragma once
// A job for the scan tests: a folder of small photo files made in code, its scan directory, and
// a photo reader that counts what it is asked and lets a test act at chosen calls.
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tests/temp_dir.hpp"
#include "scan/last_scan.hpp"
#include "scan/let_go.hpp"
#include "scan/run.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/ledgers_fixture.hpp"

namespace pexa_scan::testing {

class CountingIo final : public pexa_photo::PhotoReader {
 public:
  mutable std::atomic<int> metas{0};
  mutable std::atomic<int> larges{0};
  std::function<void(int call)> on_meta;      // with the 1-based call number
  std::function<void(const Path&)> on_tile;
  // Why a file gives no metadata, where it answers one.
  std::function<std::optional<pexa_core::photo::Unreadable>(const Path&)> unreadable;

  pexa_core::photo::MetaResult read_meta(const Path& path, Container) const override {
    const int n = ++metas;
    if (on_meta) on_meta(n);
    if (unreadable)
      if (auto why = unreadable(path)) return pexa_core::err(std::move(*why));
    pexa_core::photo::PhotoMeta m;
    m.model = "Model";
    m.body = path.filename().native().starts_with("b") ? "BODY-B" : "BODY-A";
    m.shot_at_ms = 1000;
    return m;
  }
  pexa_photo::preview::Answer<std::optional<std::string>> header_thumbnail(const Path&, Container) const override {
    return std::optional<std::string>("\xff\xd8 tile");
  }
  pexa_photo::preview::Answer<std::string> large_source(const Path&, Container) const override {
    ++larges;
    return std::string("\xff\xd8 large");
  }
  pexa_photo::thumbs::Done make_thumbnail(std::string_view, std::uint8_t, const Path&, pexa_photo::ImageKind) const override {
    return pexa_core::Unit{};
  }
  pexa_photo::thumbs::Done tile_from_header(std::string_view jpeg, std::uint8_t, const Path& target) const override {
    if (on_tile) on_tile(target);
    put(target, std::string(jpeg));
    return pexa_core::Unit{};
  }
  std::optional<pexa_photo::screen::ScreenReading> decode_screen(std::string_view) const override { return std::nullopt; }
  std::optional<pexa_photo::screen::ScreenReading> decode_screen_hard(std::string_view) const override {
    return std::nullopt;
  }
  pexa_core::Result<pexa_photo::header::HeaderRead, std::string> read_header(const Path&, Container) const override {
    return pexa_core::err(std::string("no header here"));
  }
};

struct Job {
  pexa_platform::testing::TempDir tmp;
  std::filesystem::path folder = tmp.path() / "shoot";
  std::filesystem::path scan_dir = tmp.path() / "scans" / "1";
  CountingIo io;
  StopRequest stop{0};
  Warned warned;
  FaultNote fault;
  std::mutex steps_lock;
  std::vector<std::string> steps;
  std::vector<ScanStep> sent;  // the steps themselves, in the order sent
  ledgers::Ledgers ledgers = testing::test_ledgers();
  RemoveTree remove = remove_tree;
  HeaderCheck header_check;
  std::int64_t now = 5000;
  std::vector<PassInstant> passes;
  ScreenFigures figures;
  tag::TagContext tags;
  std::function<ReadBeside()> beside;  // none: the codes, passes and tags above
  const pexa_photo::PhotoReader* reader = nullptr;  // none: the counting reader

  Job() {
    std::filesystem::create_directories(folder);
    (void)pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(folder, 1));
  }
  // A finished scan's images still going are gone before the job's folders are.
  ~Job() { last_scan::wait_given_up(scan_dir); }
  // `n` files named a0.jpg… of 100 bytes each, distinct.
  void photos(int n, const std::string& prefix = "a") {
    for (int i = 0; i < n; ++i) put(folder / (prefix + std::to_string(i) + ".jpg"), std::string(100, char('A' + i % 26)) + std::to_string(i));
  }
  pexa_store::scan::ScanFile file() const { return *pexa_store::scan::read_scan_file(scan_dir); }
  // The scan as the command runs it: a job whose scan record does not read has no folder bound.
  Scanned scan() {
    auto read = pexa_store::scan::read_scan_file(scan_dir);
    if (!read) return Scanned{ScanRefusal{ScanRefusal::Why::NoFolder, {}}};
    auto record = std::move(*read);
    {
      std::lock_guard lock(steps_lock);
      steps.clear();
      sent.clear();
    }
    RunInputs in{.scan_dir = scan_dir,
                 .reader = reader ? *reader : io,
                 .stop = stop,
                 .warned = warned,
                 .progress = [this](ScanStep s) {
                   std::lock_guard lock(steps_lock);
                   steps.emplace_back(s.tag());
                   sent.push_back(std::move(s));
                 },
                 .fault = fault,
                 .header_check = header_check,
                 .start_ms = now,
                 .job = 1,
                 .figures = &figures,
                 .ledgers = ledgers,
                 .workers = 2,
                 .now_ms = [this] { return ++now; },
                 .remove = remove,
                 .url_base = "pexa-thumb://localhost",
                 .beside = beside ? beside : [this] { return ReadBeside{std::nullopt, passes, tags}; }};
    Scanned out = run(in, record);
    // What the scan handed over to be freed is gone before the test goes on: a copy of this
    // process forked next (a sweep's) holds no thread that was freeing when it was made.
    wait_until_let_go();
    return out;
  }
  int count(const std::string& step) {
    std::lock_guard lock(steps_lock);
    return static_cast<int>(std::count(steps.begin(), steps.end(), step));
  }
};

}  // namespace pexa_scan::testing
