#pragma once
// The sheet the page draws, made from what a survey read: for every album scheme its albums with
// their people, group photos and photo states, the counts of what is sent, changed, deleted and
// already there, whether the bytes fit the storage, the frames the ledger does not hold yet and
// the scheme's print; which scheme the job last uploaded under and which the sheet opens on.
// Pure.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "provider/confirm.hpp"
#include "provider/jobs.hpp"
#include "upload/sheet/sheet.hpp"
#include "upload/survey/compare.hpp"
#include "upload/sheet/album_counts.hpp"
#include "upload/sheet/sheet_print.hpp"

namespace pexa_upload {

// One scheme as the survey found it on the platform and in the files.
struct SchemeStanding {
  std::vector<engine::AlbumStanding> albums;
  std::vector<std::string> fields;
  std::uint64_t bytes = 0;    // left to send
  // Frames the upload would send or list to delete (not those left where they are), and photos
  // the ledger holds for frames the plan no longer delivers that no open fix covers.
  std::uint64_t changes = 0;
  std::map<std::string, engine::PhotoState> states;
  std::map<std::string, std::string> digests;     // frame -> the file's SHA-256, where known
  std::map<std::string, std::int64_t> followed;   // group photos sent after their people elsewhere
};

// What a scheme's drawing takes from its plan alone, before anything is compared: its albums as
// the sheet counts them and the digest of its plan.
struct SchemeParts {
  std::vector<engine::AlbumCount> counts;
  std::string digest;
};
SchemeParts scheme_parts(const pexa_provider::ConfirmedUpload& plan, const engine::PasswordNames& names);

// What the survey read of the job, the platform and the files.
struct SurveyRead {
  std::vector<pexa_provider::ConfirmedUpload> plans;  // the one album first; never empty
  std::vector<std::string> preferred;                 // fields to open on when nothing was uploaded
  engine::PasswordNames names;
  std::map<std::string, std::string> tiles;  // frame -> tile address
  std::vector<SchemeStanding> standings;     // one per plan
  // Made from `plans` and `names` while the platform and the files were read, one per plan; where
  // there is not one for every plan, the printing makes them itself.
  std::vector<SchemeParts> parts;
  std::vector<std::string> raws;
  pexa_provider::QuotaRecord storage;
  std::map<std::int64_t, std::string> album_names;  // the platform's albums by id
  bool selling = false;
};

struct QueueAhead {
  std::uint64_t jobs = 0;
  std::uint64_t bytes = 0;
};

sheet::SurveyShown print_schemes(const SurveyRead& read, const std::optional<QueueAhead>& ahead);

// The state a frame is drawn with; a frame without one is new.
sheet::PhotoShown photo_shown(const engine::PhotoState* state);

}  // namespace pexa_upload
