#include "store/journal/journal_fault.hpp"

#include <type_traits>

namespace pexa_store {

std::string framing_fault_text(const FramingFault& f) {
  return std::visit(
      [](const auto& a) -> std::string {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, FramingFault::Serialize>) {
          return "a journal record would not serialize: " + a.message;
        } else if constexpr (std::is_same_v<T, FramingFault::LineBreak>) {
          return "a journal record holds a line break, which one-record-per-line framing cannot carry";
        } else {
          return "the journal's first line is not a header this build can read a framing from";
        }
      },
      f.arm);
}

std::string journal_fault_text(const JournalFault& f) {
  using F = JournalFault;
  return std::visit(
      [](const auto& a) -> std::string {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, F::Io>) {
          return "the journal could not be written: " + a.message;
        } else if constexpr (std::is_same_v<T, F::Framing>) {
          return framing_fault_text(a.fault);
        } else if constexpr (std::is_same_v<T, F::AlreadyOpen>) {
          return a.path.string() + " is already open for writing; a journal file has one writer";
        } else if constexpr (std::is_same_v<T, F::OtherJournal>) {
          return "journal.jsonl holds job " + std::to_string(a.found.job_id) + " from " + a.found.device_id +
                 ", not job " + std::to_string(a.asked.job_id) + " from " + a.asked.device_id +
                 "; a received journal is stored beside the local one, never appended into it";
        } else if constexpr (std::is_same_v<T, F::UnreadableFraming>) {
          std::string versions;
          for (std::uint32_t v : kReadableVersions) {
            if (!versions.empty()) versions += ", ";
            versions += std::to_string(v);
          }
          return "journal.jsonl is " + a.format + " framing version " + std::to_string(a.version) +
                 "; this build reads " + std::string(kJournalFormat) + " framing versions " + versions;
        } else if constexpr (std::is_same_v<T, F::SequenceExhausted>) {
          return "the sequence has reached its maximum; a journal claiming that `seq` is corrupt";
        } else if constexpr (std::is_same_v<T, F::AlreadyRetracted>) {
          return a.target.device + "/" + std::to_string(a.target.seq) + " was already taken back by " + a.by.device +
                 "/" + std::to_string(a.by.seq) +
                 "; a second retraction contests the interval instead of voiding it, which takes the subject off "
                 "the roster with no mark, sends their frames to review, and cannot be undone by any later event";
        } else if constexpr (std::is_same_v<T, F::NotARecordBoundary>) {
          return "the end of the journal is no longer a known record boundary (" + a.detail + "); reopen it to recover";
        } else if constexpr (std::is_same_v<T, F::NotBroughtForward>) {
          return "journal.jsonl is framing version " + std::to_string(a.version) + " and could not be brought to version " +
                 std::to_string(kJournalVersion) + " (" + a.why +
                 "); it is left as it was, and this build will not append to it, because the records it writes "
                 "cannot be carried under that header";
        } else {
          static_assert(std::is_same_v<T, F::DamagedForBinding>);
          return a.path.string() +
                 "'s journal.jsonl is damaged, and opening it to append a binding would record a resume nobody was "
                 "present for; nothing was touched, so the run that can account for the loss still finds it";
        }
      },
      f.arm);
}

JournalFault io_fault(const std::error_code& e) { return JournalFault{JournalFault::Io{e.message()}}; }

}  // namespace pexa_store
