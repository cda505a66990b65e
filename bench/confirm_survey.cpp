// One album scheme's plan of a made-up job at a day's and a season's size: the survey the upload
// sheet's check runs once per scheme and the press runs again before it sends.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "provider/confirm.hpp"
#include "provider/provider.hpp"
#include "provider/upload.hpp"

namespace {

using namespace pexa_provider;

struct Job {
  std::vector<Delivery> deliveries;
  std::vector<RosterSubject> names;
  PasswordsRead passwords;
  std::unordered_map<std::string, Container> classes;
};

// About four photos a person, one class of about 25 people each, and one photo in fifty shared by
// two people; every photo a JPEG but one in a hundred PNG, and one raw beside every fortieth.
Job made_job(std::size_t frames) {
  Job job;
  const std::size_t people = frames / 4 + 1;
  job.passwords.job = 7;
  for (std::size_t i = 0; i < people; ++i) {
    const auto id = static_cast<std::int64_t>(1000 + i);
    RosterSubject s;
    s.id = id;
    s.given_name = "Given" + std::to_string(i);
    s.family_name = "Family" + std::to_string(i % 977);
    s.groups = {{"Class", "Class " + std::to_string(i / 25)}, {"Teacher", "Teacher " + std::to_string(i / 75)}};
    job.names.push_back(std::move(s));
    job.passwords.rows.push_back(PasswordEntry{id, 500000 + id, true});
  }
  for (std::size_t f = 0; f < frames; ++f) {
    const std::string frame = "card/IMG_" + std::to_string(100000 + f) + (f % 100 == 7 ? ".png" : ".jpg");
    const std::size_t person = (f * 7919) % people;
    const auto subject = static_cast<std::int64_t>(1000 + person);
    job.deliveries.push_back(Delivery{frame, subject, job.names[person].family_name, static_cast<std::int64_t>(f)});
    if (f % 50 == 3) {
      const auto other = static_cast<std::int64_t>(1000 + (person + 1) % people);
      job.deliveries.push_back(Delivery{frame, other, job.names[person].family_name, static_cast<std::int64_t>(f)});
    }
    job.classes[frame] = f % 100 == 7 ? Container::Png : Container::Jpeg;
    if (f % 40 == 0) {
      const std::string raw = "card/IMG_" + std::to_string(100000 + f) + ".cr3";
      job.deliveries.push_back(Delivery{raw, subject, "", 0});
      job.classes[raw] = Container::Other;
    }
  }
  return job;
}

void BM_ConfirmSurvey(benchmark::State& state) {
  const Job job = made_job(static_cast<std::size_t>(state.range(0)));
  const Upload rules = GotPhoto().upload_rules().upload;
  const pexa_core::album::AlbumScheme scheme = pexa_core::album::FieldScheme{rules, {"Class"}};
  const confirm::ContainerLookup container = [&job](std::string_view frame) {
    auto at = job.classes.find(std::string(frame));
    return at == job.classes.end() ? Container::NotIndexed : at->second;
  };
  const confirm::OrderLookup order = [](std::string_view) -> std::uint32_t { return 0; };
  std::size_t planned = 0;
  for (auto _ : state) {
    auto plan = confirm::survey(7, job.deliveries, std::nullopt, job.passwords, job.names, rules, scheme,
                                "Spring Shoot", container, order);
    if (!plan.ok()) {
      state.SkipWithError("the made-up job was held");
      return;
    }
    planned = plan->frames.size();
    benchmark::DoNotOptimize(plan);
  }
  state.counters["frames"] = static_cast<double>(planned);
}

}  // namespace

BENCHMARK(BM_ConfirmSurvey)->Arg(20'056)->Arg(80'224)->Unit(benchmark::kMillisecond);
