#include "session/secret.hpp"

#include <openssl/crypto.h>

namespace pexa_session {

void wipe(std::string& secret) {
  // Growing to the capacity zero-fills the unused tail, then every byte is cleansed.
  secret.resize(secret.capacity());
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace pexa_session
