#include "store/caches/codes_cache.hpp"

#include <cstdio>
#include <limits>

#include "core/overloaded.hpp"

namespace pexa_store {

namespace json = pexa_core::json;
using pexa_core::err;
using pexa_core::Overloaded;

namespace {

constexpr envelope::Words kWords{"codes cache", kCodesCacheFormat, "1 and 2", "codes"};

struct Preamble {
  std::string format;
  std::uint32_t version = 0;
  std::string account;
  std::int64_t job = 0;
  std::int64_t pulled_at_ms = 0;
  std::uint32_t codes = 0;
  std::string nonce;
};

}  // namespace

std::vector<WireCode> code_rows_of(const CodesCache& cache) {
  std::vector<WireCode> rows;
  for (const auto& [subject, codes] : cache.codes) {
    for (const auto& code : codes) rows.push_back(WireCode{subject, code});
  }
  return rows;
}

std::uint32_t code_count_of(const CodesCache& cache) {
  std::uint64_t n = 0;
  for (const auto& [subject, codes] : cache.codes) n += codes.size();
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

std::optional<std::string> check_access_code(std::string_view code) {
  if (code.empty()) return std::string("an access code cannot be empty");
  for (const char c : code) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "0x%02x", b);
      return std::string("an access code cannot hold byte ") + hex;
    }
  }
  if (code.find(',') != std::string_view::npos) {
    return std::string("an access code cannot hold ',', the separator between two codes on one frame");
  }
  return std::nullopt;
}

std::string CodesOpenFault::sentence() const {
  return std::visit(Overloaded{
                        [](const codes_fault::RowNotACode& f) {
                          return "codes cache row " + std::to_string(f.row) + " is not a code: " + f.reason;
                        },
                        [](const codes_fault::SubjectRepeated& f) {
                          return "codes cache row " + std::to_string(f.row) + " names the subject row " +
                                 std::to_string(f.earlier) + " already does";
                        },
                        [](const codes_fault::RowRepeated& f) {
                          return "codes cache row " + std::to_string(f.row) + " repeats row " +
                                 std::to_string(f.earlier);
                        },
                        [](const codes_fault::CountMismatch& f) {
                          return "the codes cache claims " + std::to_string(f.claimed) + " codes; its body holds " +
                                 std::to_string(f.held);
                        },
                        [](const auto& shared) { return envelope::sentence(envelope::Fault{shared}, kWords); },
                    },
                    arm);
}

pexa_core::Result<std::string, SealFault> seal_codes_cache(const RosterKey& key, const Nonce& nonce,
                                                           const CodesCache& cache) {
  json::Ordered preamble;
  preamble["format"] = kCodesCacheFormat;
  preamble["version"] = 2;
  preamble["account"] = cache.account;
  preamble["job"] = cache.job;
  preamble["pulled_at_ms"] = cache.pulled_at_ms;
  preamble["codes"] = code_count_of(cache);
  json::Ordered rows = json::Ordered::array();
  for (auto& row : code_rows_of(cache)) {
    json::Ordered r;
    r["subject"] = row.subject;
    r["code"] = std::move(row.code);
    rows.push_back(std::move(r));
  }
  json::Ordered body;
  body["codes"] = std::move(rows);
  return envelope::seal(key, nonce, std::move(preamble), body);
}

pexa_core::Result<CodesCache, CodesOpenFault> open_codes_cache(const RosterKey& key, std::string_view account,
                                                               std::int64_t job, std::string_view document) {
  Preamble p;
  std::vector<WireCode> rows;
  envelope::Kind kind;
  kind.format = kCodesCacheFormat;
  kind.reads_version = [](std::uint32_t v) { return v == 1 || v == 2; };
  kind.empty_body_is_no_preamble = true;
  kind.preamble = [&p](const json::Value& v, std::uint32_t) -> json::Read<envelope::PreambleIds> {
    if (auto e = json::read_fields(v, "struct Preamble",
                                   {json::req_string("format", p.format), json::req_u32("version", p.version),
                                    json::req_string("account", p.account), json::req_i64("job", p.job),
                                    json::req_i64("pulled_at_ms", p.pulled_at_ms), json::req_u32("codes", p.codes),
                                    json::req_string("nonce", p.nonce)},
                                   json::ObjectRules{.deny_unknown = true})) {
      return err(std::move(*e));
    }
    return envelope::PreambleIds{p.account, p.job, p.nonce};
  };
  kind.body = [&rows](const json::Value& v) -> std::optional<json::Error> {
    std::optional<json::Error> inner;
    auto read_rows = json::Field{"codes", [&](const json::Value& list) -> std::optional<json::Error> {
                                   auto r = json::read_array<WireCode>(list, "a sequence", [](const json::Value& item)
                                                                           -> json::Read<WireCode> {
                                     WireCode row;
                                     if (auto e = json::read_fields(item, "struct WireCode",
                                                                    {json::req_i64("subject", row.subject),
                                                                     json::req_string("code", row.code)})) {
                                       return err(std::move(*e));
                                     }
                                     return row;
                                   });
                                   if (!r) return std::move(r).error();
                                   rows = std::move(r).value();
                                   return std::nullopt;
                                 }};
    return json::read_fields(v, "struct WireCodes", {read_rows});
  };

  auto opened = envelope::open(key, account, job, document, kind);
  if (!opened) {
    return err(CodesOpenFault{std::visit([](auto&& a) -> CodesOpenFault::Arm { return a; }, opened.error())});
  }
  const std::uint32_t version = *opened;

  CodesCache cache{p.account, p.job, p.pulled_at_ms, {}};
  std::map<std::int64_t, std::uint64_t> first_row_of_subject;
  std::map<std::pair<std::int64_t, std::string_view>, std::uint64_t> row_of_pair;
  auto fail = [](CodesOpenFault::Arm arm) { return CodesOpenFault{std::move(arm)}; };
  for (std::uint64_t i = 0; i < rows.size(); ++i) {
    WireCode& row = rows[i];
    if (auto reason = check_access_code(row.code)) return err(fail(codes_fault::RowNotACode{i, *reason}));
    auto [subject_at, fresh] = first_row_of_subject.emplace(row.subject, i);
    if (!fresh && version == 1) return err(fail(codes_fault::SubjectRepeated{i, subject_at->second}));
    auto [pair_at, new_pair] = row_of_pair.emplace(std::make_pair(row.subject, std::string_view(row.code)), i);
    if (!new_pair) return err(fail(codes_fault::RowRepeated{i, pair_at->second}));
    cache.codes[row.subject].insert(row.code);
  }
  const std::uint32_t held = code_count_of(cache);
  if (held != p.codes) return err(CodesOpenFault{codes_fault::CountMismatch{p.codes, held}});
  return cache;
}

}  // namespace pexa_store
