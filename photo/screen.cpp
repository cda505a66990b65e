#include "photo/screen.hpp"

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/TextUtfEncoding.h>

#include "core/clock/payload.hpp"
#include "photo/decode.hpp"

namespace pexa_photo::screen {

namespace {

std::optional<std::string> read_once(const ZXing::ImageView& image, const ZXing::DecodeHints& hints) {
  try {
    const ZXing::Result r = ZXing::ReadBarcode(image, hints);
    if (!r.isValid()) return std::nullopt;
    return ZXing::TextUtfEncoding::ToUtf8(r.text());
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<ScreenReading> reading_of(const std::optional<std::string>& text, Rung rung) {
  if (!text) return std::nullopt;
  auto p = pexa_core::clock::payload::parse(*text);
  if (!p) return std::nullopt;
  return ScreenReading{p->session, p->at_ms, p->check, p->version, rung};
}

std::optional<std::string> plain_qr(const std::uint8_t* gray, std::uint32_t w, std::uint32_t h) {
  return read_qr(gray, w, h, false);
}

}  // namespace

std::string_view rung_name(Rung r) {
  switch (r) {
    case Rung::Native: return "native";
    case Rung::Third: return "third";
    case Rung::Ladder: return "ladder";
  }
  return "native";
}

std::optional<std::string> read_qr(const std::uint8_t* gray, std::uint32_t width, std::uint32_t height,
                                   bool thorough) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
  const ZXing::ImageView image(gray, static_cast<int>(width), static_cast<int>(height), ZXing::ImageFormat::Lum);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(thorough);
  hints.setTryRotate(thorough);
  hints.setTryDownscale(thorough);
  if (auto text = read_once(image, hints)) return text;
  if (!thorough) return std::nullopt;
  hints.setBinarizer(ZXing::Binarizer::GlobalHistogram);
  if (auto text = read_once(image, hints)) return text;
  std::vector<std::uint8_t> inverted(gray, gray + static_cast<std::size_t>(width) * height);
  for (auto& b : inverted) b = static_cast<std::uint8_t>(255 - b);
  const ZXing::ImageView flipped(inverted.data(), static_cast<int>(width), static_cast<int>(height),
                                 ZXing::ImageFormat::Lum);
  for (auto binarizer : {ZXing::Binarizer::LocalAverage, ZXing::Binarizer::GlobalHistogram}) {
    hints.setBinarizer(binarizer);
    if (auto text = read_once(flipped, hints)) return text;
  }
  return std::nullopt;
}

std::optional<ScreenReading> decode_screen(std::string_view bytes, const QrStep& step) {
  const QrStep& qr = step ? step : QrStep(plain_qr);
  auto full = thumbs::decode_jpeg(bytes, 1, 1, thumbs::PixelFormat::Gray);
  if (!full) return std::nullopt;
  if (auto text = qr(full->pixels.data(), full->width, full->height)) return reading_of(text, Rung::Native);
  auto third = thumbs::decode_jpeg(bytes, 3, 8, thumbs::PixelFormat::Gray);
  if (!third || third->width < 2 || third->height < 2) return std::nullopt;
  return reading_of(qr(third->pixels.data(), third->width, third->height), Rung::Third);
}

std::optional<ScreenReading> decode_screen_hard(std::string_view bytes) {
  auto full = thumbs::decode_jpeg(bytes, 1, 1, thumbs::PixelFormat::Gray);
  if (!full) return std::nullopt;
  return reading_of(read_qr(full->pixels.data(), full->width, full->height, true), Rung::Ladder);
}

}  // namespace pexa_photo::screen
