#pragma once

// Inclusive bounds of the visible pixels of a Bitmap.
struct BitmapBounds
{
    int xMin = 0;
    int yMin = 0;
    int xMax = 0;
    int yMax = 0;

    bool operator==(const BitmapBounds &o) const
    {
        return xMin == o.xMin && yMin == o.yMin && xMax == o.xMax && yMax == o.yMax;
    }
    bool operator!=(const BitmapBounds &o) const { return !(*this == o); }
};
