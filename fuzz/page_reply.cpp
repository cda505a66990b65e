// The relay page reader under arbitrary replies: the first two bytes are the status, the rest the
// body. Linked with libFuzzer it explores (scripts/fuzz); the tests replay its corpus.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session/relay.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  auto page = pexa_session::relay::parse_page_reply(status, body);
  if (page) {
    for (const auto& b : page->batches) {
      if (b.bytes.size() > pexa_session::relay::kMaxBatchBytes) __builtin_trap();
    }
    if (!pexa_session::relay::is_mailbox_epoch(page->mailbox_epoch)) __builtin_trap();
  }
  return 0;
}
