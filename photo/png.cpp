#include "photo/png.hpp"

#include <zlib.h>

#include <algorithm>

#include "core/text.hpp"
#include "photo/exif.hpp"
#include "photo/xmp.hpp"

namespace pexa_photo::png {

namespace {

using preview::PreviewFault;
using pexa_core::photo::Unreadable;

PreviewFault past_end() { return {PreviewFault::Kind::Container, "a chunk is longer than the file"}; }

// Inflates `bytes` into at most `limit` bytes: whether the stream finished, the input consumed,
// and the output when `keep` is set (otherwise it is let go 32 KiB at a time). The decoder is
// offered the first `offered` bytes, then one byte more each time it wants more, so that
// `offered` at the end is the shortest prefix from there on that inflates whole.
struct Inflated {
  bool finished = false;
  std::size_t consumed = 0, offered = 0;
  std::string out;
};

Inflated inflate_bytes(std::string_view bytes, std::uint64_t limit, bool keep, std::size_t offered = SIZE_MAX) {
  Inflated r;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return r;
  const std::size_t whole = std::min<std::size_t>(bytes.size(), UINT32_MAX);
  std::size_t given = std::min(offered, whole);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(given);
  std::string buf(static_cast<std::size_t>(std::min<std::uint64_t>(32'768, limit)), '\0');
  std::uint64_t total = 0;
  std::size_t at = 0;
  for (;;) {
    // Full at the limit, the decoder gets no more room: it may still end the stream, or stall.
    if (at == buf.size() && total < limit) {
      if (keep) buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(buf.size() * 2, limit)));
      else at = 0;
    }
    const auto room = static_cast<uInt>(std::min<std::uint64_t>(buf.size() - at, limit - total));
    z.next_out = reinterpret_cast<Bytef*>(buf.data() + at);
    z.avail_out = room;
    const uInt in_before = z.avail_in;
    const int rc = inflate(&z, Z_FINISH);
    const std::size_t made = room - z.avail_out;
    at += made;
    total += made;
    if (rc == Z_STREAM_END) {
      r.finished = true;
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (z.avail_in == in_before && made == 0) {  // no progress: one byte more, while any is held back
      if (given == whole) break;
      ++given;
      ++z.avail_in;
    }
  }
  r.consumed = given - z.avail_in;
  r.offered = given;
  inflateEnd(&z);
  if (r.finished && keep) {
    buf.resize(at);
    r.out = std::move(buf);
  }
  return r;
}

}  // namespace

preview::Answer<std::string> ChunkReader::read_chunk_data(std::uint64_t n) {
  std::string out;
  switch (in_.read(n, out)) {
    case Sequential::Got::Ok: return out;
    case Sequential::Got::End: return pexa_core::err(past_end());
    case Sequential::Got::Failed: break;
  }
  return pexa_core::err(PreviewFault{PreviewFault::Kind::Io, in_.failure()});
}

std::optional<PreviewFault> ChunkReader::skip(std::uint64_t n) {
  if (!in_.skip(n)) return past_end();
  return std::nullopt;
}

std::pair<bool, std::size_t> zlib_stream_end(std::string_view bytes) {
  const Inflated whole = inflate_bytes(bytes, kMaxInflated, false);
  if (!whole.finished) return {false, whole.consumed};
  // The shortest prefix from 16 bytes short of that on that inflates whole, found in one more pass.
  const std::size_t c = whole.consumed;
  const Inflated least = inflate_bytes(bytes.substr(0, c), kMaxInflated, false, c > 16 ? c - 16 : 0);
  return {least.finished, least.finished ? least.offered : c};
}

std::optional<std::string> inflate_limited(std::string_view bytes, std::uint64_t limit) {
  Inflated r = inflate_bytes(bytes, limit, true);
  if (!r.finished) return std::nullopt;
  return std::move(r.out);
}

std::optional<ItxtFields> itxt_fields(std::string_view data) {
  ItxtFields f;
  const std::size_t k = data.find('\0');
  if (k == std::string_view::npos || data.size() - k - 1 < 3) return std::nullopt;
  f.keyword = data.substr(0, k);
  f.flag = static_cast<std::uint8_t>(data[k + 1]);
  f.method = static_cast<std::uint8_t>(data[k + 2]);
  if (!(f.flag == 0 || (f.flag == 1 && f.method == 0))) return std::nullopt;
  const std::size_t lang_at = k + 3;
  const std::size_t lang_end = data.find('\0', lang_at);
  if (lang_end == std::string_view::npos) return std::nullopt;
  const std::size_t tr_end = data.find('\0', lang_end + 1);
  if (tr_end == std::string_view::npos) return std::nullopt;
  f.language = data.substr(lang_at, lang_end - lang_at);
  f.translated = data.substr(lang_end + 1, tr_end - lang_end - 1);
  f.language_and_translated = data.substr(lang_at, tr_end + 1 - lang_at);
  f.text = data.substr(tr_end + 1);
  return f;
}

std::optional<std::string> itxt_text(const ItxtFields& fields) {
  if (fields.flag == 1) return inflate_limited(fields.text);
  return std::string(fields.text);
}

pexa_core::photo::MetaResult read_png_meta(const std::filesystem::path& path) {
  auto src = Source::open(path);
  if (!src) return pexa_core::err(Unreadable::io(src.error().text));
  return png_meta_of(*src);
}

pexa_core::photo::MetaResult png_meta_of(const Source& src) {
  auto fail = [](const PreviewFault& f) {
    return f.kind == PreviewFault::Kind::Io ? Unreadable::io(f.text) : Unreadable::container(f.text);
  };
  ChunkReader in(src);
  auto sig = in.read_chunk_data(8);
  if (!sig) return pexa_core::err(fail(sig.error()));
  if (*sig != std::string_view("\x89PNG\r\n\x1A\n", 8)) return pexa_core::err(Unreadable::container("not a PNG"));
  std::optional<std::string> exif_data, packet;
  std::uint32_t width = 0, height = 0;
  for (bool first = true;; first = false) {
    auto head = in.read_chunk_data(8);
    if (!head) return pexa_core::err(fail(head.error()));
    const std::uint64_t length = be32(*head, 0);
    const std::string_view type = std::string_view(*head).substr(4, 4);
    if (first && type != "IHDR") return pexa_core::err(Unreadable::container("the first chunk is not IHDR"));
    if (type == "IEND") break;
    if (type == "IDAT" && exif_data && packet) break;
    const bool wanted = (type == "IHDR" || type == "eXIf" || (type == "iTXt" && !packet)) && length <= kMaxChunkData;
    if (!wanted) {
      if (auto f = in.skip(length + 4)) return pexa_core::err(fail(*f));
      continue;
    }
    auto data = in.read_chunk_data(length);
    if (!data) return pexa_core::err(fail(data.error()));
    if (auto f = in.skip(4)) return pexa_core::err(fail(*f));
    if (type == "IHDR") {
      if (data->size() < 8) return pexa_core::err(Unreadable::container("a short IHDR"));
      width = be32(*data, 0);
      height = be32(*data, 4);
    } else if (type == "eXIf") {
      if (!exif_data) exif_data = std::move(data).value();
    } else if (auto f = itxt_fields(*data); f && f->keyword == "XML:com.adobe.xmp") {
      std::optional<std::string> text =
          f->flag == 1 ? inflate_limited(f->text) : std::optional<std::string>(std::string(f->text));
      if (text && pexa_core::text::is_valid_utf8(*text)) packet = std::move(text);
    }
  }
  return xmp::meta_from_xmp(exif_data, packet, width, height);
}

}  // namespace pexa_photo::png
