#pragma once

#include <QVector>

#include "ErasePatch.h"

// A caption: times, screen, flags and the geometry of its image. The
// variants of the stream families derive from it; the four geometry
// getters are what copy(), copyInfo() and the engine read.
class Subpicture
{
public:
    Subpicture() = default;
    Subpicture(const Subpicture &other) = default;  // copies the stored fields
    Subpicture &operator=(const Subpicture &other) = default;
    virtual ~Subpicture();

    virtual int imageWidth() const { return width; }
    virtual int imageHeight() const { return height; }
    virtual int xOffset() const { return x; }
    virtual int yOffset() const { return y; }

    // A plain Subpicture (never a variant) filled through the getters,
    // with the flags and the erase patches of this record.
    Subpicture copy() const;
    // Times, screen, forced, composition number and geometry (through the
    // getters) from other; excluded, wasDecoded and the patches stay.
    void copyInfo(const Subpicture &other);

    int screenWidth = 0;
    int screenHeight = 0;
    int startTime = 0;   // 90 kHz ticks
    int endTime = 0;     // 90 kHz ticks
    bool forced = false;
    int compositionNumber = 0;
    bool wasDecoded = false;
    bool excluded = false;
    // A Blu-ray picture state that starts where the caption before it ends
    // and shows that caption changed (other colours, objects added or
    // removed): the screen is never empty between the two.
    bool continuesPrevious = false;
    QVector<ErasePatch> erasePatches;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};
