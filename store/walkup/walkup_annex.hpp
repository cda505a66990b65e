#pragma once
// The walk-up annex document: the sealed per-job record in which a handset keeps the people it
// added at a camera (rows), the changes of names and group values asked for people of the job
// (edits) and how far each walk-up got with the photo platform. Format "pexa.walk-up-annex",
// versions 3 (rows only) and 4 (rows, edits and a count of saves). This system only opens it.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "store/caches/sealed.hpp"
#include "store/walkup/walkup_records.hpp"

namespace pexa_store {

inline constexpr std::string_view kWalkUpAnnexFormat = "pexa.walk-up-annex";

// An opened annex. Rows keep their stored values unchanged; edits are in their opened form.
struct WalkUpAnnex {
  std::string account;
  std::int64_t job = 0;
  std::vector<WireWalkUp> rows;
  std::vector<Edit> edits;
  // The annex's count of saves (0 for version 3).
  std::uint64_t saves = 0;
  friend bool operator==(const WalkUpAnnex&, const WalkUpAnnex&) = default;
};

// The annex's own open faults; positions are zero-based indexes into the body's lists.
namespace annex_fault {
struct RowWithoutKey {
  std::uint64_t row = 0;
  friend bool operator==(const RowWithoutKey&, const RowWithoutKey&) = default;
};
// Claimed by the preamble, then held by the body.
struct CountsDisagree {
  std::uint32_t claimed_rows = 0;
  std::uint32_t claimed_unanswered = 0;
  std::uint32_t claimed_edits = 0;
  std::uint32_t held_rows = 0;
  std::uint32_t held_unanswered = 0;
  std::uint32_t held_edits = 0;
  friend bool operator==(const CountsDisagree&, const CountsDisagree&) = default;
};
struct EditWithoutKey {
  std::uint64_t edit = 0;
  friend bool operator==(const EditWithoutKey&, const EditWithoutKey&) = default;
};
struct EditWithoutChange {
  std::uint64_t edit = 0;
  friend bool operator==(const EditWithoutChange&, const EditWithoutChange&) = default;
};
struct SavedPastSaves {
  std::uint64_t edit = 0;
  friend bool operator==(const SavedPastSaves&, const SavedPastSaves&) = default;
};
struct PersonEditedTwice {
  std::uint64_t edit = 0;
  std::uint64_t earlier = 0;
  friend bool operator==(const PersonEditedTwice&, const PersonEditedTwice&) = default;
};
struct KeyRepeated {
  std::uint64_t row = 0;
  std::uint64_t earlier = 0;
  friend bool operator==(const KeyRepeated&, const KeyRepeated&) = default;
};
}  // namespace annex_fault

// Why an annex would not open: the eleven faults every sealed document shares, then the annex's own.
struct WalkUpAnnexFault {
  using Arm = std::variant<envelope::ZeroKey, envelope::ZeroNonce, envelope::NoPreamble, envelope::PreambleUnreadable,
                           envelope::WrongFormat, envelope::WrongVersion, envelope::NonceUnusable,
                           envelope::NotAskedFor, envelope::NotBase64, envelope::NotSealed, envelope::BodyUnreadable,
                           annex_fault::RowWithoutKey, annex_fault::CountsDisagree, annex_fault::EditWithoutKey,
                           annex_fault::EditWithoutChange, annex_fault::SavedPastSaves,
                           annex_fault::PersonEditedTwice, annex_fault::KeyRepeated>;
  Arm arm;
  std::string sentence() const;
  friend bool operator==(const WalkUpAnnexFault&, const WalkUpAnnexFault&) = default;
};

// Opens an annex for the account and job asked for, checking the envelope, the body's records,
// every edit, the row keys and the preamble's counts, in that order. Pure: no input or output.
// The key is used where it lies; no copy of it is made.
pexa_core::Result<WalkUpAnnex, WalkUpAnnexFault> open_walkup_annex(const RosterKey& key, std::string_view account,
                                                                   std::int64_t job, std::string_view document);

}  // namespace pexa_store
