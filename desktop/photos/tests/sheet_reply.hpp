#pragma once
// The photo sheet as the page puts it together from a reply of photo_sheet: the photos the sheet
// carries, then each part's in order, a part left out taken from those the page held.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace pexa_desktop::photos::replies {

template <class Json>
Json sheet_of(Json reply, const std::map<std::string, Json>& held = {}) {
  Json sheet = std::move(reply["sheet"]);
  if (sheet.is_null()) return sheet;
  for (auto& part : reply["parts"]) {
    const Json& photos = part["photos"].is_null() ? held.at(part["digest"].template get<std::string>()) : part["photos"];
    for (const auto& p : photos) sheet["photos"]["photos"].push_back(p);
  }
  return sheet;
}

// The parts of a reply by their digests, those it left out taken from `held`.
template <class Json>
std::map<std::string, Json> parts_of(const Json& reply, const std::map<std::string, Json>& held = {}) {
  std::map<std::string, Json> out;
  for (const auto& part : reply["parts"]) {
    const std::string digest = part["digest"];
    out[digest] = part["photos"].is_null() ? held.at(digest) : part["photos"];
  }
  return out;
}

}  // namespace pexa_desktop::photos::replies
