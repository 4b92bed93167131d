/*
 * Reads a Blu-ray SUP stream into captions, decodes a caption to a palette and a bitmap, and
 * writes captions back as display sets. Reading is one walk over the segments: the handlers
 * collect definitions in a shared WalkState, and at the END segment handleEND decides whether the
 * composed picture starts, continues, merges with or ends a caption. Captions keep file positions
 * of their image data instead of pixels, so decoding and comparing go back to the file through the
 * reader. Writing carries its own state from caption to caption: beginStream, then streamCaption
 * in presentation order, then endStream for the last clearing set; encodeCaption does the same for
 * one caption alone.
 */
#include "SupBD.h"

#include "BdSubpicture.h"
#include "Bitmap.h"
#include "ByteStore.h"
#include "CompositionObject.h"
#include "GraphicsObject.h"
#include "OctreeQuantizer.h"
#include "Palette.h"
#include "PaletteState.h"
#include "RleFragment.h"
#include "SubtitleProcessor.h"
#include "TimeCodes.h"
#include "WindowedFileReader.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

// Values of the type byte at offset 10 of a segment header. PDS and ODS store definitions as soon
// as they are met, but the picture named by the PCS is put together from them when the END
// arrives.
enum SegmentType { PDS = 0x14, ODS = 0x15, PCS = 0x16, WDS = 0x17, END = 0x80 };

// Used to recognise a segment start when the position is in doubt. The main walk does not insist
// on it: a segment of another type in a sound position is reported and stepped over.
bool knownType(int type) { return type == PDS || type == ODS || type == PCS || type == WDS || type == END; }

// An epoch holds at most this many image objects (the decoder model's
// limit); any 16-bit id may name one of them.
constexpr int maxObjectsPerEpoch = 64;

// Pads with zeros on the left to at least the given number of digits; a longer value is not
// shortened, so offsets past 32 bits still print in full.
QString hex(qint64 value, int digits) { return QString::number(value, 16).rightJustified(digits, QLatin1Char('0')); }
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Tick values written into 32-bit PTS/DTS fields: times before 0 become 0.
int clampTime(qint64 t) { return int(std::clamp<qint64>(t, 0, 0x7FFFFFFF)); }

} // namespace

// What the segments read so far have established. One instance lives for the length of
// readAllSegments and is passed by reference to the handlers, which communicate through it and not
// by return values.
struct SupBD::WalkState
{
    // The composition of the last PCS, applied to the screen at its END.
    struct Composition
    {
        // Set by parseComposition, cleared by the next PCS and by the END that applies it. While
        // it is false an END leaves the captions as they are, which is how illegal and repeated
        // compositions come to have no effect.
        bool pending = false;
        qint64 offset = 0;  // of the PCS
        // One of the results of compositionState: 2 is an epoch start, 4 an illegal state byte.
        int state = 4;
        int number = -1;
        int pts = 0;
        int screenWidth = 0;
        int screenHeight = 0;
        int frameRateCode = 0;
        int paletteId = 0;
        QVector<CompositionObject> objects;  // object definitions looked up at the END
    };

    Composition composition;
    int compState = 4;
    int compNum = -1;
    // Number of the composition whose END was reached last. PDS and ODS segments are ignored while
    // compNum equals it; as both begin at -1, definitions ahead of the first PCS are ignored as
    // well.
    int handledCompNum = -1;
    // Taken from the latest PCS. While it is set, handleODS ignores object definitions, because
    // such a composition may change colours only.
    bool paletteUpdate = false;
    // Goes to true at the first epoch start and stays there for the rest of the file.
    bool epochStarted = false;
    // Screen size of the composition parsed last. parseODS uses it as the upper bound of an image
    // size, so the PCS has to be parsed before the objects of its display set.
    int screenWidth = 0;
    int screenHeight = 0;
    // First window of the latest WDS that held one. It is not reset at an epoch start, so a
    // display set without a WDS reuses the window seen before.
    int windowX = 0;
    int windowY = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    // The epoch's object definitions by id, and the ids whose definition
    // began since the last END (further fragments go to these).
    QHash<int, QSharedPointer<GraphicsObject>> objects;
    QSet<int> openObjects;
    // The epoch's palettes by id (null until defined). A palette that a
    // caption holds is never changed: a definition makes a new state.
    std::array<QSharedPointer<const PaletteState>, 8> palettes;
    // The caption on the screen, whose end is not known yet.
    QSharedPointer<BdSubpicture> shown;
    int pdsCount = 0;  // palette definitions with entries since the epoch start
    int odsCount = 0;  // object definitions begun since the epoch start
};

SupBD::SupBD(const QString& fileName, SubtitleProcessor* processor)
    : fileName(fileName), processor(processor)
{
}

SupBD::~SupBD() = default;

// ---------------------------------------------------------------------------
// Reading

int SupBD::dataByte(const SegmentHeader& s, int pos, int fallback)
{
    // A position at or past the end of the segment's data gives fallback instead of a byte of the
    // next segment, which lets the handlers parse short segments without checking each field.
    return pos < s.size ? reader->readByte(s.dataOffset + pos) : fallback;
}

// Both bytes must lie inside the data: with a size of 11, the word at position 9 is read and the
// word at position 10 gives fallback.
int SupBD::dataWord(const SegmentHeader& s, int pos, int fallback)
{
    return pos + 2 <= s.size ? reader->readWord(s.dataOffset + pos) : fallback;
}

// Returns an empty string when the segment at offset can be read, else the message that describes
// the damage. The checks go from magic to header to declared size to type-specific fields, and
// each one makes sure that the bytes needed by the next are inside the file.
QString SupBD::headerProblem(qint64 offset)
{
    const qint64 length = reader->length();
    if (offset + 2 > length || reader->readWord(offset) != 0x5047)
        return QStringLiteral("PG missing at index ") + hex(offset, 8);
    if (offset + 13 > length)
        return QStringLiteral("Offset %1 out of bounds for file: '%2'").arg(length).arg(fileName);
    // The size field counts the data only, so the segment ends 13 header bytes later: a segment at
    // offset 100 with size 19 ends at 132.
    const int size = reader->readWord(offset + 11);
    const qint64 end = offset + 13 + size;
    if (end > length)
        return QStringLiteral("Offset %1 out of bounds for file: '%2'").arg(length).arg(fileName);
    // A size that its type can not have, or one that runs over the start of
    // sound segments, is damage at this segment: what follows is read from
    // the next sound segment on, not from wherever the size points. Bytes
    // past a segment's fields are skipped, unless sound segments start
    // among them.
    const int fields = fieldsSize(offset, reader->readByte(offset + 10), size);
    // Where the search begins depends on what follows. If a segment starts right at end, the size
    // is plausible and only the bytes behind the fields are searched, so a chance "PG" inside
    // image data does no harm. If nothing starts there, the size itself is in doubt and the search
    // covers the whole claimed extent from offset + 1.
    if (fields < 0 || nextResyncPoint(segmentStartsAt(end) ? offset + 13 + fields : offset + 1, end) >= 0)
        return QStringLiteral("Damaged segment size at index ") + hex(offset, 8);
    return QString();
}

// A lighter test than resyncPoint: magic, known type and a complete header are enough, the size is
// not examined. The end of the file counts as a start, since the last segment has nothing behind
// it.
bool SupBD::segmentStartsAt(qint64 offset)
{
    const qint64 length = reader->length();
    return offset == length
        || (offset + 13 <= length && reader->readWord(offset) == 0x5047 && knownType(reader->readByte(offset + 10)));
}

// Number of data bytes that a segment's own fields account for, or -1 when a segment of this type
// can not have the given size. The caller must have checked that the whole segment lies inside the
// file, because counts and flags are read from its data.
int SupBD::fieldsSize(qint64 offset, int type, int size)
{
    const qint64 data = offset + 13;
    switch (type) {
    case END:
        return 0;
    case WDS: {
        // A count, then nine bytes per window.
        if (size < 1)
            return -1;
        // One window needs 10 bytes and two need 19, so a segment of size 10 that claims two
        // windows gives -1.
        const int fields = 1 + 9 * reader->readByte(data);
        return size >= fields ? fields : -1;
    }
    case PCS: {
        // Eleven bytes, then eight per object and eight more for a cropped
        // one, as far as the size holds them.
        if (size < 11)
            return -1;
        // The object count is byte 10, the last of the fixed bytes. The test that follows demands
        // room for the uncropped form of every object before the flags of the single records are
        // read.
        const int objects = reader->readByte(data + 10);
        if (size < 11 + 8 * objects)
            return -1;
        // Byte 3 of a record holds the crop flag, which decides how far away the next record is.
        // One uncropped object gives 11 + 8 = 19, one cropped object 11 + 16 = 27.
        int fields = 11;
        for (int k = 0; k < objects && fields + 8 <= size; ++k)
            fields += (reader->readByte(data + fields + 3) & 0x80) != 0 ? 16 : 8;
        // When a crop rectangle is announced but does not fit, the sum exceeds the size and the
        // size is returned. The segment is then accepted here, and parseComposition reports the
        // object as cut off.
        return std::min(fields, size);
    }
    // 256 entries take 2 + 5 * 256 = 1282 bytes. Up to four spare bytes still divide to 256, so
    // 1286 is the largest size accepted and 1287 gives -1.
    case PDS:
        // An id and a version, then five bytes for each of at most 256
        // entries; bytes past the last whole entry are skipped.
        return size >= 2 && (size - 2) / 5 <= 256 ? size : -1;
    default:
        return size;
    }
}

