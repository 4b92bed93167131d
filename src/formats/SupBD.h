#pragma once

#include "formats/Substream.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <bitset>
#include <memory>

class Bitmap;
class BdSubpicture;
class GraphicsObject;
class Palette;
class Subpicture;
class SubtitleProcessor;
class WindowedFileReader;

// One segment of a presentation-graphics stream, as read from its 13-byte
// header. Lives for one step of the segment walk.
struct SegmentHeader
{
    int type = 0;        // 0x14 PDS, 0x15 ODS, 0x16 PCS, 0x17 WDS, 0x80 END
    int size = 0;        // size of the data after the header
    int pts = 0;         // presentation time, 90 kHz ticks
    qint64 offset = 0;   // file offset of the header
    qint64 dataOffset = 0;
};

// Blu-ray presentation-graphics subtitle stream ("PG" segments): reading the
// segments into captions, decoding one caption into a 256-colour palette and
// an 8-bit bitmap, and writing prepared captions as display sets.
class SupBD : public QObject, public Substream
{
    Q_OBJECT

public:
    SupBD(const QString& fileName, SubtitleProcessor* processor);
    ~SupBD() override;

    // ---- reading -----------------------------------------------------------
    // Reads the whole file into captions, one caption per picture state.
    // Damaged data between segments is skipped with a warning. Throws when
    // the file can not be read and no caption has been read; after the first
    // caption an error is logged and the captions read so far are kept.
    void readAllSegments();
    // Throws "PG missing at index %1" when the magic is missing, and the
    // reader's message when the segment does not lie inside the file.
    SegmentHeader readSegment(qint64 offset);

    static int compositionState(int stateByte);
    // True when next shows the same picture as previous and starts less
    // than the merge time after previous ends (or previous has no end yet).
    bool captionsMergeable(const BdSubpicture* previous, const BdSubpicture* next);
    // The same objects (equal run-length data and size, position and crop)
    // with equal palette entries for every index the objects draw.
    bool samePicture(const BdSubpicture& a, const BdSubpicture& b);
    // Equal palette entries for every index the objects of a use.
    bool samePalette(const BdSubpicture& a, const BdSubpicture& b);
    // The same objects at the same places, whatever the palette.
    bool sameObjects(const BdSubpicture& a, const BdSubpicture& b);
    double captionFps(int i) const;
    static double frameRateFromCode(int code);

    // ---- decoding ----------------------------------------------------------
    void decodeSubpicture(BdSubpicture* caption);
    Palette decodePalette(const BdSubpicture* caption);
    // The caption's area with every composition object drawn at its place
    // (only the forced ones of a forced caption while forcedObjectsOnly is
    // set); pixels no object covers get fillIndex.
    Bitmap decodeImage(const BdSubpicture* caption, int fillIndex);
    // Run-length data of a whole image into bitmap rows (end-of-row rule,
    // overflow dropped). Public for the tests.
    static void decodeRle(const QByteArray& data, Bitmap& bitmap);
    // The run-length data of an image object, read from the file.
    QByteArray objectData(const GraphicsObject& object);
    // The colour indices an object's data draws; scanned on first use.
    const std::bitset<256>& usedIndices(GraphicsObject& object);
    // Set while only forced captions are exported: a forced caption then
    // shows its forced objects only.
    bool forcedObjectsOnly = false;

    // ---- writing -----------------------------------------------------------
    // Every segment of one caption on its own: the display set that shows it
    // at its start time and the one that clears it at its end time. Throws
    // when a value does not fit its field.
    QByteArray encodeCaption(const Subpicture& caption, const Bitmap& bitmap, const Palette& palette);
    QByteArray encodeCaption(const Subpicture& caption, const Bitmap* bitmap, const Palette* palette);
    // A whole stream, caption after caption in time order: beginStream(),
    // streamCaption() for each caption, then endStream() for the display
    // set that clears the last one. A caption that starts when the one
    // before it ends replaces it without a clearing display set in between,
    // as a palette update when it shows the same object at the same place
    // with other colours. Presentation times rise from one display set to
    // the next and decode times never fall.
    void beginStream();
    QByteArray streamCaption(const Subpicture& caption, const Bitmap& bitmap, const Palette& palette);
    QByteArray endStream();
    static QByteArray encodeRle(const Bitmap& bitmap);
    static QByteArray encodeRle(const Bitmap* bitmap) { return encodeRle(*bitmap); }
    // One run of length pixels of a colour; runs above 16383 pixels are
    // written as several codes.
    static void appendRun(QByteArray& out, int colour, int length);
    static int frameRateCode(double fps);

