#include "provider/wire.hpp"

#include <limits>

#include "core/json.hpp"
#include "core/text.hpp"

namespace pexa_provider {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::vector<Header> base_headers(std::string_view token) {
  std::vector<Header> h;
  h.emplace_back("Accept", "application/json");
  h.emplace_back("Authorization", "Bearer " + std::string(token));
  return h;
}

}  // namespace

std::optional<std::string> ProviderReply::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equal_ascii_folded(n, name)) return v;
  }
  return std::nullopt;
}

ProviderError status_error(std::uint16_t status) {
  ErrorKind kind;
  if (status == 0) {
    kind = ErrorKind::NoStatus;
  } else if (status == 401) {
    kind = ErrorKind::Unauthorized;
  } else if (status == 403) {
    kind = ErrorKind::Forbidden;
  } else if (status == 404) {
    kind = ErrorKind::NotFound;
  } else if (status == 429) {
    kind = ErrorKind::RateLimited;
  } else if (status >= 500 && status <= 599) {
    kind = ErrorKind::ServerError;
  } else {
    kind = ErrorKind::UnexpectedStatus;
  }
  return ProviderError{kind, status};
}

namespace gotphoto {

ProviderEndpoints endpoints(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  ProviderEndpoints e;
  e.api_base = std::string(base);
  e.upload_base = base == kProductionApiBase ? std::string(kProductionUploadBase) : e.api_base;
  return e;
}

ProviderRequest get_request(const ProviderEndpoints& at, std::string_view token, std::string_view path) {
  ProviderRequest r;
  r.url = at.api_base + std::string(path);
  r.headers = base_headers(token);
  r.method = Method::Get;
  return r;
}

ProviderRequest json_request(const ProviderEndpoints& at, Method method, std::string_view token, std::string_view path,
                             std::string body) {
  ProviderRequest r = get_request(at, token, path);
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  r.method = method;
  return r;
}

bool safe_file_name(std::string_view name) {
  for (char c : name) {
    if (c == '"' || c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

pexa_core::Result<MultipartRequest, MultipartRefusal> multipart_request(
    const ProviderEndpoints& at, std::string_view token, std::string_view path,
    std::vector<std::pair<std::string, std::string>> text_parts, std::string_view file_name, bool png) {
  if (!safe_file_name(file_name)) return pexa_core::err(MultipartRefusal::UnsafeFileName);
  MultipartRequest r;
  r.url = at.upload_base + std::string(path);
  r.headers = base_headers(token);
  r.text_parts = std::move(text_parts);
  r.file_field = "file";
  r.file_name = std::string(file_name);
  r.content_type = png ? "image/png" : "image/jpeg";
  return r;
}

Reading<std::uint64_t> total_count(const std::vector<Header>& headers) {
  for (const auto& [name, value] : headers) {
    if (!equal_ascii_folded(name, "x-total-count")) continue;
    std::string_view v = pexa_core::text::trim_white_space(value);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return pexa_core::err(unreadable());
    std::uint64_t n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return pexa_core::err(unreadable());
      const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
      if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return pexa_core::err(unreadable());
      n = n * 10 + d;
    }
    return n;
  }
  return pexa_core::err(unreadable());
}

void write_optional_field(std::string& out, std::string_view name, const std::optional<std::string>& text) {
  if (!out.empty() && out.back() != '{') out += ',';
  out += pexa_core::json::compact(pexa_core::json::Ordered(std::string(name)));
  out += ':';
  if (text) {
    out += pexa_core::json::compact(pexa_core::json::Ordered(*text));
  } else {
    out += "null";
  }
}

}  // namespace gotphoto
}  // namespace pexa_provider
