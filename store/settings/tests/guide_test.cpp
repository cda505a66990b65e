// The file "Guide" as it is read back.
#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/settings/guide.hpp"

namespace pexa_store::settings {
namespace {

TEST(Guide, ReadsLenientlyAsAllFalseUnlessTheRecordReadsWhole) {
  pexa_platform::testing::TempDir dir;
  struct Case {
    std::string file;
    guide::Guide expected;
  };
  const Case cases[] = {
      {R"({"declined":true,"colour":"red"})", {false, false, true}},
      {"{\"opened\":true,\"finished\":true}\r\n\t ", {true, true, false}},
      {R"({"opened":"yes"})", {}},
      {R"({"opened":true,"declined":null})", {}},
      {R"({"opened":true}{"finished":true})", {}},
      {R"({"opened":true} x)", {}},
      {"[true,true,true]", {}},
  };
  EXPECT_EQ(guide::state(dir.path()), guide::Guide{});
  for (const Case& c : cases) {
    ASSERT_TRUE(pexa_platform::replace_file(dir / "Guide", c.file));
    EXPECT_EQ(guide::state(dir.path()), c.expected) << c.file;
  }
}

}  // namespace
}  // namespace pexa_store::settings
