// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <optional>

namespace quorlin {

inline constexpr char16_t app_name[] = u"Quorlin";

// The last component of a path, as shown in the title.
QString file_name_of(const QString& path);

// One of the title's four forms: "Quorlin", "Quorlin (未保存)", "Quorlin (name)" and
// "Quorlin (name) (未保存)".
QString window_title(const std::optional<QString>& file_path, bool is_saved);

} // namespace quorlin
