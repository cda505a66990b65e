#include "session/device.hpp"

#include <algorithm>
#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

namespace pexa_session::device {
namespace {

using pexa_core::err;
namespace crypto = pexa_core::crypto;

template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using Bn = std::unique_ptr<BIGNUM, Free<BIGNUM, BN_clear_free>>;
using BnCtx = std::unique_ptr<BN_CTX, Free<BN_CTX, BN_CTX_free>>;
using Group = std::unique_ptr<EC_GROUP, Free<EC_GROUP, EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Free<EC_POINT, EC_POINT_free>>;
using MontCtx = std::unique_ptr<BN_MONT_CTX, Free<BN_MONT_CTX, BN_MONT_CTX_free>>;

const KeychainRefusal kNotAKey{KeychainRefusal::NotAKey{}};

Group p256() { return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

Bn bn_of(const std::uint8_t* bytes, std::size_t n) { return Bn(BN_bin2bn(bytes, static_cast<int>(n), nullptr)); }

// The compressed public point of a valid scalar; none for zero or a scalar not below the order.
std::optional<DeviceKeyBytes> public_of(const Scalar& scalar) {
  auto group = p256();
  Bn x = bn_of(scalar.data(), scalar.size());
  BnCtx ctx(BN_CTX_secure_new());
  if (!group || !x || !ctx) return std::nullopt;
  BN_set_flags(x.get(), BN_FLG_CONSTTIME);
  if (BN_is_zero(x.get()) || BN_cmp(x.get(), EC_GROUP_get0_order(group.get())) >= 0) return std::nullopt;
  Point point(EC_POINT_new(group.get()));
  DeviceKeyBytes out{};
  if (!point || EC_POINT_mul(group.get(), point.get(), x.get(), nullptr, nullptr, ctx.get()) != 1 ||
      EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_COMPRESSED, out.data(), out.size(), ctx.get()) !=
          out.size()) {
    return std::nullopt;
  }
  return out;
}

using Mac = std::array<std::uint8_t, 32>;

Mac hmac(const Mac& key, std::initializer_list<std::pair<const std::uint8_t*, std::size_t>> parts) {
  std::string message;
  for (const auto& [p, n] : parts) message.append(reinterpret_cast<const char*>(p), n);
  Mac out{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out.data(), &len);
  crypto::wipe(message);
  return out;
}

// The order n of the group, big-endian.
constexpr Scalar kOrder = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                           0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

bool below_order(const Scalar& v) { return std::lexicographical_compare(v.begin(), v.end(), kOrder.begin(), kOrder.end()); }

// v mod n for a 256-bit v (which is below 2n).
Scalar reduce(const Scalar& v) {
  if (below_order(v)) return v;
  Scalar out{};
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    const int d = int(v[i]) - int(kOrder[i]) - borrow;
    borrow = d < 0 ? 1 : 0;
    out[i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
  }
  return out;
}

// The value of each base64url symbol; 255 for bytes outside the alphabet.
constexpr std::array<std::uint8_t, 256> kSymbols = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(255);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}();

}  // namespace

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  const std::size_t rest = text.size() % 4;
  if (rest == 1) return std::nullopt;
  std::string out(text.size() / 4 * 3 + (rest ? rest - 1 : 0), '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  char* o = out.data();
  const std::size_t whole = text.size() - rest;
  std::uint8_t bad = 0;
  for (std::size_t i = 0; i < whole; i += 4) {
    const std::uint8_t a = kSymbols[in[i]], b = kSymbols[in[i + 1]], c = kSymbols[in[i + 2]], d = kSymbols[in[i + 3]];
    bad |= (a | b | c | d) & 0x80;
    const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
    *o++ = static_cast<char>(v >> 16);
    *o++ = static_cast<char>(v >> 8);
    *o++ = static_cast<char>(v);
  }
  if (bad) return std::nullopt;
  if (rest) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < rest; ++k) {
      const std::uint8_t s = kSymbols[in[whole + k]];
      if (s & 0x80) return std::nullopt;
      v = (v << 6) | s;
    }
    // Two symbols carry one byte (4 unused bits), three carry two (2 unused bits).
    const int unused = rest == 2 ? 4 : 2;
    if (v & ((1u << unused) - 1)) return std::nullopt;
    v >>= unused;
    if (rest == 3) *o++ = static_cast<char>(v >> 8);
    *o++ = static_cast<char>(v);
  }
  return out;
}

