// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "text_mime_data.h"

#include <QStringList>
#include <QVariant>

namespace quorlin {

namespace {

const QString plain_text = QStringLiteral("text/plain");

} // namespace

bool TextMimeData::hasFormat(const QString& mime_type) const {
    return mime_type == plain_text;
}

QStringList TextMimeData::formats() const {
    return {plain_text};
}

QVariant TextMimeData::retrieveData(const QString& mime_type, QMetaType type) const {
    if (mime_type != plain_text)
        return {};
    // Platforms ask for bytes (UTF-8 for text/plain) or for a string.
    if (type.id() == QMetaType::QByteArray)
        return snapshot_.text().toUtf8();
    return snapshot_.text();
}

} // namespace quorlin
