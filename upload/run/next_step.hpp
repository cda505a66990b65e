#pragma once
// What one frame of an upload run needs next, decided from the ledger reading, the frame's
// digest, the run's held album listings and the photos it knows filed per password; and what one
// step of the frame answers the sending loop. The decision agrees with the comparison the survey
// shows: a photo already right asks no request, a new frame is sent, changed bytes replace the
// platform's photo, a photo with the right bytes is filed or fixed, and a photo of ours left in
// another album is a fix. A frame whose earlier sending was never answered is never sent again
// before its album has been listed.
//
// Pure: the caller holds the ledger lock and then the held-listings lock around the call.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "store/ledger/upload_record.hpp"
#include "upload/run/job_run.hpp"
#include "upload/ledger/kept_digest.hpp"

namespace pexa_upload::engine {

using pexa_store::upload_ledger::FailedWhy;

namespace next {
struct Settled { friend bool operator==(const Settled&, const Settled&) = default; };
struct FindAlbum { friend bool operator==(const FindAlbum&, const FindAlbum&) = default; };
struct ListAlbum {
  std::int64_t album = 0;
  bool fresh = false;
  friend bool operator==(const ListAlbum&, const ListAlbum&) = default;
};
struct ReadFilings {
  std::int64_t password = 0;
  friend bool operator==(const ReadFilings&, const ReadFilings&) = default;
};
struct Move {
  std::string name;
  std::int64_t album = 0;
  friend bool operator==(const Move&, const Move&) = default;
};
struct Recheck { friend bool operator==(const Recheck&, const Recheck&) = default; };
struct Send {
  std::string name;
  friend bool operator==(const Send&, const Send&) = default;
};
struct Resend {
  std::string photo;
  std::string name;
  friend bool operator==(const Resend&, const Resend&) = default;
};
struct Recorded {
  std::string photo;
  friend bool operator==(const Recorded&, const Recorded&) = default;
};
struct File {
  std::string photo;
  std::vector<std::int64_t> passwords;
  friend bool operator==(const File&, const File&) = default;
};
struct Fix {
  std::string photo;
  std::string name;
  pexa_store::upload_ledger::Fix fix;
  friend bool operator==(const Fix&, const Fix&) = default;
};
struct Refuse {
  Refusal why = Refusal::CodeRemains;
  friend bool operator==(const Refuse&, const Refuse&) = default;
};
struct Unfiled { friend bool operator==(const Unfiled&, const Unfiled&) = default; };
}  // namespace next

using NextStep = std::variant<next::Settled, next::FindAlbum, next::ListAlbum, next::ReadFilings, next::Move,
                              next::Recheck, next::Send, next::Resend, next::Recorded, next::File, next::Fix,
                              next::Refuse, next::Unfiled>;

// What the decision knows of the frame beside the ledger.
struct FrameFacts {
  std::optional<std::int64_t> album;  // the frame's album, when its id is known
  std::string frame;
  std::vector<std::int64_t> passwords;
  bool group = false;
};

NextStep next_step(const Record& reading, const FrameFacts& facts, const FileDigest& digest,
                   const HeldListings& held, const std::map<std::int64_t, std::set<std::string>>& filings);

namespace step_end {
struct Settled {
  std::optional<FailedWhy> failed;
  friend bool operator==(const Settled&, const Settled&) = default;
};
struct ListAlbum {
  std::int64_t album = 0;
  bool fresh = false;
  bool in_flight = false;
  friend bool operator==(const ListAlbum&, const ListAlbum&) = default;
};
struct PassAlbum {
  std::int64_t album = 0;
  friend bool operator==(const PassAlbum&, const PassAlbum&) = default;
};
struct Recorded {
  std::string frame;
  std::string photo;
  friend bool operator==(const Recorded&, const Recorded&) = default;
};
struct Again { friend bool operator==(const Again&, const Again&) = default; };
}  // namespace step_end

using StepEnd = std::variant<step_end::Settled, step_end::ListAlbum, step_end::PassAlbum,
                             step_end::Recorded, step_end::Again, Halt>;

}  // namespace pexa_upload::engine
