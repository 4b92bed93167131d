#include "BdSubpicture.h"

BdSubpicture::~BdSubpicture() = default;

GraphicsObject *BdSubpicture::currentObject() const
{
    if (objectIndex < 0 || objectIndex >= imageObjects.size())
        return nullptr;
    return imageObjects[objectIndex].data();
}

int BdSubpicture::imageWidth() const
{
    const GraphicsObject *o = currentObject();
    return o ? o->width : 0;
}

int BdSubpicture::imageHeight() const
{
    const GraphicsObject *o = currentObject();
    return o ? o->height : 0;
}

int BdSubpicture::xOffset() const
{
    const GraphicsObject *o = currentObject();
    return o ? o->x : 0;
}

int BdSubpicture::yOffset() const
{
    const GraphicsObject *o = currentObject();
    return o ? o->y : 0;
}
