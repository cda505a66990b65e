#pragma once
// The one interface through which every feature talks to the photo platform, and its GotPhoto
// implementation. No operation performs input or output: builders return request records for the
// caller to send, readers take the reply that came back.
//
// The 46 operations are virtual members in a fixed order (slot 0 first), so that a pager or any
// other caller holding a `const Provider&` reaches them the same way.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/album.hpp"
#include "core/platform_rules.hpp"
#include "core/roster.hpp"
#include "provider/albums.hpp"
#include "provider/codes.hpp"
#include "provider/jobs.hpp"
#include "provider/subjects.hpp"
#include "provider/wire.hpp"

namespace pexa_provider {

using pexa_core::ProviderCapabilities;
using pexa_core::Upload;
using pexa_core::album::AlbumScheme;
using pexa_core::album::FieldScheme;

// What a reply's status means to a caller that has to decide what to do next.
enum class StatusKind : std::uint8_t { Ok, SignInAgain, Refused, Retry };
enum class RetryReason : std::uint8_t { RateLimited, ServerFailure, NoReply };

struct StatusClass {
  StatusKind kind = StatusKind::Ok;
  std::optional<RetryReason> reason;  // only for Retry
  std::uint16_t status = 0;
  friend bool operator==(const StatusClass&, const StatusClass&) = default;
};

// The platform's rules for codes and uploads.
struct ProviderRules {
  std::optional<std::uint32_t> code_ceiling;  // the most codes one photo may carry
  std::string code_prefix;                    // written before a code in a photo's metadata
  Upload upload;
  friend bool operator==(const ProviderRules&, const ProviderRules&) = default;
};

// The derived debug text of a scheme: "One", or "Fields(FieldScheme { upload: Upload { … }, fields:
// […] })"; the alternate form is the pretty-printed one, four spaces to a level.
std::string scheme_debug(const AlbumScheme& scheme, bool alternate = false);

class Provider {
 public:
  virtual ~Provider() = default;

  // 0
  virtual std::string display_name() const = 0;
  // 1: the platform's capability record.
  virtual ProviderCapabilities capabilities() const;
  // 2: the roster dimensions, broadest first.
  virtual std::vector<std::string> dimension_labels() const = 0;
  // 3
  virtual std::string top_dimension() const = 0;
  // 4: key and label of each field an album may be named by.
  virtual std::vector<std::pair<std::string, std::string>> album_field_labels() const = 0;

