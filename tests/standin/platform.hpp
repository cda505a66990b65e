#pragma once
// The photo platform as the stand-in plays it: its OAuth token endpoint (password and single-use
// refresh-token grants, checked against the client pairs it accepts), its "/v4" API (the accounts
// a token reaches), and the maker's service that hands out the client pair (its requests signed by
// the device key). Installed as the standing behaviour of a Standin's routes, so a test can still
// script any request to fail in its own way.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/standin/standin.hpp"

namespace pexa_standin {

// A job as the platform lists it; `status` is "created", "published" or "archived".
struct StandinJob {
  std::int64_t id = 0;
  std::string name;
  std::string status = "created";
  std::optional<std::string> shoot;  // "YYYY-MM-DD"
  std::optional<std::int64_t> client;
  std::optional<std::uint32_t> estimated;
};

struct StandinSubject {
  std::int64_t id = 0;
  std::string first_name;
  std::string last_name;
  std::string group;
};

// One photo password of a job.
struct StandinCode {
  std::int64_t id = 0;
  std::optional<std::int64_t> subject;
  std::string code;
  bool active = true;
};

struct PairIssue {
  std::string version;
  std::string client_id;
  std::string client_secret;
};

class Platform {
 public:
  static constexpr const char* kTokenPath = "/oauth/access_token";
  static constexpr const char* kAccountsPath = "/v4/accounts";
  static constexpr const char* kPairPath = "/pexa/v1/client-pair";
  static constexpr const char* kJobsPath = "/v4/jobs";
  static constexpr const char* kClientsPath = "/v4/contractees";
  static constexpr const char* kPasswordsPath = "/v4/passwords";
  // "/v4/jobs/{job}/subjects".
  static std::string subjects_path(std::int64_t job);

  // Installs the routes; starts with the pair "v1" and tokens that last an hour.
  explicit Platform(Standin& standin);
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  std::string token_endpoint() const { return standin_.url(kTokenPath); }
  std::string api_base() const { return standin_.url("/v4"); }
  std::string pair_service() const { return standin_.url(kPairPath); }

  void add_user(std::string login, std::string password, std::vector<std::int64_t> studios);
  void set_studios(const std::string& login, std::vector<std::int64_t> studios);
  // The pair the service hands out from now on; earlier pairs stay accepted unless revoked.
  void issue_pair(PairIssue pair);
  // The token endpoint refuses the pair from now on ("invalid_client").
  void revoke_pair(const std::string& version);
  void set_expires_in(std::int64_t seconds);
  void set_refresh_tokens(bool issue);
  // Grants a scope word that was not asked for.
  void set_extra_scope(std::optional<std::string> word);

  // Every refresh token posted to the token endpoint, in arrival order.
  std::vector<std::string> refresh_tokens_posted() const;
  std::size_t grants(const std::string& grant_type) const;
  // The refresh token last issued to the login.
  std::optional<std::string> last_refresh_token(const std::string& login) const;
  bool is_live(const std::string& access_token) const;
  // Takes `access_token` as the login's from now on, as if the token endpoint had issued it.
  void accept_token(const std::string& access_token, const std::string& login);
  // The access tokens issued so far stop working (401); a renewal issues a live one.
  void spend_access_tokens();

  // The studio's jobs and clients (every login sees them), paged 100 a page by "page" and
  // "limit", jobs sorted by id descending and filtered by "status", clients by id.
  void add_job(StandinJob job);
  void add_client(std::int64_t id, std::string name);
  // A job's subjects and photo passwords, paged by id; a password can also be read by id.
  void set_subjects(std::int64_t job, std::vector<StandinSubject> subjects);
  void set_codes(std::int64_t job, std::vector<StandinCode> codes);

 private:
  struct State;
  Standin& standin_;
  // Shared with the routes, which may still be answering while this object goes.
  std::shared_ptr<State> state_;
};

// Base64 without padding in the URL-safe alphabet, decoded; nothing for other input.
std::optional<std::string> base64url_decode(std::string_view text);
std::string base64url_encode(std::string_view bytes);
// Whether a DER ECDSA signature over SHA-256(message) verifies under a P-256 point (either SEC1 form).
bool verifies(const std::string& public_point, const std::string& message, const std::string& signature);

}  // namespace pexa_standin
