// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <stdexcept>

namespace quorlin {

// A document file that could not be read or written. Thrown by the commands and caught
// only at the command boundary, so that a failure anywhere (also inside the
// unsaved-changes guard) stops the whole command before it changes anything else.
class DocumentError : public std::runtime_error {
public:
    explicit DocumentError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}

    const QString& message() const { return message_; }

private:
    QString message_;
};

} // namespace quorlin
