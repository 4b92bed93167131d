#pragma once

#include <QRect>
#include <QSharedPointer>
#include <QVector>

#include "CompositionObject.h"
#include "PaletteState.h"
#include "Subpicture.h"

// A caption of a Blu-ray SUP stream: one picture state, the composition
// objects shown and the palette they are shown with. Its geometry is the
// union of the objects' areas on the screen (0 without objects). Copies
// share the image objects and the palette.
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

    // The union of the composition objects' areas.
    QRect area() const;
    // Whether any composition object is forced.
    bool hasForcedObject() const;

    QVector<CompositionObject> compositionObjects;
    int paletteId = 0;
    QSharedPointer<const PaletteState> palette;  // null: no definition of paletteId
    int windowWidth = 0;
    int windowHeight = 0;
    int windowX = 0;
    int windowY = 0;
    int frameRateCode = 0;
};