// Header layout: magic at 0, presentation time at 2, type at 10, data size at 11, data from 13.
// The decode time at 6 to 9 is passed over, as nothing in the reading depends on it.
SegmentHeader SupBD::readSegment(qint64 offset)
{
    if (reader->readWord(offset) != 0x5047)
        throw QStringLiteral("PG missing at index ") + hex(offset, 8);
    SegmentHeader s;
    s.offset = offset;
    s.pts = reader->readDWord(offset + 2);
    s.type = reader->readByte(offset + 10);
    s.size = reader->readWord(offset + 11);
    s.dataOffset = offset + 13;
    // The whole segment must lie inside the file: a segment cut off by the
    // end of the file fails here with the reader's message.
    if (s.dataOffset + s.size > reader->length()) {
        // Asks for the last byte of the segment, which lies outside the file whenever the test
        // above holds, even for a size of 0.
        reader->readByte(s.dataOffset + s.size - 1);
        throw QStringLiteral("Offset %1 out of bounds for file: '%2'").arg(s.dataOffset + s.size - 1).arg(fileName);
    }
    return s;
}

// Tells a real segment start from a chance "PG" in image data: the header at offset must be
// complete, of known type and end inside the file, and it must be followed by another such header
// or by the end of the file. A segment at 100 with size 10 thus needs a second header at 123, or a
// file of 123 bytes.
bool SupBD::resyncPoint(qint64 offset)
{
    const qint64 length = reader->length();
    // Checks one header and stores the position behind its segment in next, so that the two calls
    // below can be chained.
    const auto header = [&](qint64 at, qint64* next) {
        if (at + 13 > length || reader->readWord(at) != 0x5047 || !knownType(reader->readByte(at + 10)))
            return false;
        *next = at + 13 + reader->readWord(at + 11);
        return *next <= length;
    };
    qint64 next = 0, after = 0;
    return header(offset, &next) && (next == length || header(next, &after));
}

// Offset of a sound segment start at or after from and ahead of before, or -1 when the search
// finds none. A negative before searches to the end of the file; a range without room, such as
// from equal to before, gives -1 at once.
qint64 SupBD::nextResyncPoint(qint64 from, qint64 before)
{
    const qint64 length = reader->length();
    const qint64 limit = before < 0 ? length : std::min(before, length);
    constexpr int chunk = 1 << 16;
    // Consecutive chunks overlap by one byte. Without that, a magic with its "P" as the last byte
    // of one chunk and its "G" as the first of the next would be missed.
    for (qint64 at = from; at + 1 < limit; at += chunk - 1) {
        // One byte past the limit, so that a magic at the last position is seen.
        const QByteArray bytes = reader->readBytes(at, int(std::min<qint64>(chunk, std::min(limit + 1, length) - at)));
        // A failed candidate moves the search on by one byte, not past the claimed segment,
        // because its size field can not be relied on.
        for (qsizetype i = bytes.indexOf("PG"); i >= 0 && at + i < limit; i = bytes.indexOf("PG", i + 1))
            if (resyncPoint(at + i))
                return at + i;
        // The limit is reached. Going on would read the shared last byte again as a chunk of its
        // own.
        if (at + bytes.size() >= limit)
            break;
    }
    return -1;
}

// Maps the state byte to 0 normal, 1 acquisition point, 2 epoch start, 3 epoch continue and 4 for
// everything else. handlePCS uses the result as an index into its log names, so the order of the
// numbers matters.
int SupBD::compositionState(int stateByte)
{
    switch (stateByte) {
    case 0x00: return 0;
    case 0x40: return 1;
    case 0x80: return 2;
    case 0xC0: return 3;
    default: return 4;
    }
}

// Inverse of frameRateCode. Codes without an entry of their own, 0x10 among them, give 24000/1001.
double SupBD::frameRateFromCode(int code)
{
    switch (code) {
    case 0x20: return 24.0;
    case 0x30: return 25.0;
    case 0x40: return 30000.0 / 1001.0;
    case 0x60: return 50.0;
    case 0x70: return 60000.0 / 1001.0;
    default: return 24000.0 / 1001.0;
    }
}

// An index outside the caption list is answered with the default rate of 24000/1001 and not with
// an error.
double SupBD::captionFps(int i) const
{
    if (i < 0 || i >= captions.size())
        return frameRateFromCode(0);
    return frameRateFromCode(captions[i]->frameRateCode);
}

// Joins the fragments of an object into one run-length stream, since a code may begin in one
// fragment and end in the next. The bytes are read from the file again at each call, so the reader
// must stay open as long as captions are decoded or compared.
QByteArray SupBD::objectData(const GraphicsObject& object)
{
    QByteArray data(object.bufferSize, '\0');
    int filled = 0;
    for (const QSharedPointer<RleFragment>& f : object.fragments) {
        // Keeps the copy inside the buffer even if the fragment sizes add up to more than
        // bufferSize.
        const int count = std::min(f->size, object.bufferSize - filled);
        if (count <= 0)
            continue;
        const QByteArray part = reader->readBytes(f->offset, count);
        std::copy(part.constBegin(), part.constEnd(), data.begin() + filled);
        filled += count;
    }
    return data;
}

namespace {

// Walks run-length data code by code and hands the colour of every run of
// at least one pixel to found(colour), until found returns true. Returns
// whether it stopped there.
template <typename Found>
bool scanColours(const QByteArray& data, Found found)
{
    // The code forms here are the ones decodeRle understands and must stay in step with it: a
    // colour that this scan misses would be left out when pictures are compared or tested for
    // visibility.
    const auto* buf = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    qsizetype i = 0;
    while (i < n) {
        const int b = buf[i++];
        if (b != 0) {
            if (found(b))
                return true;
            continue;
        }
        // Data that ends in the middle of a code counts as a scan that ran to its end; the colours
        // reported before that stay valid.
        if (i >= n)
            return false;
        const int m = buf[i++];
        // Two zero bytes end a row and draw nothing.
        if (m == 0)
            continue;
        // Codes without a colour byte draw colour 0. The short form, 0x00, has a length of at
        // least 1 here, because the zero length was taken as the row end above.
        int colour = 0;
        bool drawn = true;
        switch (m & 0xC0) {
        case 0x00:
            break;
        case 0x40:
            if (i >= n)
                return false;
            // The length has 14 bits, six in m and eight in the next byte, so both must be zero
            // for a run that draws nothing.
            drawn = (m & 0x3F) != 0 || buf[i] != 0;
            ++i;
            break;
        case 0x80:
            if (i >= n)
                return false;
            drawn = (m & 0x3F) != 0;
            colour = buf[i++];
            break;
        default:
            // The long form needs two more bytes, the low part of the length and the colour: 00 C1
            // 2C 05 is a run of 1 * 256 + 44 = 300 pixels of colour 5.
            if (i + 1 >= n)
                return false;
            drawn = (m & 0x3F) != 0 || buf[i] != 0;
            colour = buf[i + 1];
            i += 2;
            break;
        }
        if (drawn && found(colour))
            return true;
    }
    return false;
}

} // namespace

// Set of the palette indices an object draws, worked out on first use and then kept in the object.
// The kept set is valid only while the fragments stay the same, so code that adds a fragment to an
// object already scanned must clear usedIndicesKnown, as parseODS does on its copy.
const std::bitset<256>& SupBD::usedIndices(GraphicsObject& object)
{
    if (object.usedIndicesKnown)
        return object.usedIndices;
    std::bitset<256> seen;
    scanColours(objectData(object), [&seen](int c) {
        seen.set(size_t(c));
        return false;
    });
    object.usedIndices = seen;
    object.usedIndicesKnown = true;
    return object.usedIndices;
}

// Goes from cheap to costly: same pointer, then sizes, then the encoded bytes of both objects from
// the file. The comparison is on the run-length data, so equal pixels encoded in different ways
// count as different objects.
bool SupBD::sameObject(const QSharedPointer<GraphicsObject>& a, const QSharedPointer<GraphicsObject>& b)
{
    if (a == b)
        return true;
    if (!a || !b || a->width != b->width || a->height != b->height || a->bufferSize != b->bufferSize)
        return false;
    return objectData(*a) == objectData(*b);
}

// Compares the objects pair by pair in composition order. Object ids and forced flags are left out
// on purpose of the comparison: the caller merges the flags, and an id may name another image in a
// later epoch.
bool SupBD::sameObjects(const BdSubpicture& a, const BdSubpicture& b)
{
    if (a.compositionObjects.size() != b.compositionObjects.size())
        return false;
    for (int k = 0; k < a.compositionObjects.size(); ++k) {
        const CompositionObject& oa = a.compositionObjects[k];
        const CompositionObject& ob = b.compositionObjects[k];
        // The crop rectangle matters only when both are cropped, and the file is read last, after
        // the fields in memory have proved equal.
        if (oa.x != ob.x || oa.y != ob.y || oa.cropped != ob.cropped || (oa.cropped && oa.crop != ob.crop)
            || !sameObject(oa.object, ob.object))
            return false;
    }
    return true;
}

bool SupBD::samePicture(const BdSubpicture& a, const BdSubpicture& b)
{
    return sameObjects(a, b) && samePalette(a, b);
}

// Compares just those palette entries that the objects of a draw, so a change to an unused entry
// does not start a new caption. The objects of b are not looked at, hence callers establish
// sameObjects first. The object pointers must be set, which composedPicture ensures.
bool SupBD::samePalette(const BdSubpicture& a, const BdSubpicture& b)
{
    std::bitset<256> used;
    for (const CompositionObject& o : a.compositionObjects)
        used |= usedIndices(*o.object);
    // Stands in for a missing palette, so that two pictures without one compare as equal.
    static const PaletteState none;
    const PaletteState& pa = a.palette ? *a.palette : none;
    const PaletteState& pb = b.palette ? *b.palette : none;
    for (int i = 0; i < 256; ++i)
        if (used[size_t(i)] && !pa.sameEntry(pb, i))
            return false;
    return true;
}

