// The `warned` argument of the commands that ask before erasing what an ended upload left: the
// bridge reads it exactly as the ledger's own reader does, and refuses the call when that fails.
#include <gtest/gtest.h>

#include "desktop/tests/app_fixture.hpp"
#include "upload/ledger/ledger.hpp"

namespace pexa_desktop {
namespace {

struct WarnedArgument : testing::AppFixture {};

TEST_F(WarnedArgument, EveryCommandThatTakesItReadsItAsTheLedgerDoes) {
  const std::vector<std::string> warned = {
      "",  // no key at all
      R"(,"warned":null)",
      R"(,"warned":{"toFix":2,"failed":1})",
      R"(,"warned":[2,1])",
      R"(,"warned":{"failed":1,"toFix":2,"note":0})",
      R"(,"warned":{"toFix":2})",
      R"(,"warned":{"toFix":2,"toFix":2,"failed":1})",
      R"(,"warned":[2])",
      R"(,"warned":[1,2,3])",
      R"(,"warned":{"toFix":-1,"failed":1})",
      R"(,"warned":{"toFix":1.5,"failed":1})",
      R"(,"warned":{"toFix":4294967296,"failed":1})",
      R"(,"warned":"2,1")",
  };
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"unbind_folder", R"({"job":11)"},
      {"bind_folder", R"({"job":11,"paths":[])"},
  };
  int accepted = 0;
  for (const auto& [command, head] : commands) {
    for (const auto& w : warned) {
      const std::string body = head + w + "}";
      auto args = pexa_core::json::parse(body);
      ASSERT_TRUE(args.ok()) << body;
      const auto read = pexa_upload::ledger::read_warned(&*args);
      auto answer = start(command, body).wait(std::chrono::seconds(60));
      ASSERT_TRUE(answer) << command << " " << body;
      EXPECT_EQ(answer->ok, read.ok()) << command << " " << body << ": " << answer->json;
      if (!answer->ok) {
        EXPECT_NE(answer->json.find("warned"), std::string::npos) << answer->json;
      }
      accepted += answer->ok;
    }
  }
  EXPECT_EQ(accepted, 2 * 5);
}

}  // namespace
}  // namespace pexa_desktop
