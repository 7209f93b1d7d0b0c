// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringView>

namespace quorlin {

// Characters that have no glyph of their own, or that the text layout would take as a
// line break, are drawn as a visible sign one character wide: C0 controls other than tab
// become their Control Pictures sign (U+2400…U+241F, e.g. NUL as ␀), DEL ␡ (U+2421),
// U+0085 ␤ (U+2424), LINE SEPARATOR ↵ (U+21B5) and PARAGRAPH SEPARATOR ¶ (U+00B6). Every
// sign is one UTF-16 unit, like the character it stands for, so columns and caret stops
// are the text's own. Only the drawing changes, never the text.
QChar placeholder_for(QChar c);

// `text` as drawn: every such character replaced by its sign (a copy only when needed).
QString displayed_text(QString text);

} // namespace quorlin