    // Largest run-length data part of the first and of every further object
    // fragment.
    static constexpr int firstFragmentCapacity = 65508;
    static constexpr int furtherFragmentCapacity = 65515;

    // ---- Substream ---------------------------------------------------------
    Palette* palette() override;
    Bitmap* bitmap() override;
    QImage image() override;
    QImage image(Bitmap* b) override;
    int primaryColorIndex() override;
    void decode(int i) override;
    int frameCount() override;
    int forcedFrameCount() override;
    bool isForced(int i) override;
    int endTime(int i) override;
    int startTime(int i) override;
    int startOffset(int i) override;
    Subpicture* subpicture(int i) override;

    BdSubpicture* bdSubpicture(int i) const { return captions[i].data(); }

    QString fileName;
    // Captions in file order. Shared because the walk keeps the previous
    // caption and a saved copy besides the list.
    QVector<QSharedPointer<BdSubpicture>> captions;
    std::unique_ptr<WindowedFileReader> reader;
    std::unique_ptr<Palette> decodedPalette;   // palette(); null before the first decode
    std::unique_ptr<Bitmap> decodedBitmap;     // bitmap(); null before the first decode
    int primaryColor = 0;
    SubtitleProcessor* processor = nullptr;    // not owned

signals:
    void maxProgressChanged(int value);
    void currentProgressChanged(int value);

private:
    struct WalkState;
    struct WriterState;
    // The display sets that show caption, after the one that clears the
    // caption on the screen when a gap lies between the two; room for
    // reserve more bytes is kept.
    QByteArray displaySet(WriterState& st, const Subpicture& caption, const Bitmap& bitmap, const Palette& palette,
                          int reserve);
    QByteArray clearingDisplaySet(WriterState& st);
    std::unique_ptr<WriterState> writer;
    void handlePCS(const SegmentHeader& s, WalkState& w);
    void handleWDS(const SegmentHeader& s, WalkState& w);
    void handlePDS(const SegmentHeader& s, WalkState& w);
    void handleODS(const SegmentHeader& s, WalkState& w);
    void handleEND(const SegmentHeader& s, WalkState& w);
    QString parseComposition(const SegmentHeader& s, WalkState& w);
    int parsePDS(const SegmentHeader& s, WalkState& w, QString& detail);
    bool parseODS(const SegmentHeader& s, WalkState& w, QString& detail);
    // The picture that the composition of the last PCS leaves on the screen.
    QSharedPointer<BdSubpicture> composedPicture(WalkState& w);
    bool sameObject(const QSharedPointer<GraphicsObject>& a, const QSharedPointer<GraphicsObject>& b);
    bool isVisible(const BdSubpicture& picture);
    // What is wrong with the segment header at offset (empty when it starts
    // a segment that lies inside the file, with a size its type can have
    // that does not run over the start of sound segments).
    QString headerProblem(qint64 offset);
    // The end of the file, or a magic and a known type at offset.
    bool segmentStartsAt(qint64 offset);
    // How many of the size bytes of the segment at offset its fields take
    // (the rest is skipped), or -1 for a size that its type can not have.
    int fieldsSize(qint64 offset, int type, int size);
    // A header that a resync may stop at: magic, known type, data inside the
    // file, and the next header valid too or the end of the file.
    bool resyncPoint(qint64 offset);
    // The first resync point at or after from and before before (the end of
    // the file when before is -1), or -1.
    qint64 nextResyncPoint(qint64 from, qint64 before = -1);
    // Reads the byte / word at pos of the segment's data, or fallback when
    // the segment is too short to hold it.
    int dataByte(const SegmentHeader& s, int pos, int fallback = 0);
    int dataWord(const SegmentHeader& s, int pos, int fallback = 0);
};
