// Filing relayed batches one at a time into a peer's file: every append looks at the peer's
// sidecar (its bytes compared with those this process wrote last, whose document it keeps) and
// replaces it whole with one record more, so the file's reading and writing grow with the batches
// already filed. This measures how much, over 10,000 batches of about 1 KB (four journal lines
// each).
//
// Against a floor: the same disk work without the sidecar's reading and writing out, done right
// after each of the first and the last thousand appends (so that a change in the machine's load
// meets both alike): the batch appended to a file and flushed, then a file of the size the
// sidecar had after that append put in place through a flushed temporary (the store's own
// replacement). The goal (a GOAL line): each of the two thousands within 1.15 times its floor, so
// that what the code adds to the disk work stays small however large the sidecar grows. Beside
// it, as facts (FACT lines): the growth from the first thousand to the last, ours and the floor's
// (the floor's is what the sidecar format costs whatever the code does).
//
// Counters: the mean time (wall and processor) of one append over the first, middle and last
// thousand batches, and the floor's over the first and last, the growth from first to last, the
// sidecar's final size, and the sidecar bytes written in all. The wall time is mostly the two
// flushes to disk of every append; the processor time is mostly the sidecar's replacement (and,
// in ours, the look at its bytes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ratio.hpp"
#include "platform/file.hpp"
#include "store/journal/journal_framing.hpp"
#include "store/peers/peer_append.hpp"
#include "store/peers/peer_sidecar.hpp"

