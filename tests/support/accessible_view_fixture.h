// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "text_view.h"

#include <QObject>
#include <QString>
#include <memory>

class QAccessibleInterface;
class QAccessibleTextInterface;
class QLineEdit;
class QWidget;

// A shown, focused text view with a line edit below it (somewhere else for the focus to
// go), new for each test, and its accessible interfaces. Test classes derive from it; its
// init() and cleanup() run around each of their tests.
class AccessibleViewFixture : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    QAccessibleInterface* accessible() const;
    QAccessibleTextInterface* text_interface() const;
    // The text, as typed, with the caret put back at its start.
    void set_text(const QString& text);

    std::unique_ptr<QWidget> window_;
    quorlin::TextView* view_ = nullptr;
    QLineEdit* other_ = nullptr;
};
