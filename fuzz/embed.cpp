// The code writer's readers and writers over any bytes, and the commit ledger's line readers.
// The first byte picks: 0 a JPEG, 1 a PNG, 2 ledger lines. Every write is checked as the commit
// and the upload rely on it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "embed/carried.hpp"
#include "embed/cut.hpp"
#include "embed/find.hpp"
#include "embed/ifd0.hpp"
#include "embed/mirrors.hpp"
#include "embed/png.hpp"
#include "embed/write.hpp"
#include "store/ledger/rows.hpp"
#include "upload/requests/png_cut.hpp"

namespace {

constexpr std::string_view kPrefix = "CODE=";

// A write of the photo's codes, as the commit makes it, and a second write over the first. After
// each: the header carries exactly the codes written, the picture data is untouched, the photo
// reads as taken when and with which camera it read before, and the bytes the upload sends carry
// nothing.
void write_twice(bool is_png, std::string_view file) {
  namespace e = pexa_embed;
  auto split = e::is_png(file);
  if (!split || split->png != is_png) return;
  std::string current(file);
  for (std::string_view text : {"CODE=ab12", "CODE=cd34,ef56"}) {
    auto written = e::embed_bytes(is_png, current, kPrefix, text);
    if (!written) return;
    // Every reader of codes reads what the write left: the scan's reading and the carried digest
    // take it, and neither the upload's cut nor the next write's guard finds metadata that does
    // not read but spells the prefix.
    auto parts = e::is_png(*written);
    if (!parts) __builtin_trap();
    const auto read = is_png ? e::carried::carried_by(*written, kPrefix) : e::carried::read_jpeg(parts->header, kPrefix);
    if (read.kind == e::carried::Carried::Kind::Unreadable) __builtin_trap();
    if (is_png ? e::carried::png_spells_prefix_unreadable(*written, kPrefix)
               : e::carried::spells_prefix_unreadable(parts->header, kPrefix))
      __builtin_trap();
    // The header carries exactly the codes written, wherever the reading can say what it carries.
    const auto wanted = e::carried::parse_value(text, kPrefix);
    const auto carried = e::carried_digest(*written, kPrefix);
    if (carried && *carried != e::ifd0::codes_digest(wanted.codes)) __builtin_trap();
    auto again = e::is_png(*written);
    if (!again || again->png != is_png || again->image_data != split->image_data) __builtin_trap();
    if (!e::capture_kept(is_png, file, *written)) __builtin_trap();
    // The upload sends what was written: its cut takes every code out.
    auto sent = pexa_upload::png_cut::bytes_to_send(*written, kPrefix);
    if (!sent && sent.error() == pexa_upload::png_cut::kCodeRemains) __builtin_trap();
    if (sent) {
      auto parts = e::is_png(*sent);
      if (!parts) __builtin_trap();
      const auto left = is_png ? e::carried::carried_by(*sent, kPrefix) : e::carried::read_jpeg(parts->header, kPrefix);
      if (left.kind != e::carried::Carried::Kind::Nothing) __builtin_trap();
    }
    current = std::move(written).value();
  }
}

void jpeg(std::string_view file) {
  namespace e = pexa_embed;
  auto segs = e::ifd0::jpeg_segments(file);
  (void)e::ifd0::read_copyright(file);
  (void)e::mirrors::mirror_jpeg(file);
  if (!segs) return;
  const std::string_view header = file.substr(0, segs->sos);
  (void)e::carried::read_jpeg(header, kPrefix);
  (void)e::carried::read_back(header, kPrefix, "CODE=ab12");
  (void)e::carried::spells_prefix_unreadable(header, kPrefix);
  const std::string cut = e::cut::cut_codes(std::string(file), kPrefix);
  if (cut.size() != file.size()) __builtin_trap();
  write_twice(false, file);
}

void png(std::string_view file) {
  namespace e = pexa_embed;
  (void)e::carried::carried_by(file, kPrefix);
  (void)e::carried::png_carried(file, kPrefix, std::nullopt);
  (void)e::png::read_copyright(file);
  write_twice(true, file);
}

void ledger(std::string_view text) {
  namespace l = pexa_store::ledger;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const auto line = text.substr(0, nl);
    // The direct reader and the general reader agree: the same row, or the general reader's refusal.
    const auto direct = l::parse_row(line);
    const auto general = l::parse_row_generally(line);
    if (static_cast<bool>(direct) != static_cast<bool>(general)) __builtin_trap();
    if (direct ? !(*direct == *general) : direct.error().text() != general.error().text()) __builtin_trap();
    if (auto row = l::parse_row(line)) {
      // What is read writes back to a line that reads the same.
      auto again = l::parse_row(std::string_view(l::row_line(*row)).substr(0, l::row_line(*row).size() - 1));
      if (!again || !(*again == *row)) __builtin_trap();
    }
    (void)l::parse_known(line);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  (void)l::parse_known_lines(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
#ifdef PEXA_FUZZ_EMBED_ROAD
  // A run given to one road (0 JPEG, 1 PNG): every input takes it, whatever its first byte.
  switch (PEXA_FUZZ_EMBED_ROAD) {
#else
  switch (data[0] % 3) {
#endif
    case 0: jpeg(rest); break;
    case 1: png(rest); break;
    default: ledger(rest); break;
  }
  return 0;
}
