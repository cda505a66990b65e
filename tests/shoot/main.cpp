// Writes a made-up shoot for end-to-end runs (see shoot.hpp for what it holds):
//
//   pexa-shoot FOLDER [--seed N] [--people N] [--photos N] [--size WIDTHxHEIGHT]
//
// Prints one line of what it made.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tests/shoot/shoot.hpp"

int main(int argc, char** argv) {
  const char* usage = "usage: pexa-shoot FOLDER [--seed N] [--people N] [--photos N] [--size WIDTHxHEIGHT]\n";
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs(usage, stderr);
    return 2;
  }
  pexa_shoot::ShootSize size;
  try {
    for (int i = 2; i < argc; ++i) {
      const std::string flag = argv[i];
      if (i + 1 >= argc) throw std::invalid_argument(flag);
      const std::string value = argv[++i];
      if (flag == "--seed") size.seed = std::stoull(value);
      else if (flag == "--people") size.people = static_cast<std::uint32_t>(std::stoul(value));
      else if (flag == "--photos") size.photos = static_cast<std::uint32_t>(std::stoul(value));
      else if (flag == "--size") {
        const auto x = value.find('x');
        if (x == std::string::npos) throw std::invalid_argument(value);
        size.width = static_cast<std::uint32_t>(std::stoul(value.substr(0, x)));
        size.height = static_cast<std::uint32_t>(std::stoul(value.substr(x + 1)));
      } else throw std::invalid_argument(flag);
    }
  } catch (const std::exception&) {
    std::fputs(usage, stderr);
    return 2;
  }
  try {
    const auto made = pexa_shoot::make_shoot(size, argv[1]);
    std::printf("pexa-shoot: %u people, %u photos (%u PNG), %llu bytes in %s\n", made.people, made.photos, made.pngs,
                static_cast<unsigned long long>(made.bytes), argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pexa-shoot: %s\n", e.what());
    return 1;
  }
  return 0;
}
