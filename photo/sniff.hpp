#pragma once
// Settles JPEG against PNG by a file's first bytes before its metadata is read: background-removal
// services hand PNGs back under a JPEG's name.
#include <filesystem>

#include "core/photo.hpp"

namespace pexa_photo {

// A proposed jpeg or png answers png for the PNG signature, jpeg for FF D8 FF, else the proposal
// (also when the file does not open or holds fewer than 8 bytes). tiff and cr3 are answered
// unchanged without opening the file.
pexa_core::photo::Container sniffed(const std::filesystem::path& path, pexa_core::photo::Container proposed);

}  // namespace pexa_photo