// True when some object draws an index whose alpha is above 0. A picture without a palette is not
// visible and therefore does not become a caption.
bool SupBD::isVisible(const BdSubpicture& picture)
{
    if (!picture.palette)
        return false;
    const PaletteState& palette = *picture.palette;
    for (const CompositionObject& o : picture.compositionObjects) {
        // With the index set known, the question is settled from memory without reading the object
        // again.
        if (o.object->usedIndicesKnown) {
            for (int i = 0; i < 256; ++i)
                if (o.object->usedIndices[size_t(i)] && palette.alphaAt(i) > 0)
                    return true;
            continue;
        }
        // The first visible pixel settles it; a scan to the end learns
        // every colour the object draws.
        std::bitset<256> seen;
        if (scanColours(objectData(*o.object), [&palette, &seen](int c) {
                seen.set(size_t(c));
                return palette.alphaAt(c) > 0;
            }))
            return true;
        // Stored only when the scan reached the end. After an early stop seen would be incomplete,
        // and samePalette would later overlook colours.
        o.object->usedIndices = seen;
        o.object->usedIndicesKnown = true;
    }
    return false;
}

// Whether next can be taken as a continuation of previous. An end time of 0 means that the end is
// not known, and then the gap is not tested. The gap must stay below mergePTSdiff: with a value of
// 100, a gap of 99 ticks passes and one of 100 does not. Time is tested first because comparing
// pictures may read the file.
bool SupBD::captionsMergeable(const BdSubpicture* previous, const BdSubpicture* next)
{
    if (!previous || !next)
        return false;
    const qint64 gap = qint64(next->startTime) - previous->endTime;
    if (previous->endTime != 0 && gap >= processor->mergePTSdiff)
        return false;
    return samePicture(*previous, *next);
}

// Fills w.composition from the segment and marks it pending; the return value is log text, empty
// when no object could be read. compState and compNum are copied from w, so handlePCS must have
// set them for this segment beforehand.
QString SupBD::parseComposition(const SegmentHeader& s, WalkState& w)
{
    WalkState::Composition& c = w.composition;
    c = WalkState::Composition();
    c.pending = true;
    c.offset = s.offset;
    c.state = w.compState;
    c.number = w.compNum;
    c.pts = s.pts;
    c.screenWidth = w.screenWidth = dataWord(s, 0);
    c.screenHeight = w.screenHeight = dataWord(s, 2);
    c.frameRateCode = dataByte(s, 4);
    c.paletteId = dataByte(s, 9);
    const int count = dataByte(s, 10);
    QString detail;
    int pos = 11;
    for (int k = 0; k < count; ++k) {
        CompositionObject o;
        // A record that does not fit ends the loop, as there is no telling where a following one
        // would start. Objects read before it remain in the composition.
        if (pos + 8 > s.size) {
            processor->printWarning(QStringLiteral("Composition object %1 cut off at offset %2 -> ignored\n")
                                        .arg(k + 1).arg(hex(s.offset, 8)));
            break;
        }
        o.objectId = dataWord(s, pos);
        // Flag 0x40 marks the object as forced, 0x80 announces eight more bytes with the crop
        // rectangle.
        const int flags = dataByte(s, pos + 3);
        o.forced = (flags & 0x40) != 0;
        o.x = dataWord(s, pos + 4);
        o.y = dataWord(s, pos + 6);
        pos += 8;
        if (flags & 0x80) {
            if (pos + 8 > s.size) {
                processor->printWarning(QStringLiteral("Composition object %1 cut off at offset %2 -> ignored\n")
                                            .arg(k + 1).arg(hex(s.offset, 8)));
                break;
            }
            o.cropped = true;
            // x, y, width and height inside the object's own image, not on the screen;
            // composedPicture later clips them to the object's size.
            o.crop = QRect(dataWord(s, pos), dataWord(s, pos + 2), dataWord(s, pos + 4), dataWord(s, pos + 6));
            pos += 8;
        }
        detail += k == 0 ? QStringLiteral("palID: %1, objID: %2").arg(c.paletteId).arg(o.objectId)
                         : QStringLiteral(", objID: %1").arg(o.objectId);
        c.objects.append(o);
    }
    return detail;
}

// Takes in the head of a display set. An epoch start drops the definitions of the epoch before and
// is parsed in full; other states are parsed only inside an epoch and only when their number is
// new. Captions are not touched here, that waits for the END.
void SupBD::handlePCS(const SegmentHeader& s, WalkState& w)
{
    w.compNum = dataWord(s, 5);
    // A PCS too short to hold its state byte counts as illegal.
    w.compState = compositionState(dataByte(s, 7, 0xFF));
    w.paletteUpdate = dataByte(s, 8) == 0x80;
    // Emptied before any of the early returns, so that an END after a rejected PCS can not apply
    // the composition of an earlier one.
    w.composition = WalkState::Composition();
    if (s.size < 11)
        processor->printWarning(QStringLiteral("Short PCS of %1 bytes at offset %2\n").arg(s.size).arg(hex(s.offset, 8)));

    if (w.compState == 4) {
        processor->printWarning(QStringLiteral("Illegal composition state at offset %1\n").arg(hex(s.offset, 8)));
        return;
    }
    if (w.compState == 2) {
        if (w.epochStarted && (w.pdsCount == 0 || w.odsCount == 0)) {
            processor->printWarning(QStringLiteral("missing PDS/ODS: last epoch is discarded\n"));
            // Makes the handled number differ from the current one. The definitions of the new
            // epoch are then accepted even if it repeats the number of the discarded epoch.
            w.handledCompNum = w.compNum - 1;
        }
        // A new epoch: the objects and palettes of the last one are gone.
        w.epochStarted = true;
        // Releases the walk's references only. Captions hold shared pointers to the objects and
        // palettes they show and keep them.
        w.objects.clear();
        w.openObjects.clear();
        w.palettes.fill(QSharedPointer<const PaletteState>());
        w.pdsCount = w.odsCount = 0;
        processor->printX(QStringLiteral("#> %1 (%2)\n").arg(captions.size() + 1).arg(formatTime(s.pts)));
        const QString detail = parseComposition(s, w);
        bool forced = false;
        for (const CompositionObject& o : w.composition.objects)
            forced = forced || o.forced;
        processor->print(QStringLiteral("PCS ofs:%1, START, size:%2, comp#: %3, forced: %4")
                             .arg(hex(s.offset, 8), hex(s.size, 4))
                             .arg(w.compNum)
                             .arg(boolText(forced))
                         + (detail.isEmpty() ? QStringLiteral("\n") : QStringLiteral(", ") + detail + QStringLiteral("\n"))
                         + QStringLiteral("PTS start: %1, screen size: %2*%3\n")
                               .arg(formatTime(s.pts))
                               .arg(w.composition.screenWidth)
                               .arg(w.composition.screenHeight));
        return;
    }
    // Without an epoch start there are no definitions that this composition could refer to, so it
    // is not made pending.
    if (!w.epochStarted) {
        processor->printWarning(QStringLiteral("missing start of epoch at offset %1\n").arg(hex(s.offset, 8)));
        return;
    }
    // Indexed by compState. State 2 has an empty name and 4 none at all, because both have
    // returned above.
    static const char* const stateNames[] = {"NORM, ", "ACQU, ", "", "CONT, "};
    // Serves the forced flag in the log line: the caption now on the screen, or the last one read
    // when the screen is empty.
    const BdSubpicture* onScreen = w.shown ? w.shown.data() : (captions.isEmpty() ? nullptr : captions.last().data());
    QString line = QStringLiteral("PCS ofs:%1, ").arg(hex(s.offset, 8)) + QLatin1String(stateNames[w.compState])
        + QStringLiteral(" size: %1, comp#: %2, forced: %3")
              .arg(hex(s.size, 4))
              .arg(w.compNum)
              .arg(boolText(onScreen && onScreen->forced));
    // A composition whose number was handled last repeats it.
    QString detail;
    if (w.compNum != w.handledCompNum)
        detail = parseComposition(s, w);
    if (!detail.isEmpty())
        line += QStringLiteral(", ") + detail;
    line += QStringLiteral(", pal update: %1\n").arg(boolText(w.paletteUpdate));
    line += QStringLiteral("PTS: %1\n").arg(formatTime(s.pts));
    processor->print(line);
}

// Keeps the position and size of the first window for the captions that follow; further windows
// are not evaluated.
void SupBD::handleWDS(const SegmentHeader& s, WalkState& w)
{
    const QString line = QStringLiteral("WDS ofs:%1, size:%2").arg(hex(s.offset, 8), hex(s.size, 4));
    if (!w.epochStarted) {
        processor->print(line + QStringLiteral("\n"));
        processor->printWarning(QStringLiteral("Missing PTS start -> ignored\n"));
        return;
    }
    // Ten bytes are the count and one whole window. A shorter segment leaves the previous window
    // in force.
    if (s.size >= 10) {
        w.windowX = dataWord(s, 2);
        w.windowY = dataWord(s, 4);
        w.windowWidth = dataWord(s, 6);
        w.windowHeight = dataWord(s, 8);
    }
    processor->print(QStringLiteral("%1, dim: %2*%3\n").arg(line).arg(w.windowWidth).arg(w.windowHeight));
}

