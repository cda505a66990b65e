#include "tests/standin/relay.hpp"

#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include "tests/standin/platform.hpp"

namespace pexa_standin {
namespace {

using nlohmann::json;

std::string sha256_base64url(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
}

void net(std::string& out, const std::string& f) { out += std::to_string(f.size()) + ":" + f + ","; }

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Reply refuse(int status, const char* code) { return Reply::json(status, json{{"error", code}}.dump()); }

}  // namespace

struct Relay::State {
  std::mutex mutex;
  std::string label;
  std::int64_t studio = 0;
  std::int64_t job = 0;
  std::vector<MailboxRow> rows;
  std::size_t page_size = 64;
  std::string epoch = "relay-epoch-1";
  std::uint64_t minted = 1;
  RelayFaults faults;
  std::size_t refused = 0;
  std::string prefix;
  std::function<void(const std::string&)> reader;

  Reply answer(const Request& r);
};

Reply Relay::State::answer(const Request& r) {
  std::lock_guard lock(mutex);
  const auto accept = r.header("Accept");
  const auto key_text = r.header("Pexa-Device-Key");
  const auto device = r.header("Pexa-Device-Id");
  const auto sent = r.header("Pexa-Sent-At-Ms");
  const auto signature = base64url_decode(r.header("Pexa-Signature").value_or("!"));
  const auto point = key_text && key_text->size() == 49 && key_text->starts_with("p256.")
                         ? base64url_decode(key_text->substr(5))
                         : std::nullopt;
  std::uint64_t after = 0;
  std::int64_t sent_at = 0;
  try {
    if (!r.query.starts_with("after=")) throw std::invalid_argument("query");
    after = std::stoull(r.query.substr(6));
    sent_at = std::stoll(sent.value_or("x"));
  } catch (...) {
    ++refused;
    return refuse(400, "malformed_request");
  }
  if (accept != "application/json" || !point || !device || !signature) {
    ++refused;
    return refuse(400, "malformed_request");
  }
  const std::string path = "/mailbox/gotphoto/" + std::to_string(studio) + "/" + std::to_string(job);
  std::string text = label + "|";
  for (const std::string& f : {std::string("GET"), path, std::string("gotphoto"), std::to_string(studio),
                               std::to_string(job), *device, std::string(), std::to_string(after), std::string(),
                               std::string(), std::to_string(sent_at)}) {
    net(text, f);
  }
  if (!verifies(*point, text, *signature)) {
    ++refused;
    return refuse(401, "malformed_request");
  }
  if (reader) reader(*key_text);
  const std::int64_t now = now_ms() + faults.clock_offset_ms;
  if (sent_at > now + 300'000 || sent_at < now - 300'000) {
    return Reply::json(400, json{{"error", "clock_skew"}, {"now_ms", now}}.dump());
  }
  if (faults.oversize_body) return Reply::json(200, std::string(*faults.oversize_body, ' '));
  if (faults.epoch_per_page) epoch = "relay-epoch-" + std::to_string(++minted);

  json batches = json::array();
  std::uint64_t next = after;
  for (const auto& row : rows) {
    if (row.relay_seq <= after) continue;
    if (batches.size() >= page_size) break;
    json b{{"relay_seq", row.relay_seq},
           {"device_id", row.device_id},
           {"device_key", row.device_key},
           {"batch_index", row.batch_index},
           {"received_at_ms", now},
           {"batch", base64url_encode(row.bytes) + (faults.padded_batch ? "=" : "")},
           {"batch_sha256", faults.wrong_digest ? sha256_base64url(row.bytes + "x") : sha256_base64url(row.bytes)}};
    if (row.first_record) b["first_record"] = *row.first_record;
    batches.push_back(std::move(b));
    next = row.relay_seq;
  }
  return Reply::json(200, json{{"batches", batches}, {"next_after", next}, {"mailbox_epoch", epoch}}.dump());
}

Relay::Relay(Standin& standin, std::string label, std::int64_t studio, std::int64_t job, std::string prefix)
    : standin_(standin), state_(std::make_shared<State>()) {
  state_->prefix = std::move(prefix);
  state_->label = std::move(label);
  state_->studio = studio;
  state_->job = job;
  standin_.on("GET", path(), [state = state_](const Request& r) { return state->answer(r); });
}

std::string Relay::path() const {
  return state_->prefix + "/mailbox/gotphoto/" + std::to_string(state_->studio) + "/" + std::to_string(state_->job);
}

void Relay::post(std::string device_id, std::string device_key, std::uint64_t batch_index, std::string bytes,
                 std::optional<std::uint64_t> first_record) {
  std::lock_guard lock(state_->mutex);
  const std::uint64_t seq = state_->rows.size() + 1;
  state_->rows.push_back(MailboxRow{seq, std::move(device_id), std::move(device_key), batch_index, std::move(bytes),
                                    first_record});
}

void Relay::set_page_size(std::size_t rows) {
  std::lock_guard lock(state_->mutex);
  state_->page_size = rows;
}

void Relay::set_epoch(std::string epoch) {
  std::lock_guard lock(state_->mutex);
  state_->epoch = std::move(epoch);
}

void Relay::on_reader(std::function<void(const std::string& key_text)> heard) {
  std::lock_guard lock(state_->mutex);
  state_->reader = std::move(heard);
}

void Relay::set_faults(RelayFaults faults) {
  std::lock_guard lock(state_->mutex);
  state_->faults = faults;
}

std::size_t Relay::refused() const {
  std::lock_guard lock(state_->mutex);
  return state_->refused;
}

}  // namespace pexa_standin
