#include "upload/sheet/sheet_print.hpp"

#include <algorithm>
#include <vector>

#include "core/crypto.hpp"
#include "core/file_stamp.hpp"
#include "upload/albums/album_making.hpp"

namespace pexa_upload::engine {

namespace ps = photo_state;

std::string hex_digest(std::string_view text) { return pexa_core::photo::digest_text(pexa_core::crypto::sha256(text)); }

std::string plan_text(const pexa_provider::ConfirmedUpload& plan, const PasswordNames& names) {
  std::vector<std::string> rows;
  for (const auto& f : plan.frames) {
    std::vector<std::string> entries;
    for (auto id : f.passwords) {
      std::string entry = std::to_string(id);
      if (auto named = names.find(id); named != names.end())
        entry += "\x1F" + named->second.first + "\x1F" + named->second.second;
      entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end());
    std::string joined;
    for (std::size_t i = 0; i < entries.size(); ++i) joined += (i ? "\x1E" : "") + entries[i];
    std::string row = f.frame + "\t" + std::to_string(f.order) + "\t" + joined + "\t" +
                      lower_key(f.album ? *f.album : plan.one_album);
    if (f.kind == pexa_provider::FrameKind::Group) row += "\tgroup";
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  std::string fields;
  for (std::size_t i = 0; i < plan.scheme.size(); ++i) fields += (i ? "," : "") + plan.scheme[i];
  std::string text = fields + "\n";
  for (std::size_t i = 0; i < rows.size(); ++i) text += (i ? "\n" : "") + rows[i];
  return text;
}

std::string plan_digest(const pexa_provider::ConfirmedUpload& plan, const PasswordNames& names) {
  return hex_digest(plan_text(plan, names));
}

std::string print_text(const PhotoState& state) {
  if (const auto* s = std::get_if<ps::Updated>(&state)) return "updated " + std::to_string(s->bytes);
  if (std::holds_alternative<ps::Here>(state)) return "here";
  if (const auto* s = std::get_if<ps::ElsewhereLeft>(&state)) return "elsewhere " + std::to_string(s->album);
  if (const auto* s = std::get_if<ps::ElsewhereUpdated>(&state))
    return "elsewhere " + std::to_string(s->album) + " updated " + std::to_string(s->bytes);
  if (const auto* s = std::get_if<ps::ElsewhereDeleted>(&state)) return "elsewhere " + std::to_string(s->album) + " deleted";
  return "new";
}

std::string sheet_print(const std::string& plan_digest, bool selling, bool fits,
                        const std::map<std::string, PhotoState>& states,
                        const std::map<std::string, std::string>& frame_digests) {
  std::string text = plan_digest + "\n" + (selling ? "true" : "false") + "\n" + (fits ? "true" : "false") + "\n";
  bool first = true;
  for (const auto& [frame, state] : states) {
    if (!first) text += "\n";
    first = false;
    auto digest = frame_digests.find(frame);
    text += frame + "\t" + print_text(state) + "\t" + (digest == frame_digests.end() ? "" : digest->second);
  }
  return hex_digest(text);
}

}  // namespace pexa_upload::engine