// Applies a palette definition and returns its number of entries, or -1 for an id outside the
// eight palettes, with the message in detail.
int SupBD::parsePDS(const SegmentHeader& s, WalkState& w, QString& detail)
{
    const int id = dataByte(s, 0);
    if (id > 7) {
        detail = QStringLiteral("Illegal palette id at offset %1").arg(hex(s.dataOffset, 8));
        return -1;
    }
    // Size less id and version, in whole entries: 27 bytes give (27 - 2) / 5 = 5 entries. A
    // segment too short for one entry gives 0.
    const int entries = std::max(0, (s.size - 2) / 5);
    if (entries > 0) {
        // Later values win, entry by entry.
        auto state = w.palettes[size_t(id)] ? QSharedPointer<PaletteState>::create(*w.palettes[size_t(id)])
                                            : QSharedPointer<PaletteState>::create();
        const QByteArray bytes = reader->readBytes(s.dataOffset + 2, entries * 5);
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
        for (int k = 0; k < entries; ++k, p += 5) {
            // The bytes of an entry are index, Y, Cr, Cb and alpha; Cr comes ahead of Cb.
            PaletteState::Entry& e = state->entries[p[0]];
            e.y = p[1];
            e.cr = p[2];
            e.cb = p[3];
            e.alpha = p[4];
            state->defined.set(p[0]);
        }
        // Replaces the pointer in the slot, so a picture composed earlier goes on using the state
        // it was given. A definition without entries does not get here and leaves an undefined
        // palette undefined.
        w.palettes[size_t(id)] = state;
    }
    detail = QStringLiteral("ID: %1, update: %2, %3 entries").arg(id).arg(dataByte(s, 1)).arg(entries);
    return entries;
}

// Filters out definitions that belong to a composition already handled or that come before any
// epoch, then hands over to parsePDS.
void SupBD::handlePDS(const SegmentHeader& s, WalkState& w)
{
    const QString line = QStringLiteral("PDS ofs:%1, size:%2").arg(hex(s.offset, 8), hex(s.size, 4));
    if (w.compNum == w.handledCompNum) {
        processor->print(line + QStringLiteral(", comp # unchanged -> ignored\n"));
        return;
    }
    if (!w.epochStarted) {
        processor->print(line + QStringLiteral("\n"));
        processor->printWarning(QStringLiteral("missing PTS start -> ignored\n"));
        return;
    }
    QString detail;
    const int entries = parsePDS(s, w, detail);
    if (entries < 0) {
        processor->print(line + QStringLiteral("\n"));
        processor->printWarning(detail + QStringLiteral("\n"));
        return;
    }
    processor->print(QStringLiteral("%1, %2\n").arg(line, detail));
    // A definition without entries does not count, so an epoch that has nothing else is reported
    // as one with a missing PDS.
    if (entries > 0)
        ++w.pdsCount;
}

// Stores one fragment of an object. True means that a new definition began, which the caller
// counts; false is returned for a further fragment as well as for a rejected one, and in the
// rejected case detail stays empty.
bool SupBD::parseODS(const SegmentHeader& s, WalkState& w, QString& detail)
{
    const int id = dataWord(s, 0);
    const int version = dataByte(s, 2);
    const int flags = dataByte(s, 3);
    const auto seqText = [&](bool withFirst) {
        const bool first = withFirst && (flags & 0x80);
        return QStringLiteral("ID: %1, update: %2, seq: %3%4%5")
            .arg(id)
            .arg(version)
            .arg(first ? QStringLiteral("first") : QString(),
                 first && (flags & 0x40) ? QStringLiteral("/") : QString(),
                 (flags & 0x40) ? QStringLiteral("last") : QString());
    };
    QSharedPointer<GraphicsObject> existing = w.objects.value(id);
    // A fragment opens a definition when it is flagged as first, and also when its id has no data
    // yet, so an object whose first flag is absent is still read.
    if (!existing || existing->fragments.isEmpty() || (flags & 0x80)) {
        // A first fragment holds id, version and flags in bytes 0 to 3, width at 7 and height at
        // 9, with run-length data from 11. The length at 4 to 6 is not used; the fragment sizes
        // supply it.
        const int width = dataWord(s, 7);
        const int height = dataWord(s, 9);
        // Everything stored in w.objects passes this test, which lets decodeImage allocate a
        // bitmap of the object's size later on.
        if (width < 1 || height < 1 || width > Bitmap::maxDimension || height > Bitmap::maxDimension
            || width > w.screenWidth || height > w.screenHeight) {
            processor->printWarning(QStringLiteral("Invalid image size - ignored\n"));
            return false;
        }
        // The limit concerns new ids only; defining a known id again replaces its object and does
        // not raise the count.
        if (!existing && w.objects.size() >= maxObjectsPerEpoch) {
            processor->printWarning(QStringLiteral("Too many image objects at offset %1 -> ignored\n").arg(hex(s.offset, 8)));
            return false;
        }
        // A new definition is a new object: captions keep the one they show.
        auto object = QSharedPointer<GraphicsObject>::create();
        const int size = std::max(0, s.size - 11);
        // Notes where the data is in the file instead of copying it. objectData fetches it when it
        // is needed.
        object->fragments.append(QSharedPointer<RleFragment>::create(s.dataOffset + 11, size));
        object->bufferSize = size;
        object->width = width;
        object->height = height;
        w.objects.insert(id, object);
        // Marks the object as still being received, so fragments that follow before the END are
        // added to it in place.
        w.openObjects.insert(id);
        detail = seqText(true);
        return true;
    }
    // A further fragment has only id, version and flags ahead of its data, hence 4 bytes instead
    // of 11.
    const int size = std::max(0, s.size - 4);
    // Written as a subtraction so that the test itself can not overflow.
    if (existing->bufferSize > std::numeric_limits<int>::max() - size) {
        processor->printWarning(QStringLiteral("Object data too large - ignored\n"));
        return false;
    }
    if (!w.openObjects.contains(id)) {
        // A further fragment of an object completed earlier: the captions
        // that show it keep it as it was.
        existing = QSharedPointer<GraphicsObject>::create(*existing);
        // The copied index set does not cover the data about to be added, so the copy has to be
        // scanned afresh.
        existing->usedIndicesKnown = false;
        w.objects.insert(id, existing);
        w.openObjects.insert(id);
    }
    existing->fragments.append(QSharedPointer<RleFragment>::create(s.dataOffset + 4, size));
    existing->bufferSize += size;
    detail = seqText(false);
    return false;
}

// Rejects definitions of a handled composition, of a palette-only update and from before the first
// epoch, in that order, and passes the rest to parseODS.
void SupBD::handleODS(const SegmentHeader& s, WalkState& w)
{
    const QString line = QStringLiteral("ODS ofs:%1, size%2").arg(hex(s.offset, 8), hex(s.size, 4));
    if (w.compNum == w.handledCompNum) {
        processor->print(line + QStringLiteral(", comp # unchanged -> ignored\n"));
        return;
    }
    if (w.paletteUpdate) {
        processor->print(line + QStringLiteral("\n"));
        processor->printWarning(QStringLiteral("palette update only -> ignored\n"));
        return;
    }
    if (!w.epochStarted) {
        processor->print(line + QStringLiteral("\n"));
        processor->printWarning(QStringLiteral("missing PTS start -> ignored\n"));
        return;
    }
    QString detail;
    const bool started = parseODS(s, w, detail);
    // Looked up after parsing, because parseODS may have put a new object under this id.
    const QSharedPointer<GraphicsObject> object = w.objects.value(dataWord(s, 0));
    processor->print(QStringLiteral("%1, %2, img size: %3*%4\n")
                         .arg(line, detail)
                         .arg(object ? object->width : 0)
                         .arg(object ? object->height : 0));
    if (started)
        ++w.odsCount;
}

// Builds the picture that the pending composition puts on the screen, from the palettes and
// objects defined by the time of the END. Objects that are undefined, empty or partly off the
// screen are left out with a warning. The result may hold no object at all, which handleEND takes
// as a cleared screen.
QSharedPointer<BdSubpicture> SupBD::composedPicture(WalkState& w)
{
    const WalkState::Composition& c = w.composition;
    auto picture = QSharedPointer<BdSubpicture>::create();
    picture->screenWidth = c.screenWidth;
    picture->screenHeight = c.screenHeight;
    picture->startTime = c.pts;
    picture->compositionNumber = c.number;
    picture->frameRateCode = c.frameRateCode;
    picture->paletteId = c.paletteId;
    // The id is a whole byte but there are eight palettes; a larger id leaves the picture without
    // one, and isVisible then turns it down.
    if (c.paletteId < int(w.palettes.size()))
        picture->palette = w.palettes[size_t(c.paletteId)];
    picture->windowX = w.windowX;
    picture->windowY = w.windowY;
    picture->windowWidth = w.windowWidth;
    picture->windowHeight = w.windowHeight;
    const QRect screen(0, 0, c.screenWidth, c.screenHeight);
    // Iterates over copies, because the object pointer and the clipped crop are filled in here.
    for (CompositionObject o : c.objects) {
        o.object = w.objects.value(o.objectId);
        if (!o.object) {
            // An epoch without any object definition is reported as a whole.
            if (w.odsCount > 0)
                processor->printWarning(QStringLiteral("Object %1 not defined at offset %2 -> ignored\n")
                                            .arg(o.objectId).arg(hex(c.offset, 8)));
            continue;
        }
        // A crop wholly outside the image becomes empty by this, and the area test that follows
        // drops the object.
        if (o.cropped)
            o.crop &= QRect(0, 0, o.object->width, o.object->height);
        const QRect area = o.area();
        // On a screen 1920 wide, an object 200 wide at x 1800 would reach 2000 and is dropped as a
        // whole, not clipped.
        if (area.isEmpty() || !screen.contains(area)) {
            processor->printWarning(QStringLiteral("Object %1 not wholly on the screen at offset %2 -> ignored\n")
                                        .arg(o.objectId).arg(hex(c.offset, 8)));
            continue;
        }
        picture->compositionObjects.append(o);
    }
    picture->forced = picture->hasForcedObject();
    // An epoch with no palette at all gets the general missing PDS/ODS message, so the warning
    // here is limited to epochs that did define some.
    if (!picture->compositionObjects.isEmpty() && !picture->palette && w.pdsCount > 0)
        processor->printWarning(QStringLiteral("Palette %1 not defined at offset %2 -> ignored\n")
                                    .arg(c.paletteId).arg(hex(c.offset, 8)));
    return picture;
}

