#pragma once

// Inputs of the conversion matrix: a small BDN XML + PNG caption set written
// by hand (no project code involved), the same captions as Blu-ray SUP,
// VobSub and DVD SUP/IFO made from it by our own writers, and a hand-built
// HD-DVD SUP (nothing of ours writes that format).

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

namespace ConformanceFixtures {

// What one caption of a fixture holds. Times in 90 kHz ticks.
struct Caption {
    int start;
    int end;
    QRect rect;     // position and size on the screen
    bool forced;
};

// Pixel classes of the fixture images: every image has a 2-pixel opaque
// black border, an opaque white inside, and a semi-transparent grey diagonal
// (alpha 128) that tells odd from even rows.
enum PixelClass { Transparent = 0, White = 1, Black = 2, Grey = 3 };

// The standard fixture: 720x576 at 25 fps, four captions, the second one
// forced, the third one shorter than the usual minimum display time.
QSize screen();
double frameRate();
const QVector<Caption>& captions();
// The class of pixel (x, y) of an image of size w x h.
PixelClass pixelClass(int x, int y, int w, int h);
QImage captionImage(const QSize& size);

// The HD-DVD fixture: 1920x1080, three captions (the format has no forced flag).
QSize hdScreen();
const QVector<Caption>& hdCaptions();

// A 1920x1080 screen at 25 fps, for the caption editing: a 400x60 caption
// low on it, one of 300x1075 at (800, 2) nearly as tall as the screen, one
// high up.
const QVector<Caption>& fullHdCaptions();

// Writes <dir>/<base>.xml and its PNG images; returns the XML path.
QString writeBdnXml(const QString& dir, const QString& base);
// The same for other captions on another screen (any of the five target
// resolutions), at 25 fps; images as captionImage gives them.
QString writeBdnXml(const QString& dir, const QString& base, const QVector<Caption>& list, const QSize& screen);
// Writes the HD-DVD SUP; returns the path.
QString writeHdDvdSup(const QString& path);

// Converts source to target in this process with the conversion engine and
// the project's writers (output format by the target's suffix, no options).
// Returns an empty text on success, else the message.
QString convert(const QString& source, const QString& target);

struct FixtureSet {
    QString xml;      // BDN XML + PNG (hand-made)
    QString bdSup;    // Blu-ray SUP
    QString idx;      // VobSub (with its .sub)
    QString dvdSup;   // DVD SUP (with its .ifo)
    QString hdSup;    // HD-DVD SUP (hand-made)
    QString error;    // empty when everything was made
};

// fullHdCaptions() as Blu-ray SUP, written by our writer from BDN XML (both
// in sub-folders of dir); returns the SUP's path, empty when it could not be made.
QString writeFullHdSup(const QString& dir);

// Makes every input in dir (each in its own sub-folder, so no two share a
// base name).
FixtureSet makeAll(const QString& dir);

} // namespace ConformanceFixtures
