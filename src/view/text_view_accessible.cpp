#include "text_view_accessible.h"

#include "text_view.h"

#include <QAccessible>

namespace quorlin {

void install_text_view_accessibility() {}

void report_text_removal(TextView*, qsizetype, qsizetype) {}

void report_text_change(TextView*, qsizetype, qsizetype, qsizetype) {}

void report_caret(TextView* view) {
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent event(view, int(view->caret()));
    QAccessible::updateAccessibility(&event);
}

void report_selection(TextView* view) {
    if (!QAccessible::isActive())
        return;
    QAccessibleTextSelectionEvent event(view, int(view->selection_start()),
                                        int(view->selection_end()));
    event.setCursorPosition(int(view->caret()));
    QAccessible::updateAccessibility(&event);
}

} // namespace quorlin
