// The stand-in of the photo platform as a program, for tests that run in another process (the
// page in a browser against the browser host). The same stand-in as the library's, scripted
// through routes of its own:
//
//   pexa-standin [--user LOGIN:PASSWORD:STUDIO[,STUDIO...]]... [--idle SECONDS]
//
// --idle: how long a connection may wait for a request, its first included, before it is closed
// (1 s unless given, as the platform's own servers close idle connections quickly).
//
//   POST /_standin/script   {"method","path","status","body","contentType","headers":{..},
//                            "delayMs","fault":"drop"|"lose-reply"}; no "status" lets the
//                            platform answer (after the delay or with the fault)
//   POST /_standin/user     {"login","password","studios":[..]}
//   GET  /_standin/log      the requests so far, without the stand-in's own; a multipart body's
//                            parts by name, file name, type and size ("bytes": body and parts);
//                            ?from=N&to=M the rows from N up to M
//   POST /_standin/sent-holds {"texts":[..]}: {"found":[..]}, those texts found anywhere in a
//                            request so far (path, query, headers, body, the parts' contents)
//   POST /_standin/job      {"id","name","status","shoot","client","estimated","subjects":[{"id",
//                            "firstName","lastName","group"}..],"codes":[{"id","subject","code"}..]}
//   POST /_standin/client   {"id","name"}
//   POST /_standin/mailbox  {"studio","job","pageSize","devices":[..]}: the job's relay mailbox (under
//                            the maker's service, /pexa/v1) holding batch 1 of each device's journal;
//                            "batches":[{"device","index","firstRecord","bytes"}..] posts journals
//                            made elsewhere as they stand
//   GET  /_standin/directory-key  {"kid","point"}: the member directory's signing key, hex
//   POST /_standin/directory {"device","providers":[..]}: the device the directory answers (else
//                            the one that last read a mailbox), and its studios' members
//   GET  /_standin/update-key {"pubkey"}: the key the update downloads are signed by, as a
//                            build's update configuration carries it
//   POST /_standin/survey   a job's albums with their photos, its status and storage (survey.hpp)
//   POST /_standin/update   {"version","program"}: the manifest names `program` as `version`,
//                            signed, and the download route serves it
//   POST /_standin/upload-job, GET /_standin/upload-state, POST /_standin/listings,
//   POST|GET /_standin/faults, POST /_standin/pace, GET /_standin/receiving
//                            jobs uploaded from start to end, seeded faults (upload_job.hpp)
//   GET  /_standin/uploads  what the uploads left on the platform: {"albums":[{"job","id","name"}],
//                            "photos":[{"id","name","album","size","crc"}] (album null when the
//                            upload named none), "filings":[{"password","photos":[ids]}]}
//
// The photo upload (POST /v4), the albums' photo listings and the filing of photos under each
// job's passwords are played as the platform does, so an upload runs through the program end to
// end.
//
// Prints "pexa-standin listening on http://127.0.0.1:PORT" once it answers, and runs until it
// is ended.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <nlohmann/json.hpp>

#include "store/journal/tests/journal_fixtures.hpp"
#include "tests/standin/directory.hpp"
#include "tests/standin/platform.hpp"
#include "tests/standin/relay.hpp"
#include "tests/standin/standin.hpp"
#include "tests/standin/survey.hpp"
#include "tests/standin/updates.hpp"
#include "tests/standin/upload_job.hpp"
#include "tests/standin/uploads.hpp"

