#pragma once
// The sign-in state as the upload engine asks it (the held session's bearer, the signed-in login,
// a renewal when due), for the survey's reads and the queue's runs alike.
//
// Threading: any thread; renewals run on the blocking pool and are awaited.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "session/signin.hpp"
#include "upload/requests/requests.hpp"

namespace pexa_upload::engine {

class EngineSigning final : public SigningIn {
 public:
  EngineSigning(std::shared_ptr<pexa_session::signin::SigningIn> signing, asio::any_io_executor blocking)
      : signing_(std::move(signing)), blocking_(std::move(blocking)) {}

  std::optional<Bearer> bearer() override;
  std::optional<std::string> phase() override;
  asio::awaitable<void> usable_session(std::int64_t wall_ms) override;

 private:
  std::shared_ptr<pexa_session::signin::SigningIn> signing_;
  asio::any_io_executor blocking_;
};

}  // namespace pexa_upload::engine
