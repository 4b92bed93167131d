#pragma once

#include "Subpicture.h"

// A caption of an HD-DVD SUP stream; offsets are absolute file offsets.
class HdSubpicture : public Subpicture
{
public:
    HdSubpicture() = default;
    ~HdSubpicture() override;

    qint64 paletteOffset = 0;
    qint64 alphaOffset = 0;
    int rleSize = 0;
    qint64 evenOffset = 0;
    qint64 oddOffset = 0;
};
