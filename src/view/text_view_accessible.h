// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

class QAccessibleEvent;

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

// The reports go to Qt, and through it to the platform's bridge, only while assistive
// technology listens (QAccessible::isActive()), so that no text is read for nobody. A
// sink set here takes every report instead, listening or not: the tests, on the offscreen
// platform, where no bridge ever becomes active. nullptr: back to Qt.
using AccessibleEventSink = void (*)(QAccessibleEvent* event);
void set_text_view_event_sink(AccessibleEventSink sink);

// The most text a change event carries. A larger change (a paste of a whole file, Open)
// goes out as an update without its text, so that no reader is sent megabytes over the
// accessibility bus; the caret event after it and the text, read on demand, tell the rest.
constexpr qsizetype accessible_event_text_limit = 64 * 1024;

} // namespace quorlin
