#include "desktop/nouns.hpp"


#include "platform/app_data.hpp"
#include "provider/provider.hpp"

namespace pexa_desktop::nouns {

TypeRef PlatformNouns::describe(TypeCollection& types) {
  return describe_named(
      types, "pexa_desktop_lib::nouns", "PlatformNouns",
      "The names of the operating system's parts that sentences mention, and two facts sentences and screens depend on.",
      [&](NamedType& t) {
        t.fields.push_back(field<std::string>(types, "platform", "Which platform's keys and window chrome the page draws: \"mac\" or \"windows\"."));
        t.fields.push_back(field<std::string>(types, "fileManager", "The file browser, as in \"Open in {fileManager}\"."));
        t.fields.push_back(field<std::string>(types, "dock", "What holds the running app's icon."));
        t.fields.push_back(field<std::string>(types, "keychain", "The store that holds the machine's key."));
        t.fields.push_back(field<bool>(types, "keychainCanBeUnlocked", "Whether a person can unlock that store."));
        t.fields.push_back(field<bool>(types, "keychainMayAsk", "Whether that store can put a permission dialog behind the window."));
        t.fields.push_back(field<std::string>(types, "appDataFolder", "The folder under which the app keeps its own files."));
        t.fields.push_back(field<std::string>(types, "pathSeparators", "Every character that separates the parts of a path on this host."));
        t.fields.push_back(field<bool>(types, "appIconCanChange", "Whether the running app's icon can be switched at run time."));
      });
}

json::Ordered PlatformNouns::write(const PlatformNouns& n) {
  json::Ordered j = json::Ordered::object();
  j["platform"] = n.platform;
  j["fileManager"] = n.file_manager;
  j["dock"] = n.dock;
  j["keychain"] = n.keychain;
  j["keychainCanBeUnlocked"] = n.keychain_can_be_unlocked;
  j["keychainMayAsk"] = n.keychain_may_ask;
  j["appDataFolder"] = n.app_data_folder;
  j["pathSeparators"] = n.path_separators;
  j["appIconCanChange"] = n.app_icon_can_change;
  return j;
}

PlatformNouns platform_nouns(const std::optional<std::filesystem::path>& app_data,
                             const std::optional<std::filesystem::path>& home) {
  PlatformNouns n;
  // The page draws Windows-style keys and chrome (Ctrl shortcuts, no window controls of its own).
  n.platform = "windows";
  n.file_manager = "Files";
  n.dock = "dock";
  n.keychain = "keyring";
  n.keychain_can_be_unlocked = true;
  n.keychain_may_ask = true;
  n.app_data_folder = pexa_platform::data_folder_words(app_data, home);
  n.path_separators = "/";
  // The desktop's dock and launcher draw the icon of the desktop entry, whatever a window shows,
  // so there is no app icon to choose here.
  n.app_icon_can_change = false;
  return n;
}

std::string provider_name() { return pexa_provider::GotPhoto().display_name(); }

}  // namespace pexa_desktop::nouns
