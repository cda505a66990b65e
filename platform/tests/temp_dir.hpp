#pragma once
// A fresh folder for one test, removed with everything in it at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file.hpp"

namespace pexa_platform::testing {

class TempDir {
 public:
  TempDir() {
    auto made = create_temp_directory("pexa-platform-test-");
    if (!made) throw std::system_error(made.error());
    path_ = *made;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace pexa_platform::testing
