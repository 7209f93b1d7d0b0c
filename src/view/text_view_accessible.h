#pragma once

#include <QtGlobal>

namespace quorlin {

class TextView;

// Assistive technology's side of the text view: screen readers and magnifiers see it as
// editable multi-line text through an accessible interface with the text and
// editable-text interfaces, and are told of every change of its text, caret and
// selection.

// Registers the interface for every TextView (once; later calls do nothing).
void install_text_view_accessibility();

// Called by the view: `from`…`to` is about to be removed (its text can still be read).
void report_text_removal(TextView* view, qsizetype from, qsizetype to);
// Called by the view after every change of its text.
void report_text_change(TextView* view, qsizetype offset, qsizetype removed, qsizetype inserted);
void report_caret(TextView* view);
void report_selection(TextView* view);

} // namespace quorlin
