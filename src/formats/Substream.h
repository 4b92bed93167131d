#pragma once

#include <QImage>

class Palette;
class Bitmap;
class Subpicture;

// The interface through which the engine uses every loaded subtitle stream.
//
// palette(), bitmap() and primaryColorIndex() describe the caption decoded
// last; decode(i) replaces them (and leaves them untouched when it throws).
// The per-caption queries expect i in 0 .. frameCount() - 1; only decode()
// checks it. Returned pointers are observers owned by the stream.
// image() returns a QImage that owns its pixels (a deep copy), so it stays
// valid after the next decode.
//
// Concrete streams derive from QObject first, then from this interface (the
// DVD streams through SubstreamDVD), and declare the signals
// maxProgressChanged(int) and currentProgressChanged(int).
class Substream
{
public:
    virtual ~Substream() = default;

    virtual Palette* palette() = 0;
    virtual Bitmap* bitmap() = 0;
    virtual QImage image() = 0;
    virtual QImage image(Bitmap* b) = 0;
    virtual int primaryColorIndex() = 0;
    virtual void decode(int i) = 0;
    virtual int frameCount() = 0;
    virtual int forcedFrameCount() = 0;
    virtual bool isForced(int i) = 0;
    virtual int endTime(int i) = 0;
    virtual int startTime(int i) = 0;
    virtual int startOffset(int i) = 0;
    virtual Subpicture* subpicture(int i) = 0;

    // Number of forced captions, set or counted by the reader.
    int numForcedFrames = 0;
};
