// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QApplication;
class QMainWindow;

namespace quorlin {

// Start-up once the application exists: Qt's own texts in Japanese, then the program's
// window with its icon and the editor, shown. Destroying the window ends the program.
QMainWindow* show_main_window(QApplication& app);

} // namespace quorlin
