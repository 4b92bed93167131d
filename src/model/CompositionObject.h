#pragma once

#include <QRect>
#include <QSharedPointer>

#include "GraphicsObject.h"

// One object of a Blu-ray composition: which image object it shows, where
// on the screen, whether it is forced, and the part of the object shown when
// the composition crops it.
struct CompositionObject
{
    int objectId = 0;
    int x = 0;
    int y = 0;
    bool forced = false;
    bool cropped = false;
    QRect crop;  // relative to the object; used when cropped is set
    QSharedPointer<GraphicsObject> object;

    // The part of the object shown, in the object's own coordinates.
    QRect shownPart() const
    {
        if (cropped)
            return crop;
        return object ? QRect(0, 0, object->width, object->height) : QRect();
    }
    // Where that part lies on the screen.
    QRect area() const { return QRect(x, y, shownPart().width(), shownPart().height()); }
};
