#include "jobs/peer_files.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "store/peers/peer_holdings.hpp"
#include "store/peers/pull_state.hpp"

namespace pexa_jobs::roster {

namespace fs = std::filesystem;

namespace {

void add(std::uint32_t& count, std::uint64_t more) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kMax, count + std::min(more, kMax)));
}

}  // namespace

PeerHoldings count_holdings(const fs::path& tree, const JobNumber& job_number) {
  PeerHoldings out;
  std::error_code ec;
  fs::directory_iterator it(tree, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) out.state = PeerHoldings::State::Counted;
    return out;
  }
  out.state = PeerHoldings::State::Counted;
  PeerCounts& c = out.counts;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      c.state_was_lost = true;
      break;
    }
    std::error_code kind;
    if (it->is_symlink(kind) || !it->is_directory(kind)) continue;
    if (!job_number(it->path().filename().string())) continue;
    add(c.jobs, 1);
    const fs::path job = it->path();
    if (pexa_store::read_pull_state(job).outcome == pexa_store::PullStateRead::Outcome::Unreadable)
      c.state_was_lost = true;
    auto status = pexa_store::peers_status(job);
    if (!status) {
      c.state_was_lost = true;
      continue;
    }
    add(c.peers, status->peers);
    add(c.frozen, status->frozen);
    if (status->unreadable > 0) c.state_was_lost = true;
  }
  return out;
}

std::optional<PassesFold> fold_last_pass(const std::map<JobId, LastPass>& record) {
  std::optional<PassesFold> out;
  for (const auto& [job, pass] : record) {
    const auto* report = std::get_if<pexa_session::pull::PullReport>(&pass.journals.arm);
    if (!report) continue;
    if (!out) {
      out.emplace();
      out->observed_at_ms = pass.asked_at_ms;
    }
    out->resumed_whole = out->resumed_whole && report->resume_was_whole;
    out->ended_at_the_page_ceiling = out->ended_at_the_page_ceiling || report->ended_at_the_page_ceiling;
    for (const auto& s : report->stranded) out->stranded.push_back({job, s.device_id, s.batch_index});
    out->observed_at_ms = std::min(out->observed_at_ms, pass.asked_at_ms);
  }
  return out;
}

Unopenable fold_unopenable(const std::map<JobId, LastPass>& record) {
  Unopenable out;
  if (record.empty()) return out;
  out.state = Unopenable::State::EveryOneOpened;
  for (const auto& [job, pass] : record) {
    std::variant<MailboxNotOpened, NotAsked> why;
    if (const auto* m = std::get_if<MailboxNotOpened>(&pass.journals.arm)) {
      why = *m;
    } else if (const auto* n = std::get_if<NotAsked>(&pass.journals.arm)) {
      why = *n;
    } else {
      continue;
    }
    if (out.state == Unopenable::State::WouldNotOpen && pass.asked_at_ms < out.observed_at_ms) continue;
    out.state = Unopenable::State::WouldNotOpen;
    out.job = job;
    out.why = why;
    out.observed_at_ms = pass.asked_at_ms;
  }
  return out;
}

}  // namespace pexa_jobs::roster
