// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace quorlin {

// Sends the program's messages (its one-line failure reports among them) to standard
// error on every platform. A Windows GUI program's default is the debugger output,
// where a user running it from a shell never sees them.
void route_messages_to_stderr();

} // namespace quorlin
