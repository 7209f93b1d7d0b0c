// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFont>

namespace quorlin {

// "MS ゴシック" at 14 pt. Where that family is missing, the request falls through a list of
// Japanese monospace fonts and a monospace hint, so that the fallback keeps columns
// aligned and still has Japanese glyphs (a bare family request would fall back to a
// proportional Latin font on Linux).
QFont editor_font();

} // namespace quorlin