  // 5, 6
  virtual ProviderRequest jobs_request(std::string_view token, std::uint32_t page, std::uint32_t limit,
                                       std::optional<JobStatus> status) const = 0;
  virtual Reading<std::vector<JobRecord>> parse_jobs(const ProviderReply& reply) const = 0;
  // 7, 8
  virtual ProviderRequest clients_request(std::string_view token, std::uint32_t page, std::uint32_t limit) const = 0;
  virtual Reading<std::vector<ClientRecord>> parse_clients(const ProviderReply& reply) const = 0;
  // 9, 10, 11
  virtual ProviderRequest subjects_request(std::string_view token, std::int64_t job, std::uint32_t page,
                                           std::uint32_t limit) const = 0;
  virtual Reading<std::vector<RosterSubject>> parse_subjects(const ProviderReply& reply) const = 0;
  virtual Reading<std::vector<SubjectIdentifier>> parse_subject(const ProviderReply& reply) const = 0;
  // 12, 13, 14
  virtual std::optional<ProviderRequest> subject_write_request(std::string_view token,
                                                               const SubjectWrite& write) const = 0;
  virtual Reading<SubjectWrite> advance_subject_write(SubjectWrite write, const ProviderReply& reply) const = 0;
  virtual std::optional<ProviderRequest> update_subject_request(std::string_view token, std::int64_t job,
                                                                std::int64_t subject, const SubjectEdit& edit) const = 0;
  // 15: a 403 is "sign in again" unless the caller takes it as a refusal.
  virtual StatusClass classify_status(const ProviderReply& reply, bool forbidden_is_refusal) const;
  // 16 .. 23
  virtual ProviderRequest codes_request(std::string_view token, std::int64_t job, std::uint32_t page,
                                        std::uint32_t limit) const = 0;
  virtual Reading<std::vector<CodeEntry>> parse_codes(const ProviderReply& reply) const = 0;
  virtual ProviderRequest code_ids_request(std::string_view token, std::int64_t job, std::uint32_t page,
                                           std::uint32_t limit) const = 0;
  virtual Reading<std::vector<PasswordEntry>> parse_code_ids(const ProviderReply& reply) const = 0;
  virtual ProviderRequest code_request(std::string_view token, std::int64_t id) const = 0;
  virtual Reading<PasswordReading> parse_code(const ProviderReply& reply, std::int64_t id) const = 0;
  virtual ProviderRequest code_text_request(std::string_view token, std::int64_t id) const = 0;
  virtual Reading<CodeReading> parse_code_text(const ProviderReply& reply, std::int64_t id) const = 0;
  // 24
  virtual ProviderRules upload_rules() const;
  // 25 .. 40
  virtual ProviderRequest albums_request(std::string_view token, std::int64_t job, std::uint32_t page,
                                         std::uint32_t limit) const = 0;
  virtual Reading<std::vector<AlbumRow>> parse_albums(const ProviderReply& reply) const = 0;
  virtual ProviderRequest album_request(std::string_view token, std::int64_t job, std::int64_t album) const = 0;
  virtual Reading<AlbumRow> parse_album(const ProviderReply& reply) const = 0;
  virtual ProviderRequest create_album_request(std::string_view token, std::int64_t job,
                                               std::string_view name) const = 0;
  virtual Reading<std::int64_t> parse_created_album(const ProviderReply& reply) const = 0;
  virtual pexa_core::Result<MultipartRequest, MultipartRefusal> upload_photo_request(
      std::string_view token, std::int64_t album, const PhotoFile& file, std::uint32_t order, bool group) const = 0;
  virtual Reading<std::string> parse_uploaded_photo(const ProviderReply& reply) const = 0;
  virtual pexa_core::Result<MultipartRequest, MultipartRefusal> replace_photo_request(std::string_view token,
                                                                                      std::string_view photo,
                                                                                      const PhotoFile& file) const = 0;
  virtual Reading<pexa_core::Unit> parse_replaced_photo(const ProviderReply& reply, std::string_view photo) const = 0;
  virtual ProviderRequest album_photos_request(std::string_view token, std::int64_t job, std::int64_t album,
                                               std::uint32_t page, std::uint32_t limit) const = 0;
  virtual Reading<PhotoPage> parse_album_photos(const ProviderReply& reply) const = 0;
  virtual ProviderRequest assign_photo_request(std::string_view token, std::int64_t code,
                                               std::string_view photo) const = 0;
  virtual Reading<pexa_core::Unit> parse_assign_photo(const ProviderReply& reply, std::int64_t code) const = 0;
  virtual ProviderRequest code_photos_request(std::string_view token, std::int64_t code,
                                              std::uint32_t expected) const = 0;
  virtual Reading<CodePhotoList> parse_code_photos(const ProviderReply& reply) const = 0;
  // 41 .. 44
  virtual ProviderRequest quota_request(std::string_view token, std::int64_t account) const = 0;
  virtual Reading<QuotaRecord> parse_quota(const ProviderReply& reply) const = 0;
  virtual ProviderRequest job_status_request(std::string_view token, std::int64_t job) const = 0;
  virtual Reading<std::optional<JobStatus>> parse_job_status(const ProviderReply& reply, std::int64_t job) const = 0;
  // 45: the job's roster model built from the pulled subjects under this platform's dimension
  // labels and capabilities.
  virtual pexa_core::Result<pexa_core::roster::Roster, pexa_core::roster::RosterError> section_dimensions(
      std::vector<RosterSubject> subjects) const;
};

// The GotPhoto implementation: its value is the endpoints it sends to.
class GotPhoto : public Provider {
 public:
  explicit GotPhoto(ProviderEndpoints endpoints) : endpoints_(std::move(endpoints)) {}
  // The production platform.
  GotPhoto() : GotPhoto(gotphoto::endpoints(kProductionApiBase)) {}

  const ProviderEndpoints& endpoints() const { return endpoints_; }

  std::string display_name() const override;
  std::vector<std::string> dimension_labels() const override;
  std::string top_dimension() const override;
  std::vector<std::pair<std::string, std::string>> album_field_labels() const override;

