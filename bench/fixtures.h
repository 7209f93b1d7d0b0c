// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

namespace quorlin::bench {

// The documents the benchmarks open, made by code instead of committed: the same
// seed gives the same bytes on every machine.
enum class Fixture {
    Log50MB,   // 50 MB, ~1M lines of log-like ASCII mixed with Japanese
    Lines5MB,  // 5 MB of short lines
    Line100KB, // one line, no line break
    Line1MB,
    Line5MB,
    Codec200MB,   // the 50 MB kind of text, four times over, for the codec alone
    Log1GB,       // the 50 MB log twenty times over (~1 GB, ~15 M lines)
    Log5GB,       // a hundred times over (~5 GB)
    Log10GB,      // two hundred times over (~10 GB, ~300 M lines)
    Japanese50MB, // 50 MB of Japanese prose, three bytes a character
    Japanese1GB,  // the 50 MB of Japanese twenty times over
};

QByteArray generate_fixture(Fixture fixture);
QString fixture_file_name(Fixture fixture);

// The fixture's file in `dir`, written there first when missing. The big ones are
// written by repeating a 50 MB file, so their bytes are never all in memory.
QString ensure_fixture(const QString& dir, Fixture fixture);

} // namespace quorlin::bench
