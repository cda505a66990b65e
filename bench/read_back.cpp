// The read-backs at the end of an upload run with many passwords: a day's job of 20,000 frames
// filed under 5,000 passwords (four frames each), every frame's photo listed under its password
// on the stand-in platform. Timed as the run does them: which passwords need reading back
// (`passwords_to_read_back` over all of them), then each password read back in turn
// (`read_back_password`, its listing asked of the stand-in on loopback). A read-back that walks
// every frame for every password takes minutes here; the goal is the whole under 30 s.
//
// Counters: frames, passwords, pick_s (choosing the passwords), read_s (reading them all back)
// and read_ms_per_password.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include "bench/upload_frames.hpp"
#include "upload/run/read_back.hpp"
#include "upload/tests/platform_rig.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;

constexpr int kFrames = 20'000;
constexpr int kPasswords = 5'000;

std::int64_t password_of(int frame) { return 1 + frame % kPasswords; }

std::vector<std::int64_t> all_passwords() {
  std::vector<std::int64_t> out;
  for (int p = 1; p <= kPasswords; ++p) out.push_back(p);
  return out;
}

// The run as the sending leaves it: every frame sent, answered and filed under its password.
std::shared_ptr<JobRun> filed_run() {
  auto record = std::make_shared<RunRecord>();
  for (int i = 0; i < kFrames; ++i) {
    const std::string frame = "Class " + std::to_string(i / 30) + "/IMG_" + std::to_string(100000 + i) + ".JPG";
    record->plan.upload.frames.push_back({frame, {password_of(i)}, "A", 0, {}, pexa_provider::FrameKind::Person});
  }
  {
    auto reading = record->reading.lock();
    for (std::size_t i = 0; i < record->plan.upload.frames.size(); ++i) {
      const auto& f = record->plan.upload.frames[i];
      record->frames_by_key[f.frame] = FramePlace{i, f.passwords};
      record->frames_by_password[f.passwords[0]].push_back(f.frame);
      ul::FrameState& state = reading->frame_states[f.frame];
      state.copy = ul::FrameCopy{pexa_bench::photo_id(static_cast<int>(i)), "IMG.JPG", "sha", 10, {}, {}, {}, false};
      state.filed = {f.passwords[0]};
      reading->photos.insert(state.copy->photo);
    }
  }
  record->pacing.current = 10;
  return std::make_shared<JobRun>(record);
}

void BM_ReadBackManyPasswords(benchmark::State& state) {
  PlatformRig platform(all_passwords());
  for (int i = 0; i < kFrames; ++i) platform.passwords.file(password_of(i), pexa_bench::photo_id(i));
  auto run = filed_run();
  ReadBackContext ctx{platform.requests, platform.provider, {}, {}, {}};
  ctx.append_events = [](std::vector<Event>) -> asio::awaitable<std::optional<Halt>> { co_return std::nullopt; };
  std::set<std::int64_t> candidates;
  for (std::int64_t p : all_passwords()) candidates.insert(p);

  double pick_s = 0, read_s = 0;
  std::size_t due = 0;
  for (auto _ : state) {
    run->record->settled_read_backs.set({});
    run->record->photos_read_back.set({});
    const auto began = std::chrono::steady_clock::now();
    const std::vector<std::int64_t> picked = passwords_to_read_back(*run, candidates, {}, {});
    const auto picked_at = std::chrono::steady_clock::now();
    for (std::int64_t p : picked) {
      const auto answer =
          virtual_time::run_task<read_back::Password>([&] { return read_back_password(ctx, *run, p); });
      if (const auto* read = std::get_if<read_back::Read>(&answer.outcome)) due += read->frames.size();
      else return state.SkipWithError("a password did not read back");
    }
    const auto ended = std::chrono::steady_clock::now();
    pick_s = std::chrono::duration<double>(picked_at - began).count();
    read_s = std::chrono::duration<double>(ended - picked_at).count();
    if (picked.size() != kPasswords) return state.SkipWithError("not every password was picked");
  }
  if (due != 0) return state.SkipWithError("a frame read back as due");
  state.counters["frames"] = kFrames;
  state.counters["passwords"] = kPasswords;
  state.counters["pick_s"] = pick_s;
  state.counters["read_s"] = read_s;
  state.counters["read_ms_per_password"] = read_s * 1000.0 / kPasswords;
  pexa_bench::goal("read-back of 5,000 passwords over 20,000 frames", pick_s + read_s, pexa_bench::Goal::Below, 30,
                   " s");
}
BENCHMARK(BM_ReadBackManyPasswords)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
