#include "ui/instant_button.h"

#include <QEvent>
#include <QKeyEvent>
#include <QShortcutEvent>

InstantButton::InstantButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setFocusPolicy(Qt::TabFocus);
}

bool InstantButton::event(QEvent* event) {
  // Qt runs a mnemonic as an animated click that acts about 100 ms later; a key typed in that
  // time (Enter after Alt+C) would act on the field as it was before the button's work.
  if (event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
    if (isEnabled()) click();
    return true;
  }
  return QPushButton::event(event);
}

void InstantButton::keyPressEvent(QKeyEvent* event) {
  // Outside a dialog a focused push button ignores Enter; users expect it to press as Space does.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (isEnabled()) click();
    event->accept();
    return;
  }
  QPushButton::keyPressEvent(event);
}
