#include "platform/rounds.hpp"

#include "platform/file.hpp"

namespace pexa_platform {

SharedFlush::SharedFlush(std::filesystem::path dir, Flush run)
    : dir_(std::move(dir)), rounds_([this, run](Nothing&) { return run(dir_); }) {}

IoStatus SharedFlush::flush() {
  return rounds_.join([](Nothing&) {});
}

FolderFlush::FolderFlush(std::filesystem::path dir) : SharedFlush(std::move(dir), sync_directory) {}

SystemFlush::SystemFlush(std::filesystem::path dir) : SharedFlush(std::move(dir), sync_file_system) {}

}  // namespace pexa_platform
