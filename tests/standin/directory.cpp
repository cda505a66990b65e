#include "tests/standin/directory.hpp"

#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "tests/standin/platform.hpp"

namespace pexa_standin {
namespace {

using nlohmann::json;

Reply refuse(int status, const char* code) { return Reply::json(status, json{{"error", code}}.dump()); }

}  // namespace

struct DirectoryService::State {
  std::mutex mutex;
  std::string label;
  EVP_PKEY* key = nullptr;
  std::string device;
  std::string providers = R"([{"provider":"gotphoto","studios":[{"studio":7,"members":[{"person_id":"p1","display_name":"Ann","removed_at_ms":null}]}]}])";
  std::int64_t issued_at = 0;
  std::uint64_t counter = 0;

  ~State() { EVP_PKEY_free(key); }

  // The r‖s signature of the text.
  std::string sign(const std::string& text) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    std::size_t len = 0;
    std::string der;
    if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1) {
      der.resize(len);
      EVP_DigestSign(md, reinterpret_cast<unsigned char*>(der.data()), &len,
                     reinterpret_cast<const unsigned char*>(text.data()), text.size());
      der.resize(len);
    }
    EVP_MD_CTX_free(md);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    std::string rs(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(rs.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(rs.data()) + 32, 32);
    ECDSA_SIG_free(sig);
    return rs;
  }

  Reply challenge(const Request&) {
    std::lock_guard lock(mutex);
    return Reply::json(200, json{{"challenge", "challenge-" + std::to_string(++counter)}, {"expires_in_ms", 60000}}.dump());
  }

  Reply directory(const Request& r) {
    std::lock_guard lock(mutex);
    const json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("challenge") || !body.contains("signature")) return refuse(400, "bad_request");
    const auto point = device.size() == 49 ? base64url_decode(device.substr(5)) : std::nullopt;
    const auto signature = base64url_decode(body["signature"].get<std::string>());
    if (!point || !signature || !verifies(*point, label + "|" + body["challenge"].get<std::string>(), *signature)) {
      return refuse(403, "device_refused");
    }
    // Unless a test set the instant, the document is minted as it is asked for.
    const std::int64_t issued = issued_at != 0 ? issued_at
                                               : std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::system_clock::now().time_since_epoch())
                                                     .count();
    const std::string payload = R"({"kid":"standin-1","person_id":"p1","device_public_key":")" + device +
                                R"(","providers":)" + providers + R"(,"issued_at_ms":)" + std::to_string(issued) +
                                R"(,"expires_at_ms":)" + std::to_string(issued + 2'592'000'000LL) + "}";
    const std::string head = "pexadir1." + base64url_encode(payload);
    return Reply::json(200, json{{"directory", head + "." + base64url_encode(sign(head))}}.dump());
  }
};

DirectoryService::DirectoryService(Standin& standin, std::string prefix, std::string label)
    : standin_(standin), prefix_(std::move(prefix)), state_(std::make_shared<State>()) {
  state_->label = std::move(label);
  state_->key = EVP_EC_gen("P-256");
  standin_.on("POST", prefix_ + "/enroll/challenge", [s = state_](const Request& r) { return s->challenge(r); });
  standin_.on("POST", prefix_ + "/license/directory", [s = state_](const Request& r) { return s->directory(r); });
}

DirectoryService::~DirectoryService() = default;

std::string DirectoryService::base() const { return standin_.url(prefix_); }

std::string DirectoryService::public_point() const {
  unsigned char buf[65];
  std::size_t len = 0;
  EVP_PKEY_get_octet_string_param(state_->key, OSSL_PKEY_PARAM_PUB_KEY, buf, sizeof buf, &len);
  return std::string(reinterpret_cast<const char*>(buf), len);
}

void DirectoryService::enroll(std::string key_text) {
  std::lock_guard lock(state_->mutex);
  state_->device = std::move(key_text);
}

void DirectoryService::set_providers(std::string providers_json) {
  std::lock_guard lock(state_->mutex);
  state_->providers = std::move(providers_json);
}

void DirectoryService::set_issued_at(std::int64_t ms) {
  std::lock_guard lock(state_->mutex);
  state_->issued_at = ms;
}

}  // namespace pexa_standin
