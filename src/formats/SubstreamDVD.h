#pragma once

#include "formats/Substream.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class Bitmap;
class DvdSubpicture;
class Palette;
class SubtitleProcessor;
class WindowedFileReader;

// State and code shared by the two DVD streams (VobSub SUB/IDX and DVD SUP):
// the 16-colour source palette, the captions with their four colours and
// alpha values, decoding one caption (palette, run-length image, crop to the
// visible area), the control-sequence parser of a subpicture unit and the
// run-length encoder of both DVD writers.
//
// A concrete DVD stream derives from QObject first and then from this class:
//     class SupDVD : public QObject, public SubstreamDVD { Q_OBJECT ... };
// Every Substream operation is implemented here once, on `captions`.
class SubstreamDVD : public Substream
{
public:
    explicit SubstreamDVD(SubtitleProcessor* processor);
    ~SubstreamDVD() override;

    SubstreamDVD(const SubstreamDVD&) = delete;
    SubstreamDVD& operator=(const SubstreamDVD&) = delete;

    // --- Substream ---
    Palette* palette() override;
    Bitmap* bitmap() override;
    QImage image() override;
    QImage image(Bitmap* b) override;
    int primaryColorIndex() override;
    // Throws "Index: %1 out of bounds.\n" for a bad index; on any failure the
    // previous palette, bitmap and primary index stay.
    void decode(int i) override;
    int frameCount() override;
    int forcedFrameCount() override;
    bool isForced(int i) override;
    int endTime(int i) override;
    int startTime(int i) override;
    int startOffset(int i) override;
    Subpicture* subpicture(int i) override;

    // --- DVD-specific queries (the lists are edited in place by the engine) ---
    virtual QVector<int>* frameAlpha(int i);
    virtual QVector<int>* framePalette(int i);
    virtual QVector<int>* originalFrameAlpha(int i);
    virtual QVector<int>* originalFramePalette(int i);
    // The 16-colour palette the captions' palette indices point into. The
    // processor keeps a reference to it after a load; it is shared, so it
    // outlives the stream as long as somebody holds it.
    virtual QSharedPointer<Palette> sourcePalette();
    // Decode with p from now on (the stream shares it; null is ignored).
    virtual void setSourcePalette(QSharedPointer<Palette> p);
    virtual int languageIndex();

    DvdSubpicture* dvdSubpicture(int i) { return captions[size_t(i)].get(); }

    // Decodes caption pic into palette(), bitmap() and primaryColorIndex() and
    // rewrites its width, height, x and y (cropped to the visible area, at
    // least 2 x 2). Commits only when the whole decode succeeded.
    void decodeSubpicture(DvdSubpicture* pic, SubtitleProcessor* processor);

    // Four-entry palette (BT.601) of the caption's palette indices into
    // palette16 with its alpha values (x17); an alpha below alphaCrop gives
    // transparent black. An index past palette16 gives transparent black too.
    static Palette decodePalette(const DvdSubpicture* pic, const Palette* palette16, int alphaCrop);

    // Bitmap of originalWidth x originalHeight decoded from the caption's run-length
    // fragments (read through `reader`). Throws on a size outside 1..4096 or
    // corrupt field offsets.
    Bitmap decodeImage(DvdSubpicture* pic, int fillIndex);

    // Decodes both fields of run-length data held in memory: even lines from
    // evenOffset, odd lines from oddOffset. Never reads outside rle nor writes
    // outside the bitmap. Throws "Corrupt buffer offset information" for
    // offsets that give an empty or negative field, and a size message for a
    // width or height outside 1..4096.
    static Bitmap decodeRle(const QByteArray& rle, int evenOffset, int oddOffset,
                            int width, int height, int fillIndex);

    // Run-length data of the even (0, 2, 4, ...) or odd lines of a bitmap of
    // colour indices 0..3 (higher bits are masked off); ends with two zero bytes.
    static QByteArray encodeLines(const Bitmap* bitmap, bool even);

    // --- shared parsing of a subpicture unit's control sequences ---
    struct ControlInfo {
        int alphaSum = 0;      // sum of the alpha values of the contrast command
        bool fading = false;   // a colour/contrast change command was met
    };
    // Parses the control area of one SPU into pic (colours, alpha, area,
    // field offsets, forced flag, end time). controlBuffer holds the SPU bytes
    // from SPU offset controlOffset + 2 to the end; controlPosition is the file
    // offset of its first byte (for the log). chainWarningNewline chooses the
    // text of the "Control sequence(s) ignored" warning. Every read stays inside
    // the buffer; a looping chain ends with a warning.
    ControlInfo parseControlSequences(DvdSubpicture* pic, const QByteArray& controlBuffer,
                                      int controlOffset, qint64 controlPosition,
                                      bool chainWarningNewline);
    // The fading warning, the zero-alpha repair and lastAlpha = pic's alpha.
    void finishControlSequences(DvdSubpicture* pic, const ControlInfo& info);

    // --- shared part of both DVD writers ---
    struct EncodedSpu {
        QByteArray rle;       // even field then odd field (R bytes)
        int evenSize = 0;     // bytes of the even field
        QByteArray control;   // the control block (L = 29 bytes when forced, else 28)
        int spuSize() const { return int(rle.size() + control.size() + 4); }
        int controlOffset() const { return int(rle.size() + 2); }
    };
    // Run-length data and control block of a prepared caption (times, forced
    // flag, colours, alpha, position from caption; pixels and area size from
    // bitmap; the processor's cropOffsetY). Throws when the caption starts
    // before 0, the display time does not fit the 16-bit delay or the unit
    // would exceed 65535 bytes.
    EncodedSpu encodeSpu(DvdSubpicture* caption, Bitmap* bitmap);

    // Stream state.
    QSharedPointer<Palette> srcPalette;
    std::unique_ptr<WindowedFileReader> reader;
    std::unique_ptr<Palette> decodedPalette;   // palette()
    std::unique_ptr<Bitmap> decodedBitmap;     // bitmap()
    SubtitleProcessor* processor = nullptr;    // not owned
    QVector<int> lastAlpha{0, 15, 15, 15};
    int screenWidth = 720;
    int screenHeight = 576;
    int originX = 0;
    int originY = 0;
    int delay = 0;
    int languageIdx = 0;
    int primaryIndex = 0;
    std::vector<std::unique_ptr<DvdSubpicture>> captions;

protected:
    static void decodeLine(const QByteArray& buffer, int offset, int count, Bitmap& bitmap,
                           int firstLine, int width, int maxPixels);
    void checkIndex(int i) const;
};
