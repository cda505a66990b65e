#pragma once
// A JPEG's picture at an eighth of its size read from each block's DC coefficient alone: the
// same pixels libjpeg-turbo's 1/8 decode gives (its one-coefficient inverse transform, sample
// replication for the chroma, its YCbCr table), without that decoder's general per-coefficient
// path. The AC coefficients are only stepped over, each code and its extra bits in one table
// look-up. Read here is what cameras write: one baseline Huffman scan of 8-bit samples holding
// every component, gray or YCbCr, with or without restart markers. Anything else (progressive
// or arithmetic coding, 12-bit samples, CMYK or RGB, several scans, fractional sampling) and any
// stream that does not read cleanly to its last block gives no picture, and the caller decodes
// with libjpeg-turbo as before, so damaged data is never guessed at here.
#include <optional>
#include <string_view>

#include "photo/decode.hpp"

namespace pexa_photo::thumbs {

// RGB at ceil(width / 8) × ceil(height / 8); none where the stream is not one read here (a
// frame over MAX_PIXELS among them).
std::optional<DecodedImage> eighth_from_dc(std::string_view jpeg);

}  // namespace pexa_photo::thumbs
