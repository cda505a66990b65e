#include "store/caches/jobs_cache.hpp"

#include <algorithm>
#include <map>

#include "core/json.hpp"

namespace pexa_store {

namespace json = pexa_core::json;
using pexa_core::err;
using pexa_core::domain::Job;
using pexa_core::domain::JobStatus;

namespace {

std::string_view status_name(JobStatus s) {
  switch (s) {
    case JobStatus::Planning: return "planning";
    case JobStatus::Live: return "live";
    case JobStatus::Closed: return "closed";
  }
  return "";
}

std::optional<JobStatus> status_named(std::string_view s) {
  if (s == "planning") return JobStatus::Planning;
  if (s == "live") return JobStatus::Live;
  if (s == "closed") return JobStatus::Closed;
  return std::nullopt;
}

// ---- the pretty layout ----

void indent(PrettyWriter& w) {
  w.out += '\n';
  w.out.append(w.depth * 2, ' ');
}

void next_entry(PrettyWriter& w) {
  if (w.has_members.back()) w.out += ',';
  w.has_members.back() = true;
  indent(w);
}

void begin(PrettyWriter& w, char open) {
  w.out += open;
  ++w.depth;
  w.has_members.push_back(false);
}

void end_list(PrettyWriter& w) {
  --w.depth;
  if (w.has_members.back()) indent(w);
  w.has_members.pop_back();
  w.out += ']';
}

struct Writer {
  PrettyWriter w;
  std::optional<std::string> failed;

