#include "photo/source.hpp"

#include <algorithm>

namespace pexa_photo {

ReadFault io_fault(const std::error_code& e) { return {ReadFault::Kind::Io, e.message()}; }
ReadFault container_fault(std::string text) { return {ReadFault::Kind::Container, std::move(text)}; }

Read<Source> Source::open(const std::filesystem::path& path) {
  auto f = pexa_platform::File::open(path, pexa_platform::File::Mode::ReadRegular);
  if (!f) return pexa_core::err(io_fault(f.error()));
  auto size = f->size();
  if (!size) return pexa_core::err(io_fault(size.error()));
  Source s;
  s.file_ = std::move(f).value();
  s.size_ = *size;
  return s;
}

Source Source::of(std::string_view block) {
  Source s;
  s.block_ = block;
  s.size_ = block.size();
  return s;
}

Source Source::of(std::string_view block, std::string_view rest) {
  Source s;
  s.block_ = block;
  s.rest_ = rest;
  s.size_ = block.size() + rest.size();
  return s;
}

bool Source::holds(std::uint64_t offset, std::uint64_t length) const {
  return offset <= size_ && length <= size_ - offset;
}

Read<std::string> Source::read_at(std::uint64_t offset, std::uint64_t length) const {
  if (!holds(offset, length)) {
    return pexa_core::err(container_fault(std::to_string(length) + " bytes at " + std::to_string(offset) +
                                          " run past the file"));
  }
  if (length > kMaxRead) {
    return pexa_core::err(container_fault(std::to_string(length) + " bytes at " + std::to_string(offset) +
                                          " is too large"));
  }
  auto got = read_some(offset, length);
  if (!got) return got;
  if (got->size() != length) return pexa_core::err(io_fault(std::make_error_code(std::errc::io_error)));
  return got;
}

Read<std::string> Source::read_some(std::uint64_t offset, std::uint64_t length) const {
  if (offset >= size_) return std::string();
  length = std::min(std::min(length, size_ - offset), kMaxRead);
  if (in_memory()) {
    const auto at = static_cast<std::size_t>(offset);
    const auto n = static_cast<std::size_t>(length);
    if (at >= block_.size()) return std::string(rest_.substr(at - block_.size(), n));
    std::string out(block_.substr(at, n));
    if (out.size() < n) out.append(rest_.substr(0, n - out.size()));
    return out;
  }
  auto r = file_.read_at(offset, static_cast<std::size_t>(length));
  if (!r) return pexa_core::err(io_fault(r.error()));
  return std::move(r).value();
}

void Sequential::seek(std::uint64_t to) {
  pos_ = to;
  buf_.clear();
  at_ = 0;
}

Sequential::Got Sequential::read(std::uint64_t n, std::string& out) {
  while (n > 0) {
    if (at_ >= buf_.size()) {
      if (n >= 8192) {  // a large read goes straight to the file
        if (!src_.holds(pos_, n)) return Got::End;
        auto r = src_.read_at(pos_, n);
        if (!r) {
          failure_ = r.error().text;
          return Got::Failed;
        }
        out += *r;
        pos_ += n;
        return Got::Ok;
      }
      auto r = src_.read_some(pos_, 8192);
      if (!r) {
        failure_ = r.error().text;
        return Got::Failed;
      }
      if (r->empty()) return Got::End;
      buf_ = std::move(r).value();
      at_ = 0;
    }
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size() - at_, n));
    out.append(buf_, at_, take);
    at_ += take;
    pos_ += take;
    n -= take;
  }
  return Got::Ok;
}

Sequential::Got Sequential::byte(std::uint8_t& b) {
  if (at_ < buf_.size()) {
    b = static_cast<std::uint8_t>(buf_[at_++]);
    ++pos_;
    return Got::Ok;
  }
  std::string one;
  const Got g = read(1, one);
  if (g == Got::Ok) b = static_cast<std::uint8_t>(one[0]);
  return g;
}

bool Sequential::skip(std::uint64_t n) {
  if (!src_.holds(pos_, n)) return false;
  if (n <= buf_.size() - at_) {
    at_ += static_cast<std::size_t>(n);
    pos_ += n;
  } else {
    seek(pos_ + n);
  }
  return true;
}

std::uint16_t be16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(b[at]) << 8) | static_cast<std::uint8_t>(b[at + 1]));
}
std::uint32_t be32(std::string_view b, std::size_t at) {
  return (static_cast<std::uint32_t>(be16(b, at)) << 16) | be16(b, at + 2);
}
std::uint64_t be64(std::string_view b, std::size_t at) {
  return (static_cast<std::uint64_t>(be32(b, at)) << 32) | be32(b, at + 4);
}
std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8));
}
std::uint32_t le32(std::string_view b, std::size_t at) {
  return le16(b, at) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

}  // namespace pexa_photo
