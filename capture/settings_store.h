// Where a front end keeps the settings a capture session remembers from one run to the next
// (the output folder, "core fields only"): a text or a flag by key. The window's is QSettings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  /// The text kept under `key`, or nothing when none is.
  virtual std::optional<std::string> text(std::string_view key) const = 0;
  /// Keeps `value` under `key`; false when it cannot be kept for the next run (the settings
  /// file cannot be written), though text() gives it for the rest of this one.
  [[nodiscard]] virtual bool set_text(std::string_view key, const std::string& value) = 0;
  /// The flag kept under `key`, or `otherwise` when none is.
  virtual bool flag(std::string_view key, bool otherwise) const = 0;
  /// Keeps `value` under `key`; false as set_text says.
  [[nodiscard]] virtual bool set_flag(std::string_view key, bool value) = 0;
  /// Where the settings are kept, for the user to look: the settings file's path.
  virtual std::string place() const = 0;
};

}  // namespace quorvel
