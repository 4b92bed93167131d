#pragma once

#include <QtGlobal>

// Where a Blu-ray palette definition lies in the file.
struct PaletteSegmentRef
{
    PaletteSegmentRef() = default;
    PaletteSegmentRef(qint64 offset, int size) : offset(offset), size(size) {}

    qint64 offset = 0;  // file offset of the first 5-byte palette entry
    int size = 0;       // number of entries
};
