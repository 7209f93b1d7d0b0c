// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "piece_tree.h"

#include <QMimeData>

namespace quorlin {

// The text of a copy, a cut, a drag or the X11 selection, as a snapshot of the pieces it
// was made of: taking it costs O(pieces), whatever its length, and later edits cannot
// change it. The text itself is made only when a program asks for it, so a copy of a
// whole 1 GB document costs nothing until it is pasted somewhere. A paste of our own
// data puts the pieces back (TextView) without making the text at all.
class TextMimeData : public QMimeData {
    Q_OBJECT

public:
    explicit TextMimeData(PieceTree::Snapshot snapshot) : snapshot_(std::move(snapshot)) {}

    const PieceTree::Snapshot& snapshot() const { return snapshot_; }

    bool hasFormat(const QString& mime_type) const override;
    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString& mime_type, QMetaType type) const override;

private:
    PieceTree::Snapshot snapshot_;
};

} // namespace quorlin
