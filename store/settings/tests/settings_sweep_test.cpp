// The settings files swept with the fault layer: a run of writes of one setting, every file call
// failed in turn and the power cut before each.
#include <gtest/gtest.h>

#include <memory>

#include "store/settings/settings_file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/support/sweep.hpp"

namespace pexa_store {
namespace {

namespace sweep = pexa_test::sweep;

TEST(SettingsSweep, AWrittenSettingIsTheLastOneToldOrALaterOne) {
  pexa_platform::testing::TempDir dir;
  const auto folder = dir / "app";
  constexpr std::size_t kWrites = 4;
  const auto value = [](std::size_t i) { return std::to_string(100 + i); };
  auto reported = std::make_shared<sweep::Reported>();
  sweep::Operation op;
  op.name = "settings";
  op.reset = [&] {
    reported->clear();
    std::filesystem::remove_all(folder);
  };
  op.run = [&] {
    for (std::size_t i = 0; i < kWrites; ++i) {
      if (settings::write(folder, "TileSize", value(i))) reported->mark(i);
    }
  };
  op.check = [&](const sweep::Struck&, sweep::Figures& f) {
    const auto now = settings::read(folder, "TileSize");
    std::optional<std::size_t> held;
    for (std::size_t i = 0; i < kWrites; ++i) {
      if (now == value(i)) held = i;
    }
    if (now && !held) ++f.records_lost;  // neither the old content nor a new one
    for (std::size_t i = 0; i < kWrites; ++i) {
      if (reported->marked(i) && (!held || *held < i)) ++f.records_lost;
    }
    if (!settings::write(folder, "TileSize", value(kWrites - 1)) ||
        settings::read(folder, "TileSize") != value(kWrites - 1))
      ++f.records_lost;
    f.temporaries_left += sweep::temporaries_in(folder);
  };
  sweep::expect_whole(sweep::run(op));
}

}  // namespace
}  // namespace pexa_store
