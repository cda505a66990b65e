#include "store/caches/cache_files.hpp"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "platform/file.hpp"
#include "store/locks.hpp"

namespace pexa_store {

namespace fs = std::filesystem;
using pexa_core::err;
using pexa_platform::File;

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  std::string s = path.native();
  s += suffix;
  return fs::path(std::move(s));
}

namespace {

struct Sized {
  File file;
  std::uint64_t size = 0;
};

pexa_core::Result<Sized, BoundedReadFault> open_sized(const fs::path& path) {
  auto file = File::open(path, File::Mode::Read);
  if (!file) {
    if (file.error() == std::errc::no_such_file_or_directory) return err(BoundedReadFault{BoundedReadFault::Missing{}});
    return err(BoundedReadFault{BoundedReadFault::Unreadable{file.error().message()}});
  }
  auto size = file->size();
  if (!size) return err(BoundedReadFault{BoundedReadFault::Unreadable{size.error().message()}});
  return Sized{std::move(file).value(), *size};
}

pexa_core::Result<std::string, BoundedReadFault> read_whole(const Sized& opened, std::uint64_t limit) {
  // One byte past the limit tells a file over it from one at it, whatever the size said.
  const std::uint64_t want = std::min(opened.size, limit) + 1;
  auto bytes = opened.file.read_at(0, static_cast<std::size_t>(want));
  if (!bytes) return err(BoundedReadFault{BoundedReadFault::Unreadable{bytes.error().message()}});
  if (bytes->size() > limit) return err(BoundedReadFault{BoundedReadFault::TooLarge{}});
  return std::move(*bytes);
}

}  // namespace

pexa_core::Result<std::string, BoundedReadFault> read_bounded(const fs::path& path, std::uint64_t limit) {
  auto opened = open_sized(path);
  if (!opened) return err(std::move(opened).error());
  return read_whole(*opened, limit);
}

pexa_core::Result<std::string, BoundedReadFault> read_bounded_line(const fs::path& path, std::uint64_t limit) {
  auto opened = open_sized(path);
  if (!opened) return err(std::move(opened).error());
  if (opened->size > limit) return err(BoundedReadFault{BoundedReadFault::TooLarge{}});
  // A first line that ends within the first block is all that is read.
  constexpr std::size_t kBlock = 4096;
  auto head = opened->file.read_at(0, static_cast<std::size_t>(std::min<std::uint64_t>(opened->size, kBlock)));
  if (!head) return err(BoundedReadFault{BoundedReadFault::Unreadable{head.error().message()}});
  std::string bytes = std::move(*head);
  if (bytes.size() == kBlock && bytes.find('\n') == std::string::npos) {
    auto whole = read_whole(*opened, limit);
    if (!whole) return whole;
    bytes = std::move(*whole);
  }
  if (const auto lf = bytes.find('\n'); lf != std::string::npos) bytes.resize(lf + 1);
  return bytes;
}

cache_fault::Arm cache_fault::of_read(const BoundedReadFault& fault, std::string_view noun, std::uint64_t limit) {
  return std::visit(pexa_core::Overloaded{
                        [](const BoundedReadFault::Missing&) -> Arm { return Missing{}; },
                        [](const BoundedReadFault::Unreadable& u) -> Arm { return Unreadable{u.text}; },
                        [&](const BoundedReadFault::TooLarge&) -> Arm {
                          return Damaged{"the " + std::string(noun) + " is larger than " + std::to_string(limit) +
                                         " bytes"};
                        },
                    },
                    fault.arm);
}

std::string cache_fault::sentence(const Arm& arm, std::string_view noun) {
  const std::string the = "the " + std::string(noun);
  return std::visit(pexa_core::Overloaded{
                        [&](const Missing&) { return "there is no " + std::string(noun) + " here"; },
                        [&](const Unreadable& u) { return the + " could not be read: " + u.text; },
                        [&](const Damaged& d) { return the + " is unreadable: " + d.text; },
                        [&](const Version& v) {
                          return the + " is version " + std::to_string(v.found) + ", which this build does not read";
                        },
                        [&](const OtherJob& o) {
                          return the + " holds account " + o.account + "'s job " + std::to_string(o.job) +
                                 ", which was not the one asked for";
                        },
                        [&](const NotSealed&) { return the + " was not sealed under this key"; },
                        [&](const ZeroKey&) { return the + " key is all zero"; },
                    },
                    arm);
}

bool closing_marker_exists(const fs::path& roster_path) {
  std::error_code ec;
  return fs::symlink_status(with_suffix(roster_path, ".closing"), ec).type() != fs::file_type::not_found;
}

void remove_quietly(const fs::path& path) { (void)pexa_platform::remove_file(path); }

StandingNames::StandingNames(const fs::path& roster_path) {
  const fs::path folder = roster_path.has_parent_path() ? roster_path.parent_path() : fs::path(".");
  auto listed = pexa_platform::names_starting_with(folder, roster_path.filename().native());
  if (listed) names_.emplace(std::make_move_iterator(listed->begin()), std::make_move_iterator(listed->end()));
}

bool StandingNames::may_stand(const fs::path& path) const {
  return !names_ || names_->contains(path.filename().native());
}

void StandingNames::forget(const fs::path& path) {
  if (names_) names_->erase(path.filename().native());
}

pexa_core::Result<pexa_core::Unit, PublishFault> publish_through_temporaries(
    const fs::path& target, std::string_view bytes, std::string_view noun,
    const std::function<std::optional<std::string>(const fs::path&)>& check) {
  auto io = [](std::string text) { return PublishFault{PublishFault::Io{std::move(text)}}; };
  // Every caller holds the target's lock, so a temporary already there is one a writer that
  // failed or was stopped part-way left behind: it goes, or after enough of them no name is free.
  for (std::uint32_t n = 0; n < kTemporaryNames; ++n) {
    std::error_code ec;
    const fs::path left = writing_path(target, n);
    if (fs::symlink_status(left, ec).type() == fs::file_type::regular) remove_quietly(left);
  }
  std::optional<File> file;
  fs::path temporary;
  for (std::uint32_t n = 0; n < kTemporaryNames && !file; ++n) {
    temporary = writing_path(target, n);
    auto made = File::open(temporary, File::Mode::CreateNew);
    if (made) {
      file = std::move(*made);
    } else if (made.error() != std::errc::file_exists) {
      return err(io(made.error().message()));
    }
  }
  if (!file) {
    return err(io("all " + std::to_string(kTemporaryNames) + " temporary names beside the " + std::string(noun) +
                  " are taken"));
  }
  auto step = file->write_all(bytes);
  if (step) step = file->sync();
  if (step) step = file->close();
  if (!step) {
    remove_quietly(temporary);
    return err(io(step.error().message()));
  }
  if (check) {
    if (auto refused = check(temporary)) {
      remove_quietly(temporary);
      return err(PublishFault{PublishFault::WouldNotReopen{std::move(*refused)}});
    }
  }
  if (auto moved = pexa_platform::rename_file(temporary, target); !moved) {
    remove_quietly(temporary);
    return err(io(moved.error().message()));
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (auto synced = pexa_platform::sync_directory(folder); !synced) return err(io(synced.error().message()));
  return pexa_core::Unit{};
}

}  // namespace pexa_store
