#pragma once
// The platform's share of an upload plan: the plan record, the password gate that resolves every
// delivered photo to the passwords of the people it shows, the survey that makes one album
// scheme's plan, and the check that rebuilds a plan from the confirmed file as read back.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/album.hpp"
#include "core/platform_rules.hpp"
#include "core/result.hpp"
#include "core/roster.hpp"
#include "core/roster/group_photo.hpp"
#include "provider/codes.hpp"
#include "provider/delivery.hpp"

namespace pexa_provider {

using pexa_core::Upload;
using pexa_core::album::AlbumScheme;
using pexa_core::roster::RosterSubject;

// The container class a photo is sent as.
enum class PhotoFormat : std::uint8_t { Jpeg, Png };

enum class FrameKind : std::uint8_t { Person, Group };

struct PlannedFrame {
  std::string frame;
  // A person's photo: at least one, distinct, first seen first. A group photo: none.
  std::vector<std::int64_t> passwords;
  // Sanitized and never blank; none means the plan's one album.
  std::optional<std::string> album;
  std::uint32_t order = 0;  // position in its album
  PhotoFormat format = PhotoFormat::Jpeg;
  FrameKind kind = FrameKind::Person;
  friend bool operator==(const PlannedFrame&, const PlannedFrame&) = default;
};

// The plan of one job under one album scheme. Frame keys are unique; albums sanitized, not blank.
struct UploadPlan {
  std::string one_album;
  std::vector<PlannedFrame> frames;
  AlbumScheme scheme;
  std::int64_t job = 0;
  // Delivered other-format files (tiff, cr3) with no planned photo of the same stem: shown, never sent.
  std::set<std::string> raws;
  friend bool operator==(const UploadPlan&, const UploadPlan&) = default;
};

// The upload section of the confirmed plan file, as its writer stores it and its reader gives it back.
struct ConfirmedUpload {
  std::int64_t job = 0;
  std::vector<std::string> scheme;  // the field names the albums are named by; empty for one album
  std::string one_album;
  std::vector<PlannedFrame> frames;
  std::set<std::string> raws;
  friend bool operator==(const ConfirmedUpload&, const ConfirmedUpload&) = default;
};

// A delivered photo's passwords, distinct, in delivery order.
struct FramePasswords {
  std::string frame;
  std::vector<std::int64_t> passwords;
  friend bool operator==(const FramePasswords&, const FramePasswords&) = default;
};

// Why the gate holds a plan: people delivered to with no active password, with several, and people
// not among the job's names as this machine holds them.
struct GateReasons {
  std::set<std::int64_t> without;
  std::set<std::int64_t> several;
  std::set<std::int64_t> not_on_the_names;
  friend bool operator==(const GateReasons&, const GateReasons&) = default;
};

// The class of a photo in the job's photo index.
enum class Container : std::uint8_t { Jpeg, Png, Other, NotIndexed };

// The job's password rows and the job they were read for.
struct PasswordsRead {
  std::vector<PasswordEntry> rows;
  std::int64_t job = 0;
};

// The group photos a readiness record delivers, with the group context they are looked up in.
struct GroupPhotos {
  std::vector<GroupDelivery> deliveries;
  const pexa_core::roster::group_photo::GroupRoster* context = nullptr;
};

// Why no plan was made.
struct OtherJob {
  std::int64_t asked = 0;
  std::int64_t read = 0;
  friend bool operator==(const OtherJob&, const OtherJob&) = default;
};
struct BlankName {
  friend bool operator==(const BlankName&, const BlankName&) = default;
};
struct Held {
  std::set<std::string> unscanned;
  std::optional<GateReasons> gate;
  friend bool operator==(const Held&, const Held&) = default;
};
using ConfirmRefusal = std::variant<OtherJob, BlankName, Held>;

// The name rules of a plan: the rules' replacements, in their order, then at most `name_limit`
// characters. The result is not trimmed.
std::string sanitize_name(std::string_view name, const Upload& rules);

// Empty once Unicode white space is removed from both ends.
bool blank_name(std::string_view name);

namespace confirm {

// Resolves every delivered photo to the active password of each person it is delivered to.
pexa_core::Result<std::vector<FramePasswords>, GateReasons> frame_passwords(const std::vector<Delivery>& deliveries,
                                                                             const std::vector<PasswordEntry>& passwords,
                                                                             const std::set<std::int64_t>& name_ids);

// Highest order already held for a lower-cased album name (0 for none).
using OrderLookup = std::function<std::uint32_t(std::string_view album)>;
using ContainerLookup = std::function<Container(std::string_view frame)>;

// One album scheme's upload plan of the job, or why there is none.
pexa_core::Result<UploadPlan, ConfirmRefusal> survey(std::int64_t job, const std::vector<Delivery>& deliveries,
                                                     const std::optional<GroupPhotos>& group_photos,
                                                     const PasswordsRead& passwords,
                                                     const std::vector<RosterSubject>& names, const Upload& rules,
                                                     const AlbumScheme& scheme, std::string_view folder_name,
                                                     const ContainerLookup& container, const OrderLookup& order);

// The plan a confirmed file holds, rebuilt for the job being run, or nothing when the file breaks
// a rule of the plan: an unknown scheme, a repeated frame, a group photo with passwords or a
// person's photo without, a password repeated within a photo, a blank album or one album, or a
// plan of another job.
std::optional<UploadPlan> confirmed_plan(const ConfirmedUpload& confirmed, const Upload& rules, std::int64_t job);

}  // namespace confirm
}  // namespace pexa_provider
