// Finds a window's widget by its object name, for the tests that drive the window's own widgets
// while the window keeps them to itself.
#pragma once

#include <QLatin1String>
#include <QWidget>
#include <stdexcept>
#include <string>

/// The widget in `window` named `name` that is a `Widget`. Throws when there is none, so that a
/// test looking for a widget renamed or gone fails with its name instead of crashing.
template <typename Widget>
Widget* findWidget(const QWidget& window, const char* name) {
  auto* found = window.findChild<Widget*>(QLatin1String(name));
  if (!found) throw std::logic_error(std::string("the window has no widget named ") + name);
  return found;
}
