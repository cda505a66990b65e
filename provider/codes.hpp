#pragma once
// The job's access codes, which the platform keeps as password records: the two page lists (with
// and without code text), the single reads by id, the photo test and the code rule.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "provider/wire.hpp"

namespace pexa_provider {

// One photo password of the codes list.
struct CodeEntry {
  std::optional<std::int64_t> subject;
  std::string code;
  bool active = false;
  friend bool operator==(const CodeEntry&, const CodeEntry&) = default;
};

// One photo password of the password list.
struct PasswordEntry {
  std::optional<std::int64_t> subject;
  std::int64_t id = 0;
  bool active = false;
  friend bool operator==(const PasswordEntry&, const PasswordEntry&) = default;
};

// One password read by id.
struct PasswordReading {
  std::optional<std::int64_t> subject;
  std::optional<std::int64_t> job;  // none for job_id 0
  std::int64_t id = 0;
  bool photo = false;
  bool active = false;
  friend bool operator==(const PasswordReading&, const PasswordReading&) = default;
};

// One password read by id with its code text.
struct CodeReading {
  std::optional<std::int64_t> subject;
  std::optional<std::int64_t> job;
  std::int64_t id = 0;
  bool photo = false;
  bool active = false;
  std::optional<std::string> code;  // none for an unusable code of an inactive password
  friend bool operator==(const CodeReading&, const CodeReading&) = default;
};

// True for "photo" in any ASCII case, exactly five characters.
bool is_photo_type(std::string_view type);

// True for a non-empty code of printable ASCII (0x20..0x7E) without a comma.
bool usable_code(std::string_view code);

namespace gotphoto {

// The "subject_id" member of a password row: null gives none, an id gives that subject.
pexa_core::json::Field subject_id_field(std::optional<std::int64_t>& out);

// The path listing a job's photo passwords with the given `fields` (already encoded), by id.
std::string passwords_path(std::int64_t job, std::string_view fields, std::uint32_t page, std::uint32_t limit);

ProviderRequest codes_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                              std::uint32_t page, std::uint32_t limit);
Reading<std::vector<CodeEntry>> parse_codes(const ProviderReply& reply);

ProviderRequest code_ids_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                                 std::uint32_t page, std::uint32_t limit);
Reading<std::vector<PasswordEntry>> parse_code_ids(const ProviderReply& reply);

ProviderRequest code_request(const ProviderEndpoints& at, std::string_view token, std::int64_t id);
Reading<PasswordReading> parse_code(const ProviderReply& reply, std::int64_t id);

ProviderRequest code_text_request(const ProviderEndpoints& at, std::string_view token, std::int64_t id);
Reading<CodeReading> parse_code_text(const ProviderReply& reply, std::int64_t id);

}  // namespace gotphoto
}  // namespace pexa_provider
