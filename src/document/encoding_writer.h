// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "document_codec.h"
#include "document_file.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quorlin {

// A save of text handed over in pieces: each piece is encoded (a slice at a time, so
// that a long piece never needs its whole encoding in memory) into chunks of about a
// megabyte, which a second thread writes through a SafeFileWriter while the next ones are
// encoded. At most two chunks wait, so memory stays a few megabytes whatever the size.
// The streaming core of every save.
class EncodingWriter {
public:
    EncodingWriter(const QString& path, LineEnding eol);
    EncodingWriter(const EncodingWriter&) = delete;
    EncodingWriter& operator=(const EncodingWriter&) = delete;
    // Without finish(), the old file stays as it was.
    ~EncodingWriter();

    // False once a write has failed; what follows is then ignored.
    bool add(QStringView piece);
    // Writes what is left, puts the file in place, and says how it went.
    WriteResult finish();

private:
    void hand_over();
    void write_chunks();
    void stop_writing();

    SafeFileWriter file_;
    DocumentEncoder encoder_;
    QByteArray pending_;
    std::atomic<bool> failed_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> chunks_; // encoded, waiting for the writing thread
    QByteArray spare_;              // a written chunk's storage, for the next one
    bool closing_ = false;
    std::thread writer_; // last, so that it starts once the rest is made
};

} // namespace quorlin
