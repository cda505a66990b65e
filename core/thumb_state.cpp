#include "core/thumb_state.hpp"

#include "core/overloaded.hpp"

namespace pexa_core::photo {

namespace {

json::Read<ThumbFrom> thumb_from_from(const json::Value& v) {
  if (!v.is_string()) return err(json::invalid_type(v, "enum ThumbFrom"));
  if (v.string == "header") return ThumbFrom::Header;
  if (v.string == "full-decode") return ThumbFrom::FullDecode;
  return err(json::unknown_variant(v.string, {"header", "full-decode"}, v));
}

}  // namespace

json::Ordered to_json(const ThumbState& t) {
  json::Ordered o = json::Ordered::object();
  std::visit(Overloaded{
                 [&](const ThumbState::Pending&) { o["thumb"] = "pending"; },
                 [&](const ThumbState::Made& m) {
                   o["thumb"] = "made";
                   o["from"] = m.from == ThumbFrom::Header ? "header" : "full-decode";
                 },
                 [&](const ThumbState::Failed& f) {
                   o["thumb"] = "failed";
                   o["why"] = f.why;
                 },
             },
             t.arm);
  return o;
}

json::Read<ThumbState> thumb_state_from(const json::Value& v) {
  ThumbState::Made made;
  ThumbState::Failed failed;
  auto fields_of = [&](std::size_t arm) -> std::vector<json::Field> {
    if (arm == 1) return {json::bind_required("from", made.from, thumb_from_from)};
    if (arm == 2) return {json::req_string("why", failed.why)};
    return {};
  };
  std::size_t arm = 0;
  if (auto e = json::read_arm(v, "thumb", "ThumbState", {{"pending", "Pending"}, {"made", "Made"}, {"failed", "Failed"}},
                              fields_of, arm)) {
    return err(std::move(*e));
  }
  if (arm == 1) return ThumbState(made);
  if (arm == 2) return ThumbState(std::move(failed));
  return ThumbState(ThumbState::Pending{});
}

}  // namespace pexa_core::photo
