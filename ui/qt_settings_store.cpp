#include "ui/qt_settings_store.h"

#include <QString>

namespace {

QString keyOf(std::string_view key) {
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

std::optional<std::string> QtSettingsStore::text(std::string_view key) const {
  const QVariant value = settings_->value(keyOf(key));
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

void QtSettingsStore::set_text(std::string_view key, const std::string& value) {
  settings_->setValue(keyOf(key), QString::fromStdString(value));
}

bool QtSettingsStore::flag(std::string_view key, bool otherwise) const {
  return settings_->value(keyOf(key), otherwise).toBool();
}

void QtSettingsStore::set_flag(std::string_view key, bool value) {
  settings_->setValue(keyOf(key), value);
}
