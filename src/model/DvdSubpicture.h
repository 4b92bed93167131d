#pragma once

#include <QVector>

#include "RleFragment.h"
#include "Subpicture.h"

// A caption of a VobSub SUB or DVD SUP stream, and the record through which
// a prepared caption reaches the DVD writers.
class DvdSubpicture : public Subpicture
{
public:
    DvdSubpicture() = default;
    ~DvdSubpicture() override;

    // Saves the geometry (through the getters), alpha and palette.
    void storeOriginal();

    qint64 fileOffset = 0;  // offset of the caption's packet
    int rleSize = 0;
    int evenOffset = 0;
    int oddOffset = 0;
    QVector<RleFragment> rleFragments;  // in file order
    int originalWidth = 0;
    int originalHeight = 0;
    int originalX = 0;
    int originalY = 0;
    QVector<int> originalAlpha{0, 0, 0, 0};
    QVector<int> originalPalette{0, 0, 0, 0};
    QVector<int> alpha{0, 0, 0, 0};    // 0..15 per colour
    QVector<int> palette{0, 0, 0, 0};  // indices 0..15 into the DVD palette
};
