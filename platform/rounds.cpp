#include "platform/rounds.hpp"

#include "platform/file.hpp"

namespace pexa_platform {

FolderFlush::FolderFlush(std::filesystem::path dir)
    : dir_(std::move(dir)), rounds_([this](Nothing&) { return sync_directory(dir_); }) {}

IoStatus FolderFlush::flush() {
  return rounds_.join([](Nothing&) {});
}

}  // namespace pexa_platform