// Turns the finished display set into a change of the caption list. An unchanged picture extends
// the caption on the screen; any other ends it at the new composition's time. After that, a
// picture that is empty or invisible adds nothing, one that equals a caption ended shortly before
// reopens that caption, and the rest are appended.
void SupBD::handleEND(const SegmentHeader& s, WalkState& w)
{
    processor->print(QStringLiteral("END ofs: %1\n").arg(hex(s.offset, 8)));
    // Done for every END, ahead of the early returns. From here on a fragment for one of these
    // objects makes a copy, since a caption may now show the object.
    w.openObjects.clear();
    if (!w.epochStarted) {
        processor->printWarning(QStringLiteral("end without at least one epoch start\n"));
        w.handledCompNum = w.compNum;
        return;
    }
    if (!w.composition.pending) {
        // An illegal composition or a repeated one changes nothing.
        w.handledCompNum = w.compNum;
        return;
    }
    const QSharedPointer<BdSubpicture> picture = composedPicture(w);
    const int time = w.composition.pts;
    const bool epochStart = w.composition.state == 2;
    // Consumed. A second END without a PCS in between finds nothing pending.
    w.composition = WalkState::Composition();
    w.handledCompNum = w.compNum;

    // An object once forced stays forced, whichever of the two display sets said so. Both pictures
    // must have the same number of objects, which holds because each use follows a successful
    // sameObjects comparison.
    const auto keepForcedFlags = [](BdSubpicture& caption, const BdSubpicture& again) {
        for (int k = 0; k < caption.compositionObjects.size(); ++k)
            caption.compositionObjects[k].forced = caption.compositionObjects[k].forced || again.compositionObjects[k].forced;
        caption.forced = caption.hasForcedObject();
    };
    // Comparing objects may read both from the file: once is enough.
    const bool sameObjectsShown = w.shown && sameObjects(*w.shown, *picture);
    if (sameObjectsShown && samePalette(*w.shown, *picture)) {
        keepForcedFlags(*w.shown, *picture);
        return;
    }
    // The picture changes: what was shown ends here.
    const QSharedPointer<BdSubpicture> before = w.shown;
    if (w.shown) {
        // The end of a caption is the start of whatever replaces it, a clearing composition
        // included.
        w.shown->endTime = time;
        w.shown.reset();
    }
    // Nothing to see: the previous caption has been ended above and the screen counts as empty
    // until a visible picture arrives.
    if (picture->compositionObjects.isEmpty() || !isVisible(*picture))
        return;
    // Shown in other colours, or with objects added or removed.
    picture->continuesPrevious = before
        && (before->compositionObjects.size() > 1 || picture->compositionObjects.size() > 1
            || sameObjectsShown);
    // The caption shown is always the last one, and its picture differs:
    // only a caption that ended earlier can take this one in.
    BdSubpicture* last = captions.isEmpty() ? nullptr : captions.last().data();
    if (!before && last && captionsMergeable(last, picture.data())) {
        // The caption is open again: it keeps its start time, and the next change of the picture
        // sets a new end. If it ended at 5000 and the same picture returns at 5040, the 40 ticks
        // between them vanish, provided that mergePTSdiff is above 40.
        last->endTime = 0;
        keepForcedFlags(*last, *picture);
        w.shown = captions.last();
        processor->printX(QStringLiteral("#< caption merged\n"));
        return;
    }
    captions.append(picture);
    w.shown = picture;
    // For an epoch start handlePCS has already printed the caption line.
    if (!epochStart)
        processor->printX(QStringLiteral("#< %1 (%2)\n").arg(captions.size()).arg(formatTime(time)));
}

// Opens the file and walks it from the first byte to the last, filling captions. Damage is skipped
// by going on at the next sound segment, and an error thrown during the walk is passed on only
// when no caption has been read; otherwise the captions so far are kept.
void SupBD::readAllSegments()
{
    reader = std::make_unique<WindowedFileReader>(fileName);
    const qint64 length = reader->length();
    WalkState w;
    qint64 offset = 0;
    QString failure;
    try {
        while (offset < length) {
            if (processor->cancelRequested && captions.isEmpty())
                throw QStringLiteral("Cancelled by user!");
            // The signal carries an int, so positions past 2 GiB are reported as the largest one.
            emit currentProgressChanged(int(std::min<qint64>(offset, 0x7FFFFFFF)));
            const QString problem = headerProblem(offset);
            if (!problem.isEmpty()) {
                // Go on at the next segment that looks sound.
                if (failure.isEmpty())
                    failure = problem;
                // Starting one byte further on guarantees progress, even if the damaged position
                // looks like a segment start.
                const qint64 next = nextResyncPoint(offset + 1);
                if (next < 0) {
                    processor->printWarning(QStringLiteral("Damaged data skipped at offsets %1 to end of file\n")
                                                .arg(hex(offset, 8)));
                    break;
                }
                processor->printWarning(QStringLiteral("Damaged data skipped at offsets %1 to %2\n")
                                            .arg(hex(offset, 8), hex(next - 1, 8)));
                offset = next;
                continue;
            }
            const SegmentHeader s = readSegment(offset);
            switch (s.type) {
            case PCS: handlePCS(s, w); break;
            case WDS: handleWDS(s, w); break;
            case PDS: handlePDS(s, w); break;
            case ODS: handleODS(s, w); break;
            case END: handleEND(s, w); break;
            default:
                processor->printWarning(QStringLiteral("<unknown> %1 ofs: %2\n").arg(hex(s.type, 2), hex(offset, 8)));
                break;
            }
            // A step is at least the 13 header bytes, so the loop also advances over segments
            // without data.
            offset += 13 + s.size;
        }
    } catch (const QString& message) {
        if (captions.isEmpty())
            throw;
        processor->printError(message + QStringLiteral("\n"));
        processor->print(QStringLiteral("Probably not all caption imported due to error.\n"));
    }
    if (w.epochStarted && (w.pdsCount == 0 || w.odsCount == 0))
        processor->printWarning(QStringLiteral("missing PDS/ODS: last epoch is discarded\n"));
    // A file whose damage left no caption did not load.
    if (captions.isEmpty() && !failure.isEmpty())
        throw failure;
    emit currentProgressChanged(int(std::min<qint64>(length, 0x7FFFFFFF)));
    // Counted after the walk, because a later display set can still turn a caption already in the
    // list into a forced one.
    numForcedFrames = int(std::count_if(captions.cbegin(), captions.cend(),
                                        [](const QSharedPointer<BdSubpicture>& c) { return c->forced; }));
    processor->printX(QStringLiteral("\nDetected %1 forced captions.\n").arg(numForcedFrames));
}

// ---------------------------------------------------------------------------
// Decoding

Palette SupBD::decodePalette(const BdSubpicture* caption)
{
    // Turns a caption's palette state into a 256-entry palette under the current processor
    // settings, so a change of those settings takes effect at the next decode. Entries the stream
    // did not define keep what the Palette constructor gave them.
    if (!caption->palette)
        throw QStringLiteral("Palette ID out of bounds.");
    Palette pal(256, processor->bdPaletteBT601);
    const bool swap = processor->swapCrCb;
    const int alphaCrop = processor->alphaCrop;
    const PaletteState& state = *caption->palette;
    for (int index = 0; index < 256; ++index) {
        if (!state.defined[size_t(index)])
            continue;
        const PaletteState::Entry& e = state.entries[size_t(index)];
        int y = e.y;
        // With swapCrCb set, the two chroma values change places here, before the conversion.
        int cr = swap ? e.cb : e.cr;
        int cb = swap ? e.cr : e.cb;
        pal.setEntryAlpha(index, e.alpha);
        // Entries below alphaCrop become black, Y 16 with neutral chroma 128, but keep their own
        // alpha: with alphaCrop 14, an entry of alpha 10 turns black and stays at alpha 10.
        if (e.alpha < alphaCrop) {
            y = 16;
            cb = cr = 128;
        }
        pal.setEntryYCbCr(index, y, cb, cr);
    }
    return pal;
}

// Expands run-length data straight into the bitmap's storage, whose rows may be padded to a stride
// wider than the image. Writing is clipped at the end of the storage, and data that stops early
// leaves the remaining pixels at the fill value the bitmap was made with.
void SupBD::decodeRle(const QByteArray& data, Bitmap& bitmap)
{
    QImage& img = bitmap.image();
    const qint64 stride = img.bytesPerLine();
    const qint64 total = stride * bitmap.height;
    uchar* pixels = img.bits();
    const auto* buf = reinterpret_cast<const uchar*>(data.constData());
    const qint64 n = data.size();
    qint64 pos = 0;    // write position in the padded pixel storage
    qint64 count = 0;  // pixels written since the last end of row
    const auto put = [&](int colour, qint64 run) {
        // Pixels past the end are not written, yet both positions go on counting, so the row
        // arithmetic stays consistent on overlong data.
        if (pos < total)
            std::fill_n(pixels + pos, std::min(run, total - pos), uchar(colour));
        pos += run;
        count += run;
    };
    qint64 i = 0;
    while (i < n) {
        const int b = buf[i++];
        if (b != 0) {
            put(b, 1);
            continue;
        }
        if (i >= n)
            break;
        const int m = buf[i++];
        if (m == 0) {
            // Moves to the start of the next row across the padding. With stride 8 and width 6,
            // pos 6 becomes 0 + 8. With width 8 the row has filled its stride, pos is 8 already
            // and nothing is added. An empty row has count 0 and is stepped over whole.
            pos = (pos / stride) * stride + (count < stride ? stride : 0);
            count = 0;
            continue;
        }
        switch (m & 0xC0) {
        case 0x00:
            put(0, m);
            break;
        case 0x40:
            if (i >= n)
                return;
            // Long run of colour 0: 00 41 2C is 1 * 256 + 44 = 300 pixels.
            put(0, qint64(m - 0x40) * 256 + buf[i++]);
            break;
        case 0x80:
            if (i >= n)
                return;
            // Short run in a colour: 00 85 07 is five pixels of colour 7.
            put(buf[i++], m - 0x80);
            break;
        default: {
            if (i + 1 >= n)
                return;
            const qint64 run = qint64(m - 0xC0) * 256 + buf[i];
            put(buf[i + 1], run);
            i += 2;
            break;
        }
        }
    }
}

