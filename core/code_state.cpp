#include "core/code_state.hpp"

#include "core/overloaded.hpp"

namespace pexa_core::photo {

namespace {
constexpr std::string_view kRungs[] = {"native", "third", "ladder"};
}

std::string_view rung_name(Rung r) { return kRungs[static_cast<std::size_t>(r)]; }

json::Read<Rung> rung_from(const json::Value& v) {
  if (v.kind == json::Value::Kind::Integer) {
    if (v.negative || v.magnitude > 2) return err(json::invalid_value(v, "variant index 0 <= i < 3"));
    return static_cast<Rung>(v.magnitude);
  }
  if (!v.is_string()) return err(json::invalid_type(v, "enum Rung"));
  for (std::size_t i = 0; i < std::size(kRungs); ++i) {
    if (v.string == kRungs[i]) return static_cast<Rung>(i);
  }
  return err(json::unknown_variant(v.string, {"native", "third", "ladder"}, v));
}

json::Ordered to_json(const CodeState& c) {
  json::Ordered o = json::Ordered::object();
  std::visit(Overloaded{
                 [&](const CodeState::NotACandidate&) { o["code"] = "not-a-candidate"; },
                 [&](const CodeState::Pending&) { o["code"] = "pending"; },
                 [&](const CodeState::Decoded& d) {
                   o["code"] = "decoded";
                   o["epoch_ms"] = d.epoch_ms;
                   o["session"] = d.session;
                   o["rung"] = std::string(rung_name(d.rung));
                 },
                 [&](const CodeState::None& n) {
                   o["code"] = "none";
                   o["rung"] = std::string(rung_name(n.rung));
                 },
             },
             c.arm);
  return o;
}

json::Read<CodeState> code_state_from(const json::Value& v) {
  CodeState::Decoded decoded;
  CodeState::None none;
  auto fields_of = [&](std::size_t arm) -> std::vector<json::Field> {
    if (arm == 2) {
      return {json::req_i64("epoch_ms", decoded.epoch_ms), json::req_string("session", decoded.session),
              json::bind_required("rung", decoded.rung, rung_from)};
    }
    if (arm == 3) return {json::bind_required("rung", none.rung, rung_from)};
    return {};
  };
  std::size_t arm = 0;
  if (auto e = json::read_arm(
          v, "code", "CodeState",
          {{"not-a-candidate", "NotACandidate"}, {"pending", "Pending"}, {"decoded", "Decoded"}, {"none", "None"}},
          fields_of, arm)) {
    return err(std::move(*e));
  }
  switch (arm) {
    case 1:
      return CodeState(CodeState::Pending{});
    case 2:
      return CodeState(std::move(decoded));
    case 3:
      return CodeState(none);
    default:
      return CodeState(CodeState::NotACandidate{});
  }
}

}  // namespace pexa_core::photo
