#pragma once

#include <QSharedPointer>
#include <QVector>

#include "GraphicsObject.h"
#include "PaletteSegmentRef.h"
#include "Subpicture.h"

// A caption of a Blu-ray SUP stream. Its geometry is that of the image
// object at objectIndex (0 when there is no such object). Copies share the
// image objects, fragments and palette definitions.
class BdSubpicture : public Subpicture
{
public:
    BdSubpicture() = default;
    BdSubpicture(const BdSubpicture &other) = default;
    BdSubpicture &operator=(const BdSubpicture &other) = default;
    ~BdSubpicture() override;

    int imageWidth() const override;
    int imageHeight() const override;
    int xOffset() const override;
    int yOffset() const override;

    // The current image object, or null when objectIndex names none.
    GraphicsObject *currentObject() const;

    int objectIndex = 0;
    QVector<QSharedPointer<GraphicsObject>> imageObjects;
    int windowWidth = 0;
    int windowHeight = 0;
    int windowX = 0;
    int windowY = 0;
    int frameRateCode = 0;
    // One list per palette id (8 once the first definition is read).
    QVector<QVector<QSharedPointer<PaletteSegmentRef>>> paletteDefinitions;
};
