// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QCoreApplication;

namespace quorlin {

// Makes Qt's own texts (dialog buttons, the file dialog, its overwrite question) and
// its dates and numbers Japanese, whatever the system locale, from the translation
// built into the program.
// Returns whether it was installed.
bool install_toolkit_translation(QCoreApplication& app);

} // namespace quorlin
