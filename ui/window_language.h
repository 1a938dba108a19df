// The window's own texts in the user's language: Qt's translation of them, chosen from the
// environment as gettext chooses the core's messages, so that both speak the same language.
#pragma once

#include <QString>
#include <QStringList>
#include <QTranslator>

/// The languages wanted for the messages, most wanted first, as GNU gettext reads them: the
/// locale of messages is the first set of LC_ALL, LC_MESSAGES and LANG; when it is unset, "C" or
/// "POSIX" the texts stay English (empty list); otherwise LANGUAGE's list, when set, comes
/// instead of it. Codesets and modifiers are dropped ("zh_CN.UTF-8" is "zh_CN").
QStringList windowLanguages(const QString& language, const QString& lcAll,
                            const QString& lcMessages, const QString& lang);
/// windowLanguages() of this process's environment.
QStringList windowLanguages();

/// The window's translation for the first of the languages that has one, and Qt's own for its
/// standard dialog buttons; English, the source, when none has.
class WindowTranslation {
 public:
  explicit WindowTranslation(const QStringList& languages);
  WindowTranslation(const WindowTranslation&) = delete;
  WindowTranslation& operator=(const WindowTranslation&) = delete;

  /// The language found ("zh_CN"), or the empty text for English.
  const QString& language() const { return language_; }
  /// `source` translated, also before there is an application to install the translation in.
  QString text(const char* context, const char* source) const;
  /// Makes tr() use the translation; it is taken out again when this object goes.
  void install();

 private:
  QString language_;
  QTranslator window_;
  QTranslator toolkit_;
};
