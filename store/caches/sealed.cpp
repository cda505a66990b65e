#include "store/caches/sealed.hpp"

#include <algorithm>

#include "core/overloaded.hpp"
#include "store/caches/base64.hpp"

namespace pexa_store {

namespace json = pexa_core::json;
using pexa_core::err;
using pexa_core::Overloaded;
using pexa_core::crypto::aead_open;
using pexa_core::crypto::aead_seal;
using pexa_core::crypto::all_zero;
using pexa_core::crypto::wipe;

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::string SealFault::sentence() const {
  return std::visit(Overloaded{
                        [](const ZeroKey&) -> std::string { return "the roster cache key is all zero"; },
                        [](const ZeroNonce&) -> std::string { return "the roster cache nonce is all zero"; },
                        [](const Serialize& s) { return "the roster cache would not serialize: " + s.message; },
                        [](const PreambleLineBreak&) -> std::string {
                          return "the roster cache preamble holds a line break";
                        },
                        [](const WouldNotSeal&) -> std::string { return "the roster cache body would not seal"; },
                    },
                    arm);
}

pexa_core::Result<Nonce, std::string> decode_nonce(std::string_view text) {
  auto bytes = base64::decode(text);
  if (!bytes) return err(std::move(bytes).error());
  if (bytes->size() != Nonce{}.size()) {
    return err(std::to_string(bytes->size()) + " bytes, not " + std::to_string(Nonce{}.size()));
  }
  Nonce n;
  std::copy(bytes->begin(), bytes->end(), n.begin());
  return n;
}

namespace envelope {

json::Read<Probe> probe(std::string_view preamble) {
  auto v = json::parse(preamble);
  if (!v) return err(std::move(v).error());
  Probe p;
  // The probe also takes the two values as an array; only the full preamble insists on an object.
  if (auto e = json::read_record(*v, "struct Envelope",
                                 {json::req_string("format", p.format), json::req_u32("version", p.version)})) {
    return err(std::move(*e));
  }
  return p;
}

std::string sentence(const Fault& fault, const Words& w) {
  const std::string the = "the " + std::string(w.noun);
  return std::visit(Overloaded{
                        [&](const ZeroKey&) { return the + " key is all zero"; },
                        [&](const ZeroNonce&) { return the + " nonce is all zero"; },
                        [&](const NoPreamble&) { return the + " has no preamble line"; },
                        [&](const PreambleUnreadable& f) { return the + " preamble would not parse: " + f.message; },
                        [&](const WrongFormat& f) {
                          return the + " claims format " + f.found + ", not " + std::string(w.format);
                        },
                        [&](const WrongVersion& f) {
                          return the + " is version " + std::to_string(f.found) + "; this build reads " +
                                 std::string(w.versions);
                        },
                        [&](const NonceUnusable& f) { return the + " nonce is unusable: " + f.message; },
                        [&](const NotAskedFor& f) {
                          return the + " holds account " + f.account + "'s job " + std::to_string(f.job) +
                                 ", which was not the one asked for";
                        },
                        [&](const NotBase64& f) { return the + " body is not base64: " + f.message; },
                        [&](const NotSealed&) { return the + " was not sealed under this key"; },
                        [&](const BodyUnreadable& f) {
                          return "the sealed " + std::string(w.body_noun) + " would not parse at line " +
                                 std::to_string(f.line) + " column " + std::to_string(f.column);
                        },
                    },
                    fault);
}

pexa_core::Result<std::string, SealFault> seal(const RosterKey& key, const Nonce& nonce, json::Ordered preamble,
                                              const json::Ordered& body) {
  if (all_zero(key)) return err(SealFault{SealFault::ZeroKey{}});
  if (all_zero(nonce)) return err(SealFault{SealFault::ZeroNonce{}});
  preamble["nonce"] = base64::encode(std::string_view(reinterpret_cast<const char*>(nonce.data()), nonce.size()));
  auto head = json::checked_compact(preamble);
  if (!head) return err(SealFault{SealFault::Serialize{head.error().text()}});
  if (head->find_first_of("\n\r") != std::string::npos) return err(SealFault{SealFault::PreambleLineBreak{}});
  std::string line = std::move(*head);
  line += '\n';
  auto plain = json::checked_compact(body);
  if (!plain) return err(SealFault{SealFault::Serialize{plain.error().text()}});
  auto sealed = aead_seal(key, nonce, line, *plain);
  wipe(*plain);
  if (!sealed) return err(SealFault{SealFault::WouldNotSeal{}});
  std::string document = std::move(line);
  document += base64::encode(*sealed);
  document += '\n';
  return document;
}

pexa_core::Result<std::uint32_t, Fault> open(const RosterKey& key, std::string_view account, std::int64_t job,
                                            std::string_view document, const Kind& kind) {
  if (all_zero(key)) return err(Fault{ZeroKey{}});
  const std::size_t lf = document.find('\n');
  if (lf == std::string_view::npos) return err(Fault{NoPreamble{}});
  const std::string_view head = document.substr(0, lf);

  auto probed = probe(head);
  if (!probed) return err(Fault{PreambleUnreadable{probed.error().text()}});
  if (probed->format != kind.format) return err(Fault{WrongFormat{probed->format}});
  if (!kind.reads_version(probed->version)) return err(Fault{WrongVersion{probed->version}});

  auto value = json::parse(head);
  if (!value) return err(Fault{PreambleUnreadable{value.error().text()}});
  auto ids = kind.preamble(*value, probed->version);
  if (!ids) return err(Fault{PreambleUnreadable{ids.error().text()}});
  if (ids->account != account || ids->job != job) return err(Fault{NotAskedFor{ids->account, ids->job}});

  auto nonce = decode_nonce(ids->nonce);
  if (!nonce) return err(Fault{NonceUnusable{nonce.error()}});
  if (all_zero(*nonce)) return err(Fault{ZeroNonce{}});

  std::string_view text = document.substr(lf + 1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  if (text.empty() && kind.empty_body_is_no_preamble) return err(Fault{NoPreamble{}});
  auto sealed = base64::decode(text);
  if (!sealed) return err(Fault{NotBase64{sealed.error()}});

  auto plain = aead_open(key, *nonce, document.substr(0, lf + 1), *sealed);
  if (!plain) return err(Fault{NotSealed{}});
  std::optional<json::Error> body_error;
  {
    auto body = json::parse(*plain);
    if (!body) {
      body_error = std::move(body).error();
    } else {
      body_error = kind.body(*body);
    }
  }
  wipe(*plain);
  if (body_error) {
    const json::Position at = body_error->at.value_or(json::Position{});
    return err(Fault{BodyUnreadable{at.line, at.column}});
  }
  return probed->version;
}

}  // namespace envelope

}  // namespace pexa_store
