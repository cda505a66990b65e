#pragma once
// Numbered files in a fresh folder, for tests that write many small photos.
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/tests/temp_dir.hpp"
#include "tests/support/text.hpp"

namespace pexa_photo::synth {

class Files {
 public:
  std::filesystem::path put(const std::string& bytes) {
    const auto p = dir_ / pexa_test::cat("f", n_++);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::filesystem::path dir() const { return dir_.path(); }

 private:
  pexa_platform::testing::TempDir dir_;
  int n_ = 0;
};

}  // namespace pexa_photo::synth
