#include "upload/ledger/stops.hpp"

#include "core/overloaded.hpp"

namespace pexa_upload::engine {

std::uint8_t rank(const Halt& halt) {
  return std::visit(pexa_core::Overloaded{
                        [](const JobStop&) -> std::uint8_t { return 2; },
                        [](const QueueStop&) -> std::uint8_t { return 4; },
                        [](const Pause&) -> std::uint8_t { return 3; },
                        [](const Halt::AlbumMissing&) -> std::uint8_t { return 1; },
                        [](const Halt::PasswordChanged&) -> std::uint8_t { return 0; },
                        [](const Halt::StopAsked&) -> std::uint8_t { return 5; },
                    },
                    halt.arm);
}

void HaltSlot::record(Halt halt) {
  std::lock_guard hold(lock_);
  if (!held_ || rank(halt) > rank(*held_)) held_ = std::move(halt);
}

std::optional<Halt> HaltSlot::copy() const {
  std::lock_guard hold(lock_);
  return held_;
}

void HaltSlot::clear() {
  std::lock_guard hold(lock_);
  held_.reset();
}

}  // namespace pexa_upload::engine
