// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "message_output.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace quorlin {

namespace {

// Formats Qt's messages by the current message pattern and writes them, in the local 8-bit
// encoding with a line break added, to standard error, flushing so that text precedes any abort.
void write_to_stderr(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void route_messages_to_stderr() {
    qInstallMessageHandler(write_to_stderr);
}

} // namespace quorlin
