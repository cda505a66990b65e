// The confirmed plan's reader over one text: the direct and the general reader agree (the same
// plan, or both none), and so they do over the bytes a plan that reads is written as again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "provider/provider.hpp"
#include "upload/ledger/confirmed_file.hpp"

namespace {

void agree(std::string_view text, const pexa_core::Upload& rules) {
  using namespace pexa_upload::engine;
  const auto general = parse_confirmed_generally(text, rules);
  if (parse_confirmed(text, rules) != general) __builtin_trap();
  if (const auto direct = read_written_confirmed(text, rules); direct && direct != general) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const pexa_core::Upload rules = pexa_provider::GotPhoto().upload_rules().upload;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  agree(in, rules);
  if (const auto plan = pexa_upload::engine::parse_confirmed(in, rules))
    if (const auto bytes = pexa_upload::engine::confirmed_bytes(*plan)) agree(*bytes, rules);
  return 0;
}
