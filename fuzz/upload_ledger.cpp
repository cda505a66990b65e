// The upload ledger's readers: one line, and a whole file's bytes folded into the record. A line
// that reads is written back and must read to the same value, and a written line reads again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/ledger/upload_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pexa_store::upload_ledger;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto row = parse_line(in)) {
    std::string out;
    if (write_event(out, *row).ok()) {
      auto again = parse_line(out);
      if (!again || !(*again == *row)) __builtin_trap();
      std::string twice;
      if (!write_event(twice, *again).ok() || twice != out) __builtin_trap();
    }
  }
  if (auto record = fold_bytes(in)) (void)record->snapshot();
  return 0;
}
