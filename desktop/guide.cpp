#include "desktop/guide.hpp"

#include <fstream>
#include <sstream>

#include "desktop/app.hpp"
#include "desktop/settings_file.hpp"

namespace pexa_desktop::guide {

namespace {

// A member that is absent reads as false; one that is present must be true or false, null included.
json::Field opt_flag(const json::Value& record, std::string_view name, bool& out) {
  const bool present = record.find(name) != nullptr;
  return json::Field{name,
                     [&out, present](const json::Value& v) -> std::optional<json::Error> {
                       if (!present) return std::nullopt;
                       auto b = json::as_bool(v);
                       if (!b) return std::move(b).error();
                       out = *b;
                       return std::nullopt;
                     },
                     false};
}

}  // namespace

Guide state(const std::filesystem::path& app_data) {
  std::ifstream in(app_data / kFileName, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  auto parsed = json::parse(text.str());
  if (!parsed) return {};
  Guide g;
  if (json::read_fields(*parsed, "struct Guide",
                        {opt_flag(*parsed, "opened", g.opened), opt_flag(*parsed, "finished", g.finished),
                         opt_flag(*parsed, "declined", g.declined)})) {
    return {};
  }
  return g;
}

Guide current(const App& app) {
  if (!app.app_data()) return {};
  return state(*app.app_data());
}

void mark(const App& app, Flag flag) {
  const auto& folder = app.app_data();
  if (!folder) return;
  Guide g = state(*folder);
  switch (flag) {
    case Flag::Opened: g.opened = true; break;
    case Flag::Finished: g.finished = true; break;
    case Flag::Declined: g.declined = true; break;
  }
  if (!settings_file::write(*folder, kFileName, json::compact(Guide::write(g)))) g = state(*folder);
  (void)emit(app, GuideChanged{g});
}

}  // namespace pexa_desktop::guide
