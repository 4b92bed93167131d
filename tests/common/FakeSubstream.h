#pragma once

#include <QVector>

#include <vector>

#include "Bitmap.h"
#include "Palette.h"
#include "Substream.h"
#include "Subpicture.h"

// An in-memory source stream for engine tests: captions with their own
// bitmaps and one shared palette. decode(i) makes caption i's bitmap the
// current one; the geometry of the records is what the test sets.
class FakeSubstream : public Substream
{
public:
    FakeSubstream() : pal(256, false) {}

    // A caption of w x h on a screen of sw x sh; its bitmap holds the given
    // pattern (a frame of `outline` around a body of `body` by default).
    Subpicture& add(int start, int end, int x, int y, int w, int h, int sw = 720, int sh = 576, bool forcedFlag = false)
    {
        Subpicture s;
        s.startTime = start;
        s.endTime = end;
        s.x = x;
        s.y = y;
        s.width = w;
        s.height = h;
        s.screenWidth = sw;
        s.screenHeight = sh;
        s.forced = forcedFlag;
        captions.push_back(s);
        Bitmap b(w, h, body);
        for (int i = 0; i < w; ++i) {
            b.setPixel(i, 0, outline);
            b.setPixel(i, h - 1, outline);
        }
        for (int j = 0; j < h; ++j) {
            b.setPixel(0, j, outline);
            b.setPixel(w - 1, j, outline);
        }
        bitmaps.push_back(b);
        if (forcedFlag)
            ++numForcedFrames;
        return captions.back();
    }

    Palette* palette() override { return &pal; }
    Bitmap* bitmap() override { return current >= 0 ? &bitmaps[size_t(current)] : nullptr; }
    QImage image() override { return bitmap() ? bitmap()->captionImage(pal) : QImage(); }
    QImage image(Bitmap* b) override { return b->captionImage(pal); }
    int primaryColorIndex() override { return bitmap() ? bitmap()->primaryColorIndex(pal, 80) : 0; }
    void decode(int i) override
    {
        if (i < 0 || i >= int(captions.size()))
            throw QStringLiteral("Index: %1 out of bounds.\n").arg(i);
        if (i == failingCaption)
            throw QStringLiteral("Caption %1 is damaged.").arg(i + 1);
        current = i;
        ++decodes;
    }
    int frameCount() override { return int(captions.size()); }
    int forcedFrameCount() override { return numForcedFrames; }
    bool isForced(int i) override { return captions[size_t(i)].forced; }
    int endTime(int i) override { return captions[size_t(i)].endTime; }
    int startTime(int i) override { return captions[size_t(i)].startTime; }
    int startOffset(int i) override { return 0x1a2b * (i + 1); }
    Subpicture* subpicture(int i) override { return &captions[size_t(i)]; }

    // Colours: 0 transparent, 1 opaque white body, 2 opaque black outline,
    // 3 half-transparent grey.
    void useDefaultColours()
    {
        pal.setEntryArgb(0, qRgba(0, 0, 0, 0));
        pal.setEntryArgb(1, qRgba(255, 255, 255, 255));
        pal.setEntryArgb(2, qRgba(0, 0, 0, 255));
        pal.setEntryArgb(3, qRgba(128, 128, 128, 128));
    }

    std::vector<Subpicture> captions;
    std::vector<Bitmap> bitmaps;
    Palette pal;
    int current = -1;
    int decodes = 0;
    int failingCaption = -1;   // decode() of this caption throws
    int body = 1;
    int outline = 2;
};
