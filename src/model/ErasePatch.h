#pragma once

// A rectangle of a caption's target image that is filled with the
// transparent colour index. A plain value: copies never share state.
struct ErasePatch
{
    ErasePatch() = default;
    ErasePatch(int x, int y, int width, int height) : x(x), y(y), width(width), height(height) {}

    bool operator==(const ErasePatch &o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const ErasePatch &o) const { return !(*this == o); }

    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
