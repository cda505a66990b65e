#pragma once
// Where a job stands on this machine and in the job list, as single conclusions: its band in
// the list, whether its names are held and whether it was ended, how many people it has, and
// which of the two acts ends it.
#include <cstdint>
#include <variant>

namespace pexa_core::domain {

// Which section of the job list a job belongs to.
enum class DateBand { Active, Past };

// Where one job stands on this machine.
enum class RosterStanding { Unknown, Absent, Held, HeldAndClosed, ClosedAndEmpty };

// How many people a job has, as one value: counted from what this machine holds, or the
// studio's own estimate.
struct SubjectCount {
  struct Counted {
    std::uint32_t count = 0;
    friend bool operator==(const Counted&, const Counted&) = default;
  };
  struct Estimated {
    std::uint32_t count = 0;
    friend bool operator==(const Estimated&, const Estimated&) = default;
  };
  std::variant<Counted, Estimated> arm;
  friend bool operator==(const SubjectCount&, const SubjectCount&) = default;
};

// Which act ends a job: nobody shot it, or the work recorded is finished.
enum class CloseControl { RemoveFromDevice, Done };

}  // namespace pexa_core::domain
