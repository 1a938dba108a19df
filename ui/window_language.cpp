#include "ui/window_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QRegularExpression>

namespace {

/// "zh_CN.UTF-8@variant" without its codeset and modifier.
QString withoutCodeset(QString locale) {
  const qsizetype cut = locale.indexOf(QRegularExpression(QStringLiteral("[.@]")));
  if (cut >= 0) locale.truncate(cut);
  return locale;
}

}  // namespace

QStringList windowLanguages(const QString& language, const QString& lcAll,
                            const QString& lcMessages, const QString& lang) {
  const QString messages = !lcAll.isEmpty() ? lcAll : !lcMessages.isEmpty() ? lcMessages : lang;
  const QString base = withoutCodeset(messages);
  if (base.isEmpty() || base == QLatin1String("C") || base == QLatin1String("POSIX")) return {};
  QStringList wanted;
  for (const QString& entry :
       language.isEmpty() ? QStringList{messages} : language.split(QLatin1Char(':')))
    if (const QString name = withoutCodeset(entry); !name.isEmpty()) wanted << name;
  return wanted;
}

QStringList windowLanguages() {
  return windowLanguages(qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"),
                         qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG"));
}

WindowTranslation::WindowTranslation(const QStringList& languages) {
  for (const QString& wanted : languages) {
    // As gettext does, "zh_CN" may also take a catalogue for the whole language, "zh".
    QStringList names{wanted};
    if (const qsizetype territory = wanted.indexOf(QLatin1Char('_')); territory > 0)
      names << wanted.left(territory);
    for (const QString& name : names) {
      // Built into the program, so that the build tree and an installed copy find it alike.
      if (window_.load(QStringLiteral(":/i18n/quorvel2ris_") + name)) {
        language_ = name;
        // Qt's own words, such as a message box's Close, from the system when it has them.
        (void)toolkit_.load(QStringLiteral("qtbase_") + name,
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        return;
      }
    }
  }
}

QString WindowTranslation::text(const char* context, const char* source) const {
  const QString found = window_.translate(context, source);
  return found.isEmpty() ? QString::fromUtf8(source) : found;
}

void WindowTranslation::install() {
  if (language_.isEmpty()) return;
  if (!toolkit_.isEmpty()) QCoreApplication::installTranslator(&toolkit_);
  QCoreApplication::installTranslator(&window_);
}
