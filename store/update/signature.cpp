#include "store/update/signature.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sodium.h>

namespace pexa_store::update {

namespace {

std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t written = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &written, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(written);
  return out;
}

// The file's lines, without their line ends ("\r\n" or "\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto at = text.find('\n');
    std::string_view line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

std::optional<PublicKey> read_public_key(std::string_view base64_text) {
  if (sodium_init() < 0) return std::nullopt;
  const auto file = from_base64(base64_text);
  if (!file) return std::nullopt;
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return std::nullopt;
  const auto bytes = from_base64(lines[1]);
  if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed") return std::nullopt;
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

bool verify(const PublicKey& key, std::string_view content, std::string_view signature_base64) {
  if (sodium_init() < 0) return false;
  const auto file = from_base64(signature_base64);
  if (!file) return false;
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return false;
  const auto signature = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES) return false;
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (std::memcmp(key.key_id.data(), signature->data() + 2, key.key_id.size()) != 0) return false;
  const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);

  bool signed_ok = false;
  if (algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    signed_ok = crypto_sign_verify_detached(sig, hash.data(), hash.size(), key.key.data()) == 0;
  } else if (algorithm == "Ed") {
    signed_ok = crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                                            key.key.data()) == 0;
  }
  if (!signed_ok) return false;
  // The trusted comment is bound to the signature by the global signature.
  std::string bound(signature->data() + 10, crypto_sign_BYTES);
  bound += lines[2].substr(kTrusted.size());
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                     reinterpret_cast<const unsigned char*>(bound.data()), bound.size(),
                                     key.key.data()) == 0;
}

}  // namespace pexa_store::update
