#pragma once
// The survey's and the press's read of a job's upload ledger: the whole file read and folded on
// the blocking pool, the awaiting task resumed on its own executor with the record (or what was
// made of it) or a fault's text (the reader's words, or what the blocking step threw).
#include <asio/awaitable.hpp>
#include <asio/any_io_executor.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "upload/ledger/ledger.hpp"
#include "upload/tasks/on_executor.hpp"

namespace pexa_upload {

// The record handed to `use` on the blocking pool under the handle's reading lock, without a
// copy of it; answers what `use` answers, or the fault's text.
template <class BlockingExecutor, class Use>
auto read_job_ledger_with(BlockingExecutor blocking, std::shared_ptr<ledger::UploadLedger> handle, Use use)
    -> asio::awaitable<pexa_core::Result<decltype(use(std::declval<const ledger::Record&>())), std::string>> {
  using Answer = pexa_core::Result<decltype(use(std::declval<const ledger::Record&>())), std::string>;
  // Named locals: GCC 12 can destroy a temporary of a co_await expression twice.
  auto read_whole = [handle = std::move(handle), use = std::move(use)]() mutable {
    Answer answer = pexa_core::err(std::string());
    try {
      auto read = handle->read_with(use);
      handle.reset();
      if (read) {
        answer = std::move(*read);
      } else {
        answer = pexa_core::err(read.error().message());
      }
    } catch (const std::exception& e) {
      answer = pexa_core::err(std::string(e.what()));
    } catch (...) {
      answer = pexa_core::err(std::string("the ledger read failed"));
    }
    return answer;
  };
  auto reading = on_executor(blocking, std::move(read_whole));
  co_return co_await std::move(reading);
}

}  // namespace pexa_upload
