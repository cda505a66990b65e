// Putting a new build in place of the program file, and starting a program in this process's place.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.hpp"
#include "platform/program_swap.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/support/forked.hpp"

namespace pexa_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string script(std::string_view body) { return "#!/bin/sh\n" + std::string(body) + "\n"; }

std::string contents(const fs::path& p) {
  auto read = read_file(p);
  return read ? *read : "(none)";
}

TEST(ProgramSwap, OnlyABuildThatRunsAndNamesItsVersionReplacesTheProgram) {
  const std::string old_build = script("echo 0.4.6");
  struct Case {
    std::string name;
    std::string new_build;
    bool leftover_new;  // an earlier attempt left its new file behind
    std::optional<SwapFailure> failure;
  };
  const Case cases[] = {
      {"says its version", script("echo 0.4.7"), false, std::nullopt},
      {"replaces a leftover", script("echo 0.4.7"), true, std::nullopt},
      {"says another", script("echo 0.4.8"), false, SwapFailure::WrongVersion},
      {"fails", script("echo 0.4.7; exit 3"), false, SwapFailure::WrongVersion},
      {"says nothing in time", script("exec sleep 30"), false, SwapFailure::WrongVersion},
      {"is not a program", "\x7f" "ELF garbage", false, SwapFailure::WrongVersion},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const fs::path program = dir / "pexa-desktop";
    ASSERT_TRUE(replace_file(program, old_build).ok());
    fs::permissions(program, fs::perms(0755));
    if (c.leftover_new) {
      ASSERT_TRUE(replace_file(program.string() + ".new", "half").ok());
    }
    EXPECT_EQ(swap_program(program, c.new_build, "0.4.7", 2s), c.failure) << c.name;
    EXPECT_FALSE(fs::exists(program.string() + ".new")) << c.name;
    if (c.failure) {
      EXPECT_EQ(contents(program), old_build) << c.name;
      EXPECT_FALSE(fs::exists(program.string() + ".previous")) << c.name;
    } else {
      EXPECT_EQ(contents(program), c.new_build) << c.name;
      EXPECT_EQ(contents(program.string() + ".previous"), old_build) << c.name;
      EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec) << c.name;
    }
  }
}

TEST(ProgramSwap, AFolderThatCannotBeWrittenChangesNothing) {
  testing::TempDir dir;
  // A file where the program's folder would be: nothing can be made beside the program.
  ASSERT_TRUE(replace_file(dir / "packaged", "").ok());
  EXPECT_EQ(swap_program(dir / "packaged" / "pexa-desktop", script("echo 0.4.7"), "0.4.7"), SwapFailure::NotWritable);
}

TEST(ProgramSwap, TheRestartRunsTheProgramInThisProcesssPlace) {
  testing::TempDir dir;
  const fs::path program = dir / "pexa-desktop";
  const fs::path ran = dir / "ran";
  ASSERT_TRUE(replace_file(program, script("echo $$ > '" + ran.string() + "'; exit 7")).ok());
  fs::permissions(program, fs::perms(0755));
  EXPECT_EQ(pexa_test::run_in_child([&] {
              exec_program(program);
              return 1;  // reached only when the exec failed
            }),
            7);
  EXPECT_TRUE(fs::exists(ran));
}

}  // namespace
}  // namespace pexa_platform
