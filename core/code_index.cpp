#include "core/code_index.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace pexa_core {
namespace {

// SHA-256 fed in 64-byte blocks as the message is produced, never built whole.
class Sha256Prefix {
 public:
  Sha256Prefix() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    ok_ = ctx_ != nullptr && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
  }

  void add(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
      const std::size_t take = std::min(n, sizeof block_ - used_);
      std::memcpy(block_ + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
      if (used_ == sizeof block_) flush();
    }
  }
  void add_byte(unsigned char b) { add(&b, 1); }
  void add_i64(std::int64_t v) {
    unsigned char b[8];
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(u >> (56 - 8 * i));
    add(b, 8);
  }

  // The first eight bytes of the digest, big-endian.
  std::uint64_t finish() {
    flush();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // OpenSSL's SHA-256 fails only when it cannot allocate its context; a zero stamp then
    // differs from every real one, so readings are made again rather than trusted.
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest, &len) != 1 || len < 8) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | digest[i];
    return v;
  }

 private:
  void flush() {
    if (used_ > 0 && ok_) ok_ = EVP_DigestUpdate(ctx_.get(), block_, used_) == 1;
    used_ = 0;
  }

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
  bool ok_ = false;
  unsigned char block_[64];
  std::size_t used_ = 0;
};

}  // namespace

std::string fold_code(std::string_view code) {
  std::string out(code);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::uint64_t codes_fingerprint(const HeldCodes& codes) {
  Sha256Prefix h;
  for (const auto& [id, held] : codes) {
    h.add_i64(id);
    for (const std::string& code : held) {
      h.add(code.data(), code.size());
      h.add_byte(0x00);
    }
    h.add_byte(0x01);
  }
  return h.finish();
}

std::uint64_t roster_fingerprint(std::span<const std::int64_t> roster_ids) {
  std::vector<std::int64_t> ids(roster_ids.begin(), roster_ids.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  Sha256Prefix h;
  for (std::int64_t id : ids) h.add_i64(id);
  return h.finish();
}

CodeIndex CodeIndex::build(const HeldCodes& codes, std::int64_t codes_pulled_at_ms,
                           std::span<const std::int64_t> roster_ids, std::int64_t roster_pulled_at_ms) {
  CodeIndex index;
  for (const auto& [id, held] : codes) {
    for (const std::string& code : held) {
      auto [it, fresh] = index.by_code.try_emplace(fold_code(code), CodeOwner::subject(id));
      if (!fresh && it->second != CodeOwner::subject(id)) it->second = CodeOwner::ambiguous();
    }
  }
  for (const auto& [code, owner] : index.by_code) {
    if (owner.kind == CodeOwner::Kind::Subject) index.coded.insert(owner.id);
  }
  index.roster_ids.insert(roster_ids.begin(), roster_ids.end());
  index.against.codes_at_ms = codes_pulled_at_ms;
  index.against.roster_at_ms = roster_pulled_at_ms;
  index.against.codes = codes_fingerprint(codes);
  index.against.roster = roster_fingerprint(roster_ids);
  return index;
}

const CodeOwner* CodeIndex::find(std::string_view code) const {
  auto it = by_code.find(fold_code(code));
  return it == by_code.end() ? nullptr : &it->second;
}

}  // namespace pexa_core
