#include "upload/run/next_step.hpp"

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;

bool held_at_all(const HeldListings& held, std::int64_t album) {
  return held.kept.contains(album) || held.read.contains(album);
}

// Whether the album's held listing shows a photo with the bytes of that sending (as sent or as
// the original): the platform may have made it, so the filing pass must place it first.
bool held_with_bytes(const HeldListings& held, const ul::Pending& sending) {
  auto carries = [&](const HeldRows& rows) {
    return rows.any_of([&](const PhotoRow& r) {
      if (!r.file_size || !r.file_crc) return true;  // unknown bytes: it may be ours
      const SizeCrc has{*r.file_size, *r.file_crc};
      return has == sending.sent || has == sending.original;
    });
  };
  if (auto kept = held.kept.find(sending.album); kept != held.kept.end() && carries(kept->second.rows)) return true;
  if (auto read = held.read.find(sending.album); read != held.read.end() && carries(read->second)) return true;
  return false;
}

next::Fix delete_fix(const ul::FrameCopy& copy, ul::Wrong why) {
  return next::Fix{copy.photo, copy.name, ul::Fix{ul::Fix::Arm::Delete, 0, 0, why}};
}

// A photo on the platform that the ledger holds for the frame.
NextStep with_photo(const FrameState& state, const FrameFacts& facts, const FileDigest& digest,
                    const HeldListings& held, const std::map<std::int64_t, std::set<std::string>>& filings) {
  const ul::FrameCopy& copy = *state.copy;
  if (listing_has_photo(held, copy.album, copy.photo) == 0)
    if (auto other = album_holding_photo(held, copy.photo, copy.album))
      return next::Move{held_row(held, *other, copy.photo)->file_name, *other};

  const PhotoRow* row = held_row(held, copy.album, copy.photo);
  const bool kind_changed = row && row->type != pexa_provider::PhotoType::Other &&
                            (row->type == pexa_provider::PhotoType::Group) != facts.group;
  const bool in_plan_album = facts.album == copy.album;
  if (kind_changed) return delete_fix(copy, ul::Wrong::KindChanged);
  if (!in_plan_album && !copy.adopted) return delete_fix(copy, ul::Wrong::InAnotherAlbum);
  if (digest.sha256 != copy.sha256) return next::Resend{copy.photo, copy.name};

  if (!facts.group && facts.passwords.empty()) return next::Unfiled{};
  const std::set<std::int64_t> wanted(facts.passwords.begin(), facts.passwords.end());
  for (std::int64_t p : state.filed)
    if (!wanted.contains(p)) return delete_fix(copy, ul::Wrong::FiledUnderSomebodyElse);
  std::vector<std::int64_t> to_file;
  bool on_platform_only = false;
  for (std::int64_t p : facts.passwords) {
    if (state.filed.contains(p)) continue;
    auto known = filings.find(p);
    if (known == filings.end()) return next::ReadFilings{p};
    if (known->second.contains(copy.photo)) on_platform_only = true;
    else to_file.push_back(p);
  }
  if (!to_file.empty()) return next::File{copy.photo, std::move(to_file)};
  if (on_platform_only || state.read_back_due) return next::Recorded{copy.photo};
  return next::Settled{};
}

}  // namespace

NextStep next_step(const Record& reading, const FrameFacts& facts, const FileDigest& digest, const HeldListings& held,
                   const std::map<std::int64_t, std::set<std::string>>& filings) {
  if (const auto* why = std::get_if<Refusal>(&digest.sent)) return next::Refuse{*why};
  const FrameState* found = ul::find_frame(reading, facts.frame);
  const FrameState state = found ? *found : FrameState{};

  // A sending never answered: its album is listed before anything else is sent. Once a listing
  // is held that shows no photo with its bytes, the sending was cut off and the frame goes on as
  // if it had not been made (sent again under its current name).
  if (const auto* p = std::get_if<ul::Pending>(&state.pending)) {
    if (!held_at_all(held, p->album)) return next::ListAlbum{p->album, true};
    if (held_with_bytes(held, *p)) return next::Recheck{};
  }
  if (state.copy) return with_photo(state, facts, digest, held, filings);
  if (!facts.album) return next::FindAlbum{};
  if (!held_at_all(held, *facts.album)) return next::ListAlbum{*facts.album, false};
  if (!state.named || state.named->album != *facts.album) return next::Recheck{};
  return next::Send{state.named->name};
}

}  // namespace pexa_upload::engine