// Builds the caption's image, as large as the area its objects cover. The size tests come before
// any allocation. A single object shown whole is decoded directly into the result; several
// objects, or a cropped one, are decoded one at a time and copied to their places.
Bitmap SupBD::decodeImage(const BdSubpicture* caption, int fillIndex)
{
    const QRect area = caption->area();
    const QVector<CompositionObject>& objects = caption->compositionObjects;
    const GraphicsObject* first = objects.isEmpty() ? nullptr : objects.first().object.data();
    const qint64 firstOffset = first && !first->fragments.isEmpty() ? first->fragments.first()->offset : 0;
    if (area.width() > caption->screenWidth || area.height() > caption->screenHeight)
        throw QStringLiteral("Subpicture too large: %1x%2 at offset %3")
            .arg(area.width()).arg(area.height()).arg(hex(firstOffset, 8));
    if (!first || area.isEmpty())
        throw QStringLiteral("Subpicture without image data: %1x%2 at offset %3")
            .arg(area.width()).arg(area.height()).arg(hex(firstOffset, 8));
    Bitmap bm(area.width(), area.height(), fillIndex);  // checks the size before allocating
    const CompositionObject& only = objects.first();
    if (objects.size() == 1 && only.area() == QRect(only.x, only.y, first->width, first->height)) {
        decodeRle(objectData(*first), bm);
        return bm;
    }
    // Objects that are not forced are left out only if the caption itself is forced; in other
    // captions all objects are drawn.
    const bool forcedOnly = forcedObjectsOnly && caption->forced;
    for (const CompositionObject& o : objects) {
        if (forcedOnly && !o.forced)
            continue;
        // Filled with the same index as the result, so pixels that the data does not reach count
        // as transparent in the copy below.
        Bitmap part(o.object->width, o.object->height, fillIndex);
        decodeRle(objectData(*o.object), part);
        const QRect shown = o.shownPart();
        // Place of the object inside the caption's area, whose origin is its upper left corner and
        // not that of the screen.
        const int dx = o.x - area.x(), dy = o.y - area.y();
        for (int y = 0; y < shown.height(); ++y) {
            const uchar* src = part.constScanLine(shown.y() + y) + shown.x();
            uchar* dst = bm.scanLine(dy + y) + dx;
            for (int x = 0; x < shown.width(); ++x)
                if (src[x] != fillIndex)
                    dst[x] = src[x];
        }
    }
    return bm;
}

// The palette has to come first, because its most transparent entry is the background of the
// image.
void SupBD::decodeSubpicture(BdSubpicture* caption)
{
    auto pal = std::make_unique<Palette>(decodePalette(caption));
    auto bm = std::make_unique<Bitmap>(decodeImage(caption, pal->mostTransparentIndex()));
    // Commit only when both succeeded.
    primaryColor = bm->primaryColorIndex(*pal, processor->alphaThreshold);
    decodedPalette = std::move(pal);
    decodedBitmap = std::move(bm);
}

// ---------------------------------------------------------------------------
// Substream

Palette* SupBD::palette() { return decodedPalette.get(); }
Bitmap* SupBD::bitmap() { return decodedBitmap.get(); }

// A null image until a caption has been decoded.
QImage SupBD::image()
{
    return decodedBitmap && decodedPalette ? decodedBitmap->captionImage(*decodedPalette) : QImage();
}

QImage SupBD::image(Bitmap* b)
{
    if (!b)
        return QImage();
    // Before the first decode there is no palette, so a fresh one of 256 entries takes its place.
    return decodedPalette ? b->captionImage(*decodedPalette) : b->captionImage(Palette(256, false));
}

int SupBD::primaryColorIndex() { return primaryColor; }

void SupBD::decode(int i)
{
    if (i < 0 || i >= captions.size())
        throw QStringLiteral("Index: %1 out of bounds.\n").arg(i);
    decodeSubpicture(captions[i].data());
}

int SupBD::frameCount() { return int(captions.size()); }
int SupBD::forcedFrameCount() { return numForcedFrames; }
bool SupBD::isForced(int i) { return captions[i]->forced; }
int SupBD::endTime(int i) { return captions[i]->endTime; }
int SupBD::startTime(int i) { return captions[i]->startTime; }

// File position of the first run-length byte of the caption's first object. It is 0 when there is
// no such data, and positions beyond the range of int give the largest int.
int SupBD::startOffset(int i)
{
    const QVector<CompositionObject>& objects = captions[i]->compositionObjects;
    if (objects.isEmpty() || !objects.first().object || objects.first().object->fragments.isEmpty())
        return 0;
    return int(std::min<qint64>(objects.first().object->fragments.first()->offset, 0x7FFFFFFF));
}

Subpicture* SupBD::subpicture(int i) { return captions[i].data(); }

// ---------------------------------------------------------------------------
// Writing

int SupBD::frameRateCode(double fps)
{
    if (fps == 24.0) return 0x20;
    if (fps == 25.0) return 0x30;
    if (fps == 30000.0 / 1001.0) return 0x40;
    if (fps == 50.0) return 0x60;
    if (fps == 60000.0 / 1001.0) return 0x70;
    return 0x10;
}

// Writes a run in the shortest form the format has for it. A zero byte introduces a code, so
// colour 0 needs a code even for one pixel, whereas other colours stand for themselves. A length
// of 0 or less writes nothing.
void SupBD::appendRun(QByteArray& out, int colour, int length)
{
    while (length > 0) {
        // The length field has 14 bits. A run of 20000 pixels of colour 5 becomes one of 16383, 00
        // FF FF 05, and one of 3617, 00 CE 21 05.
        const int run = std::min(length, 16383);
        length -= run;
        if (colour == 0) {
            if (run < 64)
                out.append('\0').append(char(run));
            else
                out.append('\0').append(char(0x40 | (run >> 8))).append(char(run & 0xFF));
        } else if (run == 1) {
            out.append(char(colour));
        } else if (run == 2) {
            // Two plain bytes are one shorter than the three-byte code for short runs.
            out.append(char(colour)).append(char(colour));
        } else if (run < 64) {
            out.append('\0').append(char(0x80 | run)).append(char(colour));
        } else {
            out.append('\0').append(char(0xC0 | (run >> 8))).append(char(run & 0xFF)).append(char(colour));
        }
    }
}

QByteArray SupBD::encodeRle(const Bitmap& bitmap)
{
    // The same codes as appendRun, written straight into the buffer. A row
    // takes at most two bytes per pixel (single pixels of colour 0) and two
    // for its end.
    const int w = bitmap.width;
    QByteArray out;
    qsizetype pos = 0;
    // A first guess for typical captions; the loop enlarges the buffer where a picture compresses
    // badly.
    out.resize(qsizetype(w) * bitmap.height / 4 + 2 * bitmap.height + 16);
    for (int y = 0; y < bitmap.height; ++y) {
        // Makes room for the worst case of the whole row beforehand, so the writes inside the row
        // need no check of their own.
        const qsizetype need = pos + 2 * qsizetype(w) + 2;
        if (need > out.size())
            out.resize(std::max(need, 2 * out.size()));
        // Fetched anew for each row, as a resize may have moved the buffer.
        auto* dst = reinterpret_cast<uchar*>(out.data());
        const uchar* row = bitmap.constScanLine(y);
        int x = 0;
        while (x < w) {
            const uchar c = row[x];
            int len = 1;
            // Eight copies of the pixel value, to compare eight pixels at once. All bytes are
            // equal, so the byte order of the machine makes no difference.
            const quint64 same = quint64(c) * 0x0101010101010101ull;
            while (x + len + 8 <= w) {
                quint64 word;
                // Copied because the position need not be aligned for a 64-bit read. The loop
                // condition keeps the eight bytes inside the row's width.
                std::memcpy(&word, row + x + len, sizeof word);
                if (word != same)
                    break;
                len += 8;
            }
            // Finishes the run pixel by pixel: the rest of a block that differs somewhere, or the
            // last few pixels of the row.
            while (x + len < w && row[x + len] == c)
                ++len;
            x += len;
            while (len > 0) {
                const int run = std::min(len, 16383);
                len -= run;
                if (c == 0) {
                    dst[pos++] = 0;
                    if (run < 64) {
                        dst[pos++] = uchar(run);
                    } else {
                        dst[pos++] = uchar(0x40 | (run >> 8));
                        dst[pos++] = uchar(run & 0xFF);
                    }
                } else if (run <= 2) {
                    dst[pos++] = c;
                    if (run == 2)
                        dst[pos++] = c;
                } else if (run < 64) {
                    dst[pos++] = 0;
                    dst[pos++] = uchar(0x80 | run);
                    dst[pos++] = c;
                } else {
                    dst[pos++] = 0;
                    dst[pos++] = uchar(0xC0 | (run >> 8));
                    dst[pos++] = uchar(run & 0xFF);
                    dst[pos++] = c;
                }
            }
        }
        // Row end, written after the last row too.
        dst[pos++] = 0;
        dst[pos++] = 0;
    }
    // Cuts off the unused rest of the buffer.
    out.truncate(pos);
    return out;
}

