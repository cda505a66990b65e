#pragma once
// How the device journal's operations fail. Every arm has one fixed sentence.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "core/arms.hpp"
#include "store/journal/journal_record.hpp"

namespace pexa_store {

// Why a record could not be framed into a line, or a journal's first line could not be reframed.
struct FramingFault : pexa_core::arms::Access<FramingFault> {
  struct Serialize {
    std::string message;  // the JSON writer's or reader's own message
    friend bool operator==(const Serialize&, const Serialize&) = default;
  };
  struct LineBreak {
    friend bool operator==(const LineBreak&, const LineBreak&) = default;
  };
  struct NoHeader {
    friend bool operator==(const NoHeader&, const NoHeader&) = default;
  };
  using Arm = std::variant<Serialize, LineBreak, NoHeader>;
  Arm arm;

  FramingFault() = default;
  template <pexa_core::arms::ArmValue<FramingFault, Arm> A>
  FramingFault(A&& a) : arm(std::forward<A>(a)) {}

  friend bool operator==(const FramingFault&, const FramingFault&) = default;
};

std::string framing_fault_text(const FramingFault& f);

struct JournalFault : pexa_core::arms::Access<JournalFault> {
  // An input or output step failed; `message` is the system's description of the error.
  struct Io {
    std::string message;
    friend bool operator==(const Io&, const Io&) = default;
  };
  struct Framing {
    FramingFault fault;
    friend bool operator==(const Framing&, const Framing&) = default;
  };
  // Another writer holds the journal's lock.
  struct AlreadyOpen {
    std::filesystem::path path;
    friend bool operator==(const AlreadyOpen&, const AlreadyOpen&) = default;
  };
  // The journal's header names another job or device than the one asked for.
  struct OtherJournal {
    Header found;
    Header asked;
    friend bool operator==(const OtherJournal&, const OtherJournal&) = default;
  };
  // The first line claims a framing this build does not read.
  struct UnreadableFraming {
    std::string format;
    std::uint32_t version = 0;
    friend bool operator==(const UnreadableFraming&, const UnreadableFraming&) = default;
  };
  struct SequenceExhausted {
    friend bool operator==(const SequenceExhausted&, const SequenceExhausted&) = default;
  };
  // A void of a target an earlier void of this journal already names.
  struct AlreadyRetracted {
    EventId target;
    EventId by;
    friend bool operator==(const AlreadyRetracted&, const AlreadyRetracted&) = default;
  };
  // A line write or flush failed; the open journal refuses every later write.
  struct NotARecordBoundary {
    std::string detail;
    friend bool operator==(const NotARecordBoundary&, const NotARecordBoundary&) = default;
  };
  // An older framing could not be brought to the current version.
  struct NotBroughtForward {
    std::string why;
    std::uint32_t version = 0;
    friend bool operator==(const NotBroughtForward&, const NotBroughtForward&) = default;
  };
  // A binding would have had to record a resume; nothing was touched.
  struct DamagedForBinding {
    std::filesystem::path path;
    friend bool operator==(const DamagedForBinding&, const DamagedForBinding&) = default;
  };

  using Arm = std::variant<Io, Framing, AlreadyOpen, OtherJournal, UnreadableFraming, SequenceExhausted,
                           AlreadyRetracted, NotARecordBoundary, NotBroughtForward, DamagedForBinding>;
  Arm arm;

  JournalFault() = default;
  template <pexa_core::arms::ArmValue<JournalFault, Arm> A>
  JournalFault(A&& a) : arm(std::forward<A>(a)) {}

  friend bool operator==(const JournalFault&, const JournalFault&) = default;
};

std::string journal_fault_text(const JournalFault& f);

// An I/O error as a journal fault: `Io` with the system's description, no path.
JournalFault io_fault(const std::error_code& e);

template <class T>
using JournalResult = pexa_core::Result<T, JournalFault>;

}  // namespace pexa_store
