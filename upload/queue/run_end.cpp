#include "upload/queue/run_end.hpp"

#include <array>

namespace pexa_upload::engine {

namespace {

using A = StopCause::Arm;

StopCause cause(A arm) {
  StopCause c;
  c.arm = arm;
  return c;
}

}  // namespace

std::string_view refusal_name(const pexa_provider::ProviderError& error) {
  static constexpr std::array<std::string_view, 11> kNames = {
      "unauthorized",      "forbidden",       "not-found",      "rate-limited",    "server-error",  "unexpected-status",
      "unreadable-body",   "too-many-pages",  "no-status",      "photo-not-found", "code-not-found"};
  const auto at = static_cast<std::size_t>(error.kind);
  return at < kNames.size() ? kNames[at] : "unexpected-status";
}

std::optional<StopCause> stop_cause(const JobStop& stop) {
  using S = JobStop;
  return std::visit(
      [](const auto& arm) -> std::optional<StopCause> {
        using T = std::decay_t<decltype(arm)>;
        if constexpr (std::is_same_v<T, S::NotKept>) return cause(A::NotKept);
        else if constexpr (std::is_same_v<T, S::NotThisJob>) return cause(A::NotThisJob);
        else if constexpr (std::is_same_v<T, S::LedgerUnreadable>) {
          auto c = cause(A::LedgerUnreadable);
          c.text = arm.why;
          return c;
        } else if constexpr (std::is_same_v<T, S::LedgerNotKept>) {
          auto c = cause(A::LedgerNotKept);
          c.text = arm.why;
          return c;
        } else if constexpr (std::is_same_v<T, S::NoRoom>) {
          auto c = cause(A::NoRoom);
          c.needed = arm.needed;
          c.free = arm.free;
          return c;
        } else if constexpr (std::is_same_v<T, S::JobNotFound>) return cause(A::JobNotFound);
        else if constexpr (std::is_same_v<T, S::AlbumNotFound>) return cause(A::AlbumNotFound);
        else if constexpr (std::is_same_v<T, S::IntoAlbumForEveryone>) {
          auto c = cause(A::IntoAlbumForEveryone);
          c.albums = arm.albums;
          return c;
        } else if constexpr (std::is_same_v<T, S::AlbumNotMade>) {
          auto c = cause(A::AlbumNotMade);
          c.text = std::string(refusal_name(arm.error));
          return c;
        } else if constexpr (std::is_same_v<T, S::AlbumWillNotList>) {
          auto c = cause(A::AlbumWillNotList);
          c.text = std::to_string(arm.album);
          return c;
        } else if constexpr (std::is_same_v<T, S::PasswordsChanged>) {
          auto c = cause(A::PasswordsChanged);
          c.text = std::to_string(arm.password);
          return c;
        } else if constexpr (std::is_same_v<T, S::Refused>) {
          auto c = cause(A::Refused);
          c.text = std::string(refusal_name(arm.error));
          return c;
        } else if constexpr (std::is_same_v<T, S::Faulted>) {
          auto c = cause(A::Faulted);
          c.status = arm.status;
          return c;
        } else {
          return std::nullopt;  // discarded, superseded, already ended
        }
      },
      stop.arm);
}

RunEnd end_of_halt(Halt halt, Tally tally) {
  auto* stop = std::get_if<JobStop>(&halt.arm);
  if (!stop) return run_end::Halted{std::move(halt), tally};
  if (std::holds_alternative<JobStop::Discarded>(stop->arm)) return run_end::Discarded{tally};
  if (std::holds_alternative<JobStop::UploadEnded>(stop->arm)) return run_end::UploadEnded{tally};
  if (std::holds_alternative<JobStop::PressSuperseded>(stop->arm)) return run_end::PressSuperseded{tally};
  auto remedied = remedy_for(*stop);
  if (!remedied) return run_end::Halted{std::move(halt), tally};
  return run_end::Stopped{std::move(remedied->remedy), std::move(remedied->stop), tally};
}

}  // namespace pexa_upload::engine
