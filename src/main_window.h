#pragma once

class QMainWindow;

namespace quorlin {

// The program's window as start-up builds it: its icon, the editor inside, and the
// end of the program when it is destroyed. Not yet shown. Needs a QApplication.
QMainWindow* create_main_window();

} // namespace quorlin
