// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace quorlin {

// The program keeps no state between runs. Qt's own file dialog would remember its last
// folder, history and layout in the user's Qt settings and read them back in the next
// run (and in every other Qt program): this points every settings file of the process
// at a place that can never exist, so nothing is read and nothing is written. Call it
// before the first dialog.
void keep_no_state_between_runs();

} // namespace quorlin
