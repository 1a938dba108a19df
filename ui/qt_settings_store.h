// The capture session's settings kept in a QSettings file: the window's own, beside the cookie.
#pragma once

#include <QSettings>

#include "capture/settings_store.h"

class QtSettingsStore : public quorvel::SettingsStore {
 public:
  /// Keeps the settings in `settings`, which outlives this store.
  explicit QtSettingsStore(QSettings* settings) : settings_(settings) {}

  std::optional<std::string> text(std::string_view key) const override;
  void set_text(std::string_view key, const std::string& value) override;
  bool flag(std::string_view key, bool otherwise) const override;
  void set_flag(std::string_view key, bool value) override;

 private:
  QSettings* settings_;
};
