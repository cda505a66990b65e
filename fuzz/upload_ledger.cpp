// The upload ledger's readers: one line, and a whole file's bytes folded into the record. A line
// that reads is written back and must read to the same value, and a written line reads again.
// The direct reader of the written "named" line answers as the general reader does, over any
// text and over the line a read row is written as again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/ledger/upload_file.hpp"

namespace {

void agree(std::string_view text) {
  using namespace pexa_store::upload_ledger;
  const auto general = parse_line_generally(text);
  const auto both = parse_line(text);
  if (both.ok() != general.ok() || (both && !(*both == *general))) __builtin_trap();
  if (const auto direct = read_written_line(text); direct && (!general || !(*direct == *general))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pexa_store::upload_ledger;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  agree(in);
  if (auto row = parse_line(in)) {
    std::string out;
    if (write_event(out, *row).ok()) {
      agree(out);
      auto again = parse_line(out);
      if (!again || !(*again == *row)) __builtin_trap();
      std::string twice;
      if (!write_event(twice, *again).ok() || twice != out) __builtin_trap();
    }
  }
  if (auto record = fold_bytes(in)) (void)record->snapshot();
  return 0;
}
