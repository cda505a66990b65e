#pragma once
// The platform stand-in with its upload route and passwords, and the request layer over it on a
// virtual clock: what the read-back tests ask the platform through.
#include <cstdint>
#include <memory>
#include <vector>

#include "provider/provider.hpp"
#include "session/transport.hpp"
#include "tests/standin/uploads.hpp"
#include "upload/requests/requests.hpp"
#include "upload/tests/virtual_time.hpp"

namespace pexa_upload::engine {

struct PlatformRig {
  pexa_standin::Standin standin;
  pexa_standin::Uploads uploads{standin};
  pexa_standin::Passwords passwords;
  std::shared_ptr<virtual_time::VirtualClock> clock = std::make_shared<virtual_time::VirtualClock>();
  pexa_session::transport::Transport transport = pexa_session::transport::Transport::make("pexa-test").value();
  NetworkPool pool{transport.api, 2};
  pexa_provider::GotPhoto provider{pexa_provider::gotphoto::endpoints(standin.url("/v4"))};
  Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t"), std::make_shared<virtual_time::SignedIn>(),
                    pool.exchange(), nullptr, nullptr};

  explicit PlatformRig(std::vector<std::int64_t> known) : passwords{standin, uploads, std::move(known)} {}
};

}  // namespace pexa_upload::engine
