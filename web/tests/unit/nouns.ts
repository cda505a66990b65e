// The words this build's native side hands over.
export const LINUX_NOUNS = {
  platform: "windows",
  fileManager: "Files",
  dock: "taskbar",
  keychain: "keyring",
  keychainCanBeUnlocked: true,
  keychainMayAsk: true,
  appDataFolder: "~/.local/share",
  pathSeparators: "/",
  appIconCanChange: false,
};
