#include "core/album.hpp"

namespace pexa_core::album {

std::optional<FieldScheme> FieldSchemes::next() {
  const std::size_t n = upload_.album_fields.size();
  if (len_ > n) return std::nullopt;
  FieldScheme scheme;
  scheme.upload = upload_;
  scheme.fields.assign(upload_.album_fields.begin() + static_cast<std::ptrdiff_t>(start_),
                       upload_.album_fields.begin() + static_cast<std::ptrdiff_t>(start_ + len_));
  if (start_ + len_ < n) {
    ++start_;
  } else {
    ++len_;
    start_ = 0;
  }
  return scheme;
}

std::vector<FieldScheme> field_schemes(const Upload& upload) {
  std::vector<FieldScheme> out;
  const std::size_t n = upload.album_fields.size();
  out.reserve(n * (n + 1) / 2);
  FieldSchemes it(upload);
  while (auto s = it.next()) out.push_back(std::move(*s));
  return out;
}

std::optional<AlbumScheme> find_scheme(const Upload& upload, const std::vector<std::string>& fields) {
  if (fields.empty()) return AlbumScheme{One{}};
  FieldSchemes it(upload);
  while (auto s = it.next()) {
    if (s->fields == fields) return AlbumScheme{std::move(*s)};
  }
  return std::nullopt;
}

}  // namespace pexa_core::album
