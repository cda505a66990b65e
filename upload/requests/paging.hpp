#pragma once
// One walk of a paged platform listing through the request layer: each page asked for with its
// number and size (the request closure reads both while the call is out), the pager step taking
// the reply, until the pager says the walk has ended. A pager that refuses a reply stops the job.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <utility>

#include "core/result.hpp"
#include "upload/requests/requests.hpp"

namespace pexa_upload::engine {

// `build_of(page, size)` gives the request closure of a page; `step(pull, reply)` the pager's
// next state, or its refusal.
template <class Pull, class BuildOf, class Step>
asio::awaitable<pexa_core::Result<Pull, Halt>> walk_pages(Requests& requests, Pull pull, BuildOf build_of, Step step) {
  while (!pull.finished) {
    const std::uint32_t page = pull.page, limit = pull.limit;
    Build build = build_of(page, limit);
    auto call = requests.call_provider(build);
    auto reply = co_await std::move(call);
    if (!reply) co_return pexa_core::err(std::move(reply).error());
    auto next = step(std::move(pull), *reply);
    if (!next) co_return pexa_core::err(Halt(JobStop(JobStop::Refused{next.error()})));
    pull = std::move(next).value();
  }
  co_return pull;
}

}  // namespace pexa_upload::engine
