#pragma once

#include <QSharedPointer>
#include <QVector>

#include "RleFragment.h"

// One Blu-ray image object. Records copied by the reader share their objects
// and fragments, hence the shared pointers.
class GraphicsObject
{
public:
    QVector<QSharedPointer<RleFragment>> fragments;  // in file order
    int paletteId = 0;
    int bufferSize = 0;  // bytes of run-length data over all fragments
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};
