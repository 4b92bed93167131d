#pragma once

#include <QtGlobal>

// A contiguous run of a caption's run-length data as it lies in the file.
struct RleFragment
{
    RleFragment() = default;
    RleFragment(qint64 offset, int size) : offset(offset), size(size) {}

    bool operator==(const RleFragment &o) const { return offset == o.offset && size == o.size; }

    qint64 offset = 0;  // file offset of the fragment's bytes
    int size = 0;       // number of bytes
};
