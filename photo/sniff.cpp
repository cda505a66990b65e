#include "photo/sniff.hpp"

#include "photo/source.hpp"

namespace pexa_photo {

using pexa_core::photo::Container;

Container sniffed(const std::filesystem::path& path, Container proposed) {
  if (proposed != Container::Jpeg && proposed != Container::Png) return proposed;
  auto src = Source::open(path);
  if (!src) return proposed;
  auto head = src->read_some(0, 8);
  if (!head || head->size() < 8) return proposed;
  if (*head == std::string_view("\x89PNG\r\n\x1A\n", 8)) return Container::Png;
  if (head->compare(0, 3, "\xFF\xD8\xFF") == 0) return Container::Jpeg;
  return proposed;
}

}  // namespace pexa_photo
