// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window_size.h"

namespace quorlin {

QSize initial_window_size(const QSize& available) {
    const QSize preferred(1280, 720);
    if (available.isEmpty())
        return preferred;
    return preferred.boundedTo(available - window_frame_allowance).expandedTo(QSize(1, 1));
}

} // namespace quorlin
