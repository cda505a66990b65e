#include "store/scan/screens.hpp"

#include "core/overloaded.hpp"

namespace pexa_store::scan {

namespace json = pexa_core::json;
using pexa_core::Overloaded;

std::string screen_line(const ScreenLine& line) {
  json::Ordered o = json::Ordered::object();
  std::visit(Overloaded{
                 [&](const ScreenLine::Seen& a) {
                   o["line"] = "seen";
                   o["session"] = a.session;
                   o["body"] = a.body;
                   o["shot_at_ms"] = a.shot_at_ms ? json::Ordered(*a.shot_at_ms) : json::Ordered(nullptr);
                   o["at_ms"] = a.at_ms;
                 },
                 [&](const ScreenLine::Dismissed& a) {
                   o["line"] = "dismissed";
                   o["session"] = a.session;
                   o["at_ms"] = a.at_ms;
                 },
             },
             line.arm);
  std::string text = json::compact(o);
  text.push_back('\n');
  return text;
}

json::Read<ScreenLine> screen_line_from(const json::Value& v) {
  ScreenLine::Seen seen;
  ScreenLine::Dismissed dismissed;
  auto fields_of = [&](std::size_t arm) -> std::vector<json::Field> {
    if (arm == 0) {
      return {json::req_string("session", seen.session), json::req_string("body", seen.body),
              json::opt_i64("shot_at_ms", seen.shot_at_ms), json::req_i64("at_ms", seen.at_ms)};
    }
    return {json::req_string("session", dismissed.session), json::req_i64("at_ms", dismissed.at_ms)};
  };
  std::size_t arm = 0;
  if (auto e = json::read_arm(v, "line", "ScreenLine", {{"seen", "Seen"}, {"dismissed", "Dismissed"}}, fields_of,
                                arm)) {
    return pexa_core::err(std::move(*e));
  }
  if (arm == 0) return ScreenLine(std::move(seen));
  return ScreenLine(std::move(dismissed));
}

pexa_platform::IoStatus append_screens(const std::filesystem::path& scan_dir, const std::vector<ScreenLine>& lines) {
  if (lines.empty()) return pexa_platform::io_ok();
  std::string text;
  for (const auto& line : lines) text += screen_line(line);
  return append_journal(scan_dir, kScreensFile, text);
}

JournalRead<ScreenLine> read_screens(const std::filesystem::path& scan_dir) {
  return read_journal<ScreenLine>(scan_dir, kScreensFile, screen_line_from);
}

}  // namespace pexa_store::scan
