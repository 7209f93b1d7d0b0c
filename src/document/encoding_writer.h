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
#include <exception>
#include <mutex>
#include <thread>

namespace quorlin {

// A save of text handed over in pieces: each piece is encoded (a slice at a time, so
// that a long piece never needs its whole encoding in memory) into chunks of half a
// megabyte, which a second thread writes through a SafeFileWriter while the next ones are
// encoded. At most two chunks wait, so memory stays a few megabytes whatever the size.
// The streaming core of every save.
//
// Out of memory (or any exception) on either thread ends the save, never the program:
// the constructor throws only before the file is touched, add() and finish() throw what
// the caller's thread meets, finish() also what the writing thread threw (add() then
// returns false), and abandon() then says how the file was left.
class EncodingWriter {
public:
    EncodingWriter(const QString& path, LineEnding eol);
    EncodingWriter(const EncodingWriter&) = delete;
    EncodingWriter& operator=(const EncodingWriter&) = delete;
    // Without finish(), nothing more is written, not even the chunks that wait: the old
    // file stays as it was, or a file rewritten in place keeps the copy of its old bytes.
    ~EncodingWriter();

    // False once a write has failed; what follows is then ignored.
    bool add(QStringView piece);
    // The same for text held as UTF-8 (see DocumentEncoder::add_utf8).
    bool add_utf8(QByteArrayView bytes);
    // Writes what is left, puts the file in place, and says how it went.
    WriteResult finish();
    // Gives up after an exception: writes nothing more and says why the save failed,
    // naming the copy of the old bytes where the file was being rewritten in place.
    WriteResult abandon(const QString& reason);
    // See SafeFileWriter::rewrites_in_place.
    bool rewrites_in_place() const { return file_.rewrites_in_place(); }

private:
    // Encodes `text` a slice at a time with `encode`, handing each full chunk over.
    template <class View, class Encode> bool add_in_slices(View text, const Encode& encode);
    void hand_over();
    void write_chunks() noexcept;
    void stop_writing(bool write_waiting);

    QByteArray pending_;
    DocumentEncoder encoder_;
    std::atomic<bool> failed_ = false;
    // What the writing thread threw, or starting it; read once it has ended.
    std::exception_ptr thrown_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> chunks_; // encoded, waiting for the writing thread
    QByteArray spare_;              // a written chunk's storage, for the next one
    bool closing_ = false;
    // After the buffers: opening may truncate a hard-linked file for an in-place rewrite,
    // and nothing that throws out of the constructor may follow that.
    SafeFileWriter file_;
    std::thread writer_; // started once the rest is made, and ended before it goes
};

} // namespace quorlin
