#pragma once
// A survey's look at whether it is to let go part way: looked at between its steps and, inside
// its long ones (a scheme's planning, a scheme's comparison), once every `kFramesBetweenLooks`
// frames. Empty: it never lets go. Once a look has answered yes, the step ends without its answer
// and its caller answers for the survey as a whole.
//
// Threading: the planning and the comparisons of several schemes look at one predicate from
// several blocking threads at once; it must allow that.
#include <cstddef>
#include <functional>

namespace pexa_upload::engine {

using LetGo = std::function<bool()>;

inline constexpr std::size_t kFramesBetweenLooks = 256;

// Whether to let go at the `done`-th frame of a step: at its first and every so many after.
inline bool let_go_at(const LetGo* let_go, std::size_t done) {
  return let_go && *let_go && done % kFramesBetweenLooks == 0 && (*let_go)();
}

}  // namespace pexa_upload::engine
