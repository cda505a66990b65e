#include "tests/standin/updates.hpp"

#include <sodium.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace pexa_standin {

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

SigningKey::SigningKey() {
  // Without a working library no key can be made.
  if (sodium_init() < 0) std::abort();
  crypto_sign_keypair(pk_.data(), sk_.data());
}

std::string SigningKey::pubkey() const {
  const std::string line = base64("Ed" + key_id_ + std::string(reinterpret_cast<const char*>(pk_.data()), pk_.size()));
  return base64("untrusted comment: minisign public key 1122334455667788\n" + line + "\n");
}

std::string SigningKey::raw_sign(std::string_view message) const {
  std::string sig(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk_.data());
  return sig;
}

std::string SigningKey::sign(std::string_view content, std::string_view algorithm, std::string_view trusted) const {
  std::string signed_bytes(content);
  if (algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    signed_bytes.assign(reinterpret_cast<const char*>(hash.data()), hash.size());
  }
  const std::string sig = raw_sign(signed_bytes);
  const std::string global = raw_sign(sig + std::string(trusted));
  return base64("untrusted comment: signature from minisign secret key\n" + base64(std::string(algorithm) + key_id_ + sig) +
                "\ntrusted comment: " + std::string(trusted) + "\n" + base64(global) + "\n");
}

void UpdateServer::publish(std::string version, std::string program, Delivery delivery) {
  const nlohmann::json manifest = {
      {"version", version},
      {"notes", "A newer Pexa."},
      {"platforms",
       {{"linux-x86_64", {{"url", standin_.url(kProgramPath)}, {"signature", key_.sign(program)}}}}}};
  answer(200, manifest.dump());
  if (delivery.tampered && !program.empty()) program[program.size() / 2] ^= 0x20;
  standin_.on("GET", std::string(kProgramPath), [program, delivery](const Request&) {
    Reply reply = Reply::text(200, program, "application/octet-stream");
    if (delivery.pieces > 0) {
      const std::size_t size = (program.size() + delivery.pieces - 1) / delivery.pieces;
      for (std::size_t at = 0; at < program.size(); at += size) reply.pieces.push_back(program.substr(at, size));
      reply.piece_gap = delivery.gap;
    }
    return reply;
  });
}

void UpdateServer::answer(int status, std::string body) {
  standin_.on("GET", std::string(kManifestPath),
              [status, body](const Request&) { return Reply::json(status, body); });
}

}  // namespace pexa_standin
