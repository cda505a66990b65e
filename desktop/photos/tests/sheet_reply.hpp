#pragma once
// The photo sheet as the page puts it together from a reply of photo_sheet: the photos the sheet
// carries, then each part's in order, a part left out taken from those the page held, and each
// photo given back the ruler its part names by key, from whichever part carried it, and the image
// addresses and lists of people its part wrote beside the entries. A part writes each photo as
// the row of its entry's values, which is made the entry under the names the page's bindings give
// those values.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/photos/wire.hpp"

namespace pexa_desktop::photos::replies {

// The names of a photo row's values, in their order.
inline std::vector<std::string> row_names() {
  TypeCollection types;
  const TypeRef row = describe_photo_row(types);
  std::vector<std::string> out;
  for (const auto& t : types.types())
    if (t.name == row.name)
      for (const auto& f : t.fields) out.push_back(f.key);
  return out;
}

// A photo's entry made from its row.
template <class Json>
Json entry_of(const Json& row, const std::vector<std::string>& names) {
  if (!row.is_array() || row.size() != names.size()) throw std::runtime_error("a photo's row is not one value a name");
  Json photo = Json::object();
  for (std::size_t k = 0; k < names.size(); ++k) photo[names[k]] = row[k];
  return photo;
}

// The parts of a reply by their digests as sent (photos, rulers and keys), those it left out taken
// from `held`, each with the image keys the reply sent for it where it sent them.
template <class Json>
std::map<std::string, Json> parts_of(const Json& reply, const std::map<std::string, Json>& held = {}) {
  std::map<std::string, Json> out;
  for (const auto& part : reply["parts"]) {
    const std::string digest = part["digest"];
    if (!part["photos"].is_null()) {
      out[digest] = part;
      continue;
    }
    Json kept = held.at(digest);
    if (!part["images"].is_null()) {
      kept["images"] = part["images"];
      kept["imagesDigest"] = part["imagesDigest"];
    } else if (kept["imagesDigest"] != part["imagesDigest"]) {
      throw std::runtime_error("a part's image keys left out that the page does not hold");
    }
    out[digest] = std::move(kept);
  }
  return out;
}

// The arguments of a read by a page holding the sheet of `known` and the parts `held`, with their
// image keys.
template <class Json>
std::string holding(const std::string& known, const std::map<std::string, Json>& held) {
  std::string named = R"({"job":11,"known":")" + known + R"(","parts":[)";
  const auto name = [&](const std::string& d) { named += (named.back() == '[' ? "\"" : ",\"") + d + "\""; };
  for (const auto& [d, part] : held) {
    name(d);
    const auto images = part.find("imagesDigest");
    if (images != part.end() && !images->is_null()) name(images->template get<std::string>());
  }
  return named + "]}";
}

template <class Json>
Json sheet_of(Json reply, const std::map<std::string, Json>& held = {}) {
  Json sheet = std::move(reply["sheet"]);
  if (sheet.is_null()) return sheet;
  const auto parts = parts_of(reply, held);
  const auto names = row_names();
  std::map<std::string, Json> rulers;
  for (const auto& [digest, part] : parts)
    for (const auto& ruler : part["falls"]) rulers[ruler["key"].template get<std::string>()] = ruler["falls"];
  for (const auto& named : reply["parts"]) {
    const Json& part = parts.at(named["digest"].template get<std::string>());
    const Json& keys = part["fallsOf"];
    if (keys.size() != part["photos"].size()) throw std::runtime_error("a part's keys are not one a photo");
    const Json& images = part["images"];
    const Json& people = part["people"];
    for (std::size_t i = 0; i < keys.size(); ++i) {
      Json photo = entry_of(part["photos"][i], names);
      if (!photo["falls"].is_null()) throw std::runtime_error("a photo carries its ruler in its entry");
      if (!keys[i].is_null()) photo["falls"] = rulers.at(keys[i].template get<std::string>());
      if (!images.is_null() && !images["keys"].at(i).is_null()) {
        if (!photo["tile"].is_null()) throw std::runtime_error("a photo carries the addresses its key stands for");
        const std::string at = images["prefix"].template get<std::string>() + images["keys"][i].template get<std::string>();
        for (const char* kind : {"tile", "thumbnail", "large"}) photo[kind] = at + images[kind].template get<std::string>();
      }
      if (!people.is_null()) {
        if (!photo["subjects"].is_null()) throw std::runtime_error("a photo carries the people its part lists");
        photo["subjects"] = people["lists"].at(people["subjectsOf"].at(i).template get<std::size_t>());
        photo["matched"] = people["lists"].at(people["matchedOf"].at(i).template get<std::size_t>());
      }
      sheet["photos"]["photos"].push_back(std::move(photo));
    }
  }
  return sheet;
}

}  // namespace pexa_desktop::photos::replies
