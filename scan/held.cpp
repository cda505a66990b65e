#include "scan/held.hpp"

namespace pexa_scan {

namespace {

using pexa_store::scan::OperatorInput;
using pexa_store::scan::ScreenLine;

struct Held {
  std::string session;
  std::string body;
  std::optional<std::int64_t> shot_at_ms;
};

struct Collect {
  const pexa_store::scan::PhotoIndex& rows;
  const DeviceJournals& journals;
  std::vector<Held> held;
  HeldScreens out;

  void hold_screen(const std::string& photo, const std::string& session) {
    if (const auto row = rows.find(photo); row != rows.end()) hold_row(photo, row->second, session);
  }
  void hold_row(const std::string& photo, const pexa_store::scan::PhotoRow& row, const std::string& session) {
    if (!row.meta.ok() || journals.codes.contains(session)) return;
    held.push_back({session, row.meta->body, row.meta->shot_at_ms});
    out.foreign_screens.insert_or_assign(photo, session);
  }
};

}  // namespace

bool shows_screen(const pexa_store::scan::PhotoRow& row) {
  return row.meta.ok() && std::holds_alternative<pexa_core::photo::CodeState::Decoded>(row.code.arm);
}

ScreenRows screen_rows(const pexa_store::scan::PhotoIndex& rows) {
  ScreenRows out;
  for (const auto& [id, row] : rows)
    if (shows_screen(row)) out.emplace_back(&id, &row);
  return out;
}

HeldScreens held_screens(const pexa_store::scan::PhotoIndex& rows, const std::vector<OperatorInput>& inputs,
                         const std::vector<ScreenLine>& screens, const DeviceJournals& journals) {
  return held_screens(rows, screen_rows(rows), inputs, screens, journals);
}

HeldScreens held_screens(const pexa_store::scan::PhotoIndex& rows, const ScreenRows& decoded,
                         const std::vector<OperatorInput>& inputs, const std::vector<ScreenLine>& screens,
                         const DeviceJournals& journals) {
  Collect c{rows, journals, {}, {}};
  for (const auto& [id, row] : decoded)
    c.hold_row(*id, *row, std::get<pexa_core::photo::CodeState::Decoded>(row->code.arm).session);
  for (const auto& in : inputs)
    if (const auto* p = std::get_if<OperatorInput::Picked>(&in.arm); p && p->decoded)
      c.hold_screen(p->photo, p->decoded->session);
  std::set<std::string> dismissed;
  for (const auto& line : screens) {
    if (const auto* d = std::get_if<ScreenLine::Dismissed>(&line.arm))
      dismissed.insert(d->session);
    else if (const auto* s = std::get_if<ScreenLine::Seen>(&line.arm); !journals.codes.contains(s->session))
      c.held.push_back({s->session, s->body, s->shot_at_ms});
  }
  for (auto& h : c.held) {
    if (dismissed.contains(h.session)) continue;
    auto& bodies = c.out.by_session[h.session];
    auto [it, fresh] = bodies.try_emplace(h.body, h.shot_at_ms);
    if (!fresh && h.shot_at_ms && (!it->second || *h.shot_at_ms < *it->second)) it->second = h.shot_at_ms;
  }
  return std::move(c.out);
}

std::set<std::string> held_bodies(const HeldScreens& held) {
  std::set<std::string> out;
  for (const auto& [session, bodies] : held.by_session)
    for (const auto& [body, at] : bodies) out.insert(body);
  return out;
}

}  // namespace pexa_scan
