/*
 * Duplicates caption records in two ways, one building a fresh plain record and the other
 * overwriting part of an existing one; both take the geometry through the virtual getters, so a
 * variant's overrides count.
 */
#include "Subpicture.h"

Subpicture::~Subpicture() = default;

Subpicture Subpicture::copy() const
{
    // Starting from a default plain record leaves out whatever a derived class adds.
    Subpicture c;
    c.screenWidth = screenWidth;
    c.screenHeight = screenHeight;
    c.startTime = startTime;
    c.endTime = endTime;
    c.forced = forced;
    c.compositionNumber = compositionNumber;
    c.excluded = excluded;
    c.wasDecoded = wasDecoded;
    c.continuesPrevious = continuesPrevious;
    c.width = imageWidth();
    c.height = imageHeight();
    c.x = xOffset();
    c.y = yOffset();
    c.erasePatches = erasePatches;
    return c;
}

void Subpicture::copyInfo(const Subpicture &other)
{
    screenWidth = other.screenWidth;
    screenHeight = other.screenHeight;
    startTime = other.startTime;
    endTime = other.endTime;
    forced = other.forced;
    compositionNumber = other.compositionNumber;
    width = other.imageWidth();
    height = other.imageHeight();
    x = other.xOffset();
    y = other.yOffset();
}
