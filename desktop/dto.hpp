#pragma once
// Transfer types: the shared model's types as the page reads and sends them. Values cross,
// prose does not: arms, numbers, ids and names, never a sentence. Every conversion from a
// core type is a switch over every core arm without a default, so that a new core arm stops
// the build until it has a twin here.
#include <cstdint>
#include <optional>
#include <string>

#include "core/domain.hpp"
#include "core/event.hpp"
#include "core/holding.hpp"
#include "core/matching.hpp"
#include "core/roster.hpp"
#include "desktop/wire.hpp"
#include "jobs/dto.hpp"
#include "scan/assign.hpp"
#include "scan/names/dto.hpp"

namespace pexa_desktop::dto {

inline constexpr std::string_view kModule = "pexa_desktop_lib::dto";

// An instant in milliseconds since 1970 as a command argument, crossing as a plain number.
struct Instant {
  std::int64_t ms = 0;
  friend bool operator==(const Instant&, const Instant&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Instant& i) { return i.ms; }
  static json::Read<Instant> read(const json::Value& v);
};

// The job side's transfer types, named here as the desktop's own.
using pexa_jobs::dto::BandDto;
using pexa_jobs::dto::CloseControlDto;
using pexa_jobs::dto::StandingDto;
using pexa_jobs::dto::SubjectsDto;
using pexa_jobs::dto::from_dto;
using pexa_jobs::dto::to_dto;
// The names view's own, read and written here as there.
using pexa_scan::names::dto::FlagKindDto;
using pexa_scan::names::dto::FlagKindDtoInfo;
using pexa_scan::names::dto::GroupDto;
using pexa_scan::names::dto::JobKey;
using pexa_scan::names::dto::SubjectOrderDto;
using pexa_scan::names::dto::SubjectOrderDtoInfo;
using pexa_scan::names::dto::from_dto;
using pexa_scan::names::dto::to_dto;
// The matcher's statuses as the photos view files them.
using FrameStatusDto = pexa_scan::assign::FrameStatusDto;

// ---- Conversions from the shared model, and back for what the page sends ----

inline JobKey job_key(pexa_core::domain::JobId id) { return JobKey{id}; }
inline pexa_core::domain::JobId job_id(JobKey key) { return key.id; }
using pexa_scan::assign::to_dto;

struct FrameStatusDtoInfo {
  static constexpr std::string_view name = "FrameStatusDto";
  static constexpr std::string_view module = kModule;
  static constexpr std::string_view doc = "The filing of one photo.";
  static constexpr std::array<EnumArm<FrameStatusDto>, 13> arms{{
      {FrameStatusDto::Assigned, "assigned", "Inside one subject's interval, clear of both edges."},
      {FrameStatusDto::Boundary, "boundary",
       "Near a tap, and settled onto one side of it by the photos around it; filed with that side's subject."},
      {FrameStatusDto::Tagged, "tagged",
       "Filed by the code in the file: no tap could reach it, or the taps near it could not choose and the code "
       "names one of them."},
      {FrameStatusDto::Undecided, "undecided",
       "Near a tap, and the photos around it could not say which side it belongs to; filed with nobody until "
       "somebody looks."},
      {FrameStatusDto::TagDisagrees, "tag-disagrees",
       "The code in the file names someone the taps do not; filed with nobody until somebody looks."},
      {FrameStatusDto::UnknownTag, "unknown-tag",
       "The code in the file names nobody on the roster; filed with nobody until somebody looks."},
      {FrameStatusDto::BeforeFirstTap, "before-first-tap", "Shot before the first tap of its partition."},
      {FrameStatusDto::Uncalibrated, "uncalibrated",
       "Its camera body has no clock offset in force at the shutter instant."},
      {FrameStatusDto::VoidedSubject, "voided-subject", "Landed in the interval of a retracted tap."},
      {FrameStatusDto::UnresolvedSubject, "unresolved-subject",
       "Landed in the interval of a tap the log disagrees with itself about."},
      {FrameStatusDto::MissingTaps, "missing-taps", "Its interval spans a journal sequence number that never arrived."},
      {FrameStatusDto::CalibrationFrame, "calibration-frame",
       "A photograph of a phone's clock screen, not of a subject."},
      {FrameStatusDto::AwaitingPhoneLog, "awaiting-phone-log",
       "Only its code would file it, and its camera photographed the screen of a phone whose log is not here."},
  }};
};

}  // namespace pexa_desktop::dto

namespace pexa_core::wire {

template <>
struct Wire<pexa_desktop::dto::FrameStatusDto> : StringEnumWire<pexa_desktop::dto::FrameStatusDto, pexa_desktop::dto::FrameStatusDtoInfo> {};

}  // namespace pexa_core::wire
