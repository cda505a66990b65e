#pragma once
// A job's photo files as the page reaches them: the files a preview of picked photos shows, and
// a photo's tile, thumbnail or large image, made on the first request and served from the
// scan directory's "thumbs" folder after. Both block. The files are read afresh for each; an
// image's photo is found by its key among rows kept while the job's index, catalog, hidden record
// and folder read the same.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "photo/image_key.hpp"
#include "photo/reader.hpp"
#include "scan/ledgers.hpp"

namespace pexa_scan {

// The source file of each photo of `photos` the job's index holds (hidden ones included), in the
// order given; an id the index lacks or whose file nothing places is left out. No files at all
// where "scan.json", the index, the catalog or the hidden record will not read.
std::vector<std::filesystem::path> originals(const std::filesystem::path& scan_dir,
                                             const std::vector<std::string>& photos);

// The image of the photo version `key` of the kind asked, or none. A file already made (one that
// holds an image) is answered as it is. Otherwise it is made only for a job whose names this
// machine holds (`roster_file` is a file) and a photo the index shows that read, whose file is
// still the one the index describes, and, for a tile, whose tile the scan made: the tile from the
// camera's header thumbnail where there is one, else every kind from the large source. A folder
// let go of meanwhile takes the "thumbs" folder with it and answers none.
std::optional<std::string> thumb_for(const std::filesystem::path& scan_dir, const std::filesystem::path& roster_file,
                                     const std::string& key, pexa_photo::ImageKind kind,
                                     const pexa_photo::PhotoReader& reader,
                                     const ledgers::Ledgers& ledgers);

}  // namespace pexa_scan
