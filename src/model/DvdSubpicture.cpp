/*
 * Copies a caption's current geometry and colours into its original fields, replacing any earlier
 * snapshot.
 */
#include "DvdSubpicture.h"

DvdSubpicture::~DvdSubpicture() = default;

void DvdSubpicture::storeOriginal()
{
    originalWidth = imageWidth();
    originalHeight = imageHeight();
    originalX = xOffset();
    originalY = yOffset();
    originalAlpha = alpha;
    originalPalette = palette;
}
