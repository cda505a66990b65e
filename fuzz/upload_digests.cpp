// The upload digests file's reader: any bytes either read or are refused; what reads holds
// well-formed entries whose times convert back and forth.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upload/ledger/digests_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pexa_upload::engine;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto file = parse_digests(in)) {
    for (const auto& f : file->frames) {
      if (file_time_to_ns(ns_to_file_time(f.modified_ns)) != f.modified_ns) __builtin_trap();
    }
  }
  return 0;
}
