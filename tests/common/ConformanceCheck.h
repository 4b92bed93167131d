#pragma once

// What a conversion should give, and the caption-by-caption comparison of
// decoded captions with it. Differences are collected as text lines naming
// the file, the decoder and the caption.

#include "CaptionDecoders.h"
#include "ConformanceFixtures.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

namespace ConformanceCheck {

// One expected caption: times in ms, position on the target screen, and
// whether the image was scaled (then pixels are compared more loosely).
struct Expected {
    double startMs;
    double endMs;
    bool forced;
    QRect rect;
    QSize sourceSize;   // the fixture image's size, for the pixel classes
};

// Conversion settings as the command line gives them, in the terms of the
// program's own rules (frame grid, repair, moves).
struct Settings {
    QSize sourceScreen{720, 576};
    double fpsSrc = 25.0;
    double fpsTrg = 25.0;
    bool convertFps = false;
    int delayTicks = 0;          // already on the target grid
    int minTimeTicks = 45000;
    bool fixShort = false;
    QSize targetScreen;          // empty: keep
    double scaleX = 1.0, scaleY = 1.0;
    bool forcedOnly = false;
    int forceAll = 0;            // 0 keep, 1 set, 2 clear
    int moveY = 0;               // 0 keep, 2 inside, 3 outside
    double ratio = 0;            // screen ratio of the vertical move
    int yOffset = 10;
    int moveX = 0;               // 0 keep, 2 centre, 3 left, 4 right, 1 offset
    int xOffset = 10;
    int cropY = 0;
    // DVD targets are written for a picture cropped by cropY lines at the
    // top and at the bottom: positions move up by cropY
    bool dvdOutput = false;
};

// The frame grid of the program (nearest frame for 25, 30000/1001, 24 and
// 24000/1001; start of the frame for other rates).
int snap(qint64 ticks, double fps);

// The settings that the given arguments select for a source of this kind:
// "xml", "bd", "idx", "dvd", "hd" or "ffvob".
Settings settingsFor(const QString& input, const QStringList& args);

QVector<Expected> expectedCaptions(const QVector<ConformanceFixtures::Caption>& source, const Settings& s);

// Tolerances of one comparison.
struct Tolerance {
    double startMs = 1.0;
    double endMs = 1.0;
    int position = 0;            // pixels
    bool checkTimes = true;
    bool checkEnd = true;
    bool checkForced = true;
    bool checkRect = true;
    bool checkPixels = true;
    bool semiTransparent = false; // the grey diagonal must stay semi-transparent
};

// Compares; appends one line per difference to diffs; returns the number of
// captions compared.
int compare(const QString& what, const QVector<CaptionDecoders::Decoded>& decoded, const QVector<Expected>& expected,
            const Tolerance& tol, QStringList& diffs);

} // namespace ConformanceCheck
