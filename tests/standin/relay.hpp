#pragma once
// The maker's relay mailbox as the stand-in plays it: one job's mailbox of posted journal batches,
// read page by page with GET /mailbox/gotphoto/{studio}/{job}?after=n. Every request's headers and
// signature are checked (the signing string under the relay's 14-byte label), and a sent-at
// instant more than 300 s from the relay's clock is refused with 400 "clock_skew" and the relay's
// "now_ms". Faults a test can switch on: a new epoch on every page, a wrong digest, a padded
// batch, an oversize body, and any scripted reply through the Standin itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/standin/standin.hpp"

namespace pexa_standin {

struct MailboxRow {
  std::uint64_t relay_seq = 0;
  std::string device_id;
  std::string device_key;
  std::uint64_t batch_index = 0;
  std::string bytes;
  std::optional<std::uint64_t> first_record;
};

struct RelayFaults {
  bool epoch_per_page = false;
  bool wrong_digest = false;
  bool padded_batch = false;
  // Answers a 200 body of this many bytes.
  std::optional<std::size_t> oversize_body{};
  // Added to the relay's clock.
  std::int64_t clock_offset_ms = 0;
};

class Relay {
 public:
  // The mailbox answers under `prefix` (the maker's service path the relay lies below); the
  // signed path never carries it.
  Relay(Standin& standin, std::string label, std::int64_t studio, std::int64_t job, std::string prefix = "");
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  std::string base() const { return standin_.base(); }
  std::string path() const;
  // Appends a row (its relay sequence is the next one).
  void post(std::string device_id, std::string device_key, std::uint64_t batch_index, std::string bytes,
            std::optional<std::uint64_t> first_record);
  void set_page_size(std::size_t rows);
  void set_epoch(std::string epoch);
  void set_faults(RelayFaults faults);
  // Hears the device key of every read that passes the checks: the maker's service knows a device
  // that has read a studio's mailbox.
  void on_reader(std::function<void(const std::string& key_text)> heard);
  // Requests refused at the header or signature check.
  std::size_t refused() const;

 private:
  struct State;
  Standin& standin_;
  std::shared_ptr<State> state_;
};

}  // namespace pexa_standin