namespace {

using pexa_store::RelayedBatch;

constexpr std::uint64_t kBatches = 10'000;
constexpr std::uint64_t kSlice = 1'000;
constexpr double kOverFloor = 1.15;
const std::string kDevice = "phone-bench";

std::string event_line(std::uint64_t seq) {
  pexa_core::event::LogEvent e;
  e.job_id = 81234;
  e.device_id = kDevice;
  e.seq = seq;
  e.wall_ms = 1717405200000 + static_cast<std::int64_t>(seq) * 1000;
  e.wall_offset_minutes = 120;
  e.monotonic_ms = 5400000 + seq * 1000;
  e.boot_id = "C5A3E1F0-2B7D-4E19-9A44-7D0C13F2B6E8";
  e.kind = pexa_core::event::LogEventKind::Tap{
      pexa_core::event::SubjectSet::from({pexa_core::event::SubjectRef::issued(100000 + static_cast<std::int64_t>(seq))})
          .value()};
  e.actor_id = "person-1187";
  return pexa_store::serialize_journal_record(pexa_store::Record{e}).value();
}

std::vector<RelayedBatch> make_batches() {
  std::vector<RelayedBatch> out;
  out.reserve(kBatches);
  const pexa_store::Header header{"pexa.device-journal", 5, 81234, 5521, kDevice, "person-1187"};
  std::uint64_t seq = 0;
  for (std::uint64_t i = 1; i <= kBatches; ++i) {
    std::string bytes = i == 1 ? pexa_store::serialize_journal_record(pexa_store::Record{header}).value() : "";
    for (int k = 0; k < 4; ++k) bytes += event_line(++seq);
    // A digest of the real length (43 characters); the store keeps it without checking it.
    std::string digest = "q" + std::to_string(i);
    digest.resize(43, 'A');
    out.push_back({std::move(bytes), std::move(digest)});
  }
  return out;
}

void BM_AppendTenThousandBatches(benchmark::State& state) {
  const auto batches = make_batches();
  for (auto _ : state) {
    const auto dir = pexa_platform::create_temp_directory("pexa-bench-peer-").value();
    const auto sidecar = dir / "peers" / (pexa_store::peer_stem(kDevice) + ".state");
    std::vector<double> slice_seconds(kBatches / kSlice, 0.0);
    std::vector<double> slice_cpu(kBatches / kSlice, 0.0);
    double sidecar_written = 0;
    std::uint64_t last_size = 0;
    // The floor: in the first and the last thousand, each append's disk work again right after
    // it, without the sidecar's reading and writing out, so that both meet the disk as it is then.
    const std::string filler(2 << 20, 'x');
    const auto floor_peer = dir / "floor.journal";
    const auto floor_state = dir / "floor.state";
    double floor_first = 0;
    double floor_last = 0;
    double floor_cpu_first = 0;
    double floor_cpu_last = 0;
    const auto floor_append = [&](std::uint64_t i, std::uint64_t size, double& cpu) {
      const std::clock_t cpu_start = std::clock();
      const auto start = std::chrono::steady_clock::now();
      auto f = pexa_platform::File::open(floor_peer, pexa_platform::File::Mode::ReadWriteCreate).value();
      (void)f.seek_end();
      (void)f.write_all(batches[i].bytes);
      (void)f.sync();
      (void)f.close();
      (void)pexa_store::write_atomically(floor_state, std::string_view(filler).substr(0, size));
      cpu += static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (std::uint64_t i = 0; i < kBatches; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const std::clock_t cpu_start = std::clock();
      auto r = pexa_store::append_peer_batch(dir, kDevice, "key", 1, i, std::span(&batches[i], 1));
      const std::clock_t cpu_end = std::clock();
      const auto end = std::chrono::steady_clock::now();
      if (!r.ok()) {
        state.SkipWithError("an append failed");
        break;
      }
      slice_seconds[i / kSlice] += std::chrono::duration<double>(end - start).count();
      slice_cpu[i / kSlice] += static_cast<double>(cpu_end - cpu_start) / CLOCKS_PER_SEC;
      last_size = std::filesystem::file_size(sidecar);
      sidecar_written += static_cast<double>(last_size);
      if (i == kBatches - kSlice) std::filesystem::remove(floor_peer);
      if (i < kSlice) floor_first += floor_append(i, last_size, floor_cpu_first);
      if (i >= kBatches - kSlice) floor_last += floor_append(i, last_size, floor_cpu_last);
    }
    floor_first /= kSlice;
    floor_last /= kSlice;
    const double first = slice_seconds.front() / kSlice;
    const double middle = slice_seconds[slice_seconds.size() / 2] / kSlice;
    const double last = slice_seconds.back() / kSlice;
    state.counters["first_1000_ms_per_append"] = first * 1e3;
    state.counters["middle_1000_ms_per_append"] = middle * 1e3;
    state.counters["last_1000_ms_per_append"] = last * 1e3;
    state.counters["growth_last_over_first"] = last / first;
    state.counters["first_1000_cpu_ms_per_append"] = slice_cpu.front() / kSlice * 1e3;
    state.counters["last_1000_cpu_ms_per_append"] = slice_cpu.back() / kSlice * 1e3;
    state.counters["cpu_growth_last_over_first"] = slice_cpu.back() / slice_cpu.front();
    state.counters["floor_first_1000_cpu_ms_per_append"] = floor_cpu_first / kSlice * 1e3;
    state.counters["floor_last_1000_cpu_ms_per_append"] = floor_cpu_last / kSlice * 1e3;
    state.counters["sidecar_final_bytes"] = static_cast<double>(last_size);
    state.counters["sidecar_bytes_written"] = sidecar_written;
    state.counters["floor_first_1000_ms_per_append"] = floor_first * 1e3;
    state.counters["floor_last_1000_ms_per_append"] = floor_last * 1e3;
    state.counters["first_over_floor"] = first / floor_first;
    state.counters["last_over_floor"] = last / floor_last;
    pexa_bench::goal("peer append, first 1,000 of 10,000 batches over its disk-work floor (wall)", first / floor_first,
                     pexa_bench::Goal::AtMost, kOverFloor, "x");
    pexa_bench::goal("peer append, last 1,000 of 10,000 batches over its disk-work floor (wall)", last / floor_last,
                     pexa_bench::Goal::AtMost, kOverFloor, "x");
    std::printf("FACT peer append: last 1,000 over the first 1,000: ours %.2fx (%.2f ms over %.2f ms), the disk work "
                "alone %.2fx (%.2f ms over %.2f ms)\n",
                last / first, last * 1e3, first * 1e3, floor_last / floor_first, floor_last * 1e3, floor_first * 1e3);
    std::filesystem::remove_all(dir);
  }
}
BENCHMARK(BM_AppendTenThousandBatches)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
