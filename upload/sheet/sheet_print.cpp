#include "upload/sheet/sheet_print.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "core/crypto.hpp"
#include "core/file_stamp.hpp"
#include "provider/upload.hpp"
#include "upload/albums/album_making.hpp"

namespace pexa_upload::engine {

namespace ps = photo_state;

std::string hex_digest(std::string_view text) { return pexa_core::photo::digest_text(pexa_core::crypto::sha256(text)); }

namespace {

// The plan text of a scheme's fields, its one album and its frames.
std::string text_of(const std::vector<std::string>& scheme, const std::string& one_album,
                    const std::vector<pexa_provider::PlannedFrame>& frames, const PasswordNames& names) {
  // An album's key is made once for all of its frames: a plan files thousands of frames under a
  // few hundred albums, and each key is a lower-casing of the whole name.
  std::map<std::string_view, std::string> keys;
  const auto key_of = [&keys](const std::string& album) -> const std::string& {
    auto at = keys.find(album);
    if (at == keys.end()) at = keys.emplace(album, lower_key(album)).first;
    return at->second;
  };
  const auto put_entry = [&names](std::string& out, std::int64_t id) {
    out += std::to_string(id);
    if (auto named = names.find(id); named != names.end()) {
      out += '\x1F';
      out += named->second.first;
      out += '\x1F';
      out += named->second.second;
    }
  };
  std::vector<std::string> rows;
  rows.reserve(frames.size());
  std::vector<std::string> entries;
  for (const auto& f : frames) {
    std::string row = f.frame;
    row += '\t';
    row += std::to_string(f.order);
    row += '\t';
    if (f.passwords.size() == 1) {
      put_entry(row, f.passwords.front());
    } else if (!f.passwords.empty()) {
      entries.resize(f.passwords.size());
      for (std::size_t i = 0; i < f.passwords.size(); ++i) {
        entries[i].clear();
        put_entry(entries[i], f.passwords[i]);
      }
      std::sort(entries.begin(), entries.end());
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) row += '\x1E';
        row += entries[i];
      }
    }
    row += '\t';
    row += key_of(f.album ? *f.album : one_album);
    if (f.kind == pexa_provider::FrameKind::Group) row += "\tgroup";
    rows.push_back(std::move(row));
  }
  // A plan's frames mostly come in name order already, and their rows then in the order sought.
  if (!std::is_sorted(rows.begin(), rows.end())) std::sort(rows.begin(), rows.end());
  std::string text;
  std::size_t length = scheme.size() + 1;
  for (const auto& field : scheme) length += field.size();
  for (const auto& row : rows) length += row.size() + 1;
  text.reserve(length);
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (i) text += ',';
    text += scheme[i];
  }
  text += '\n';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) text += '\n';
    text += rows[i];
  }
  return text;
}

}  // namespace

std::string plan_text(const pexa_provider::ConfirmedUpload& plan, const PasswordNames& names) {
  return text_of(plan.scheme, plan.one_album, plan.frames, names);
}

std::string plan_digest(const pexa_provider::ConfirmedUpload& plan, const PasswordNames& names) {
  return hex_digest(plan_text(plan, names));
}

std::string plan_digest(const pexa_provider::UploadPlan& plan, const PasswordNames& names) {
  return hex_digest(text_of(pexa_provider::upload::scheme_fields(plan), plan.one_album, plan.frames, names));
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
