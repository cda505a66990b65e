#include "tests/standin/platform.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace pexa_standin {
namespace {

using nlohmann::json;

Reply error(int status, const char* code) { return Reply::json(status, json{{"error", code}}.dump()); }

}  // namespace

// ECDSA P-256 over SHA-256 with a public point in either SEC1 form.
bool verifies(const std::string& public_point, const std::string& message, const std::string& signature) {
  EVP_PKEY_CTX* from = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(public_point.data()),
                                        public_point.size()),
      OSSL_PARAM_construct_end(),
  };
  bool ok = from && EVP_PKEY_fromdata_init(from) == 1 && EVP_PKEY_fromdata(from, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_MD_CTX* md = ok ? EVP_MD_CTX_new() : nullptr;
  ok = ok && md && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
       EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                        reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(from);
  return ok;
}

struct Platform::State {
  struct Token {
    std::string login;
    bool spent = false;
  };
  std::mutex mutex;
  std::map<std::string, std::pair<std::string, std::vector<std::int64_t>>> users;
  std::map<std::string, PairIssue> pairs;
  std::set<std::string> revoked;
  std::string current_pair;
  std::int64_t expires_in = 3600;
  bool refresh_tokens = true;
  std::optional<std::string> extra_scope;
  std::map<std::string, std::string> access;
  std::map<std::string, Token> refresh;
  std::map<std::string, std::string> last_refresh;
  std::uint64_t counter = 0;
  std::vector<StandinJob> jobs;
  std::map<std::int64_t, std::string> clients;
  std::map<std::int64_t, std::vector<StandinSubject>> subjects;
  std::map<std::int64_t, std::vector<StandinCode>> codes;  // by job

  Reply issue(const std::string& login, const std::string& scope);
  Reply token(const Request& r);
  Reply accounts(const Request& r);
  Reply pair(const Request& r);
  // Null when the bearer is live; else the 401 to answer.
  std::optional<Reply> refuse_bearer(const Request& r);
  Reply list_jobs(const Request& r);
  Reply list_clients(const Request& r);
  Reply list_subjects(const Request& r, std::int64_t job);
  Reply list_codes(const Request& r);
  Reply one_code(const Request& r, std::int64_t id);
};

std::string base64url_encode(std::string_view bytes) {
  static constexpr char kA[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buf = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buf = (buf << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kA[(buf >> bits) & 63];
    }
  }
  if (bits > 0) out += kA[(buf << (6 - bits)) & 63];
  return out;
}

namespace {

std::int64_t number_param(const Request& r, std::string_view name, std::int64_t otherwise) {
  const auto text = r.param(name);
  if (!text || text->empty()) return otherwise;
  try {
    return std::stoll(*text);
  } catch (...) {
    return otherwise;
  }
}

// One page ("page" from 1, "limit") of rows.
template <class T>
json page_of(const Request& r, const std::vector<T>& rows, json (*write)(const T&)) {
  const std::int64_t page = std::max<std::int64_t>(1, number_param(r, "page", 1));
  const std::int64_t limit = std::max<std::int64_t>(1, number_param(r, "limit", 100));
  json out = json::array();
  const std::int64_t from = (page - 1) * limit;
  for (std::int64_t i = from; i < from + limit && i < static_cast<std::int64_t>(rows.size()); ++i) {
    out.push_back(write(rows[static_cast<std::size_t>(i)]));
  }
  return out;
}

json job_json(const StandinJob& j) {
  json row = {{"id", j.id}, {"name", j.name}, {"internal_name", ""}, {"status", j.status}};
  row["shoot"] = j.shoot ? json(*j.shoot) : json(nullptr);
  row["contractee_id"] = j.client ? json(*j.client) : json(nullptr);
  row["estimated_subjects"] = j.estimated ? json(*j.estimated) : json(nullptr);
  return row;
}

json client_json(const std::pair<std::int64_t, std::string>& c) { return {{"id", c.first}, {"name", c.second}}; }

json subject_json(const StandinSubject& s) {
  return {{"id", s.id}, {"first_name", s.first_name}, {"last_name", s.last_name}, {"institution", "School"},
          {"group", s.group}, {"teacher", nullptr}, {"identifier", nullptr}};
}

json code_json(const StandinCode& c) {
  json row = {{"id", c.id}, {"code", c.code}, {"type", "photo"}, {"active", c.active}};
  row["subject_id"] = c.subject ? json(*c.subject) : json(nullptr);
  return row;
}

// The row with only the members the request's "fields" names ("|" between them), as the
// platform answers; every member without it.
json only_fields(const Request& r, json row) {
  const auto fields = r.param("fields");
  if (!fields || fields->empty()) return row;
  std::set<std::string> wanted;
  std::size_t at = 0;
  while (at <= fields->size()) {
    const auto bar = fields->find('|', at);
    const auto end = bar == std::string::npos ? fields->size() : bar;
    wanted.insert(fields->substr(at, end - at));
    at = end + 1;
  }
  json out = json::object();
  for (auto it = row.begin(); it != row.end(); ++it)
    if (wanted.contains(it.key())) out[it.key()] = it.value();
  return out;
}

}  // namespace

