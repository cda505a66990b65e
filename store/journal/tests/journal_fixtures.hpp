#pragma once
// Records and framed lines for the journal tests.
#include <string>

#include "store/journal/journal_framing.hpp"

namespace pexa_store::testing {

inline Header header(std::int64_t job = 81234, std::string device = "desk-4c1e", std::uint32_t version = 5,
                     std::int64_t studio = 5521) {
  return Header{"pexa.device-journal", version, job, studio, std::move(device), "person-1187"};
}

inline LogEvent event(std::uint64_t seq, std::string device = "desk-4c1e", std::int64_t job = 81234,
                      LogEventKind kind = LogEventKind::Resume{0, 0}) {
  LogEvent e;
  e.job_id = job;
  e.device_id = std::move(device);
  e.seq = seq;
  e.wall_ms = 1717405200000 + static_cast<std::int64_t>(seq);
  e.wall_offset_minutes = 120;
  e.monotonic_ms = 5400000 + seq;
  e.boot_id = "C5A3E1F0-2B7D-4E19-9A44-7D0C13F2B6E8";
  e.kind = std::move(kind);
  e.actor_id = "person-1187";
  return e;
}

inline std::string line(const Record& r) { return serialize_journal_record(r).value(); }
inline std::string line(const Header& h) { return line(Record{h}); }
inline std::string line(const LogEvent& e) { return line(Record{e}); }

inline std::string framed(std::string_view payload) { return frame_journal_line(payload).value(); }

}  // namespace pexa_store::testing
