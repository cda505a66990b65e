#include "upload/ledger/remedy.hpp"

#include "core/overloaded.hpp"

namespace pexa_upload::engine {

namespace {
Remedy plain(Remedy::Arm arm) { return Remedy{arm, 0, 0, {}}; }
}  // namespace

Remedy remedy_of_refusal(const pexa_provider::ProviderError& error) {
  using K = pexa_provider::ErrorKind;
  switch (error.kind) {
    case K::Unauthorized: return plain(Remedy::Arm::SignInAgain);
    case K::NotFound: return plain(Remedy::Arm::DownloadAgain);
    case K::RateLimited:
    case K::ServerError:
    case K::TooManyPages:
    case K::NoStatus: return plain(Remedy::Arm::TryLater);
    default: return plain(Remedy::Arm::ContactSupport);
  }
}

std::optional<StopRemedy> remedy_for(JobStop stop) {
  using S = JobStop;
  using A = Remedy::Arm;
  if (stop.is<S::Discarded>() || stop.is<S::PressSuperseded>() || stop.is<S::UploadEnded>()) return std::nullopt;
  Remedy remedy = std::visit(
      pexa_core::Overloaded{
          [](const S::NoRoom& s) { return Remedy{A::FreeSpace, s.needed, s.free, {}}; },
          [](const S::IntoAlbumForEveryone& s) { return Remedy{A::AlbumForEveryone, 0, 0, s.albums}; },
          [](const S::AlbumNotMade& s) { return remedy_of_refusal(s.error); },
          [](const S::Refused& s) { return remedy_of_refusal(s.error); },
          [](const S::JobNotFound&) { return plain(A::DownloadAgain); },
          [](const S::PasswordsChanged&) { return plain(A::DownloadAgain); },
          [](const S::AlbumNotFound&) { return plain(A::TryLater); },
          [](const S::AlbumWillNotList&) { return plain(A::TryLater); },
          [](const S::Faulted&) { return plain(A::TryLater); },
          [](const auto&) { return plain(A::ContactSupport); },  // not kept, not this job, the ledger's stops
      },
      stop.arm);
  return StopRemedy{std::move(remedy), std::move(stop)};
}

}  // namespace pexa_upload::engine
