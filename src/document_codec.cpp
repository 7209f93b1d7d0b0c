#include "document_codec.h"

#include <QStringDecoder>

namespace quorlin {

LineEnding native_line_ending() {
#ifdef Q_OS_WIN
    return LineEnding::CrLf;
#else
    return LineEnding::Lf;
#endif
}

namespace {

// Rewrites CR LF and lone CR to LF in place; the string only ever shrinks.
void normalise_line_breaks(QString& text) {
    const qsizetype first_cr = text.indexOf(u'\r');
    if (first_cr < 0)
        return;
    QChar* data = text.data();
    const qsizetype size = text.size();
    qsizetype out = first_cr;
    for (qsizetype in = first_cr; in < size; ++in) {
        const QChar c = data[in];
        if (c == u'\r') {
            data[out++] = u'\n';
            if (in + 1 < size && data[in + 1] == u'\n')
                ++in;
        } else {
            data[out++] = c;
        }
    }
    text.truncate(out);
}

} // namespace

std::optional<QString> decode_document(QByteArrayView bytes) {
    // Stateless, so that a sequence cut off at the end of the file counts as an error
    // instead of being held back for more input; and a leading BOM is kept, not skipped.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    normalise_line_breaks(text);
    return text;
}

QByteArray encode_document(QStringView text, LineEnding eol) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u'\n')
        --end;
    const QStringView body = text.first(end);
    if (eol == LineEnding::Lf)
        return body.toUtf8();

    QByteArray out;
    out.reserve(body.size() + body.size() / 8);
    qsizetype start = 0;
    while (start <= body.size()) {
        qsizetype nl = body.indexOf(u'\n', start);
        if (nl < 0)
            nl = body.size();
        out += body.sliced(start, nl - start).toUtf8();
        if (nl < body.size())
            out += "\r\n";
        start = nl + 1;
    }
    return out;
}

} // namespace quorlin
