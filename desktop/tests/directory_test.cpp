// The member directory's refresh against the stand-in of the maker's service.
#include "desktop/directory.hpp"

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "platform/random.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/standin/directory.hpp"

namespace pexa_desktop::directory {
namespace {

namespace fs = std::filesystem;
namespace sd = pexa_session::directory;
using pexa_platform::testing::TempDir;

TEST(MemberDirectory, RefreshAgainstTheService) {
  pexa_standin::Standin standin;
  pexa_standin::DirectoryService service(standin, "/pexa/v1", "pexa.directory.request.1");
  TempDir dir;
  pexa_store::keychain::Keychain kc{[&dir]() -> std::optional<fs::path> { return dir / "secrets"; },
                                    pexa_platform::in_process_master_key(),
                                    [](std::span<std::uint8_t> out) { return pexa_platform::random_bytes(out).ok(); }};
  auto items = pexa_session::signin::keychain_items(kc);
  auto settings = sd::directory_settings_of(service.base() + "/client-pair");
  settings.keys = {{service.kid(), service.public_point()}};
  auto transport = pexa_session::transport::Transport::make("pexa-test").value();
  Directory directory(items, settings, transport.api);

  // No device key: nothing is asked.
  EXPECT_FALSE(directory.refresh());
  EXPECT_TRUE(standin.log().empty());

  auto signer = pexa_session::device::device_signer(*items);
  ASSERT_TRUE(signer);
  service.enroll(pexa_session::device::key_text(signer->key()));
  service.set_issued_at(pexa_platform::wall_clock_ms().value());
  const auto got = directory.refresh();
  ASSERT_TRUE(got);
  EXPECT_EQ(standin.log().size(), 2u);
  EXPECT_EQ(sd::reading_of(*got).people, 1u);
  EXPECT_EQ(json::compact(Wire<sd::DirectoryReading>::write(sd::reading_of(*got))).rfind(R"({"people":1,"former":0,"issuedAtMs":)", 0), 0u);

  // Held and not owed: read from the store, nothing asked.
  Directory again(items, settings, transport.api);
  EXPECT_EQ(again.refresh(), got);
  EXPECT_EQ(standin.log().size(), 2u);

  // A document signed by a key the table does not hold is not kept.
  auto foreign = settings;
  foreign.keys = {{service.kid(), std::string(1, '\x04') + std::string(64, '\x01')}};
  Directory untrusted(items, foreign, transport.api);
  EXPECT_FALSE(untrusted.refresh());
}

}  // namespace
}  // namespace pexa_desktop::directory
