#include "core/file_stamp.hpp"

#include "core/overloaded.hpp"

namespace pexa_core::photo {

namespace {

template <std::size_t N>
json::Ordered bytes_json(const std::array<std::uint8_t, N>& bytes) {
  json::Ordered a = json::Ordered::array();
  for (auto b : bytes) a.push_back(b);
  return a;
}

template <std::size_t N>
json::Field bytes_field(std::string_view name, std::array<std::uint8_t, N>& out) {
  return json::Field{name, [&out](const json::Value& v) -> std::optional<json::Error> {
                       if (!v.is_array()) return json::invalid_type(v, "an array of bytes");
                       if (v.items.size() != N) {
                         return json::Error{"invalid length " + std::to_string(v.items.size()) + ", expected an array of length " +
                                                std::to_string(N),
                                            v.end};
                       }
                       for (std::size_t i = 0; i < N; ++i) {
                         auto b = json::as_u16(v.items[i]);
                         if (!b) return std::move(b).error();
                         if (*b > 255) return json::invalid_value(v.items[i], "u8");
                         out[i] = static_cast<std::uint8_t>(*b);
                       }
                       return std::nullopt;
                     }};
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
  json::Ordered o = json::Ordered::object();
  std::visit(Overloaded{
                 [&](const UnixStamp& x) {
                   o["kind"] = "unix";
                   o["device"] = x.device;
                   o["inode"] = x.inode;
                   o["changed_s"] = x.changed_s;
                   o["changed_ns"] = x.changed_ns;
                 },
                 [&](const WindowsStamp& x) {
                   o["kind"] = "windows";
                   o["volume"] = x.volume;
                   o["file_id"] = bytes_json(x.file_id);
                   o["changed"] = x.changed;
                   o["written"] = x.written;
                   o["size"] = x.size;
                 },
                 [&](const ContentStamp& x) {
                   o["kind"] = "content";
                   o["sha256"] = bytes_json(x.sha256);
                 },
             },
             s.arm);
  return o;
}

json::Read<FileStamp> file_stamp_from(const json::Value& v) {
  auto kind = json::read_tag(v, "kind", "internally tagged enum FileStamp");
  if (!kind) return err(std::move(kind).error());
  const json::ObjectRules rules{.skip = {"kind"}};
  if (*kind == "unix") {
    UnixStamp x;
    if (auto e = json::read_fields(v, "struct variant FileStamp::Unix",
                                   {json::req_u64("device", x.device), json::req_u64("inode", x.inode),
                                    json::req_i64("changed_s", x.changed_s), json::req_i64("changed_ns", x.changed_ns)},
                                   rules)) {
      return err(std::move(*e));
    }
    return FileStamp{x};
  }
  if (*kind == "windows") {
    WindowsStamp x;
    if (auto e = json::read_fields(v, "struct variant FileStamp::Windows",
                                   {json::req_u64("volume", x.volume), bytes_field("file_id", x.file_id),
                                    json::req_i64("changed", x.changed), json::req_i64("written", x.written),
                                    json::req_u64("size", x.size)},
                                   rules)) {
      return err(std::move(*e));
    }
    return FileStamp{x};
  }
  if (*kind == "content") {
    ContentStamp x;
    if (auto e = json::read_fields(v, "struct variant FileStamp::Content", {bytes_field("sha256", x.sha256)}, rules)) {
      return err(std::move(*e));
    }
    return FileStamp{x};
  }
  return err(json::unknown_variant(*kind, {"unix", "windows", "content"}, v));
}

std::string digest_text(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (auto b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace pexa_core::photo
