// The capture session's settings kept in a QSettings file: the window's own, beside the cookie.
#pragma once

#include <QSettings>

#include "capture/settings_store.h"

class QtSettingsStore : public quorvel::SettingsStore {
 public:
  /// Keeps the settings in `settings`, which outlives this store. Each value set is written to
  /// the file at once, so that one that cannot be kept is said while the user is there.
  explicit QtSettingsStore(QSettings* settings) : settings_(settings) {}

  std::optional<std::string> text(std::string_view key) const override;
  bool set_text(std::string_view key, const std::string& value) override;
  bool flag(std::string_view key, bool otherwise) const override;
  bool set_flag(std::string_view key, bool value) override;
  std::string place() const override;

 private:
  QSettings* settings_;
};