std::optional<Reply> Platform::State::refuse_bearer(const Request& r) {
  const auto token = r.bearer();
  if (!token || access.find(*token) == access.end()) return error(401, "unauthorized");
  return std::nullopt;
}

Reply Platform::State::list_jobs(const Request& r) {
  std::lock_guard lock(mutex);
  if (auto refused = refuse_bearer(r)) return *refused;
  const auto status = r.param("status");
  std::vector<StandinJob> rows;
  for (const StandinJob& j : jobs) {
    if (!status || j.status == *status) rows.push_back(j);
  }
  std::sort(rows.begin(), rows.end(), [](const StandinJob& a, const StandinJob& b) { return a.id > b.id; });
  return Reply::json(200, page_of(r, rows, &job_json).dump());
}

Reply Platform::State::list_clients(const Request& r) {
  std::lock_guard lock(mutex);
  if (auto refused = refuse_bearer(r)) return *refused;
  const std::vector<std::pair<std::int64_t, std::string>> rows(clients.begin(), clients.end());
  return Reply::json(200, page_of(r, rows, &client_json).dump());
}

Reply Platform::State::list_subjects(const Request& r, std::int64_t job) {
  std::lock_guard lock(mutex);
  if (auto refused = refuse_bearer(r)) return *refused;
  return Reply::json(200, page_of(r, subjects[job], &subject_json).dump());
}

Reply Platform::State::list_codes(const Request& r) {
  std::lock_guard lock(mutex);
  if (auto refused = refuse_bearer(r)) return *refused;
  const auto found = codes.find(number_param(r, "job_id", 0));
  if (found == codes.end()) return Reply::json(200, "[]");
  json rows = page_of(r, found->second, &code_json);
  for (auto& row : rows) row = only_fields(r, std::move(row));
  return Reply::json(200, rows.dump());
}

Reply Platform::State::one_code(const Request& r, std::int64_t id) {
  std::lock_guard lock(mutex);
  if (auto refused = refuse_bearer(r)) return *refused;
  for (const auto& [job, list] : codes) {
    for (const StandinCode& c : list) {
      if (c.id != id) continue;
      json row = code_json(c);
      row["job_id"] = job;
      return Reply::json(200, only_fields(r, std::move(row)).dump());
    }
  }
  return error(404, "not_found");
}

std::optional<std::string> base64url_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

Platform::Platform(Standin& standin) : standin_(standin), state_(std::make_shared<State>()) {
  issue_pair({"v1", "pexa-client-1", "secret one"});
  standin_.on("POST", kTokenPath, [s = state_](const Request& r) { return s->token(r); });
  standin_.on("GET", kAccountsPath, [s = state_](const Request& r) { return s->accounts(r); });
  standin_.on("POST", kPairPath, [s = state_](const Request& r) { return s->pair(r); });
  standin_.on("GET", kJobsPath, [s = state_](const Request& r) { return s->list_jobs(r); });
  standin_.on("GET", kClientsPath, [s = state_](const Request& r) { return s->list_clients(r); });
  standin_.on("GET", kPasswordsPath, [s = state_](const Request& r) { return s->list_codes(r); });
}

std::string Platform::subjects_path(std::int64_t job) { return "/v4/jobs/" + std::to_string(job) + "/subjects"; }

void Platform::spend_access_tokens() {
  std::lock_guard lock(state_->mutex);
  state_->access.clear();
}

void Platform::add_job(StandinJob job) {
  std::lock_guard lock(state_->mutex);
  state_->jobs.push_back(std::move(job));
}

void Platform::add_client(std::int64_t id, std::string name) {
  std::lock_guard lock(state_->mutex);
  state_->clients[id] = std::move(name);
}

void Platform::set_subjects(std::int64_t job, std::vector<StandinSubject> subjects) {
  {
    std::lock_guard lock(state_->mutex);
    state_->subjects[job] = std::move(subjects);
  }
  standin_.on("GET", subjects_path(job), [s = state_, job](const Request& r) { return s->list_subjects(r, job); });
}

void Platform::set_codes(std::int64_t job, std::vector<StandinCode> codes) {
  std::vector<std::int64_t> ids;
  {
    std::lock_guard lock(state_->mutex);
    for (const StandinCode& c : codes) ids.push_back(c.id);
    state_->codes[job] = std::move(codes);
  }
  for (std::int64_t id : ids) {
    standin_.on("GET", std::string(kPasswordsPath) + "/" + std::to_string(id),
                [s = state_, id](const Request& r) { return s->one_code(r, id); });
  }
}

void Platform::add_user(std::string login, std::string password, std::vector<std::int64_t> studios) {
  std::lock_guard lock(state_->mutex);
  state_->users[std::move(login)] = {std::move(password), std::move(studios)};
}