  void text(std::string_view s) {
    auto quoted = json::checked_compact(json::Ordered(std::string(s)));
    if (!quoted) {
      if (!failed) failed = quoted.error().text();
      return;
    }
    w.out += *quoted;
  }
  void key(std::string_view k) {
    next_entry(w);
    text(k);
    w.out += ": ";
  }
  void null() { w.out += "null"; }
  template <class N>
  void number(N n) {
    w.out += std::to_string(n);
  }
  void opt_text(const std::optional<std::string>& s) { s ? text(*s) : null(); }
  template <class N>
  void opt_number(const std::optional<N>& n) {
    n ? number(*n) : null();
  }
};

// The Preamble probe: only "format", "version" and "revision" are read.
struct Preamble {
  std::string format;
  std::uint32_t version = 0;
  std::optional<std::uint64_t> revision;
};

json::Read<Preamble> read_preamble(const json::Value& v) {
  Preamble p;
  if (auto e = json::read_fields(v, "struct Preamble",
                                 {json::req_string("format", p.format), json::req_u32("version", p.version),
                                  json::opt_u64("revision", p.revision)})) {
    return err(std::move(*e));
  }
  return p;
}

json::Read<WireJob> read_wire_job(const json::Value& v) {
  WireJob j;
  if (auto e = json::read_fields(
          v, "struct WireJob",
          {json::req_i64("id", j.id), json::req_string("name", j.name), json::req_string("internal_name", j.internal_name),
           json::opt_string("status", j.status), json::opt_string("shoot_date", j.shoot_date),
           json::opt_i64("client", j.client), json::opt_string("client_name", j.client_name),
           json::opt_u32("estimated_subjects", j.estimated_subjects)})) {
    return err(std::move(*e));
  }
  return j;
}

}  // namespace

WireJob wire_job_of(const Job& job) {
  WireJob w;
  w.id = job.id;
  w.name = job.name;
  w.internal_name = job.internal_name;
  if (job.status) w.status = std::string(status_name(*job.status));
  if (job.shoot_date) w.shoot_date = job.shoot_date->text();
  w.client = job.client;
  w.client_name = job.client_name;
  w.estimated_subjects = job.estimated_subjects;
  return w;
}

void end_pretty_object(PrettyWriter& w) {
  --w.depth;
  if (w.has_members.back()) indent(w);
  w.has_members.pop_back();
  w.out += '}';
}

pexa_core::Result<JobsCache, JobsCacheFault> parse_jobs_cache(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return err(JobsCacheFault{JobsCacheFault::DocumentUnreadable{value.error().text()}});
  auto preamble = read_preamble(*value);
  if (!preamble) return err(JobsCacheFault{JobsCacheFault::DocumentUnreadable{preamble.error().text()}});
  if (preamble->format != kJobsCacheFormat) return err(JobsCacheFault{JobsCacheFault::WrongFormat{preamble->format}});
  if (preamble->version != 1) return err(JobsCacheFault{JobsCacheFault::WrongVersion{preamble->version}});

  std::string format;
  std::uint32_t version = 0;
  JobsCache cache;
  std::vector<WireJob> wire;
  json::Field jobs{"jobs", [&wire](const json::Value& list) -> std::optional<json::Error> {
                     auto r = json::read_array<WireJob>(list, "a sequence", read_wire_job);
                     if (!r) return std::move(r).error();
                     wire = std::move(r).value();
                     return std::nullopt;
                   }};
  if (auto e = json::read_fields(*value, "struct Document",
                                 {json::req_string("format", format), json::req_u32("version", version),
                                  json::req_u64("revision", cache.revision),
                                  json::req_i64("pulled_at_ms", cache.pulled_at_ms), jobs})) {
    return err(JobsCacheFault{JobsCacheFault::DocumentUnreadable{e->text()}});
  }
  cache.jobs.reserve(wire.size());
  for (auto& w : wire) {
    Job job;
    job.id = w.id;
    job.name = std::move(w.name);
    job.internal_name = std::move(w.internal_name);
    if (w.status) job.status = status_named(*w.status);
    if (w.shoot_date) job.shoot_date = pexa_core::domain::CalendarDate::parse(*w.shoot_date);
    job.client = w.client;
    job.client_name = std::move(w.client_name);
    job.estimated_subjects = w.estimated_subjects;
    cache.jobs.push_back(std::move(job));
  }
  return cache;
}

std::optional<std::uint64_t> jobs_cache_revision(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  auto preamble = read_preamble(*value);
  if (!preamble || preamble->format != kJobsCacheFormat) return std::nullopt;
  return preamble->revision;
}

pexa_core::Result<std::string, std::string> serialize_jobs_cache(const JobsCache& cache) {
  Writer out;
  begin(out.w, '{');
  out.key("format");
  out.text(kJobsCacheFormat);
  out.key("version");
  out.number(1);
  out.key("revision");
  out.number(cache.revision);
  out.key("pulled_at_ms");
  out.number(cache.pulled_at_ms);
  out.key("jobs");
  begin(out.w, '[');
  for (const Job& job : cache.jobs) {
    const WireJob w = wire_job_of(job);
    next_entry(out.w);
    begin(out.w, '{');
    out.key("id");
    out.number(w.id);
    out.key("name");
    out.text(w.name);
    out.key("internal_name");
    out.text(w.internal_name);
    out.key("status");
    out.opt_text(w.status);
    out.key("shoot_date");
    out.opt_text(w.shoot_date);
    out.key("client");
    out.opt_number(w.client);
    out.key("client_name");
    out.opt_text(w.client_name);
    out.key("estimated_subjects");
    out.opt_number(w.estimated_subjects);
    end_pretty_object(out.w);
  }
  end_list(out.w);
  end_pretty_object(out.w);
  if (out.failed) return err(std::move(*out.failed));
  out.w.out += '\n';
  return std::move(out.w.out);
}

JobsChange diff_jobs(const std::vector<Job>& previous, const std::vector<Job>& next) {
  std::map<std::int64_t, const Job*> before;
  std::map<std::int64_t, const Job*> after;
  for (const Job& j : previous) before.emplace(j.id, &j);
  for (const Job& j : next) after.emplace(j.id, &j);
  JobsChange change;
  for (const auto& [id, job] : after) {
    auto was = before.find(id);
    if (was == before.end()) {
      change.added.push_back(id);
    } else if (!(*was->second == *job)) {
      change.changed.push_back(id);
    }
  }
  for (const auto& [id, job] : before) {
    if (!after.contains(id)) change.removed.push_back(id);
  }
  return change;
}

}  // namespace pexa_store
