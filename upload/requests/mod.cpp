#include "upload/requests/mod.hpp"

namespace pexa_upload::mod {

pexa_core::Result<std::string, std::uint8_t> cut_jpeg(std::string bytes, std::string_view prefix) {
  auto cut = pexa_embed::cut::cut_jpeg(std::move(bytes), prefix);
  if (!cut) return pexa_core::err(static_cast<std::uint8_t>(cut.error()));
  return std::move(cut).value();
}

}  // namespace pexa_upload::mod