// What the display sets written so far left on the screen and in the
// decoder, for the caption that comes next.
struct SupBD::WriterState
{
    // Earlier than any caption time, but far enough from the smallest value for the sums and
    // differences made with it not to overflow.
    static constexpr qint64 none = std::numeric_limits<qint64>::min() / 2;
    qint64 lastPts = none;  // presentation time of the last composition written
    qint64 lastDts = none;  // its decode time, before the clamp at 0
    // The caption on the screen whose clearing display set is not written yet.
    bool showing = false;
    // The times as written, after displaySet has moved them, which need not be those of the
    // caption.
    qint64 shownPts = 0;
    qint64 shownEnd = 0;
    int compositionNumber = 0;
    int screenWidth = 0;
    // Height after the crop at top and bottom, as it stands in the composition.
    int pcsHeight = 0;
    int code = 0;
    int x = 0;
    int windowY = 0;
    bool forced = false;
    // Decoding time of the object in ticks; the clearing set needs it for the time of its window.
    qint64 objectDecode = 0;
    Bitmap object;          // the object it shows, as written
    std::bitset<256> epochEntries;  // the entries each palette definition of the epoch writes
    // 0 at an epoch start and one higher with each recolouring, wrapping after 255.
    int paletteVersion = 0;
};

namespace {

// Where a composition places its one object.
struct Placement
{
    int x = 0;
    int y = 0;
    bool forced = false;
};

// The size of a palette definition of the given entries.
int pdsSize(const std::bitset<256>& entries) { return 2 + 5 * int(entries.count()); }

// Segment writing by position into a buffer of the final size.
struct SegmentWriter
{
    // Must have its final size before writing starts. Each caller computes that size in advance
    // and asserts at the end that p has arrived there.
    QByteArray& out;
    int p = 0;

    // Writes the 13 header bytes. size is the number of data bytes that the caller has to write
    // next; times are cut to the field's range only here, so calculations elsewhere can go below
    // 0.
    void header(int type, qint64 pts, qint64 dts, int size)
    {
        writeWordBE(out, p, 0x5047);
        writeDWordBE(out, p + 2, clampTime(pts));
        writeDWordBE(out, p + 6, clampTime(dts));
        out[p + 10] = char(type);
        writeWordBE(out, p + 11, size);
        p += 13;
    }
    void byte(int v) { out[p++] = char(v); }
    void word(int v)
    {
        writeWordBE(out, p, v);
        p += 2;
    }
    void bytes(const char* data, int n)
    {
        std::copy_n(data, n, out.data() + p);
        p += n;
    }
    // A composition of the screen; one object (id 0, window 0) or none.
    void pcs(qint64 pts, qint64 dts, int screenWidth, int height, int code, int number, int state,
             bool paletteUpdate, const Placement* object)
    {
        // 11 fixed bytes and 8 for the object, the same layout that parseComposition reads.
        header(PCS, pts, dts, object ? 19 : 11);
        word(screenWidth);
        word(height);
        byte(code);
        word(number);
        byte(state);
        byte(paletteUpdate ? 0x80 : 0);
        byte(0);  // palette id
        byte(object ? 1 : 0);
        if (object) {
            word(0);  // object id
            byte(0);  // window id
            byte(object->forced ? 0x40 : 0);
            word(object->x);
            word(object->y);
        }
    }
    // One window with id 0, the one that pcs assigns its object to.
    void wds(qint64 pts, qint64 dts, int x, int y, int width, int height)
    {
        header(WDS, pts, dts, 10);
        byte(1);
        byte(0);
        word(x);
        word(y);
        word(width);
        word(height);
    }
    // Palette id 0 defining the given entries, from the lowest; entry i
    // takes the colour of the palette's entry from[i].
    void pds(qint64 pts, int version, const Palette& pal, const std::bitset<256>& entries,
             const std::array<int, 256>& from)
    {
        header(PDS, pts, 0, pdsSize(entries));
        byte(0);
        byte(version);
        for (int i = 0; i < 256; ++i) {
            if (!entries[size_t(i)])
                continue;
            // The index goes out as i but its colours come from entry e. That is what recolours an
            // object already in the decoder without changing its pixels.
            const int e = from[size_t(i)];
            byte(i);
            byte(pal.lumaAt(e));
            byte(pal.crAt(e));
            byte(pal.cbAt(e));
            byte(pal.alphaAt(e));
        }
    }
};

// Headers of PCS, WDS and END, 11 bytes of a composition without objects and 10 of one window: 60
// bytes in total.
constexpr int clearingSetSize = 13 * 3 + 11 + 10;

std::array<int, 256> identityEntries()
{
    std::array<int, 256> from{};
    for (int i = 0; i < 256; ++i)
        from[size_t(i)] = i;
    return from;
}

// When every pixel of shown that has one value shows one colour in next
// (all fully transparent entries of pal count as one colour): true, and the
// entry of pal that each value of shown stands for in from (values shown
// does not use keep their own entry). False when next is no recolouring of
// shown.
bool recolouring(const Bitmap& shown, const Bitmap& next, const Palette& pal, std::array<int, 256>& from)
{
    if (shown.width != next.width || shown.height != next.height)
        return false;
    std::array<int, 256> seen;
    seen.fill(-1);
    for (int y = 0; y < shown.height; ++y) {
        const uchar* a = shown.constScanLine(y);
        const uchar* b = next.constScanLine(y);
        for (int x = 0; x < shown.width; ++x) {
            // First value of next that was met under this value of shown. If 3 meets 7 everywhere,
            // from[3] becomes 7; if it meets 7 and later 8, the picture is no recolouring, unless
            // both entries are fully transparent.
            int& s = seen[a[x]];
            if (s == b[x])
                continue;
            if (s < 0)
                s = b[x];
            else if (pal.alphaAt(s) != 0 || pal.alphaAt(b[x]) != 0)
                return false;
        }
    }
    // Filled in only on success, so a false result leaves from as the caller had it.
    from = identityEntries();
    for (int i = 0; i < 256; ++i)
        if (seen[size_t(i)] >= 0)
            from[size_t(i)] = seen[size_t(i)];
    return true;
}

} // namespace

// Throws when there is nothing to write, before either pointer is dereferenced.
QByteArray SupBD::encodeCaption(const Subpicture& caption, const Bitmap* bitmap, const Palette* palette)
{
    if (!bitmap || !palette)
        throw QStringLiteral("No image to write for the caption at %1").arg(formatTime(caption.startTime));
    return encodeCaption(caption, *bitmap, *palette);
}

// Starts from a fresh state, so the result is an epoch that depends on no other caption, followed
// by the set that clears it. The clearing set's size is passed as reserve to spare a reallocation
// when it is appended.
QByteArray SupBD::encodeCaption(const Subpicture& caption, const Bitmap& bitmap, const Palette& palette)
{
    WriterState state;
    QByteArray out = displaySet(state, caption, bitmap, palette, clearingSetSize);
    out += clearingDisplaySet(state);
    return out;
}

// Forgets whatever an earlier stream left behind; the first caption after this opens an epoch.
void SupBD::beginStream()
{
    writer = std::make_unique<WriterState>();
}

// Returns the bytes to append to the file for this caption. Its own clearing set is not among
// them: it comes with a later caption that starts after a gap, or from endStream. The pieces must
// therefore be written in the order of the calls.
QByteArray SupBD::streamCaption(const Subpicture& caption, const Bitmap& bitmap, const Palette& palette)
{
    if (!writer)
        beginStream();
    return displaySet(*writer, caption, bitmap, palette, 0);
}

// Supplies the clearing set still owed to the last caption, without which it would stay on the
// screen. The result is empty if nothing is showing or no stream was begun.
QByteArray SupBD::endStream()
{
    QByteArray out = writer ? clearingDisplaySet(*writer) : QByteArray();
    writer.reset();
    return out;
}

// Display set that empties the screen at the shown caption's end, or nothing when none is showing.
// It marks the screen as clear in st, so it is not written twice.
QByteArray SupBD::clearingDisplaySet(WriterState& st)
{
    if (!st.showing)
        return QByteArray();
    QByteArray out(clearingSetSize, '\0');
    SegmentWriter w{out};
    const qint64 pts = st.shownEnd;
    // Decoding is placed one tick before the caption appeared, but not before the last decode
    // time, which keeps decode times from going back.
    const qint64 dts = std::max(st.shownPts - 1, st.lastDts);
    w.pcs(pts, dts, st.screenWidth, st.pcsHeight, st.code, (st.compositionNumber + 1) & 0xFFFF, 0x00, false, nullptr);
    // A caption shorter than its object's decode time: the window is still
    // presented no earlier than it is decoded.
    w.wds(std::max(pts - st.objectDecode, dts), dts, st.x, st.windowY, st.object.width, st.object.height);
    w.header(END, dts, 0, 0);
    Q_ASSERT(w.p == out.size());
    st.showing = false;
    st.lastPts = pts;
    st.lastDts = dts;
    return out;
}

