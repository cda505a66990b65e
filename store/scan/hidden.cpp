#include "store/scan/hidden.hpp"

#include <map>

namespace pexa_store::scan {

namespace json = pexa_core::json;

std::string hidden_line(const HiddenLine& line) {
  json::Ordered o = json::Ordered::object();
  o["photo"] = line.photo;
  o["hidden"] = line.hidden;
  o["at_ms"] = line.at_ms;
  std::string text = json::compact(o);
  text.push_back('\n');
  return text;
}

json::Read<HiddenLine> hidden_line_from(const json::Value& v) {
  HiddenLine line;
  if (auto e = json::read_record(v, "struct HiddenLine",
                                 {json::req_string("photo", line.photo), json::req_bool("hidden", line.hidden),
                                  json::req_i64("at_ms", line.at_ms)})) {
    return pexa_core::err(std::move(*e));
  }
  return line;
}

std::vector<HiddenLine> hidden_lines(const std::set<std::string>& photos, bool hidden, std::int64_t at_ms) {
  std::vector<HiddenLine> out;
  out.reserve(photos.size());
  for (const auto& photo : photos) out.push_back(HiddenLine{photo, hidden, at_ms});
  return out;
}

pexa_platform::IoStatus append_hidden(const std::filesystem::path& scan_dir, const std::vector<HiddenLine>& lines) {
  std::string text;
  for (const auto& line : lines) text += hidden_line(line);
  return append_journal(scan_dir, kHiddenFile, text);
}

JournalRead<HiddenLine> read_hidden_lines(const std::filesystem::path& scan_dir) {
  return read_journal<HiddenLine>(scan_dir, kHiddenFile, hidden_line_from);
}

pexa_core::Result<std::set<std::string>, JournalFault> read_hidden(const std::filesystem::path& scan_dir) {
  auto lines = read_hidden_lines(scan_dir);
  if (!lines) return pexa_core::err(std::move(lines).error());
  std::map<std::string, bool> fold;
  for (auto& line : *lines) fold[std::move(line.photo)] = line.hidden;
  std::set<std::string> out;
  for (auto& [photo, hidden] : fold) {
    if (hidden) out.insert(out.end(), photo);
  }
  return out;
}

}  // namespace pexa_store::scan
