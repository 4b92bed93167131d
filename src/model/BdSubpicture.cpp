/*
 * Derives the caption's geometry and forced state from its composition objects on each call, so a
 * changed object counts at once.
 */
#include "BdSubpicture.h"

BdSubpicture::~BdSubpicture() = default;

QRect BdSubpicture::area() const
{
    QRect r;
    // Empty areas are skipped. 200 x 50 at (100, 900) and 100 x 50 at (400, 950) unite to 400 x
    // 100 at (100, 900).
    for (const CompositionObject &o : compositionObjects)
        if (!o.area().isEmpty())
            r = r.isEmpty() ? o.area() : r.united(o.area());
    return r;
}

bool BdSubpicture::hasForcedObject() const
{
    for (const CompositionObject &o : compositionObjects)
        if (o.forced)
            return true;
    return false;
}

int BdSubpicture::imageWidth() const { return area().width(); }
int BdSubpicture::imageHeight() const { return area().height(); }
int BdSubpicture::xOffset() const { return area().x(); }
int BdSubpicture::yOffset() const { return area().y(); }