std::string key_text(const DeviceKeyBytes& key) {
  return "p256." + base64url(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

std::optional<DeviceKeyBytes> parse_key_text(std::string_view text) {
  if (text.size() != kKeyTextLength || !text.starts_with("p256.")) return std::nullopt;
  auto bytes = base64url_decode(text.substr(5));
  if (!bytes || bytes->size() != 33 || ((*bytes)[0] != 2 && (*bytes)[0] != 3)) return std::nullopt;
  auto group = p256();
  Point point(group ? EC_POINT_new(group.get()) : nullptr);
  if (!point || EC_POINT_oct2point(group.get(), point.get(), reinterpret_cast<const unsigned char*>(bytes->data()),
                                   bytes->size(), nullptr) != 1) {
    return std::nullopt;
  }
  DeviceKeyBytes out{};
  std::copy(bytes->begin(), bytes->end(), reinterpret_cast<char*>(out.data()));
  return out;
}

Answer<DeviceKeyBytes> key_of_seed(const SecretBytes& seed) {
  if (seed.size() != 32) {
    const auto filed = std::min<std::size_t>(seed.size(), 0xFFFFFFFFu);
    return err(KeychainRefusal{KeychainRefusal::WrongSize{static_cast<std::uint32_t>(filed), 32}});
  }
  Scalar scalar{};
  std::copy(seed.bytes().begin(), seed.bytes().end(), reinterpret_cast<char*>(scalar.data()));
  auto key = public_of(scalar);
  crypto::wipe(scalar);
  if (!key) return err(kNotAKey);
  return *key;
}

Answer<std::optional<DeviceKeyBytes>> device_identity(const Keychain& kc) {
  return device_identity(*signin::keychain_items(kc));
}

Answer<std::optional<DeviceKeyBytes>> device_identity(signin::SecretItems& items) {
  auto item = items.read(pexa_store::keychain::kDeviceSeedItem);
  if (!item) return err(item.error());
  if (!item->has_value()) return std::optional<DeviceKeyBytes>{};
  auto key = key_of_seed(**item);
  if (!key) return err(key.error());
  return std::optional<DeviceKeyBytes>(*key);
}

Answer<Signer> Signer::of_seed(const SecretBytes& seed) {
  if (seed.size() != 32) {
    const auto filed = std::min<std::size_t>(seed.size(), 0xFFFFFFFFu);
    return err(KeychainRefusal{KeychainRefusal::WrongSize{static_cast<std::uint32_t>(filed), 32}});
  }
  Scalar scalar{};
  std::copy(seed.bytes().begin(), seed.bytes().end(), reinterpret_cast<char*>(scalar.data()));
  const auto key = public_of(scalar);
  std::optional<Signer> signer;
  if (key) signer.emplace(Signer(scalar, *key));
  crypto::wipe(scalar);
  if (!signer) return err(kNotAKey);
  return std::move(*signer);
}

std::optional<Signer> Signer::of_device_key(const pexa_store::keychain::DeviceKey& key) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) return std::nullopt;
  Bn bn(raw);
  Scalar scalar{};
  if (BN_bn2binpad(bn.get(), scalar.data(), static_cast<int>(scalar.size())) != 32) return std::nullopt;
  const auto public_key = public_of(scalar);
  std::optional<Signer> signer;
  if (public_key) signer.emplace(Signer(scalar, *public_key));
  crypto::wipe(scalar);
  return signer;
}

Scalar rfc6979_nonce(const Scalar& scalar, const crypto::Sha256& digest) {
  const Scalar h = reduce(digest);
  Mac v;
  v.fill(0x01);
  Mac k{};
  const std::uint8_t zero = 0x00;
  const std::uint8_t one = 0x01;
  k = hmac(k, {{v.data(), 32}, {&zero, 1}, {scalar.data(), 32}, {h.data(), 32}});
  v = hmac(k, {{v.data(), 32}});
  k = hmac(k, {{v.data(), 32}, {&one, 1}, {scalar.data(), 32}, {h.data(), 32}});
  v = hmac(k, {{v.data(), 32}});
  for (;;) {
    v = hmac(k, {{v.data(), 32}});
    const bool nonzero = std::any_of(v.begin(), v.end(), [](std::uint8_t b) { return b != 0; });
    if (nonzero && below_order(v)) {
      crypto::wipe(k);
      return v;
    }
    k = hmac(k, {{v.data(), 32}, {&zero, 1}});
    v = hmac(k, {{v.data(), 32}});
  }
}

