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
  /// Keeps `value` under `key`.
  virtual void set_text(std::string_view key, const std::string& value) = 0;
  /// The flag kept under `key`, or `otherwise` when none is.
  virtual bool flag(std::string_view key, bool otherwise) const = 0;
  /// Keeps `value` under `key`.
  virtual void set_flag(std::string_view key, bool value) = 0;
};

}  // namespace quorvel
