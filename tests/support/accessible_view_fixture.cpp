// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "accessible_view_fixture.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

// Builds a new window around a text view and a line edit for each test, and waits until the view
// really has the focus. The window owns both widgets through its layout, so view_ and other_ are
// valid only from init() to cleanup(). The accessible interfaces are looked up afresh on each
// call.
void AccessibleViewFixture::init() {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    view_ = new quorlin::TextView;
    other_ = new QLineEdit;
    layout->addWidget(view_);
    layout->addWidget(other_);
    window_->resize(800, 1000);
    window_->show();
    window_->activateWindow();
    view_->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTRY_VERIFY(view_->hasFocus());
}

void AccessibleViewFixture::cleanup() {
    window_.reset();
}

QAccessibleInterface* AccessibleViewFixture::accessible() const {
    return QAccessible::queryAccessibleInterface(view_);
}

// Gives null both when the view has no accessible interface and when that interface offers no
// text.
QAccessibleTextInterface* AccessibleViewFixture::text_interface() const {
    QAccessibleInterface* interface = accessible();
    return interface ? interface->textInterface() : nullptr;
}

void AccessibleViewFixture::set_text(const QString& text) {
    view_->insert_text(text);
    view_->set_caret(0);
}
