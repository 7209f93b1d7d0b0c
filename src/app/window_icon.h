// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace quorlin {

inline constexpr char16_t icon_file_name[] = u"quorlin.ico";

// Makes the icon at `icon_path` the default icon of every window of the program, when
// that file exists. Returns whether it was set; a missing file is not an error.
bool apply_window_icon(const QString& icon_path);

} // namespace quorlin
