/*
 * Keeps text and yes/no settings in a QSettings object it borrows, with each setter writing
 * through to the file and returning whether that worked.
 */
#include "ui/qt_settings_store.h"

#include <QString>

namespace {

QString keyOf(std::string_view key) {
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

std::optional<std::string> QtSettingsStore::text(std::string_view key) const {
  const QVariant value = settings_->value(keyOf(key));
  // A key never stored gives an invalid QVariant, so the caller can tell it from a stored empty
  // text.
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

namespace {

/// Writes what `settings` holds to its file; false when it cannot.
bool written(QSettings* settings) {
  // setValue changes only the values in memory; status() can tell of a failed write only after
  // sync() has tried it.
  settings->sync();
  return settings->status() == QSettings::NoError;
}

}  // namespace

bool QtSettingsStore::set_text(std::string_view key, const std::string& value) {
  settings_->setValue(keyOf(key), QString::fromStdString(value));
  return written(settings_);
}

bool QtSettingsStore::flag(std::string_view key, bool otherwise) const {
  return settings_->value(keyOf(key), otherwise).toBool();
}

bool QtSettingsStore::set_flag(std::string_view key, bool value) {
  settings_->setValue(keyOf(key), value);
  return written(settings_);
}

std::string QtSettingsStore::place() const { return settings_->fileName().toStdString(); }
