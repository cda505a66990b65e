#pragma once
// The survey's and the press's read of a job's upload ledger: the whole file read and folded on
// the blocking pool, the awaiting task resumed on its own executor with the record or a fault's
// text (the reader's words, or what the blocking step threw).
#include <asio/awaitable.hpp>
#include <asio/any_io_executor.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "upload/ledger.hpp"
#include "upload/on_executor.hpp"

namespace pexa_upload {

template <class BlockingExecutor>
asio::awaitable<pexa_core::Result<ledger::Record, std::string>> read_job_ledger(
    BlockingExecutor blocking, std::shared_ptr<ledger::UploadLedger> handle) {
  co_return co_await on_executor(blocking, [handle = std::move(handle)]() mutable {
    pexa_core::Result<ledger::Record, std::string> answer = pexa_core::err(std::string());
    try {
      auto read = ledger::read_blocking(std::move(handle));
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
  });
}

}  // namespace pexa_upload
