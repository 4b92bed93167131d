#pragma once

// Reads subtitle files back for the conformance checks: through decoders we
// did not write (ffprobe, ffmpeg, spuunmux, mkvmerge/mkvextract, xmllint and
// a plain BDN XML parse with Qt's PNG decoder), and through our own readers
// where no independent decoder exists (DVD SUP/IFO, HD-DVD SUP).
//
// Every function returns an empty text on success, else what went wrong.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

namespace CaptionDecoders {

// One caption as a decoder sees it. Times in milliseconds (double: the
// decoders give micro- or centi-seconds). forced is -1 when the decoder
// does not tell.
struct Decoded {
    double startMs = 0;
    double endMs = -1;     // -1: unknown
    int forced = -1;
    QRect rect;            // position and size on the screen; empty: unknown
    QImage image;          // ARGB32 of rect's size, when the decoder gives pixels
};

bool haveTool(const QString& name);
// Runs a tool with no time limit of our own (a hang is caught by the test
// runner); returns its exit code, -1 when it did not start or crashed.
int runTool(const QString& program, const QStringList& args, QByteArray* out = nullptr,
            QByteArray* err = nullptr, const QString& workDir = QString());

// ffprobe -show_frames: Blu-ray SUP (a caption runs from a frame with rects
// to the next frame) or VobSub IDX/SUB (start + end_display_time).
// forcedOnly passes the decoder option that drops unforced captions.
QString ffprobeCaptions(const QString& file, bool forcedOnly, QVector<Decoded>& out, QString* warnings = nullptr);

// ffmpeg draws the stream over a plain background of the screen size and
// keeps the frames at the given times (ms); white chooses the background.
QString ffmpegRender(const QString& file, const QSize& screen, const QVector<double>& timesMs, bool white,
                     QVector<QImage>& frames, const QStringList& inputOptions = {});

// Puts the subpicture units of a DVD SUP file into MPEG program-stream packs
// (a VobSub .sub) with an .idx of their times and positions, so that FFmpeg
// and spuunmux can decode them; the .idx has no palette (FFmpeg takes it
// from the IFO with -ifo_palette). Writes outBase.sub and outBase.idx.
QString wrapDvdSup(const QString& supFile, const QSize& screen, const QString& outBase);

// Alpha and colour of the subtitle from a render over black and one over
// white: ARGB32 of the screen's size.
QImage unblend(const QImage& overBlack, const QImage& overWhite);

// spuunmux on a VobSub .sub file: times (centiseconds), position, forced
// flag and the images it writes.
QString spuunmuxCaptions(const QString& subFile, QVector<Decoded>& out);

// mkvmerge -J: codec name and language of the first track.
QString mkvIdentify(const QString& file, QString& codec, QString& language);
// mkvmerge into Matroska, then mkvextract timestamps_v2: the start times (ms).
QString mkvTimestamps(const QString& file, const QString& workDir, QVector<double>& startsMs);

// The segment headers of a Blu-ray SUP, in file order. Stops at the first
// header that does not fit the bytes; walked, when given, receives how many
// bytes the sound segments before it take.
struct PgsSegment {
    qsizetype offset = 0;
    int type = 0;
    qint64 pts = 0;
    qint64 dts = 0;
    int size = 0;
};
QVector<PgsSegment> pgsSegments(const QByteArray& sup, qsizetype* walked = nullptr);

// The display sets of a Blu-ray SUP, read from the segment headers alone:
// each composition's times, state byte, object count and palette-update
// flag, in file order. Stops at the first header that does not fit the
// bytes; walked, when given, receives how many bytes the sound segments
// before it take.
struct PgsComposition {
    qint64 pts = 0;
    qint64 dts = 0;
    int state = 0;
    int objects = 0;
    bool paletteUpdate = false;
};
QVector<PgsComposition> pgsCompositions(const QByteArray& sup, qsizetype* walked = nullptr);
// The decoding order of a Blu-ray SUP: every segment that carries a decode
// time (composition, window, object) is presented no earlier than it is
// decoded and decoded no earlier than the one before it. The first segment
// that breaks a rule, described, or an empty string.
QString pgsDecodeOrderProblem(const QByteArray& sup);

// xmllint --noout; then the events of a BDN XML file with their PNG images
// (loaded with Qt's decoder). frameRate receives the header's rate.
QString xmllintCheck(const QString& file);
QString bdnXmlCaptions(const QString& file, QVector<Decoded>& out, double* frameRate = nullptr,
                       QSize* screen = nullptr);

// Our own readers through the conversion engine (format from the name and
// the first bytes); images of the decoded captions at their decoded position.
QString ownReaderCaptions(const QString& file, QVector<Decoded>& out, QSize* screen = nullptr);

// Visible bounds of an ARGB image: pixels with alpha at least minAlpha.
QRect visibleBounds(const QImage& argb, int minAlpha = 64);

} // namespace CaptionDecoders
