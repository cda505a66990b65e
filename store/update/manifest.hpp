#pragma once
// The update manifest: {"version", "platforms": {"<target>-<arch>": {"url", "signature"}}}, other
// members passed over; and the version order a newer build is told by.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexa_store::update {

// What a manifest offers this machine.
struct Release {
  std::string version;
  std::string url;
  std::string signature;
  friend bool operator==(const Release&, const Release&) = default;
};

// The release a manifest names for `platform` ("linux-x86_64"), or none when the text is not a
// manifest, its version does not parse, or it names nothing for this platform.
std::optional<Release> read_manifest(std::string_view text, std::string_view platform);

// A semantic version: major.minor.patch, an optional pre-release after "-" and build after "+"
// (a leading "v" is allowed).
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;
};
std::optional<Version> parse_version(std::string_view text);
// Semantic-version precedence: negative, zero or positive.
int compare(const Version& a, const Version& b);

// This machine's platform key: "linux-x86_64".
std::string platform_key();

}  // namespace pexa_store::update
