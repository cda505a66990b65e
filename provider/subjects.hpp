#pragma once
// A job's people on the platform: the subjects list with the identifiers subjects carry, the
// subject write (create a subject, then make sure it holds a photo password) and the update.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain.hpp"
#include "core/roster.hpp"
#include "provider/wire.hpp"

namespace pexa_provider {

using pexa_core::roster::RosterSubject;

// One element of a subjects reply.
struct SubjectRecord {
  std::int64_t id = 0;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> institution;
  std::optional<std::string> group;
  std::optional<std::string> teacher;
  std::optional<std::string> identifier;
  friend bool operator==(const SubjectRecord&, const SubjectRecord&) = default;
};

// An identifier a subject carries, as the row carries it.
struct SubjectIdentifier {
  std::string identifier;
  std::int64_t subject = 0;
  friend bool operator==(const SubjectIdentifier&, const SubjectIdentifier&) = default;
};

enum class WriteStep : std::uint8_t { Create, ListPasswords, CreatePassword, Done };

// One subject write: created in the job, then its photo password listed or made.
struct SubjectWrite {
  std::optional<std::int64_t> subject;  // none until the create reply has been read
  std::string given_name;
  std::string family_name;
  // Only the fields "Institution", "Group" and "Teacher" are ever sent.
  std::vector<pexa_core::domain::Group> groups;
  std::string identifier;  // sent as both "reference" and "identifier"
  std::int64_t job = 0;
  std::uint32_t page = 0;
  std::uint32_t limit = 0;
  WriteStep step = WriteStep::Create;
  friend bool operator==(const SubjectWrite&, const SubjectWrite&) = default;
};

// A change to a subject: present names are sent; a label mapped to a value sets the field, mapped
// to none (or a blank value) clears it.
struct SubjectEdit {
  std::optional<std::string> given_name;
  std::optional<std::string> family_name;
  std::map<std::string, std::optional<std::string>> groups;
};

namespace gotphoto {

ProviderRequest subjects_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                                 std::uint32_t page, std::uint32_t limit);

// The rows of a subjects reply; both subject readers read the reply through it.
Reading<std::vector<SubjectRecord>> read_subject_record(const ProviderReply& reply);

// One roster subject per row, in reply order, with up to three groups in the order Institution,
// Group, Teacher (empty values left out).
Reading<std::vector<RosterSubject>> parse_subjects(const ProviderReply& reply);

// One identifier per row whose identifier is not blank.
Reading<std::vector<SubjectIdentifier>> parse_subject(const ProviderReply& reply);

// The write's next request, or none once it is done.
std::optional<ProviderRequest> subject_write_request(const ProviderEndpoints& at, std::string_view token,
                                                     const SubjectWrite& write);

// The write after the reply to its last request.
Reading<SubjectWrite> advance_subject_write(SubjectWrite write, const ProviderReply& reply);

// The update of a subject, or none when the edit carries nothing to send.
std::optional<ProviderRequest> update_subject_request(const ProviderEndpoints& at, std::string_view token,
                                                      std::int64_t job, std::int64_t subject, const SubjectEdit& edit);

}  // namespace gotphoto
}  // namespace pexa_provider
