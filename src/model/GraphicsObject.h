#pragma once

#include <QSharedPointer>
#include <QVector>

#include <bitset>

#include "RleFragment.h"

// One Blu-ray image object: the run-length data of its object definition
// segments and its size. A definition never changes once a composition
// shows it (a later definition of the same id is a new object), so captions
// share their objects.
class GraphicsObject
{
public:
    QVector<QSharedPointer<RleFragment>> fragments;  // in file order
    int bufferSize = 0;  // bytes of run-length data over all fragments
    int width = 0;
    int height = 0;

    // The colour indices the run-length data draws, found by a scan of the
    // data the first time a picture needs them.
    bool usedIndicesKnown = false;
    std::bitset<256> usedIndices;
};
