#include "core/file_stamp.hpp"

#include <string_view>

#include "core/json_text.hpp"
#include "core/overloaded.hpp"
#include "core/text.hpp"

namespace pexa_core::photo {

namespace {

using json::Value;

template <std::size_t N>
json::Ordered bytes_json(const std::array<std::uint8_t, N>& bytes) {
  json::Ordered a = json::Ordered::array();
  for (std::uint8_t b : bytes) a.push_back(b);
  return a;
}

template <std::size_t N>
json::Field req_bytes(std::string_view name, std::array<std::uint8_t, N>& out) {
  return json::bind_required(name, out, [](const Value& v) -> json::Read<std::array<std::uint8_t, N>> {
    if (!v.is_array()) return err(json::invalid_type(v, "a byte array"));
    if (v.items.size() != N) {
      return err(json::custom("invalid length " + std::to_string(v.items.size()) + ", expected " + std::to_string(N) +
                                  " bytes",
                              v));
    }
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      auto b = json::as_u16(v.items[i]);
      if (!b) return err(std::move(b).error());
      if (*b > 255) return err(json::invalid_value(v.items[i], "u8"));
      out[i] = static_cast<std::uint8_t>(*b);
    }
    return out;
  });
}

}  // namespace

bool operator==(const FileStamp& a, const FileStamp& b) {
  if (a.arm.index() != b.arm.index()) return false;
  return std::visit(Overloaded{
                        [&](const UnixStamp& x) {
                          const auto& y = std::get<UnixStamp>(b.arm);
                          return x.inode == y.inode && x.changed_s == y.changed_s && x.changed_ns == y.changed_ns;
                        },
                        [&](const WindowsStamp& x) {
                          const auto& y = std::get<WindowsStamp>(b.arm);
                          return x.volume == y.volume && x.file_id == y.file_id && x.changed == y.changed &&
                                 x.written == y.written && x.size == y.size;
                        },
                        [&](const ContentStamp& x) { return x.sha256 == std::get<ContentStamp>(b.arm).sha256; },
                    },
                    a.arm);
}

json::Ordered to_json(const FileStamp& s) {
  json::Ordered j = json::Ordered::object();
  std::visit(Overloaded{
                 [&](const UnixStamp& x) {
                   j["kind"] = "unix";
                   j["device"] = x.device;
                   j["inode"] = x.inode;
                   j["changed_s"] = x.changed_s;
                   j["changed_ns"] = x.changed_ns;
                 },
                 [&](const WindowsStamp& x) {
                   j["kind"] = "windows";
                   j["volume"] = x.volume;
                   j["file_id"] = bytes_json(x.file_id);
                   j["changed"] = x.changed;
                   j["written"] = x.written;
                   j["size"] = x.size;
                 },
                 [&](const ContentStamp& x) {
                   j["kind"] = "content";
                   j["sha256"] = bytes_json(x.sha256);
                 },
             },
             s.arm);
  return j;
}

void write_json(std::string& out, const FileStamp& s) {
  const auto bytes = [&out](const auto& b) {
    out += '[';
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (i) out += ',';
      json_text::integer(out, b[i]);
    }
    out += ']';
  };
  const auto number = [&out](std::string_view name, auto n) {
    json_text::key(out, name);
    json_text::integer(out, n);
  };
  std::visit(Overloaded{
                 [&](const UnixStamp& x) {
                   json_text::open_tagged(out, "kind", "unix");
                   number("device", x.device);
                   number("inode", x.inode);
                   number("changed_s", x.changed_s);
                   number("changed_ns", x.changed_ns);
                 },
                 [&](const WindowsStamp& x) {
                   json_text::open_tagged(out, "kind", "windows");
                   number("volume", x.volume);
                   json_text::key(out, "file_id");
                   bytes(x.file_id);
                   number("changed", x.changed);
                   number("written", x.written);
                   number("size", x.size);
                 },
                 [&](const ContentStamp& x) {
                   json_text::open_tagged(out, "kind", "content");
                   json_text::key(out, "sha256");
                   bytes(x.sha256);
                 },
             },
             s.arm);
  out += '}';
}

json::Read<FileStamp> file_stamp_from(const Value& v) {
  auto tag = json::read_tag(v, "kind", "internally tagged enum FileStamp");
  if (!tag) return err(std::move(tag).error());
  const json::ObjectRules rules{.skip = {"kind"}};
  if (*tag == "unix") {
    UnixStamp s;
    if (auto e = json::read_fields(v, "struct variant FileStamp::Unix with 4 elements",
                                   {json::req_u64("device", s.device), json::req_u64("inode", s.inode),
                                    json::req_i64("changed_s", s.changed_s), json::req_i64("changed_ns", s.changed_ns)},
                                   rules)) {
      return err(std::move(*e));
    }
    return FileStamp{s};
  }
  if (*tag == "windows") {
    WindowsStamp s;
    if (auto e = json::read_fields(v, "struct variant FileStamp::Windows with 5 elements",
                                   {json::req_u64("volume", s.volume), req_bytes("file_id", s.file_id),
                                    json::req_i64("changed", s.changed), json::req_i64("written", s.written),
                                    json::req_u64("size", s.size)},
                                   rules)) {
      return err(std::move(*e));
    }
    return FileStamp{s};
  }
  if (*tag == "content") {
    ContentStamp s;
    if (auto e = json::read_fields(v, "struct variant FileStamp::Content with 1 element",
                                   {req_bytes("sha256", s.sha256)}, rules)) {
      return err(std::move(*e));
    }
    return FileStamp{s};
  }
  return err(json::unknown_variant(*tag, {"unix", "windows", "content"}, v));
}

std::string digest_text(const std::array<std::uint8_t, 32>& digest) {
  return text::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

namespace {

void feed_u64(crypto::Sha256Stream& h, std::uint64_t v) {
  std::array<char, 8> b{};
  for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  h.update(std::string_view(b.data(), b.size()));
}

template <std::size_t N>
void feed_bytes(crypto::Sha256Stream& h, const std::array<std::uint8_t, N>& bytes) {
  h.update(std::string_view(reinterpret_cast<const char*>(bytes.data()), N));
}

}  // namespace

void FileStamp::digest(crypto::Sha256Stream& h) const {
  std::visit(Overloaded{
                 [&](const UnixStamp& u) {
                   h.update("unix");
                   feed_u64(h, u.device);
                   feed_u64(h, u.inode);
                   feed_u64(h, static_cast<std::uint64_t>(u.changed_s));
                   feed_u64(h, static_cast<std::uint64_t>(u.changed_ns));
                 },
                 [&](const WindowsStamp& w) {
                   h.update("windows");
                   feed_u64(h, w.volume);
                   feed_bytes(h, w.file_id);
                   feed_u64(h, static_cast<std::uint64_t>(w.changed));
                   feed_u64(h, static_cast<std::uint64_t>(w.written));
                   feed_u64(h, w.size);
                 },
                 [&](const ContentStamp& c) {
                   h.update("content");
                   feed_bytes(h, c.sha256);
                 },
             },
             arm);
}

}  // namespace pexa_core::photo
