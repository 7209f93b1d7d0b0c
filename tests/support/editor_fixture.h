// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "scripted_dialogs.h"
#include "textarea.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <memory>

// A shown, active editor window with scripted dialogs and a scratch folder, and the
// ways a user drives it: menu commands, keys and the close button. Test classes derive
// from it and call start_editor() / stop_editor() from their init() / cleanup().
class EditorFixture : public QObject {
protected:
    void start_editor();
    // Ends the window and fails the test if a dialog came that the script did not
    // expect, or one it expected never came.
    void stop_editor();

    QString path(const QString& name) const { return dir_->filePath(name); }
    void put(const QString& file, const QByteArray& bytes);
    QByteArray bytes_of(const QString& file) const;
    // A menu command by its action's name ("new", "open", "save", "save_as").
    void trigger(const char* action);
    void type(const QString& keys);
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // What the window manager's close button does.
    void request_close();
    QString text() const;
    // The one line on standard error that a failed command reports.
    void expect_failure_report(const QString& verb);

    std::unique_ptr<QTemporaryDir> dir_;
    QPointer<QMainWindow> root_;
    quorlin::Textarea* editor_ = nullptr;
    std::shared_ptr<DialogScript> script_;
};
