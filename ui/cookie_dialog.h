// The dialog where the user pastes the login cookie, and the file it is saved to.
#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>

class QLineEdit;
class QPushButton;

/// Saves `cookie` (one line) to `file`, readable and writable by the user alone, through a
/// file of that mode renamed over it, so the cookie is never in a file others may read. Creates
/// the folder (readable by the user alone) when missing. Throws quorvel::Error naming the
/// file, never the cookie.
void saveCookieFile(const std::filesystem::path& file, const QString& cookie);

/// Asks for the cookie. The text is hidden as typed or pasted, and never shown again.
class CookieDialog : public QDialog {
  Q_OBJECT

 public:
  /// `file` is where the cookie will be saved, named in the dialog's explanation.
  CookieDialog(const std::filesystem::path& file, QWidget* parent);

  /// The pasted text without blanks around it: the cookie, its header line, or a browser's
  /// request headers (CaptureSession::save_cookie takes the cookie out).
  QString cookie() const;

 private:
  // Each with its name as its object name, by which tests find it.
  QLineEdit* cookieField;
  QPushButton* saveButton;
};
