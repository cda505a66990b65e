#include "store/scan/calibration_inputs.hpp"

#include "core/overloaded.hpp"

namespace pexa_store::scan {

namespace json = pexa_core::json;
using pexa_core::Overloaded;

namespace {

json::Read<std::optional<PickedReading>> decoded_from(const json::Value& v) {
  if (v.is_null()) return std::optional<PickedReading>{};
  if (!v.is_array()) return pexa_core::err(json::invalid_type(v, "a tuple of size 2"));
  if (v.items.size() != 2) {
    return pexa_core::err(
        json::Error{"invalid length " + std::to_string(v.items.size()) + ", expected a tuple of size 2", v.end});
  }
  auto at = json::as_i64(v.items[0]);
  if (!at) return pexa_core::err(std::move(at).error());
  auto session = json::as_string(v.items[1]);
  if (!session) return pexa_core::err(std::move(session).error());
  return std::optional<PickedReading>{PickedReading{*at, std::move(session).value()}};
}

}  // namespace

const std::string& OperatorInput::photo() const {
  return std::visit([](const auto& a) -> const std::string& { return a.photo; }, arm);
}

std::string input_line(const OperatorInput& input) {
  json::Ordered o = json::Ordered::object();
  std::visit(Overloaded{
                 [&](const OperatorInput::Typed& a) {
                   o["input"] = "typed";
                   o["photo"] = a.photo;
                   o["device"] = a.device;
                   o["hh_mm_ss"] = a.hh_mm_ss;
                   o["at_ms"] = a.at_ms;
                 },
                 [&](const OperatorInput::Picked& a) {
                   o["input"] = "picked";
                   o["photo"] = a.photo;
                   o["decoded"] = a.decoded ? json::Ordered::array({a.decoded->epoch_ms, a.decoded->session})
                                            : json::Ordered(nullptr);
                   o["at_ms"] = a.at_ms;
                 },
                 [&](const OperatorInput::Designated& a) {
                   o["input"] = "designated";
                   o["photo"] = a.photo;
                   o["at_ms"] = a.at_ms;
                 },
                 [&](const OperatorInput::Excluded& a) {
                   o["input"] = "excluded";
                   o["photo"] = a.photo;
                   o["at_ms"] = a.at_ms;
                 },
             },
             input.arm);
  std::string line = json::compact(o);
  line.push_back('\n');
  return line;
}

json::Read<OperatorInput> input_from(const json::Value& v) {
  OperatorInput::Typed typed;
  OperatorInput::Picked picked;
  OperatorInput::Designated designated;
  OperatorInput::Excluded excluded;
  auto fields_of = [&](std::size_t arm) -> std::vector<json::Field> {
    switch (arm) {
      case 0:
        return {json::req_string("photo", typed.photo), json::req_string("device", typed.device),
                json::req_string("hh_mm_ss", typed.hh_mm_ss), json::req_i64("at_ms", typed.at_ms)};
      case 1: {
        json::Field decoded{"decoded",
                            [&picked](const json::Value& d) -> std::optional<json::Error> {
                              auto r = decoded_from(d);
                              if (!r) return std::move(r).error();
                              picked.decoded = std::move(r).value();
                              return std::nullopt;
                            },
                            false};
        return {json::req_string("photo", picked.photo), decoded, json::req_i64("at_ms", picked.at_ms)};
      }
      case 2:
        return {json::req_string("photo", designated.photo), json::req_i64("at_ms", designated.at_ms)};
      default:
        return {json::req_string("photo", excluded.photo), json::req_i64("at_ms", excluded.at_ms)};
    }
  };
  std::size_t arm = 0;
  if (auto e = json::read_arm(v, "input", "OperatorInput",
                                {{"typed", "Typed"}, {"picked", "Picked"}, {"designated", "Designated"},
                                 {"excluded", "Excluded"}},
                                fields_of, arm)) {
    return pexa_core::err(std::move(*e));
  }
  switch (arm) {
    case 0:
      return OperatorInput(std::move(typed));
    case 1:
      return OperatorInput(std::move(picked));
    case 2:
      return OperatorInput(std::move(designated));
    default:
      return OperatorInput(std::move(excluded));
  }
}

pexa_platform::IoStatus append_inputs(const std::filesystem::path& scan_dir, const std::vector<OperatorInput>& inputs) {
  if (inputs.empty()) return pexa_platform::io_ok();
  std::string lines;
  for (const auto& input : inputs) lines += input_line(input);
  return append_journal(scan_dir, kCalibrationFile, lines);
}

pexa_platform::IoStatus append_input(const std::filesystem::path& scan_dir, const OperatorInput& input) {
  return append_journal(scan_dir, kCalibrationFile, input_line(input));
}

JournalRead<OperatorInput> read_inputs(const std::filesystem::path& scan_dir) {
  return read_journal<OperatorInput>(scan_dir, kCalibrationFile, input_from);
}

}  // namespace pexa_store::scan