std::optional<std::string> Signer::sign(std::string_view message) const {
  const auto digest = crypto::sha256(message);
  Scalar nonce = rfc6979_nonce(scalar_.bytes(), digest);
  auto group = p256();
  BnCtx ctx(BN_CTX_secure_new());
  if (!group || !ctx) return std::nullopt;
  const BIGNUM* n = EC_GROUP_get0_order(group.get());
  Bn k = bn_of(nonce.data(), nonce.size());
  crypto::wipe(nonce);
  Bn x = bn_of(scalar_.bytes().data(), 32);
  const Scalar e_bytes = reduce(digest);
  Bn e = bn_of(e_bytes.data(), 32);
  Bn r(BN_new()), s(BN_new()), kinv(BN_secure_new()), n_minus_2(BN_new()), sum(BN_secure_new()),
      xr(BN_secure_new());
  Point point(EC_POINT_new(group.get()));
  MontCtx mont(BN_MONT_CTX_new());
  if (!k || !x || !e || !r || !s || !kinv || !n_minus_2 || !sum || !xr || !point || !mont) return std::nullopt;
  BN_set_flags(k.get(), BN_FLG_CONSTTIME);
  BN_set_flags(x.get(), BN_FLG_CONSTTIME);
  BN_set_flags(kinv.get(), BN_FLG_CONSTTIME);
  if (BN_MONT_CTX_set(mont.get(), n, ctx.get()) != 1) return std::nullopt;
  // R = kG (OpenSSL's fixed-window ladder for the generator); r = R.x mod n.
  if (EC_POINT_mul(group.get(), point.get(), k.get(), nullptr, nullptr, ctx.get()) != 1 ||
      EC_POINT_get_affine_coordinates(group.get(), point.get(), r.get(), nullptr, ctx.get()) != 1 ||
      BN_nnmod(r.get(), r.get(), n, ctx.get()) != 1 || BN_is_zero(r.get())) {
    return std::nullopt;
  }
  // k⁻¹ = k^(n−2) mod n, by the constant-time exponentiation.
  if (BN_copy(n_minus_2.get(), n) == nullptr || BN_sub_word(n_minus_2.get(), 2) != 1 ||
      BN_mod_exp_mont_consttime(kinv.get(), k.get(), n_minus_2.get(), n, ctx.get(), mont.get()) != 1) {
    return std::nullopt;
  }
  // s = k⁻¹ (e + x r) mod n, in Montgomery form.
  if (BN_to_montgomery(xr.get(), x.get(), mont.get(), ctx.get()) != 1 ||
      BN_mod_mul_montgomery(xr.get(), xr.get(), r.get(), mont.get(), ctx.get()) != 1 ||
      BN_mod_add(sum.get(), xr.get(), e.get(), n, ctx.get()) != 1 ||
      BN_to_montgomery(sum.get(), sum.get(), mont.get(), ctx.get()) != 1 ||
      BN_mod_mul_montgomery(s.get(), kinv.get(), sum.get(), mont.get(), ctx.get()) != 1 || BN_is_zero(s.get())) {
    return std::nullopt;
  }
  std::unique_ptr<ECDSA_SIG, Free<ECDSA_SIG, ECDSA_SIG_free>> sig(ECDSA_SIG_new());
  if (!sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return std::nullopt;
  r.release();
  s.release();
  unsigned char* der = nullptr;
  const int len = i2d_ECDSA_SIG(sig.get(), &der);
  if (len <= 0) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

Answer<std::optional<SigningIdentity>> signing_identity(const Keychain& kc) {
  return signing_identity(*signin::keychain_items(kc));
}

Answer<std::optional<SigningIdentity>> signing_identity(signin::SecretItems& items) {
  auto item = items.read(pexa_store::keychain::kDeviceSeedItem);
  if (!item) return err(item.error());
  if (!item->has_value()) return std::optional<SigningIdentity>{};
  auto signer = Signer::of_seed(**item);
  if (!signer) return err(signer.error());
  const DeviceKeyBytes key = signer->key();
  return std::optional<SigningIdentity>(SigningIdentity{key_text(key), key, std::move(*signer)});
}

Answer<Signer> device_signer(const Keychain& kc) { return device_signer(*signin::keychain_items(kc)); }

Answer<Signer> device_signer(signin::SecretItems& items) {
  auto key = items.device_key();
  if (!key) return err(key.error());
  auto signer = Signer::of_device_key(*key);
  if (!signer) return err(kNotAKey);
  return std::move(*signer);
}

std::optional<std::string> der_to_rs(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<ECDSA_SIG, Free<ECDSA_SIG, ECDSA_SIG_free>> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  if (!sig || p != reinterpret_cast<const unsigned char*>(der.data() + der.size())) return std::nullopt;
  std::string out(64, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), o, 32) != 32 || BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), o + 32, 32) != 32) {
    return std::nullopt;
  }
  return out;
}

bool verify_rs(std::string_view public_point, std::string_view message, std::string_view rs) {
  if (rs.size() != 64 || (public_point.size() != 33 && public_point.size() != 65)) return false;
  const auto* raw = reinterpret_cast<const unsigned char*>(rs.data());
  Bn r(BN_bin2bn(raw, 32, nullptr)), s(BN_bin2bn(raw + 32, 32, nullptr));
  std::unique_ptr<ECDSA_SIG, Free<ECDSA_SIG, ECDSA_SIG_free>> sig(ECDSA_SIG_new());
  if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return false;
  r.release();
  s.release();
  unsigned char* der = nullptr;
  const int der_len = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_len <= 0) return false;
  const std::string der_text(reinterpret_cast<const char*>(der), static_cast<std::size_t>(der_len));
  OPENSSL_free(der);

  std::unique_ptr<EVP_PKEY_CTX, Free<EVP_PKEY_CTX, EVP_PKEY_CTX_free>> from(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  std::string point(public_point);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* key_raw = nullptr;
  if (!from || EVP_PKEY_fromdata_init(from.get()) != 1 ||
      EVP_PKEY_fromdata(from.get(), &key_raw, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    return false;
  }
  std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>> key(key_raw);
  std::unique_ptr<EVP_MD_CTX, Free<EVP_MD_CTX, EVP_MD_CTX_free>> md(EVP_MD_CTX_new());
  return md && EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(der_text.data()), der_text.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace pexa_session::device
