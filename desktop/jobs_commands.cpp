#include "desktop/jobs_commands.hpp"

#include <functional>

#include "desktop/upload/worker.hpp"
#include "jobs/roster.hpp"
#include "session/commands.hpp"
#include "session/signin.hpp"

namespace pexa_desktop::jobs {

using pexa_jobs::Held;
using pexa_jobs::view_of;
using pexa_session::account::AccountHandle;
using pexa_session::signin::SigningIn;

JobsView jobs(const Invoke& ctx, std::string query, std::string today) {
  auto listing = listing_state(ctx.app);
  if (!listing) return view_of(Held{}, query, today);
  return listing->view(query, today);
}

Task<JobsView> restore_jobs(const Invoke& ctx, std::string query, std::string today) {
  auto listing = listing_state(ctx.app);
  auto signing = ctx.app.state().get<SigningIn>();
  if (!listing) co_return view_of(Held{}, query, today);
  std::function<JobsView()> work = [listing, signing, query, today] {
    std::optional<AccountHandle> account = signing ? pexa_jobs::roster::signed_in_account(*signing) : std::nullopt;
    return listing->restore(account, query, today);
  };
  JobsView view = co_await ctx.app.runtime().blocking(std::move(work));
  upload::kick_after_job_list(ctx.app);
  co_return view;
}

Task<JobsView> refresh_jobs(const Invoke& ctx, std::string query, std::string today) {
  const std::int64_t asked_at = pexa_session::signin::now_ms();
  auto listing = listing_state(ctx.app);
  auto signing = ctx.app.state().get<SigningIn>();
  if (!listing) co_return view_of(Held{}, query, today);
  if (!signing) co_return listing->view(query, today);
  // A pull already running brings the new list; this answer is the list held now, and the
  // uploads are woken all the same.
  if (!listing->try_begin_pull()) {
    JobsView held = listing->view(query, today);
    upload::kick_after_job_list(ctx.app);
    co_return held;
  }
  std::function<JobsView()> work = [listing, signing, query, today, asked_at] {
    struct Release {
      Listing& l;
      ~Release() { l.end_pull(); }
    } release{*listing};
    return pexa_jobs::refresh(*listing, *signing, query, today, asked_at);
  };
  JobsView view = co_await ctx.app.runtime().blocking(std::move(work));
  upload::kick_after_job_list(ctx.app);
  co_return view;
}

}  // namespace pexa_desktop::jobs
