#include "photo/preview.hpp"

#include <algorithm>

#include "core/json.hpp"
#include "core/text.hpp"

namespace pexa_photo::preview {

namespace {

constexpr std::array<std::uint8_t, 16> kCanonMetaUuid = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                                         0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
constexpr std::array<std::uint8_t, 16> kCanonPreviewUuid = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                                            0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};

std::string type_text(const std::array<char, 4>& t) {
  std::string out;
  std::string_view raw(t.data(), t.size());
  for (std::size_t i = 0; i < raw.size();) pexa_core::text::append_utf8(out, pexa_core::text::next_code_point(raw, i));
  return out;
}

// The JPEG of a THMB or PRVW box: its length field at payload offset `k`, the bytes after 16.
Answer<std::optional<std::string>> box_jpeg(const Source& src, const Box& box, const char* name, std::size_t k) {
  if (box.end - box.payload < 16) return std::optional<std::string>();
  auto head = src.read_at(box.payload, 16);
  if (!head) return pexa_core::err(PreviewFault::from(std::move(head).error()));
  const std::uint64_t length = be32(*head, k);
  if (box.payload + 16 + length > box.end) {
    return pexa_core::err(PreviewFault{PreviewFault::Kind::Container, std::string(name) + " runs past its box"});
  }
  auto bytes = src.read_at(box.payload + 16, length);
  if (!bytes) return pexa_core::err(PreviewFault::from(std::move(bytes).error()));
  if (bytes->size() >= 2 && static_cast<std::uint8_t>((*bytes)[0]) == 0xFF &&
      static_cast<std::uint8_t>((*bytes)[1]) == 0xD8) {
    return std::optional<std::string>(std::move(bytes).value());
  }
  return std::optional<std::string>();
}

}  // namespace

std::string PreviewFault::display() const {
  switch (kind) {
    case Kind::NoEmbeddedJpeg: return "NoEmbeddedJpeg";
    case Kind::Container: return "Container(" + pexa_core::json::compact(text) + ")";
    case Kind::Io: return "Io(" + pexa_core::json::compact(text) + ")";
  }
  return {};
}

std::optional<PreviewFault> each_box(const Source& src, std::uint64_t start, std::uint64_t end,
                                     const std::function<std::optional<PreviewFault>(const Box&)>& visit) {
  while (end >= 8 && start <= end - 8) {
    auto head = src.read_at(start, 8);
    if (!head) return PreviewFault::from(std::move(head).error());
    Box box;
    box.start = start;
    std::copy_n(head->data() + 4, 4, box.type.begin());
    const std::uint32_t size = be32(*head, 0);
    bool runs_past = false;
    if (size == 0) {
      box.payload = start + 8;
      box.end = end;
    } else if (size == 1) {
      auto large = src.read_at(start + 8, 8);
      if (!large) return PreviewFault::from(std::move(large).error());
      const std::uint64_t big = be64(*large, 0);
      box.payload = start + 16;
      runs_past = big > end - start;
      box.end = runs_past ? end : start + big;
    } else {
      box.payload = start + 8;
      runs_past = size > end - start;
      box.end = runs_past ? end : start + size;
    }
    if (runs_past || box.end < box.payload) {
      return PreviewFault{PreviewFault::Kind::Container,
                          "box " + type_text(box.type) + " at " + std::to_string(start) + " runs past its parent"};
    }
    if (box.is("uuid")) {
      auto user = src.read_at(box.payload, 16);
      if (!user) return PreviewFault::from(std::move(user).error());
      std::copy_n(reinterpret_cast<const std::uint8_t*>(user->data()), 16, box.user_type.begin());
      box.payload += 16;
      if (box.payload > box.end) {
        return PreviewFault{PreviewFault::Kind::Container,
                            "box uuid at " + std::to_string(start) + " runs past its parent"};
      }
    }
    if (auto f = visit(box)) return f;
    if (box.end <= start) break;  // a box never moves the walk backwards
    start = box.end;
  }
  return std::nullopt;
}

Answer<Cr3Parts> cr3_preview(const Source& src, bool want_preview) {
  // A listing fault anywhere at the top level answers before the brand is looked at.
  if (auto f = each_box(src, 0, src.size(), [](const Box&) { return std::optional<PreviewFault>(); })) {
    return pexa_core::err(std::move(*f));
  }
  const PreviewFault not_cr3{PreviewFault::Kind::Container, "not a CR3"};
  bool first_ok = false;
  (void)each_box(src, 0, src.size(), [&](const Box& b) -> std::optional<PreviewFault> {
    first_ok = b.is("ftyp");
    return PreviewFault{};  // only the first box
  });
  if (!first_ok) return pexa_core::err(not_cr3);
  auto brand = src.read_at(8, 4);
  if (!brand || *brand != "crx ") return pexa_core::err(not_cr3);

  Cr3Parts parts;
  auto take = [&](std::optional<std::string>& slot, Answer<std::optional<std::string>> got) -> std::optional<PreviewFault> {
    if (!got) return std::move(got).error();
    if (*got) slot = std::move(**got);
    return std::nullopt;
  };
  auto fault = each_box(src, 0, src.size(), [&](const Box& top) -> std::optional<PreviewFault> {
    if (top.is("moov")) {
      return each_box(src, top.payload, top.end, [&](const Box& child) -> std::optional<PreviewFault> {
        if (!child.is("uuid") || child.user_type != kCanonMetaUuid) return std::nullopt;
        return each_box(src, child.payload, child.end, [&](const Box& meta) -> std::optional<PreviewFault> {
          if (meta.is("CMT1") || meta.is("CMT2")) {
            auto bytes = src.read_at(meta.payload, meta.end - meta.payload);
            if (!bytes) return PreviewFault::from(std::move(bytes).error());
            (meta.is("CMT1") ? parts.cmt1 : parts.cmt2) = std::move(bytes).value();
          } else if (meta.is("THMB")) {
            return take(parts.thmb, box_jpeg(src, meta, "THMB", 8));
          }
          return std::nullopt;
        });
      });
    }
    if (!want_preview || !top.is("uuid") || top.user_type != kCanonPreviewUuid) return std::nullopt;
    std::uint64_t children = top.payload + 8;
    if (auto probe = src.read_at(top.payload + 4, 4); probe && *probe == "PRVW") children = top.payload;
    return each_box(src, children, top.end, [&](const Box& child) -> std::optional<PreviewFault> {
      if (!child.is("PRVW")) return std::nullopt;
      return take(parts.prvw, box_jpeg(src, child, "PRVW", 12));
    });
  });
  if (fault) return pexa_core::err(std::move(*fault));
  return parts;
}

}  // namespace pexa_photo::preview
