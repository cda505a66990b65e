#pragma once
// Replies and request texts for the platform client's tests.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "provider/jobs.hpp"
#include "provider/wire.hpp"

namespace pexa_provider::testing {

inline ProviderReply reply(std::uint16_t status, std::string body, std::vector<Header> headers = {}) {
  ProviderReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

inline ProviderReply ok(std::string body, std::vector<Header> headers = {}) {
  return reply(200, std::move(body), std::move(headers));
}

inline ProviderEndpoints test_base() { return gotphoto::endpoints("http://127.0.0.1:8080/v4"); }

// The request's URL with the test base cut off.
inline std::string path_of(const ProviderRequest& r) { return r.url.substr(test_base().api_base.size()); }

inline ErrorKind kind_of(const ProviderError& e) { return e.kind; }

// A job known by its number alone.
inline JobRecord job_of(std::int64_t id) {
  JobRecord j;
  j.id = id;
  return j;
}

}  // namespace pexa_provider::testing
