#pragma once
// The setup step, run once on the main thread when the event loop starts and the main window
// exists: the shared state every command and task reaches, the data folders' paths, the
// threads and the background work that live as long as the process.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/builder.hpp"
#include "desktop/update.hpp"
#include "photo/reader.hpp"
#include "session/directory.hpp"
#include "session/signin.hpp"
#include "store/caches/keychain.hpp"

namespace pexa_desktop {

struct SetupSeams {
  // Finds the application-data folder; asked again by every step that needs it.
  std::function<std::optional<std::filesystem::path>()> find_app_data;
  // When given, receives the name of each shared object, thread and task as setup registers
  // or starts it.
  std::vector<std::string>* trace = nullptr;
  // When given, where the sign-in reaches the platform and the maker's service (a stand-in),
  // given the application-data folder.
  std::function<pexa_session::signin::SignInSettings(const std::filesystem::path&)> signin_settings = {};
  // When given, where the sign-in keeps its secret items in place of this machine's keychain.
  std::function<std::shared_ptr<pexa_session::signin::SecretItems>()> secret_items = {};
  // When given, the member directory's address, label and signing keys in place of the built-in ones.
  std::function<pexa_session::directory::DirectorySettings(const pexa_session::signin::SignInSettings&)>
      directory_settings = {};
  // When given, the keychain the roster key is kept in, in place of this machine's.
  std::function<pexa_store::keychain::Keychain()> keychain = {};
  // When given, the update configuration in place of the build's own.
  std::optional<update::UpdateConfig> update_config = {};
  // When given, the photo reader every scan, image and re-tag reads through, made over the disk's.
  std::function<std::shared_ptr<pexa_photo::PhotoReader>(std::shared_ptr<pexa_photo::PhotoReader>)> photo_reader = {};
};

// The sign-in's settings with the platform and the maker's service at `base` (a stand-in's address).
std::function<pexa_session::signin::SignInSettings(const std::filesystem::path&)> signin_settings_at(std::string base);

// The window framework's text for a folder it cannot resolve.
inline constexpr std::string_view kUnknownPath = "unknown path";

// Runs setup; answers the error's text when it fails.
std::optional<std::string> setup(App& app, Builder builder, const std::string& user_agent,
                                 const SetupSeams& seams = {});

}  // namespace pexa_desktop
