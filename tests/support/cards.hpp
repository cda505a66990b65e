#pragma once
// Folders on the cards a test suite runs with (tests/support/on-cards mounts an exFAT and a FAT32
// image through FUSE for every suite whose name ends in "OnCards"). Where none could be mounted the
// test is skipped, saying why; under CI it fails instead.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace pexa_test {

enum class CardKind { ExFat, Fat32 };

inline const char* card_name(CardKind kind) { return kind == CardKind::ExFat ? "exFAT" : "FAT32"; }

// The mount of `kind`, or empty with `why` set.
inline std::filesystem::path card_mount(CardKind kind, std::string& why) {
  const char* at = std::getenv(kind == CardKind::ExFat ? "PEXA_CARD_EXFAT" : "PEXA_CARD_FAT32");
  if (at && *at) return at;
  const char* absent = std::getenv("PEXA_CARDS_ABSENT");
  why = absent && *absent ? absent : "the suite was not run through tests/support/on-cards";
  return {};
}

// A fresh folder on a card, removed with everything in it at the end.
class CardDir {
 public:
  explicit CardDir(CardKind kind) {
    std::string why;
    const auto mount = card_mount(kind, why);
    if (mount.empty()) {
      why_ = why;
      return;
    }
    static std::atomic<unsigned> made{0};
    path_ = mount / ("t" + std::to_string(::getpid()) + "-" + std::to_string(made.fetch_add(1)));
    std::filesystem::create_directory(path_);
  }
  ~CardDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  CardDir(const CardDir&) = delete;
  CardDir& operator=(const CardDir&) = delete;

  // Why there is no card; empty where there is one.
  const std::string& absent() const { return why_; }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  std::string why_;
};

}  // namespace pexa_test

// Skips the test where the card is absent (fails under CI, where cards are always mounted).
#define PEXA_NEED_CARD(dir)                                                               \
  do {                                                                                    \
    if (!(dir).absent().empty()) {                                                        \
      if (std::getenv("CI")) FAIL() << "no card: " << (dir).absent();                     \
      GTEST_SKIP() << "no card: " << (dir).absent();                                      \
    }                                                                                     \
  } while (0)
