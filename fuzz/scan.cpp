// The readers of a job's scan directory over one text: the four operator journals (each record
// written back reads as itself), "scan.json" (what is written back reads back and writes the same
// text), and the photo index, whose direct row reader must answer as the general one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/scan/calibration_inputs.hpp"
#include "store/scan/decisions.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"
#include "store/scan/screens.hpp"

namespace {

using namespace pexa_store::scan;

// Every record of the text that reads is written back and must read as itself.
template <class T, class Reader, class Writer>
void journal(std::string_view in, Reader reader, Writer writer) {
  auto records = parse_journal<T>(in, reader);
  if (!records) return;
  for (const T& r : *records) {
    const auto again = read_line_as<T>(writer(r), reader);
    if (!again || !(*again == r)) __builtin_trap();
  }
  if constexpr (std::is_same_v<T, Decision>) (void)standing_decisions(*records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  journal<OperatorInput>(in, input_from, input_line);
  journal<ScreenLine>(in, screen_line_from, screen_line);
  journal<HiddenLine>(in, hidden_line_from, hidden_line);
  journal<Decision>(in, decision_from, decision_line);

  if (auto record = parse_scan_file(in)) {
    if (auto text = scan_file_text(*record)) {
      auto back = parse_scan_file(*text);
      if (!back) __builtin_trap();
      auto again = scan_file_text(*back);
      if (!again || *again != *text) __builtin_trap();
    }
  }

  for (const JournalPiece& piece : journal_pieces(in)) {
    const auto general = deserialize_row(piece.text);
    if (auto direct = read_written_row(piece.text); direct && (!general || !(*direct == *general))) __builtin_trap();
    if (!general) continue;
    // The row written back is in the written form, which the direct reader takes as the same row
    // unless a text in it needed an escape.
    const auto line = serialize_row(*general);
    if (!line) __builtin_trap();
    const auto direct = read_written_row(*line);
    if (direct ? !(*direct == *general) : line->find('\\') == std::string::npos) __builtin_trap();
  }
  (void)parse_photos(in);
  return 0;
}
