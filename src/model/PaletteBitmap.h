#pragma once

#include "Bitmap.h"
#include "Palette.h"

// A bitmap together with the palette made for it (result of the scaling
// operations that build a new palette). Both are values owned by the receiver.
struct PaletteBitmap
{
    Bitmap bitmap;
    Palette palette;
};
