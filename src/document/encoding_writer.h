// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "document_codec.h"
#include "document_file.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace quorlin {

// A save of text handed over in pieces: each piece is encoded (a slice at a time, so
// that a long piece never needs its whole encoding in memory) and written through a
// SafeFileWriter once about a megabyte is waiting. The streaming core of every save.
class EncodingWriter {
public:
    EncodingWriter(const QString& path, LineEnding eol);

    // False once a write has failed; what follows is then ignored.
    bool add(QStringView piece);
    // Writes what is left, puts the file in place, and says how it went.
    WriteResult finish();

private:
    SafeFileWriter file_;
    DocumentEncoder encoder_;
    QByteArray pending_;
    bool failed_ = false;
};

} // namespace quorlin
