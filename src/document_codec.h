#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace quorlin {

enum class LineEnding { Lf, CrLf };

// CR LF on Windows, LF elsewhere.
LineEnding native_line_ending();

// Turns the bytes of a document file into editor text. Strict UTF-8: any invalid,
// overlong, surrogate or truncated sequence fails the whole decode (nullopt). A leading
// byte-order mark is kept as U+FEFF. CR LF, lone CR and LF each become one '\n'.
// Nothing else is changed.
std::optional<QString> decode_document(QByteArrayView bytes);

// Turns editor text (line breaks as '\n') into the bytes of a document file: every
// trailing '\n' is dropped, each remaining '\n' becomes `eol`, and the result is UTF-8
// with no byte-order mark added.
QByteArray encode_document(QStringView text, LineEnding eol);

} // namespace quorlin
