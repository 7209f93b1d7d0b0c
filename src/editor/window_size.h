// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSize>

namespace quorlin {

// Room the window manager's frame (title bar, borders) takes around the window, in
// device-independent pixels; the frame is not known before the window is shown.
inline constexpr QSize window_frame_allowance(16, 48);

// The window's first size: 1280×720 where that fits into the screen's available area
// (less the frame allowance), else as much of it as fits, so that the version strip and
// the horizontal scroll bar stay on screen, say at 150 % scaling on a 1080p screen.
QSize initial_window_size(const QSize& available);

} // namespace quorlin