  ProviderRequest jobs_request(std::string_view token, std::uint32_t page, std::uint32_t limit,
                               std::optional<JobStatus> status) const override;
  Reading<std::vector<JobRecord>> parse_jobs(const ProviderReply& reply) const override;
  ProviderRequest clients_request(std::string_view token, std::uint32_t page, std::uint32_t limit) const override;
  Reading<std::vector<ClientRecord>> parse_clients(const ProviderReply& reply) const override;
  ProviderRequest subjects_request(std::string_view token, std::int64_t job, std::uint32_t page,
                                   std::uint32_t limit) const override;
  Reading<std::vector<RosterSubject>> parse_subjects(const ProviderReply& reply) const override;
  Reading<std::vector<SubjectIdentifier>> parse_subject(const ProviderReply& reply) const override;
  std::optional<ProviderRequest> subject_write_request(std::string_view token,
                                                       const SubjectWrite& write) const override;
  Reading<SubjectWrite> advance_subject_write(SubjectWrite write, const ProviderReply& reply) const override;
  std::optional<ProviderRequest> update_subject_request(std::string_view token, std::int64_t job, std::int64_t subject,
                                                        const SubjectEdit& edit) const override;
  ProviderRequest codes_request(std::string_view token, std::int64_t job, std::uint32_t page,
                                std::uint32_t limit) const override;
  Reading<std::vector<CodeEntry>> parse_codes(const ProviderReply& reply) const override;
  ProviderRequest code_ids_request(std::string_view token, std::int64_t job, std::uint32_t page,
                                   std::uint32_t limit) const override;
  Reading<std::vector<PasswordEntry>> parse_code_ids(const ProviderReply& reply) const override;
  ProviderRequest code_request(std::string_view token, std::int64_t id) const override;
  Reading<PasswordReading> parse_code(const ProviderReply& reply, std::int64_t id) const override;
  ProviderRequest code_text_request(std::string_view token, std::int64_t id) const override;
  Reading<CodeReading> parse_code_text(const ProviderReply& reply, std::int64_t id) const override;
  ProviderRequest albums_request(std::string_view token, std::int64_t job, std::uint32_t page,
                                 std::uint32_t limit) const override;
  Reading<std::vector<AlbumRow>> parse_albums(const ProviderReply& reply) const override;
  ProviderRequest album_request(std::string_view token, std::int64_t job, std::int64_t album) const override;
  Reading<AlbumRow> parse_album(const ProviderReply& reply) const override;
  ProviderRequest create_album_request(std::string_view token, std::int64_t job, std::string_view name) const override;
  Reading<std::int64_t> parse_created_album(const ProviderReply& reply) const override;
  pexa_core::Result<MultipartRequest, MultipartRefusal> upload_photo_request(std::string_view token, std::int64_t album,
                                                                             const PhotoFile& file, std::uint32_t order,
                                                                             bool group) const override;
  Reading<std::string> parse_uploaded_photo(const ProviderReply& reply) const override;
  pexa_core::Result<MultipartRequest, MultipartRefusal> replace_photo_request(std::string_view token,
                                                                              std::string_view photo,
                                                                              const PhotoFile& file) const override;
  Reading<pexa_core::Unit> parse_replaced_photo(const ProviderReply& reply, std::string_view photo) const override;
  ProviderRequest album_photos_request(std::string_view token, std::int64_t job, std::int64_t album,
                                       std::uint32_t page, std::uint32_t limit) const override;
  Reading<PhotoPage> parse_album_photos(const ProviderReply& reply) const override;
  ProviderRequest assign_photo_request(std::string_view token, std::int64_t code,
                                       std::string_view photo) const override;
  Reading<pexa_core::Unit> parse_assign_photo(const ProviderReply& reply, std::int64_t code) const override;
  ProviderRequest code_photos_request(std::string_view token, std::int64_t code, std::uint32_t expected) const override;
  Reading<CodePhotoList> parse_code_photos(const ProviderReply& reply) const override;
  ProviderRequest quota_request(std::string_view token, std::int64_t account) const override;
  Reading<QuotaRecord> parse_quota(const ProviderReply& reply) const override;
  ProviderRequest job_status_request(std::string_view token, std::int64_t job) const override;
  Reading<std::optional<JobStatus>> parse_job_status(const ProviderReply& reply, std::int64_t job) const override;

 private:
  ProviderEndpoints endpoints_;
};

}  // namespace pexa_provider