namespace {

using nlohmann::json;
using pexa_standin::Reply;
using pexa_standin::Step;

std::vector<std::int64_t> studios_of(const std::string& text) {
  std::vector<std::int64_t> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t comma = text.find(',', at);
    out.push_back(std::stoll(text.substr(at, comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

Reply bad(const char* why) { return Reply::json(400, json{{"error", why}}.dump()); }

}  // namespace

int main(int argc, char** argv) {
  // The end is awaited below; every thread started from here on leaves the signals to it.
  sigset_t wait;
  sigemptyset(&wait);
  sigaddset(&wait, SIGTERM);
  sigaddset(&wait, SIGINT);
  pthread_sigmask(SIG_BLOCK, &wait, nullptr);

  std::vector<std::string> users;
  pexa_standin::StandinOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) {
      users.emplace_back(argv[++i]);
      const std::size_t a = users.back().find(':');
      if (a == std::string::npos || users.back().rfind(':') == a) {
        std::fprintf(stderr, "pexa-standin: a user is LOGIN:PASSWORD:STUDIOS\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc) {
      const std::string_view text = argv[++i];
      int seconds = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      if (error != std::errc{} || end != text.data() + text.size() || seconds < 1 || seconds > 3600) {
        std::fprintf(stderr, "pexa-standin: --idle takes whole seconds from 1 to 3600\n");
        return 2;
      }
      options.idle = std::chrono::seconds(seconds);
    } else {
      std::fprintf(stderr, "usage: pexa-standin [--user LOGIN:PASSWORD:STUDIO[,STUDIO...]]... [--idle SECONDS]\n");
      return 2;
    }
  }

  // The server is stopped, its threads joined, before anything its routes use goes (see the end).
  auto server = std::make_unique<pexa_standin::Standin>(options);
  pexa_standin::Standin& standin = *server;
  pexa_standin::Platform platform(standin);
  pexa_standin::Uploads uploads(standin);
  // Each job's passwords take filings; made as the job is seeded (a job seeded again keeps the
  // earlier ones alive, as routes may still name them; the later filing of a password wins).
  std::mutex filings_lock;
  std::vector<std::unique_ptr<pexa_standin::Passwords>> filings;

  for (const std::string& user : users) {
    const std::size_t a = user.find(':');
    const std::size_t b = user.rfind(':');
    platform.add_user(user.substr(0, a), user.substr(a + 1, b - a - 1), studios_of(user.substr(b + 1)));
  }

  standin.on("POST", "/_standin/script", [&](const pexa_standin::Request& r) {
    const json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j.contains("method") || !j.contains("path")) return bad("method and path");
    Step step;
    if (j.contains("status")) {
      Reply reply = Reply::text(j.value("status", 200), j.value("body", ""), j.value("contentType", "application/json"));
      if (j.contains("headers") && j["headers"].is_object()) {
        for (const auto& [name, value] : j["headers"].items()) reply.header(name, value.get<std::string>());
      }
      step.reply = std::move(reply);
    }
    step.delay = std::chrono::milliseconds(j.value("delayMs", 0));
    const std::string fault = j.value("fault", "");
    if (fault == "drop") step.fault = pexa_standin::Fault::Drop;
    if (fault == "lose-reply") step.fault = pexa_standin::Fault::LoseReply;
    standin.script(j["method"].get<std::string>(), j["path"].get<std::string>(), std::move(step));
    return Reply::json(200, "{}");
  });
  standin.on("POST", "/_standin/user", [&](const pexa_standin::Request& r) {
    const json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j.contains("login") || !j.contains("password")) return bad("login and password");
    platform.add_user(j["login"].get<std::string>(), j["password"].get<std::string>(),
                      j.value("studios", std::vector<std::int64_t>{}));
    return Reply::json(200, "{}");
  });
  standin.on("POST", "/_standin/job", [&](const pexa_standin::Request& r) {
    const json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j.contains("id")) return bad("id");
    pexa_standin::StandinJob job;
    job.id = j["id"].get<std::int64_t>();
    job.name = j.value("name", "");
    job.status = j.value("status", "created");
    if (j.contains("shoot") && j["shoot"].is_string()) job.shoot = j["shoot"].get<std::string>();
    if (j.contains("client") && j["client"].is_number()) job.client = j["client"].get<std::int64_t>();
    if (j.contains("estimated") && j["estimated"].is_number()) job.estimated = j["estimated"].get<std::uint32_t>();
    platform.add_job(job);
    std::vector<pexa_standin::StandinSubject> subjects;
    for (const auto& s : j.value("subjects", json::array())) {
      subjects.push_back({s.value("id", std::int64_t{0}), s.value("firstName", ""), s.value("lastName", ""),
                          s.value("group", "")});
    }
    platform.set_subjects(job.id, std::move(subjects));
    std::vector<pexa_standin::StandinCode> codes;
    for (const auto& c : j.value("codes", json::array())) {
      codes.push_back({c.value("id", std::int64_t{0}), c.value("subject", std::int64_t{0}), c.value("code", ""), true});
    }
    std::vector<std::int64_t> passwords;
    for (const auto& c : codes) passwords.push_back(c.id);
    platform.set_codes(job.id, std::move(codes));
    {
      std::lock_guard hold(filings_lock);
      filings.push_back(std::make_unique<pexa_standin::Passwords>(standin, uploads, std::move(passwords)));
    }
    return Reply::json(200, "{}");
  });
  standin.on("POST", "/_standin/client", [&](const pexa_standin::Request& r) {
    const json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j.contains("id") || !j.contains("name")) return bad("id and name");
    platform.add_client(j["id"].get<std::int64_t>(), j["name"].get<std::string>());
    return Reply::json(200, "{}");
  });
  // The member directory answers the device that last read a studio's mailbox (as the maker's
  // service answers a real account's machine) or the one a test named since.
  pexa_standin::DirectoryService directory(standin, "/pexa/v1", "pexa.directory.request.1");
  std::mutex relays_lock;
  std::vector<std::unique_ptr<pexa_standin::Relay>> relays;
  standin.on("POST", "/_standin/mailbox", [&](const pexa_standin::Request& r) {
    const json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j.contains("studio") || !j.contains("job")) return bad("studio and job");
    const auto studio = j["studio"].get<std::int64_t>();
    const auto job = j["job"].get<std::int64_t>();
    auto relay = std::make_unique<pexa_standin::Relay>(standin, "pexa.mailbox.1", studio, job, "/pexa/v1");
    relay->set_page_size(j.value("pageSize", std::size_t{64}));
    relay->on_reader([&directory](const std::string& key_text) { directory.enroll(key_text); });
    // Each device's journal: its header, a first event, its calibration marks ({"device", "atMs"})
    // and then its taps ({"device", "subject", "wallMs"}: a tap of that issued subject at that
    // instant; with "field", a group tap), each in the order given. Every clock reads two hours
    // east of UTC.
    for (const auto& d : j.value("devices", json::array())) {
      const std::string device = d.get<std::string>();
      namespace t = pexa_store::testing;
      // Monotonic readings run with the wall clock from a boot before the first record.
      const auto monotonic_at = [](std::int64_t wall) { return static_cast<std::uint64_t>(std::max<std::int64_t>(wall - 1717000000000, 0)); };
      // The first event comes a minute before the earliest mark or tap.
      auto first = t::event(1, device, job);
      for (const char* list : {"marks", "taps"}) {
        for (const auto& x : j.value(list, json::array())) {
          if (x.value("device", std::string()) != device) continue;
          first.wall_ms = std::min(first.wall_ms, x.value(x.contains("atMs") ? "atMs" : "wallMs", std::int64_t{0}) - 60000);
        }
      }
      first.monotonic_ms = monotonic_at(first.wall_ms);
      std::string bytes = t::line(t::header(job, device, 5, studio)) + t::line(first);
      for (const auto& mark : j.value("marks", json::array())) {
        if (mark.value("device", std::string()) != device) continue;
        const std::int64_t at = mark.value("atMs", std::int64_t{0});
        bytes += t::line(pexa_store::Record{pexa_store::CalibrationMark{device, at, pexa_store::MarkClock{120, monotonic_at(at), first.boot_id}}});
      }
      std::uint64_t seq = 1;
      std::int64_t last = first.wall_ms;
      for (const auto& tap : j.value("taps", json::array())) {
        if (tap.value("device", std::string()) != device) continue;
        auto subjects = pexa_core::event::SubjectSet::from({pexa_core::event::SubjectRef::issued(tap.value("subject", std::int64_t{0}))});
        if (!subjects) return bad("taps name issued subjects");
        // A tap with a "field" is a group tap: the group of that roster field the subject is in.
        auto kind = pexa_core::event::LogEventKind(pexa_core::event::LogEventKind::Tap{*subjects});
        if (tap.contains("field")) {
          auto field = pexa_core::event::DimensionField::from(tap.value("field", std::string()));
          if (!field) return bad("a group tap names a field");
          kind = pexa_core::event::LogEventKind::GroupTap{tap.value("subject", std::int64_t{0}), *field};
        }
        auto e = t::event(++seq, device, job, std::move(kind));
        const std::int64_t wall = tap.value("wallMs", std::int64_t{0});
        e.monotonic_ms = monotonic_at(wall);
        e.wall_ms = wall;
        last = std::max(last, wall);
        bytes += t::line(e);
      }
      // "closed": the phone ended its session after its last record.
      if (j.value("closed", false)) {
        auto end = t::event(seq + 1, device, job, pexa_core::event::LogEventKind::SessionEnd{seq + 1});
        end.wall_ms = last + 60000;
        end.monotonic_ms = monotonic_at(end.wall_ms);
        bytes += t::line(end);
      }
      relay->post(device, device, 1, bytes, 1);
    }
    // Journals made elsewhere, posted as they stand: {"device", "index", "firstRecord", "bytes"}.
    for (const auto& b : j.value("batches", json::array())) {
      if (!b.is_object() || !b.contains("device") || !b.contains("bytes")) return bad("a batch names its device and bytes");
      const std::string device = b["device"].get<std::string>();
      relay->post(device, device, b.value("index", std::uint64_t{1}), b["bytes"].get<std::string>(),
                  b.value("firstRecord", std::uint64_t{1}));
    }
    std::lock_guard hold(relays_lock);
    relays.push_back(std::move(relay));
    return Reply::json(200, "{}");
  });
  // A QR code of the text, as rows of "0" and "1" with a quiet zone, for tests that draw a phone's
  // clock screen into a photo.
  standin.on("GET", "/_standin/qr", [&](const pexa_standin::Request& r) {
    const auto text = r.param("text");
    if (!text || text->empty()) return bad("text");
    const ZXing::BitMatrix m = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(*text, 0, 0);
    json rows = json::array();
    for (int y = 0; y < m.height(); ++y) {
      std::string row;
      for (int x = 0; x < m.width(); ++x) row += m.get(x, y) ? '1' : '0';
      rows.push_back(std::move(row));
    }
    return Reply::json(200, rows.dump());
  });
  standin.on("GET", "/_standin/directory-key", [&](const pexa_standin::Request&) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : directory.public_point()) hex += {digits[c >> 4], digits[c & 15]};
    return Reply::json(200, json{{"kid", directory.kid()}, {"point", hex}}.dump());
  });
  standin.on("POST", "/_standin/directory", [&](const pexa_standin::Request& r) {
    const json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j.contains("providers")) return bad("providers");
    if (j.contains("device")) directory.enroll(j["device"].get<std::string>());
    directory.set_providers(j["providers"].dump());
    directory.set_issued_at(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count());
    return Reply::json(200, "{}");
  });
  pexa_standin::SurveySeeding survey(standin, &uploads);
  standin.on("GET", "/_standin/uploads", [&](const pexa_standin::Request&) {
    json albums = json::array();
    for (const auto& a : survey.albums()) albums.push_back({{"job", a.job}, {"id", a.id}, {"name", a.name}});
    json photos = json::array();
    for (const auto& u : uploads.stored()) {
      const auto album = u.fields.find("gallery_id");
      photos.push_back({{"id", u.id},
                        {"name", u.name},
                        {"album", album == u.fields.end() ? json(nullptr) : json(album->second)},
                        {"size", u.size},
                        {"crc", u.crc}});
    }
    std::map<std::int64_t, std::vector<std::string>> by_password;
    {
      std::lock_guard hold(filings_lock);
      for (const auto& passwords : filings)
        for (auto& [password, ids] : passwords->filed()) by_password[password] = std::move(ids);
    }
    json filed = json::array();
    for (const auto& [password, ids] : by_password) filed.push_back({{"password", password}, {"photos", ids}});
    return Reply::json(200, json{{"albums", albums}, {"photos", photos}, {"filings", filed}}.dump());
  });
  pexa_standin::UploadRoutes upload_jobs(standin, uploads);
  pexa_standin::UpdateServer updates(standin);
  standin.on("GET", "/_standin/update-key", [&](const pexa_standin::Request&) {
    return Reply::json(200, json{{"pubkey", updates.key().pubkey()}}.dump());
  });
  standin.on("POST", "/_standin/update", [&](const pexa_standin::Request& r) {
    const json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j.contains("version") || !j.contains("program")) return bad("version and program");
    updates.publish(j["version"].get<std::string>(), j["program"].get<std::string>());
    return Reply::json(200, "{}");
  });
  standin.on("GET", "/_standin/log", [&](const pexa_standin::Request& asked) {
    // "from" and "to" (row numbers, "to" left out for all) read a long log in slices.
    const auto number = [&](std::string_view name, std::size_t otherwise) {
      const auto v = asked.param(name);
      std::size_t n = otherwise;
      if (v) std::from_chars(v->data(), v->data() + v->size(), n);
      return n;
    };
    const std::size_t from = number("from", 0);
    const std::size_t to = number("to", std::numeric_limits<std::size_t>::max());
    json rows = json::array();
    std::size_t at = 0;
    standin.each_logged([&](const pexa_standin::Request& r) {
      if (r.path.rfind("/_standin/", 0) == 0) return;
      const std::size_t row = at++;
      if (row < from || row >= to) return;
      json headers = json::object();
      for (const auto& [n, v] : r.headers) headers[n] = v;
      json parts = json::array();
      std::size_t bytes = r.body.size();
      for (const auto& part : r.parts) {
        parts.push_back({{"name", part.name}, {"fileName", part.file_name}, {"contentType", part.content_type},
                         {"size", part.content.size()}});
        bytes += part.content.size();
      }
      rows.push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}, {"headers", headers},
                      {"body", r.body}, {"parts", parts}, {"bytes", bytes}});
    });
    return Reply::json(200, rows.dump());
  });
  standin.on("POST", "/_standin/sent-holds", [&](const pexa_standin::Request& asked) {
    const json j = json::parse(asked.body, nullptr, false);
    if (!j.is_object() || !j.contains("texts") || !j["texts"].is_array()) return bad("texts");
    std::vector<std::string> texts;
    for (const auto& t : j["texts"])
      if (t.is_string() && !t.get<std::string>().empty()) texts.push_back(t.get<std::string>());
    std::set<std::string> found;
    auto look = [&](std::string_view bytes) {
      for (const auto& t : texts)
        if (bytes.find(t) != std::string_view::npos) found.insert(t);
    };
    for (const auto& r : standin.log()) {
      if (r.path.rfind("/_standin/", 0) == 0) continue;
      look(r.path);
      look(r.query);
      for (const auto& [n, v] : r.headers) {
        look(n);
        look(v);
      }
      look(r.body);
      for (const auto& part : r.parts) {
        look(part.name);
        look(part.file_name);
        look(part.content);
      }
    }
    return Reply::json(200, json{{"found", found}}.dump());
  });

  std::printf("pexa-standin listening on %s\n", standin.base().c_str());
  std::fflush(stdout);

  int got = 0;
  sigwait(&wait, &got);
  server.reset();
  return 0;
}
