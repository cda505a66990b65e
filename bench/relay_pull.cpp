// The mailbox pull at the sizes a busy shoot reaches.
//
// PageReply: one relay page at its limits (256 rows of 65,536-byte batches, about 22 MB of JSON)
// read, decoded and digest-checked, ten times. Counters: the throughput over the body (MB/s; 50
// or more is the aim, for the slowest of the ten) and the peak memory the reading added, as a
// multiple of the body (under 4 is the aim).
//
// Pass: one pull pass filing 6 colleagues × 500 batches of about 2 KiB into a real peer store,
// from pages of 256 rows. Counters: the whole pass, the first and the last page's merge; the aim
// is the last within twice the first (a merge must not slow as the store fills).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "bench/memory.hpp"
#include "bench/ratio.hpp"
#include "platform/file.hpp"
#include "session/pull.hpp"
#include "store/journal/journal_framing.hpp"

namespace {

namespace sp = pexa_session::pull;
using pexa_session::device::base64url;

std::string digest_text(std::string_view bytes) {
  const auto d = pexa_core::crypto::sha256(bytes);
  return base64url(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

std::string record(const std::string& device, std::uint64_t seq) {
  pexa_core::event::LogEvent e;
  e.job_id = 81234;
  e.device_id = device;
  e.seq = seq;
  e.wall_ms = 1717405200000 + static_cast<std::int64_t>(seq) * 1000;
  e.wall_offset_minutes = 120;
  e.monotonic_ms = 5400000 + seq * 1000;
  e.boot_id = "C5A3E1F0-2B7D-4E19-9A44-7D0C13F2B6E8";
  e.kind = pexa_core::event::LogEventKind::Resume{0, 0};
  e.actor_id = "person-1187";
  return pexa_store::serialize_journal_record(pexa_store::Record{e}).value();
}

// A batch of about `size` bytes: the journal's header line, then records from `first` on.
std::pair<std::string, std::uint64_t> batch_bytes(const std::string& device, std::uint64_t first, std::size_t size) {
  const pexa_store::Header header{"pexa.device-journal", 5, 81234, 5521, device, "person-1187"};
  std::string bytes = pexa_store::serialize_journal_record(pexa_store::Record{header}).value();
  std::uint64_t seq = first;
  while (bytes.size() < size) {
    const std::string line = record(device, seq);
    if (bytes.size() + line.size() > size) break;
    bytes += line;
    ++seq;
  }
  return {std::move(bytes), seq - first};
}

std::string row_json(std::uint64_t relay_seq, const std::string& device, std::uint64_t index, const std::string& bytes,
                     std::uint64_t first) {
  return R"({"relay_seq":)" + std::to_string(relay_seq) + R"(,"device_id":")" + device + R"(","device_key":")" +
         device + R"(","batch_index":)" + std::to_string(index) + R"(,"received_at_ms":1,"batch":")" + base64url(bytes) +
         R"(","batch_sha256":")" + digest_text(bytes) + R"(","first_record":)" + std::to_string(first) + "}";
}

std::string page_of(const std::vector<std::string>& rows, std::uint64_t next_after) {
  std::string s = R"({"batches":[)";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) s += ',';
    s += rows[i];
  }
  return s + R"(],"next_after":)" + std::to_string(next_after) + R"(,"mailbox_epoch":"bench-epoch"})";
}

void PageReply(benchmark::State& state) {
  std::vector<std::string> rows;
  std::string filler(65'536, 'x');
  for (std::uint64_t i = 1; i <= 256; ++i) rows.push_back(row_json(i, "phone", i, filler, 1));
  const std::string body = page_of(rows, 256);
  rows.clear();
  double peak_ratio = 0, worst_s = 0;
  bool read = true;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = pexa_bench::status_kib("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    auto page = pexa_session::relay::parse_page_reply(200, body);
    worst_s = std::max(worst_s, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    const std::uint64_t peak = pexa_bench::status_kib("VmHWM:");
    if (!page || page->batches.size() != 256) {
      state.SkipWithError("the page did not read");
      read = false;
    }
    benchmark::DoNotOptimize(page);
    peak_ratio = std::max(peak_ratio, static_cast<double>(peak - before) * 1024.0 / static_cast<double>(body.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(body.size()) / 1e6 * state.iterations(),
                                              benchmark::Counter::kIsRate);
  state.counters["peak/body"] = peak_ratio;
  const double mb = static_cast<double>(body.size()) / 1e6;
  pexa_bench::goal("relay page of 256 rows (" + std::to_string(std::lround(mb)) + " MB) read, slowest of " +
                       std::to_string(state.iterations()),
                   read ? mb / worst_s : 0, pexa_bench::Goal::AtLeast, 50, " MB/s", 0);
  pexa_bench::goal("relay page read's peak memory over its body, worst of " + std::to_string(state.iterations()),
                   read ? peak_ratio : INFINITY, pexa_bench::Goal::Below, 4, "x");
}
BENCHMARK(PageReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void Pass(benchmark::State& state) {
  constexpr int kPeers = 6;
  constexpr std::uint64_t kPerPeer = 500;
  constexpr std::size_t kPage = 256;
  std::vector<std::string> rows;
  std::vector<std::uint64_t> next_record(kPeers, 1);
  for (std::uint64_t index = 1; index <= kPerPeer; ++index) {
    for (int p = 0; p < kPeers; ++p) {
      const std::string device = "phone-" + std::to_string(p);
      auto [bytes, count] = batch_bytes(device, next_record[p], 2048);
      rows.push_back(row_json(rows.size() + 1, device, index, bytes, next_record[p]));
      next_record[p] += count;
    }
  }
  std::vector<std::string> pages;
  for (std::size_t at = 0; at < rows.size(); at += kPage) {
    std::vector<std::string> slice(rows.begin() + at, rows.begin() + std::min(rows.size(), at + kPage));
    pages.push_back(page_of(slice, std::min(rows.size(), at + kPage)));
  }
  pages.push_back(page_of({}, rows.size()));

  double first_ms = 0, last_ms = 0;
  std::uint32_t appended = 0;
  for (auto _ : state) {
    auto dir = pexa_platform::create_temp_directory("pexa-bench-pull-").value();
    sp::Pull pull;
    pull.own_device_id = "me";
    pull.job_id = 81234;
    pull.studio_id = 5521;
    pull.epoch = "bench-epoch";
    pull.journal_dir = dir;
    for (std::size_t k = 0; k < pages.size(); ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      const auto out = sp::merge_batches(pull, 200, pages[k]);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (k == 0) first_ms = ms;
      if (k + 1 == pages.size() - 1) last_ms = ms;
      appended += out.appended;
      if (out.kind != sp::PageOutcome::Kind::Applied) state.SkipWithError("a page was not applied");
    }
    std::filesystem::remove_all(dir);
  }
  state.counters["batches"] = static_cast<double>(appended) / static_cast<double>(state.iterations());
  state.counters["first_page_ms"] = first_ms;
  state.counters["last_page_ms"] = last_ms;
  pexa_bench::goal("pull pass of 3,000 batches, last page's merge over the first's", first_ms > 0 ? last_ms / first_ms : 0,
                   pexa_bench::Goal::AtMost, 2, "x");
}
BENCHMARK(Pass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