void Platform::set_studios(const std::string& login, std::vector<std::int64_t> studios) {
  std::lock_guard lock(state_->mutex);
  state_->users[login].second = std::move(studios);
}

void Platform::issue_pair(PairIssue pair) {
  std::lock_guard lock(state_->mutex);
  state_->current_pair = pair.version;
  state_->pairs[pair.version] = std::move(pair);
}

void Platform::revoke_pair(const std::string& version) {
  std::lock_guard lock(state_->mutex);
  state_->revoked.insert(version);
}

void Platform::set_expires_in(std::int64_t seconds) {
  std::lock_guard lock(state_->mutex);
  state_->expires_in = seconds;
}

void Platform::set_refresh_tokens(bool issue) {
  std::lock_guard lock(state_->mutex);
  state_->refresh_tokens = issue;
}

void Platform::set_extra_scope(std::optional<std::string> word) {
  std::lock_guard lock(state_->mutex);
  state_->extra_scope = std::move(word);
}

std::vector<std::string> Platform::refresh_tokens_posted() const {
  std::vector<std::string> out;
  for (const Request& r : standin_.log("POST", kTokenPath)) {
    if (r.form("grant_type") == "refresh_token") out.push_back(r.form("refresh_token").value_or(""));
  }
  return out;
}

std::size_t Platform::grants(const std::string& grant_type) const {
  std::size_t n = 0;
  for (const Request& r : standin_.log("POST", kTokenPath)) n += r.form("grant_type") == grant_type ? 1 : 0;
  return n;
}

std::optional<std::string> Platform::last_refresh_token(const std::string& login) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->last_refresh.find(login);
  if (it == state_->last_refresh.end()) return std::nullopt;
  return it->second;
}

bool Platform::is_live(const std::string& access_token) const {
  std::lock_guard lock(state_->mutex);
  return state_->access.count(access_token) != 0;
}

void Platform::accept_token(const std::string& access_token, const std::string& login) {
  std::lock_guard lock(state_->mutex);
  state_->access[access_token] = login;
}

Reply Platform::State::issue(const std::string& login, const std::string& scope) {
  const std::string n = std::to_string(++counter);
  json body = {{"access_token", "at-" + n}, {"token_type", "Bearer"}, {"expires_in", expires_in}};
  access["at-" + n] = login;
  if (refresh_tokens) {
    body["refresh_token"] = "rt-" + n;
    refresh["rt-" + n] = Token{login, false};
    last_refresh[login] = "rt-" + n;
  }
  body["scope"] = extra_scope ? scope + " " + *extra_scope : scope;
  return Reply::json(200, body.dump());
}

Reply Platform::State::token(const Request& r) {
  std::lock_guard lock(mutex);
  const auto id = r.form("client_id").value_or("");
  const auto secret = r.form("client_secret").value_or("");
  const bool client_ok = std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) {
    return p.second.client_id == id && p.second.client_secret == secret && !revoked.count(p.first);
  });
  if (!client_ok) return error(401, "invalid_client");
  const auto grant = r.form("grant_type").value_or("");
  const auto scope = r.form("scope").value_or("");
  if (grant == "password") {
    const auto it = users.find(r.form("username").value_or(""));
    if (it == users.end() || it->second.first != r.form("password").value_or("")) return error(400, "invalid_grant");
    return issue(it->first, scope);
  }
  if (grant == "refresh_token") {
    const auto it = refresh.find(r.form("refresh_token").value_or(""));
    if (it == refresh.end() || it->second.spent) return error(400, "invalid_grant");
    it->second.spent = true;
    return issue(it->second.login, scope);
  }
  return error(400, "unsupported_grant_type");
}

Reply Platform::State::accounts(const Request& r) {
  std::lock_guard lock(mutex);
  const auto token = r.bearer();
  const auto it = token ? access.find(*token) : access.end();
  if (it == access.end()) return error(401, "unauthorized");
  json rows = json::array();
  for (std::int64_t id : users[it->second].second) rows.push_back({{"id", id}, {"name", "Studio " + std::to_string(id)}});
  return Reply::json(200, rows.dump());
}

Reply Platform::State::pair(const Request& r) {
  const json body = json::parse(r.body, nullptr, false);
  if (!body.is_object() || body.value("provider", "") != "gotphoto") return error(400, "bad_request");
  // The device key text: "p256." and the compressed point in base64url.
  const std::string text = body.contains("device") && body["device"].is_string() ? body["device"].get<std::string>() : "";
  const auto device = text.size() == 49 && text.starts_with("p256.") ? base64url_decode(text.substr(5)) : std::nullopt;
  const auto signature = base64url_decode(r.header("X-Pexa-Signature").value_or("!"));
  if (!device || !signature || !verifies(*device, r.body, *signature)) return error(403, "device_refused");
  std::lock_guard lock(mutex);
  const PairIssue& p = pairs.at(current_pair);
  return Reply::json(200, json{{"version", p.version}, {"client_id", p.client_id}, {"client_secret", p.client_secret}}.dump());
}

}  // namespace pexa_standin
