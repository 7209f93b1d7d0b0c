// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace quorlin {

// The folder that holds the program's own files: the folder of the running
// executable. A single-file bundle runs the executable from the folder it unpacked
// to, so the same answer serves there. Needs a QCoreApplication.
QString resource_directory();

// `relative` joined to the resource folder. Whether the result exists is not checked.
QString resource_path(const QString& relative);

} // namespace quorlin
