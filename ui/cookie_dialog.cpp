#include "ui/cookie_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>
#include <system_error>

#include "base/error.h"

namespace {

QString shownPath(const std::filesystem::path& file) {
  return QString::fromStdU16String(file.u16string());
}

/// A failure to save, in the window's language: `what` names the file, `why` is the system's.
quorvel::Error saveError(const char* what, const std::filesystem::path& file, const QString& why) {
  return quorvel::Error(
      QCoreApplication::translate("CookieDialog", what).arg(shownPath(file), why).toStdString());
}

QString systemWords(const std::error_code& error) {
  return QString::fromStdString(error.message());
}

}  // namespace

void saveCookieFile(const std::filesystem::path& file, const QString& cookie) {
  std::error_code error;
  const std::filesystem::path folder = file.parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (error)
      throw saveError(QT_TRANSLATE_NOOP("CookieDialog", "cannot create the folder %1: %2"), folder,
                      systemWords(error));
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  }
  // Written beside the file and renamed over it: the file is never half written, and the new
  // one is created with its final mode, so that no one else can open it meanwhile.
  std::filesystem::path partial = file;
  partial += ".new";
  std::filesystem::remove(partial, error);
  QFile out(shownPath(partial));
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    throw saveError(QT_TRANSLATE_NOOP("CookieDialog", "cannot write %1: %2"), partial,
                    out.errorString());
  }
  const QByteArray line = cookie.toUtf8() + '\n';
  const bool written = out.write(line) == line.size() && out.flush();
  out.close();
  if (!written) {
    std::filesystem::remove(partial, error);
    throw saveError(QT_TRANSLATE_NOOP("CookieDialog", "cannot write %1: %2"), partial,
                    out.errorString());
  }
  std::filesystem::rename(partial, file, error);
  if (error) {
    const QString why = systemWords(error);
    std::filesystem::remove(partial, error);
    throw saveError(QT_TRANSLATE_NOOP("CookieDialog", "cannot replace %1: %2"), file, why);
  }
}

CookieDialog::CookieDialog(const std::filesystem::path& file, QWidget* parent)
    : QDialog(parent), cookieField(new QLineEdit(this)) {
  setWindowTitle(tr("Set cookie"));
  cookieField->setObjectName(QStringLiteral("cookieField"));
  auto* explanation =
      new QLabel(tr("Sign in to the catalogue in your browser, open its developer tools, copy the "
                    "value of the Cookie request header of a book page, and paste it here.\n\n"
                    "It is saved to %1, readable by you alone, and not shown again.")
                     .arg(shownPath(file)),
                 this);
  explanation->setTextFormat(Qt::PlainText);
  explanation->setWordWrap(true);
  auto* fieldLabel = new QLabel(tr("&Cookie:"), this);
  fieldLabel->setBuddy(cookieField);
  // The cookie is the user's login: hidden as it is pasted, like a password.
  cookieField->setEchoMode(QLineEdit::Password);
  cookieField->setAccessibleName(tr("Cookie"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  saveButton = buttons->button(QDialogButtonBox::Save);
  saveButton->setObjectName(QStringLiteral("saveButton"));
  saveButton->setEnabled(false);
  connect(cookieField, &QLineEdit::textChanged, this,
          [this] { saveButton->setEnabled(!cookie().isEmpty()); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* column = new QVBoxLayout(this);
  column->addWidget(explanation);
  column->addWidget(fieldLabel);
  column->addWidget(cookieField);
  column->addWidget(buttons);
  setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 60);
}

QString CookieDialog::cookie() const {
  // The session takes the cookie out of what was pasted, as the cookie file is read, so that a
  // header line or a browser's request headers are saved as their cookie alone.
  return cookieField->text().trimmed();
}
