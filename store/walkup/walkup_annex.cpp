#include "store/walkup/walkup_annex.hpp"

#include <limits>
#include <map>
#include <optional>

#include "core/overloaded.hpp"

namespace pexa_store {

namespace json = pexa_core::json;
using pexa_core::err;
using pexa_core::Overloaded;

namespace {

constexpr envelope::Words kWords{"walk-up annex", kWalkUpAnnexFormat, "3 to 4", "walk-up annex"};

struct Preamble {
  std::string format;
  std::uint32_t version = 0;
  std::string account;
  std::int64_t job = 0;
  std::uint32_t rows = 0;
  std::uint32_t unanswered = 0;
  std::uint32_t refused = 0;  // read, never used
  std::uint32_t edits = 0;    // 0 for version 3
  std::string nonce;
};

struct Body {
  std::vector<WireWalkUp> rows;
  std::vector<WireEdit> edits;
  std::uint64_t saves = 0;
};

std::uint32_t count32(std::uint64_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

// The checks an edit must pass, in order; `saves` is the body's count of saves.
std::optional<WalkUpAnnexFault> check_edits(const std::vector<Edit>& edits, std::uint64_t saves) {
  for (std::uint64_t i = 0; i < edits.size(); ++i) {
    const Edit& e = edits[i];
    if (const auto* w = std::get_if<WireEditTarget::WalkUp>(&e.target.arm); w && w->key.empty()) {
      return WalkUpAnnexFault{annex_fault::EditWithoutKey{i}};
    }
    bool no_change = e.answered.empty() && !e.pending;
    for (const auto& a : e.answered) no_change = no_change || a.amendment.empty();
    if (no_change) return WalkUpAnnexFault{annex_fault::EditWithoutChange{i}};
    for (std::uint64_t j = 0; j < i; ++j) {
      if (same_person(edits[j].target, e.target)) return WalkUpAnnexFault{annex_fault::PersonEditedTwice{i, j}};
    }
    bool past = e.pending && e.pending->saved >= saves;
    for (const auto& a : e.answered) past = past || a.saved >= saves;
    if (past) return WalkUpAnnexFault{annex_fault::SavedPastSaves{i}};
  }
  return std::nullopt;
}

}  // namespace

std::string WalkUpAnnexFault::sentence() const {
  auto n = [](std::uint64_t v) { return std::to_string(v); };
  return std::visit(
      Overloaded{
          [&](const annex_fault::RowWithoutKey& f) { return "walk-up annex row " + n(f.row) + " carries no key"; },
          [&](const annex_fault::CountsDisagree& f) {
            return "the walk-up annex claims " + n(f.claimed_rows) + " rows, " + n(f.claimed_unanswered) +
                   " unanswered and " + n(f.claimed_edits) + " edits; its body holds " + n(f.held_rows) + ", " +
                   n(f.held_unanswered) + " and " + n(f.held_edits);
          },
          [&](const annex_fault::EditWithoutKey& f) {
            return "walk-up annex edit " + n(f.edit) + " names a walk-up by no key";
          },
          [&](const annex_fault::EditWithoutChange& f) { return "walk-up annex edit " + n(f.edit) + " holds no change"; },
          [&](const annex_fault::SavedPastSaves& f) {
            return "walk-up annex edit " + n(f.edit) + " was saved at a place the count of saves has not reached";
          },
          [&](const annex_fault::PersonEditedTwice& f) {
            return "walk-up annex edit " + n(f.edit) + " changes the person edit " + n(f.earlier) + " already does";
          },
          [&](const annex_fault::KeyRepeated& f) {
            return "walk-up annex row " + n(f.row) + " carries the key row " + n(f.earlier) + " already does";
          },
          [](const auto& shared) { return envelope::sentence(envelope::Fault{shared}, kWords); },
      },
      arm);
}

pexa_core::Result<WalkUpAnnex, WalkUpAnnexFault> open_walkup_annex(const RosterKey& key, std::string_view account,
                                                                   std::int64_t job, std::string_view document) {
  Preamble p;
  Body body;
  envelope::Kind kind;
  kind.format = kWalkUpAnnexFormat;
  kind.reads_version = [](std::uint32_t v) { return v == 3 || v == 4; };
  kind.empty_body_is_no_preamble = true;
  kind.preamble = [&p](const json::Value& v, std::uint32_t version) -> json::Read<envelope::PreambleIds> {
    std::vector<json::Field> fields = {json::req_string("format", p.format),   json::req_u32("version", p.version),
                                       json::req_string("account", p.account), json::req_i64("job", p.job),
                                       json::req_u32("rows", p.rows),          json::req_u32("unanswered", p.unanswered),
                                       json::req_u32("refused", p.refused)};
    if (version == 4) fields.push_back(json::req_u32("edits", p.edits));
    fields.push_back(json::req_string("nonce", p.nonce));
    const auto shape = version == 4 ? "struct Preamble" : "struct ThirdVersionPreamble";
    if (auto e = json::read_fields(v, shape, fields, json::ObjectRules{.deny_unknown = true})) return err(std::move(*e));
    return envelope::PreambleIds{p.account, p.job, p.nonce};
  };
  kind.body = [&p, &body](const json::Value& v) -> std::optional<json::Error> {
    if (p.version == 3) return json::read_record(v, "struct WireThirdAnnex", {json::bind_required("rows", body.rows, read_walk_ups)});
    return json::read_record(v, "struct WireAnnex",
                             {json::bind_required("rows", body.rows, read_walk_ups),
                              json::bind_required("edits", body.edits, read_edits), json::req_u64("saves", body.saves)});
  };

  auto opened = envelope::open(key, account, job, document, kind);
  if (!opened) {
    return err(WalkUpAnnexFault{std::visit([](auto&& a) -> WalkUpAnnexFault::Arm { return a; }, opened.error())});
  }

  WalkUpAnnex annex{p.account, p.job, {}, {}, body.saves};
  for (std::uint64_t i = 0; i < body.rows.size(); ++i) {
    if (body.rows[i].key.empty()) return err(WalkUpAnnexFault{annex_fault::RowWithoutKey{i}});
  }
  annex.edits.reserve(body.edits.size());
  for (const auto& e : body.edits) annex.edits.push_back(opened_edit(e));
  if (auto fault = check_edits(annex.edits, annex.saves)) return err(std::move(*fault));

  std::map<std::string_view, std::uint64_t> row_of_key;
  for (std::uint64_t i = 0; i < body.rows.size(); ++i) {
    auto [at, fresh] = row_of_key.emplace(body.rows[i].key, i);
    if (!fresh) return err(WalkUpAnnexFault{annex_fault::KeyRepeated{i, at->second}});
  }

  std::uint64_t unanswered = 0;
  for (const auto& row : body.rows) unanswered += row.provider.answered() ? 0 : 1;
  const annex_fault::CountsDisagree counts{p.rows,
                                           p.unanswered,
                                           p.edits,
                                           count32(body.rows.size()),
                                           count32(unanswered),
                                           count32(body.edits.size())};
  if (counts.claimed_rows != counts.held_rows || counts.claimed_unanswered != counts.held_unanswered ||
      counts.claimed_edits != counts.held_edits) {
    return err(WalkUpAnnexFault{counts});
  }

  annex.rows = std::move(body.rows);
  return annex;
}

}  // namespace pexa_store
