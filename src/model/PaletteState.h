#pragma once

#include <array>
#include <bitset>

// The 256 entries of one Blu-ray palette as the palette definitions of an
// epoch have left them so far: for each entry the last Y, Cr, Cb and alpha
// bytes read, and whether any definition set it.
struct PaletteState
{
    struct Entry
    {
        unsigned char y = 0;
        unsigned char cr = 0;
        unsigned char cb = 0;
        unsigned char alpha = 0;
    };

    std::array<Entry, 256> entries{};
    std::bitset<256> defined;

    int alphaAt(int index) const { return defined[size_t(index)] ? entries[size_t(index)].alpha : 0; }
    // Equal as far as entry index goes: both undefined, or both set to the
    // same bytes.
    bool sameEntry(const PaletteState& o, int index) const
    {
        const size_t i = size_t(index);
        if (defined[i] != o.defined[i])
            return false;
        if (!defined[i])
            return true;
        const Entry& a = entries[i];
        const Entry& b = o.entries[i];
        return a.y == b.y && a.cr == b.cr && a.cb == b.cb && a.alpha == b.alpha;
    }
};
