#pragma once
// The disk's photo reader with each capture-metadata read held back a fixed time, so that a
// browser test can watch a scan run, pause it and continue it.
#include <chrono>
#include <memory>
#include <thread>

#include "photo/reader.hpp"

namespace pexa_host {

class SlowReader final : public pexa_photo::PhotoReader {
 public:
  SlowReader(std::shared_ptr<pexa_photo::PhotoReader> base, std::chrono::milliseconds delay)
      : base_(std::move(base)), delay_(delay) {}
  pexa_core::photo::MetaResult read_meta(const Path& p, Container k) const override {
    std::this_thread::sleep_for(delay_);
    return base_->read_meta(p, k);
  }
  pexa_photo::preview::Answer<std::optional<std::string>> header_thumbnail(const Path& p, Container k) const override {
    return base_->header_thumbnail(p, k);
  }
  pexa_photo::preview::Answer<std::string> large_source(const Path& p, Container k) const override {
    return base_->large_source(p, k);
  }
  pexa_photo::thumbs::Done make_thumbnail(std::string_view b, std::uint8_t o, const Path& t,
                                          pexa_photo::ImageKind k) const override {
    return base_->make_thumbnail(b, o, t, k);
  }
  pexa_photo::thumbs::Done tile_from_header(std::string_view j, std::uint8_t o, const Path& t) const override {
    return base_->tile_from_header(j, o, t);
  }
  std::optional<pexa_photo::screen::ScreenReading> decode_screen(std::string_view b) const override {
    return base_->decode_screen(b);
  }
  std::optional<pexa_photo::screen::ScreenReading> decode_screen_hard(std::string_view b) const override {
    return base_->decode_screen_hard(b);
  }
  pexa_core::Result<pexa_photo::header::HeaderRead, std::string> read_header(const Path& p, Container k) const override {
    return base_->read_header(p, k);
  }

 private:
  std::shared_ptr<pexa_photo::PhotoReader> base_;
  std::chrono::milliseconds delay_;
};

}  // namespace pexa_host
