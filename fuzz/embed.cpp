// The code writer's readers and writers over any bytes, and the commit ledger's line readers.
// The first byte picks: 0 a JPEG, 1 a PNG, 2 ledger lines. Every writer's output is read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "embed/carried.hpp"
#include "embed/cut.hpp"
#include "embed/ifd0.hpp"
#include "embed/mirrors.hpp"
#include "embed/png.hpp"
#include "store/ledger/rows.hpp"

namespace {

constexpr std::string_view kPrefix = "CODE=";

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
  auto written = e::ifd0::write_codes_jpeg(cut, "CODE=ab12", kPrefix);
  if (written) {
    auto again = e::ifd0::jpeg_segments(*written);
    if (!again) __builtin_trap();
    // The picture data never moves.
    if (std::string_view(*written).substr(again->sos) != file.substr(segs->sos)) __builtin_trap();
  }
}

void png(std::string_view file) {
  namespace e = pexa_embed;
  (void)e::carried::carried_by(file, kPrefix);
  (void)e::carried::png_carried(file, kPrefix, std::nullopt);
  (void)e::png::read_copyright(file);
  auto split = e::png::split_at_image_data(file);
  auto written = e::png::embed_png(file, kPrefix, "CODE=ab12");
  if (written && split) {
    auto again = e::png::split_at_image_data(*written);
    if (!again || again->image_data != split->image_data) __builtin_trap();
  }
}

void ledger(std::string_view text) {
  namespace l = pexa_store::ledger;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const auto line = text.substr(0, nl);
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
  switch (data[0] % 3) {
    case 0: jpeg(rest); break;
    case 1: png(rest); break;
    default: ledger(rest); break;
  }
  return 0;
}
