// A push button that acts the moment its key is pressed: its mnemonic (Alt+letter) and Enter
// press it at once, so that the keys typed right after it find its work done.
#pragma once

#include <QPushButton>

class InstantButton : public QPushButton {
  Q_OBJECT

 public:
  /// `text` may hold a mnemonic ("&Clip"). The button takes the focus only by Tab, so that a
  /// click leaves it where the user was typing.
  InstantButton(const QString& text, QWidget* parent);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
