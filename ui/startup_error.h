// Start-up errors said where the user sees them: started from a menu, no one reads standard error.
#pragma once

#include <QString>

/// Whether a start-up error is to be shown in a dialog too: standard error is no terminal (a
/// menu entry or a file manager started the program) and there is a display to show it on.
bool startupErrorNeedsDialog();

/// Shows `message` in an error dialog and returns when the user closes it. A QApplication must
/// exist.
void showStartupError(const QString& message);