// Encodes one caption, preceded by the clearing set of the one before if there is a gap. The
// caption goes out either as a palette update of what is on the screen or as a new epoch with its
// own window, palette and object. st must describe what was written so far and is brought up to
// date before returning.
QByteArray SupBD::displaySet(WriterState& st, const Subpicture& caption, const Bitmap& sourceBitmap,
                             const Palette& sourcePalette, int reserve)
{
    const Bitmap* bm = &sourceBitmap;
    const Palette* pal = &sourcePalette;
    Bitmap reducedBitmap;
    Palette reducedPalette;
    // Entry 255 has to be free or fully transparent. If it is not, the picture is quantized to 255
    // colours, and bm and pal point to the reduced copies from then on.
    if (pal->size > 255 && pal->alphaAt(255) != 0) {
        QImage argb = bm->toArgbImage(*pal);
        reducedBitmap = Bitmap(bm->width, bm->height);
        QVector<QRgb> colours = quantizeImage(argb, reducedBitmap.image(), bm->width, bm->height, 255, false, false);
        processor->print(QStringLiteral("Palette had to be reduced from %1 to %2 entries.\n").arg(pal->size).arg(colours.size()));
        if (colours.size() > 255) {
            processor->printWarning(QStringLiteral("Quantizer failed.\n"));
            colours.resize(255);
        }
        reducedPalette = Palette(int(colours.size()), false);
        for (int i = 0; i < colours.size(); ++i)
            reducedPalette.setEntryArgb(i, colours[i]);
        bm = &reducedBitmap;
        pal = &reducedPalette;
    }

    const int width = bm->width;
    const int height = bm->height;
    const int cropY = processor->cropOffsetY;
    // Window and object take their size from the bitmap while the position comes from the caption,
    // so the two must agree.
    if (caption.imageWidth() != width || caption.imageHeight() != height)
        throw QStringLiteral("Caption at %1: image size %2x%3 differs from its bitmap's size %4x%5")
            .arg(formatTime(caption.startTime))
            .arg(caption.imageWidth()).arg(caption.imageHeight()).arg(width).arg(height);
    // The crop is taken from top and bottom alike: 1080 lines with a cropOffsetY of 140 leave 800.
    const qint64 pcsHeight = qint64(caption.screenHeight) - 2 * qint64(cropY);
    if (caption.screenWidth < width || caption.screenWidth > 0xFFFF || pcsHeight < height || pcsHeight > 0xFFFF)
        throw QStringLiteral("Caption at %1: image of %2x%3 does not fit the screen of %4x%5")
            .arg(formatTime(caption.startTime)).arg(width).arg(height)
            .arg(caption.screenWidth).arg(pcsHeight);
    const int x = std::max(0, caption.xOffset());
    if (x > 0xFFFF)
        throw QStringLiteral("Caption at %1: x position %2 out of range").arg(formatTime(caption.startTime)).arg(x);
    const qint64 d = qint64(caption.yOffset()) - cropY;
    // Shifts the caption by the crop and keeps it inside the remaining height. With 800 lines left
    // and a crop of 140, an image 60 high at y 1000 would be at 860 and is moved up to 740.
    const int windowY = d < 0 ? 0 : int(std::min<qint64>(d, pcsHeight - height));
    const int code = frameRateCode(processor->fpsTrg);
    const int compNum = caption.compositionNumber & 0xFFFF;
    const Placement placement{x, windowY, caption.forced};

    // A caption that starts before the one on the screen ends replaces it;
    // after a gap the screen is cleared first. Presentation times rise.
    QByteArray cleared;
    // A start equal to the shown end is no gap; the new caption then replaces the old one without
    // a clearing set.
    if (st.showing && caption.startTime > st.shownEnd)
        cleared = clearingDisplaySet(st);
    // At least one tick after the last composition, even if two captions have the same start time.
    const qint64 start = std::max<qint64>(caption.startTime, st.lastPts + 1);

    // The same object at the same place with other colours: only the
    // palette changes, and the stream carries just the new palette.
    std::array<int, 256> from;
    // If a clearing set was just made, showing is false and the caption can not be a recolouring.
    // The pixel comparison comes last because it is the costly part.
    const bool recoloured = st.showing && st.screenWidth == caption.screenWidth && st.pcsHeight == pcsHeight
        && st.code == code && st.x == x && st.windowY == windowY && st.forced == caption.forced
        && recolouring(st.object, *bm, *pal, from);
    if (recoloured) {
        // The epoch start defined every value the object draws; each is
        // defined again, so that none keeps an old colour.
        QByteArray out(int(cleared.size()) + 13 * 3 + 19 + pdsSize(st.epochEntries), '\0');
        std::copy(cleared.cbegin(), cleared.cend(), out.begin());
        SegmentWriter w{out, int(cleared.size())};
        const qint64 dts = std::max(start, st.lastDts);
        st.paletteVersion = (st.paletteVersion + 1) & 0xFF;
        // State 0x00 with the palette flag set: the decoder keeps its object and takes only the
        // new colours.
        w.pcs(start, dts, caption.screenWidth, int(pcsHeight), code, compNum, 0x00, true, &placement);
        w.pds(start, st.paletteVersion, *pal, st.epochEntries, from);
        w.header(END, start, 0, 0);
        Q_ASSERT(w.p == out.size());
        // object and epochEntries are left alone on purpose, because the decoder still holds the
        // pixels of the epoch start and the next caption has to be compared with those.
        st.compositionNumber = compNum;
        st.shownPts = start;
        // A caption lasts at least one tick, even when its end is not after its start.
        st.shownEnd = std::max<qint64>(caption.endTime, start + 1);
        st.lastPts = start;
        st.lastDts = dts;
        return out;
    }

    const QByteArray rle = encodeRle(*bm);
    // The object's length field has 24 bits and counts the four bytes of width and height as well
    // as the data.
    if (rle.size() + 4 > 0xFFFFFF)
        throw QStringLiteral("Caption at %1: image data of %2 bytes too large for one object")
            .arg(formatTime(caption.startTime)).arg(rle.size());
    // Fragments needed after the first, rounded up: one byte more than the first can hold already
    // takes a further one.
    const int further = rle.size() <= firstFragmentCapacity
        ? 0
        : int((rle.size() - firstFragmentCapacity + furtherFragmentCapacity - 1) / furtherFragmentCapacity);
    // The entries up to the highest visible value the object draws, and
    // every other value it draws: decoders that keep entries from one epoch
    // to the next would draw a transparent one above the highest visible in
    // the colour an earlier epoch gave it.
    std::bitset<256> entries = bm->usedValues();
    const int highestVisible = Bitmap::highestVisibleIndex(entries, *pal);
    // If the object draws 1 and 5 visibly and 9 transparently, entries 0 to 5 and 9 are defined: 7
    // entries, 2 + 5 * 7 = 37 bytes.
    for (int v = 0; v <= highestVisible; ++v)
        entries[size_t(v)] = true;

    // One 13-byte header for each of PCS, WDS, PDS, first ODS and END and for each further
    // fragment, then the data: 19 for the composition, 11 ahead of the first fragment, 10 for the
    // window, 4 per further fragment, the palette and the image.
    const qint64 total = cleared.size() + 13 * qint64(5 + further) + 19 + 11 + 10 + 4 * qint64(further) + pdsSize(entries)
        + rle.size();
    QByteArray out;
    out.reserve(total + reserve);
    out.resize(total);
    std::copy(cleared.cbegin(), cleared.cend(), out.begin());
    SegmentWriter w{out, int(cleared.size())};

    // Ticks the decoder needs, rounded up. A screen of 1920x1080 takes 9 * 2073600 / 3200 = 5832,
    // an object of 320x40 takes 36 to place and 72 to transfer.
    const qint64 screenDecode = (9 * qint64(caption.screenWidth) * caption.screenHeight + 3199) / 3200;
    const qint64 objectDecode = (9 * qint64(width) * height + 3199) / 3200;
    const qint64 objectTransfer = (9 * qint64(width) * height + 1599) / 1600;
    // Decoding starts in time for the start, but never before the decoding
    // of what the stream shows earlier.
    const qint64 startDts = std::max(start - (screenDecode + objectDecode), st.lastDts);

    w.pcs(start, startDts, caption.screenWidth, int(pcsHeight), code, compNum, 0x80, false, &placement);
    // The window is due one object decode time before the start, 89964 in that example, but not
    // ahead of its own decoding.
    w.wds(std::max(start - objectDecode, startDts), startDts, x, windowY, width, height);
    w.pds(startDts, 0, *pal, entries, identityEntries());

    // 84132 + 72 = 84204 in the example; capped at the start when the decoding had to begin late.
    const qint64 odsPts = std::min(startDts + objectTransfer, start);
    int rlePos = 0;
    const int firstPart = std::min<int>(rle.size(), firstFragmentCapacity);
    w.header(ODS, odsPts, startDts, 11 + firstPart);
    w.word(0);
    w.byte(0);
    w.byte(further > 0 ? 0x80 : 0xC0);
    // 24-bit length in a byte and a word. 70000 bytes of data give 70004, hexadecimal 011174,
    // written as 01 and 1174.
    w.byte((rle.size() + 4) >> 16);
    w.word((rle.size() + 4) & 0xFFFF);
    w.word(width);
    w.word(height);
    w.bytes(rle.constData(), firstPart);
    rlePos += firstPart;
    for (int f = 0; f < further; ++f) {
        const int part = std::min<int>(rle.size() - rlePos, furtherFragmentCapacity);
        // Further fragments carry 4 bytes ahead of their data, the form that parseODS reads for
        // them.
        w.header(ODS, odsPts, startDts, 4 + part);
        w.word(0);
        w.byte(0);
        w.byte(0x40);
        w.bytes(rle.constData() + rlePos, part);
        rlePos += part;
    }
    w.header(END, odsPts, 0, 0);
    Q_ASSERT(w.p == out.size());

    // Recorded for the next call: what is on the screen and when, in the form it was written.
    // Without it neither the gap test nor the recolouring test could be made.
    st.showing = true;
    st.shownPts = start;
    st.shownEnd = std::max<qint64>(caption.endTime, start + 1);
    st.compositionNumber = compNum;
    st.screenWidth = caption.screenWidth;
    st.pcsHeight = int(pcsHeight);
    st.code = code;
    st.x = x;
    st.windowY = windowY;
    st.forced = caption.forced;
    st.objectDecode = objectDecode;
    // A copy of the bitmap as encoded, after any reduction, because the caller's bitmap may be
    // gone by the next caption and the reduced one ends with this call.
    st.object = *bm;
    st.epochEntries = entries;
    st.paletteVersion = 0;
    st.lastPts = start;
    st.lastDts = startDts;
    return out;
}
