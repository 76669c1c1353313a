#pragma once
// A message from a running effect to the user: the window shows it, the
// command line prints it as a warning.

#include <QString>

namespace velumbra {

//! Any thread: hands text to the host's showMessage on the user-interface
//! thread and waits; does nothing without a host.
void ShowHostMessage(const QString& text);

} // namespace velumbra
