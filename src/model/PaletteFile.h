#pragma once

#include <QColor>
#include <QString>
#include <QVector>

// The palette file: a small INI text holding one "Color_<i>=<r>,<g>,<b>" key
// per colour after a comment line naming the program. The colour dialog
// saves and loads it; the command line's palette option loads it.
namespace PaletteFile {

// Files larger than this, and anything that is not a regular file, read
// as files without keys (a palette file is a few hundred bytes).
constexpr qint64 maxFileSize = 64 * 1024;

// Header "#COL - created by <programTitle>", then one "Color_%1=%2,%3,%4"
// line per colour from the last index down to 0, written in text mode.
// Throws "Palette file '%1' can not be opened for writing." when the file
// cannot be opened, "File: '%1' could not be written." when a write, the
// flush or the close fails.
void write(const QString& fileName, const QVector<QColor>& colours);

// Reads the keys "Color_0" .. "Color_<n-1>" (n = colours.size()) into
// colours: a missing key gives black; a value with fewer than three items
// leaves the colour; items after the third are ignored; each item is an
// integer cut to its low 8 bits (a non-number counts as 0); every colour
// read is opaque. A file that cannot be read reads as one with every key
// missing.
void read(const QString& fileName, QVector<QColor>& colours);

} // namespace PaletteFile
