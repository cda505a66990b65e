// An album's photo page over any body: the compact walk and the value tree give one answer (the
// same rows and total, or the same refusal), whatever the body holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "provider/albums.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pexa_provider;
  ProviderReply reply;
  reply.status = 200;
  reply.body.assign(reinterpret_cast<const char*>(data), size);
  reply.headers.push_back(Header{"x-total-count", "3"});
  const auto general = gotphoto::parse_album_photos_generally(reply);
  const auto page = gotphoto::parse_album_photos(reply);
  if (page.ok() != general.ok()) __builtin_trap();
  if (page.ok() ? *page != *general : page.error() != general.error()) __builtin_trap();
  return 0;
}
