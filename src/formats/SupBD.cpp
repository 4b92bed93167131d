#include "SupBD.h"

#include "BdSubpicture.h"
#include "Bitmap.h"
#include "ByteStore.h"
#include "GraphicsObject.h"
#include "OctreeQuantizer.h"
#include "Palette.h"
#include "PaletteSegmentRef.h"
#include "RleFragment.h"
#include "SubtitleProcessor.h"
#include "TimeCodes.h"
#include "WindowedFileReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

enum SegmentType { PDS = 0x14, ODS = 0x15, PCS = 0x16, WDS = 0x17, END = 0x80 };

// A caption holds at most this many image objects (the decoder model's
// limit per epoch); any 16-bit id may name one of them.
constexpr int maxObjectsPerCaption = 64;

QString hex(qint64 value, int digits) { return QString::number(value, 16).rightJustified(digits, QLatin1Char('0')); }
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Tick values written into 32-bit PTS/DTS fields: times before 0 become 0.
int clampTime(qint64 t) { return int(std::clamp<qint64>(t, 0, 0x7FFFFFFF)); }

} // namespace

struct SupBD::WalkState
{
    QSharedPointer<BdSubpicture> current;
    QSharedPointer<BdSubpicture> previous;
    QSharedPointer<BdSubpicture> saved;
    int compState = 4;
    int compNum = -1;
    int handledCompNum = -1;
    bool paletteUpdate = false;
    int pcsTime = 0;
    bool pcsHasObject = false;
    int pdsCount = 0;
    int pdsMark = 0;
    int odsCount = 0;
    int odsMark = 0;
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
    return pos < s.size ? reader->readByte(s.dataOffset + pos) : fallback;
}

int SupBD::dataWord(const SegmentHeader& s, int pos, int fallback)
{
    return pos + 2 <= s.size ? reader->readWord(s.dataOffset + pos) : fallback;
}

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
        reader->readByte(s.dataOffset + s.size - 1);
        throw QStringLiteral("Offset %1 out of bounds for file: '%2'").arg(s.dataOffset + s.size - 1).arg(fileName);
    }
    return s;
}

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

double SupBD::captionFps(int i) const
{
    if (i < 0 || i >= captions.size())
        return frameRateFromCode(0);
    return frameRateFromCode(captions[i]->frameRateCode);
}

bool SupBD::captionsMergeable(const BdSubpicture* previous, const BdSubpicture* next) const
{
    if (!previous || !next)
        return false;
    const qint64 gap = qint64(next->startTime) - previous->endTime;
    if (previous->endTime != 0 && gap >= processor->mergePTSdiff)
        return false;
    const GraphicsObject* a = previous->currentObject();
    const GraphicsObject* b = next->currentObject();
    return a && b && a->bufferSize == b->bufferSize && a->width == b->width && a->height == b->height;
}

int SupBD::objectSlot(const BdSubpicture& caption, int id) const
{
    for (int i = 0; i < caption.imageObjects.size(); ++i)
        if (objectIds.value(caption.imageObjects[i].data(), -1) == id)
            return i;
    return -1;
}

// The caption's object with this id, created when missing (null when the
// caption already holds the most objects it may). An object the saved copy
// also holds is replaced by a private copy before it is changed, so that the
// saved copy keeps the earlier state.
GraphicsObject* SupBD::writableObject(BdSubpicture& caption, const BdSubpicture* saved, int id,
                                      const SegmentHeader& s)
{
    int slot = objectSlot(caption, id);
    if (slot < 0) {
        if (caption.imageObjects.size() >= maxObjectsPerCaption) {
            processor->printWarning(QStringLiteral("Too many image objects at offset %1 -> ignored\n").arg(hex(s.offset, 8)));
            return nullptr;
        }
        caption.imageObjects.append(QSharedPointer<GraphicsObject>::create());
        slot = int(caption.imageObjects.size()) - 1;
        objectIds.insert(caption.imageObjects[slot].data(), id);
    } else if (saved && slot < saved->imageObjects.size() && saved->imageObjects[slot] == caption.imageObjects[slot]) {
        caption.imageObjects[slot] = QSharedPointer<GraphicsObject>::create(*caption.imageObjects[slot]);
        objectIds.insert(caption.imageObjects[slot].data(), id);
    }
    // Until a composition names an object, the caption shows object 0.
    if (caption.objectIndex < 0 && id == 0)
        caption.objectIndex = slot;
    return caption.imageObjects[slot].data();
}

QString SupBD::parsePCS(const SegmentHeader& s, BdSubpicture& caption, const BdSubpicture* saved)
{
    if (s.size < 4)
        return QString();
    caption.screenWidth = dataWord(s, 0);
    caption.screenHeight = dataWord(s, 2);
    QString detail;
    if (dataByte(s, 10) > 0 && s.size >= 13) {
        const int id = dataWord(s, 11);
        GraphicsObject* object = writableObject(caption, saved, id, s);
        if (!object)
            return QString();
        object->paletteId = dataByte(s, 9);
        caption.objectIndex = objectSlot(caption, id);
        detail = QStringLiteral("palID: %1, objID: %2").arg(object->paletteId).arg(id);
        if (s.size >= 19) {
            caption.frameRateCode = dataByte(s, 4);
            caption.forced = (dataByte(s, 14) & 0x40) != 0;
            caption.compositionNumber = dataWord(s, 5);
            object->x = dataWord(s, 15);
            object->y = dataWord(s, 17);
        }
    }
    return detail;
}

void SupBD::handlePCS(const SegmentHeader& s, WalkState& w)
{
    w.compNum = dataWord(s, 5);
    // A PCS too short to hold its state byte counts as illegal.
    w.compState = compositionState(dataByte(s, 7, 0xFF));
    w.paletteUpdate = dataByte(s, 8) == 0x80;
    w.pcsTime = s.pts;
    w.pcsHasObject = s.size >= 19;
    if (s.size < 11)
        processor->printWarning(QStringLiteral("Short PCS of %1 bytes at offset %2\n").arg(s.size).arg(hex(s.offset, 8)));

    if (w.compState == 4) {
        processor->printWarning(QStringLiteral("Illegal composition state at offset %1\n").arg(hex(s.offset, 8)));
        return;
    }
    if (w.compState == 2) {
        if (!captions.isEmpty() && (w.pdsCount == 0 || w.odsCount == 0)) {
            processor->printWarning(QStringLiteral("missing PDS/ODS: last epoch is discarded\n"));
            captions.removeLast();
            w.handledCompNum = w.compNum - 1;
            w.previous = captions.isEmpty() ? QSharedPointer<BdSubpicture>() : captions.last();
        } else {
            w.previous = w.current;
        }
        w.current = QSharedPointer<BdSubpicture>::create();
        w.current->objectIndex = -1;  // object 0, not defined yet
        captions.append(w.current);
        w.current->startTime = s.pts;
        processor->printX(QStringLiteral("#> %1 (%2)\n").arg(captions.size()).arg(formatTime(s.pts)));
        const QString detail = parsePCS(s, *w.current, nullptr);
        if (w.previous && w.previous->endTime == 0)
            w.previous->endTime = w.current->startTime;
        processor->print(QStringLiteral("PCS ofs:%1, START, size:%2, comp#: %3, forced: %4")
                             .arg(hex(s.offset, 8), hex(s.size, 4))
                             .arg(w.compNum)
                             .arg(boolText(w.current->forced))
                         + (detail.isEmpty() ? QStringLiteral("\n") : QStringLiteral(", ") + detail + QStringLiteral("\n"))
                         + QStringLiteral("PTS start: %1, screen size: %2*%3\n")
                               .arg(formatTime(w.current->startTime))
                               .arg(w.current->screenWidth)
                               .arg(w.current->screenHeight));
        w.saved.reset();
        w.pdsCount = w.pdsMark = w.odsCount = w.odsMark = 0;
        return;
    }
    if (!w.current) {
        processor->printWarning(QStringLiteral("missing start of epoch at offset %1\n").arg(hex(s.offset, 8)));
        return;
    }
    static const char* const stateNames[] = {"NORM, ", "ACQU, ", "", "CONT, "};
    QString line = QStringLiteral("PCS ofs:%1, ").arg(hex(s.offset, 8)) + QLatin1String(stateNames[w.compState])
        + QStringLiteral(" size: %1, comp#: %2, forced: %3").arg(hex(s.size, 4)).arg(w.compNum).arg(boolText(w.current->forced));
    QString detail;
    if (w.compNum != w.handledCompNum) {
        w.saved = QSharedPointer<BdSubpicture>::create(*w.current);
        detail = parsePCS(s, *w.current, w.saved.data());
    }
    if (!detail.isEmpty())
        line += QStringLiteral(", ") + detail;
    line += QStringLiteral(", pal update: %1\n").arg(boolText(w.paletteUpdate));
    line += QStringLiteral("PTS: %1\n").arg(formatTime(s.pts));
    processor->print(line);
}

void SupBD::handleWDS(const SegmentHeader& s, WalkState& w)
{
    const QString line = QStringLiteral("WDS ofs:%1, size:%2").arg(hex(s.offset, 8), hex(s.size, 4));
    if (!w.current) {
        processor->print(line + QStringLiteral("\n"));
        processor->printWarning(QStringLiteral("Missing PTS start -> ignored\n"));
        return;
    }
    BdSubpicture& c = *w.current;
    if (s.size >= 10) {
        c.windowX = dataWord(s, 2);
        c.windowY = dataWord(s, 4);
        c.windowWidth = dataWord(s, 6);
        c.windowHeight = dataWord(s, 8);
    }
    processor->print(QStringLiteral("%1, dim: %2*%3\n").arg(line).arg(c.windowWidth).arg(c.windowHeight));
}

int SupBD::parsePDS(const SegmentHeader& s, BdSubpicture& caption, QString& detail)
{
    if (caption.paletteDefinitions.isEmpty())
        caption.paletteDefinitions.resize(8);
    const int id = dataByte(s, 0);
    if (id > 7) {
        detail = QStringLiteral("Illegal palette id at offset %1").arg(hex(s.dataOffset, 8));
        return -1;
    }
    const int entries = std::max(0, (s.size - 2) / 5);
    caption.paletteDefinitions[id].append(QSharedPointer<PaletteSegmentRef>::create(s.dataOffset + 2, entries));
    detail = QStringLiteral("ID: %1, update: %2, %3 entries").arg(id).arg(dataByte(s, 1)).arg(entries);
    return entries;
}

void SupBD::handlePDS(const SegmentHeader& s, WalkState& w)
{
    const QString line = QStringLiteral("PDS ofs:%1, size:%2").arg(hex(s.offset, 8), hex(s.size, 4));
    if (w.compNum == w.handledCompNum) {
        processor->print(line + QStringLiteral(", comp # unchanged -> ignored\n"));
        return;
    }
    if (!w.current) {
        processor->print(line + QStringLiteral("\n"));
        processor->printWarning(QStringLiteral("missing PTS start -> ignored\n"));
        return;
    }
    QString detail;
    const int entries = parsePDS(s, *w.current, detail);
    if (entries < 0) {
        processor->print(line + QStringLiteral("\n"));
        processor->printWarning(detail + QStringLiteral("\n"));
        return;
    }
    processor->print(QStringLiteral("%1, %2\n").arg(line, detail));
    if (entries > 0)
        ++w.pdsCount;
}

bool SupBD::parseODS(const SegmentHeader& s, BdSubpicture& caption, const BdSubpicture* saved, QString& detail)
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
    const int slot = objectSlot(caption, id);
    const GraphicsObject* existing = slot >= 0 ? caption.imageObjects[slot].data() : nullptr;
    if (!existing || existing->fragments.isEmpty() || (flags & 0x80)) {
        const int width = dataWord(s, 7);
        const int height = dataWord(s, 9);
        if (width < 1 || height < 1 || width > Bitmap::maxDimension || height > Bitmap::maxDimension
            || width > caption.screenWidth || height > caption.screenHeight) {
            processor->printWarning(QStringLiteral("Invalid image size - ignored\n"));
            return false;
        }
        GraphicsObject* object = writableObject(caption, saved, id, s);
        if (!object)
            return false;
        const int size = std::max(0, s.size - 11);
        object->fragments.clear();
        object->fragments.append(QSharedPointer<RleFragment>::create(s.dataOffset + 11, size));
        object->bufferSize = size;
        object->width = width;
        object->height = height;
        detail = seqText(true);
        return true;
    }
    const int size = std::max(0, s.size - 4);
    if (existing->bufferSize > std::numeric_limits<int>::max() - size) {
        processor->printWarning(QStringLiteral("Object data too large - ignored\n"));
        return false;
    }
    GraphicsObject* object = writableObject(caption, saved, id, s);
    object->fragments.append(QSharedPointer<RleFragment>::create(s.dataOffset + 4, size));
    object->bufferSize += size;
    detail = seqText(false);
    return false;
}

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
    if (!w.current) {
        processor->print(line + QStringLiteral("\n"));
        processor->printWarning(QStringLiteral("missing PTS start -> ignored\n"));
        return;
    }
    QString detail;
    const bool started = parseODS(s, *w.current, w.saved.data(), detail);
    processor->print(QStringLiteral("%1, %2, img size: %3*%4\n")
                         .arg(line, detail)
                         .arg(w.current->imageWidth())
                         .arg(w.current->imageHeight()));
    if (started)
        ++w.odsCount;
}

void SupBD::handleEND(const SegmentHeader& s, WalkState& w)
{
    processor->print(QStringLiteral("END ofs: %1\n").arg(hex(s.offset, 8)));
    if (w.compState == 2) {
        if (w.odsCount > w.odsMark && w.pcsHasObject) {
            if (w.compNum != w.handledCompNum && captionsMergeable(w.previous.data(), w.current.data())) {
                captions.removeOne(w.current);
                w.current = w.previous;
                w.previous = captions.isEmpty() ? QSharedPointer<BdSubpicture>() : captions.last();
                processor->printX(QStringLiteral("#< caption merged\n"));
            }
        }
        w.handledCompNum = w.compNum;
        w.pdsMark = w.pdsCount;
        return;
    }
    int oldStart = 0;
    if (w.current) {
        oldStart = w.current->startTime;
        w.current->startTime = w.pcsTime;
    }
    if (w.compState != 4 && w.current && w.odsCount > w.odsMark && w.pcsHasObject
        && w.compNum != w.handledCompNum && w.saved && !captionsMergeable(w.saved.data(), w.current.data())) {
        if (w.odsCount - w.odsMark >= 2 || w.pdsCount - w.pdsMark >= 2)
            processor->printWarning(QStringLiteral("multiple PDS/ODS definitions: result may be erratic\n"));
        // The earlier state ends where the new composition starts.
        if (w.saved->endTime == 0)
            w.saved->endTime = w.pcsTime;
        if (!captions.isEmpty() && captions.last() == w.current)
            captions.last() = w.saved;
        else
            captions.append(w.saved);
        captions.append(w.current);
        processor->printX(QStringLiteral("#< %1 (%2)\n").arg(captions.size()).arg(formatTime(w.current->startTime)));
        w.handledCompNum = w.compNum;
        w.pdsMark = w.pdsCount;
        w.odsMark = w.odsCount;
        w.previous = w.saved;
        return;
    }
    if (w.current) {
        w.current->startTime = oldStart;
        w.current->endTime = w.pcsTime;
        if (w.saved && w.saved->forced)
            w.current->forced = true;
        if (w.pdsCount > w.pdsMark || w.paletteUpdate)
            processor->printWarning(QStringLiteral("palette animation: result may be erratic\n"));
    } else {
        processor->printWarning(QStringLiteral("end without at least one epoch start\n"));
    }
    w.handledCompNum = w.compNum;
    w.pdsMark = w.pdsCount;
}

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
            emit currentProgressChanged(int(std::min<qint64>(offset, 0x7FFFFFFF)));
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
            offset += 13 + s.size;
        }
    } catch (const QString& message) {
        if (captions.isEmpty())
            throw;
        failure = message;
        processor->printError(message + QStringLiteral("\n"));
        processor->print(QStringLiteral("Probably not all caption imported due to error.\n"));
    }
    if (!captions.isEmpty() && (w.pdsCount == 0 || w.odsCount == 0)) {
        processor->printWarning(QStringLiteral("missing PDS/ODS: last epoch is discarded\n"));
        captions.removeLast();
    }
    // A file that failed before its first complete caption did not load.
    if (captions.isEmpty() && !failure.isEmpty())
        throw failure;
    emit currentProgressChanged(int(std::min<qint64>(length, 0x7FFFFFFF)));
    numForcedFrames = int(std::count_if(captions.cbegin(), captions.cend(),
                                        [](const QSharedPointer<BdSubpicture>& c) { return c->forced; }));
    processor->printX(QStringLiteral("\nDetected %1 forced captions.\n").arg(numForcedFrames));
}

// ---------------------------------------------------------------------------
// Decoding

Palette SupBD::decodePalette(const BdSubpicture* caption)
{
    const GraphicsObject* object = caption->currentObject();
    const int id = object ? object->paletteId : 0;
    if (id < 0 || id >= caption->paletteDefinitions.size() || caption->paletteDefinitions[id].isEmpty())
        throw QStringLiteral("Palette ID out of bounds.");
    Palette pal(256, processor->bdPaletteBT601);
    const bool swap = processor->swapCrCb;
    const int alphaCrop = processor->alphaCrop;
    bool fadeOut = false;
    for (const QSharedPointer<PaletteSegmentRef>& ref : caption->paletteDefinitions[id]) {
        const QByteArray bytes = reader->readBytes(ref->offset, ref->size * 5);
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
        for (int k = 0; k < ref->size; ++k, p += 5) {
            const int index = p[0];
            int y = p[1];
            int cr = swap ? p[3] : p[2];
            int cb = swap ? p[2] : p[3];
            const int alpha = p[4];
            if (alpha < pal.alphaAt(index)) {
                fadeOut = true;
            } else {
                pal.setEntryAlpha(index, alpha);
                if (alpha < alphaCrop) {
                    y = 16;
                    cb = cr = 128;
                }
            }
            pal.setEntryYCbCr(index, y, cb, cr);
        }
    }
    if (fadeOut)
        processor->printWarning(QStringLiteral("fade out detected -> patched palette\n"));
    return pal;
}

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
            put(0, qint64(m - 0x40) * 256 + buf[i++]);
            break;
        case 0x80:
            if (i >= n)
                return;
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

Bitmap SupBD::decodeImage(const BdSubpicture* caption, int fillIndex)
{
    const GraphicsObject* object = caption->currentObject();
    const int width = caption->imageWidth();
    const int height = caption->imageHeight();
    const qint64 firstOffset = object && !object->fragments.isEmpty() ? object->fragments.first()->offset : 0;
    if (width > caption->screenWidth || height > caption->screenHeight)
        throw QStringLiteral("Subpicture too large: %1x%2 at offset %3").arg(width).arg(height).arg(hex(firstOffset, 8));
    if (!object || object->fragments.isEmpty() || width < 1 || height < 1)
        throw QStringLiteral("Subpicture without image data: %1x%2 at offset %3")
            .arg(width).arg(height).arg(hex(firstOffset, 8));
    Bitmap bm(width, height, fillIndex);  // checks the size before allocating
    QByteArray data(object->bufferSize, '\0');
    int filled = 0;
    for (const QSharedPointer<RleFragment>& f : object->fragments) {
        const int count = std::min(f->size, object->bufferSize - filled);
        if (count <= 0)
            continue;
        const QByteArray part = reader->readBytes(f->offset, count);
        std::copy(part.constBegin(), part.constEnd(), data.begin() + filled);
        filled += count;
    }
    decodeRle(data, bm);
    return bm;
}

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

QImage SupBD::image()
{
    return decodedBitmap && decodedPalette ? decodedBitmap->captionImage(*decodedPalette) : QImage();
}

QImage SupBD::image(Bitmap* b)
{
    if (!b)
        return QImage();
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

int SupBD::startOffset(int i)
{
    const GraphicsObject* object = captions[i]->currentObject();
    if (!object || object->fragments.isEmpty())
        return 0;
    return int(std::min<qint64>(object->fragments.first()->offset, 0x7FFFFFFF));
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

void SupBD::appendRun(QByteArray& out, int colour, int length)
{
    while (length > 0) {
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
    out.resize(qsizetype(w) * bitmap.height / 4 + 2 * bitmap.height + 16);
    for (int y = 0; y < bitmap.height; ++y) {
        const qsizetype need = pos + 2 * qsizetype(w) + 2;
        if (need > out.size())
            out.resize(std::max(need, 2 * out.size()));
        auto* dst = reinterpret_cast<uchar*>(out.data());
        const uchar* row = bitmap.constScanLine(y);
        int x = 0;
        while (x < w) {
            const uchar c = row[x];
            int len = 1;
            const quint64 same = quint64(c) * 0x0101010101010101ull;
            while (x + len + 8 <= w) {
                quint64 word;
                std::memcpy(&word, row + x + len, sizeof word);
                if (word != same)
                    break;
                len += 8;
            }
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
        dst[pos++] = 0;
        dst[pos++] = 0;
    }
    out.truncate(pos);
    return out;
}

QByteArray SupBD::encodeCaption(const Subpicture& caption, const Bitmap* bitmap, const Palette* palette)
{
    if (!bitmap || !palette)
        throw QStringLiteral("No image to write for the caption at %1").arg(formatTime(caption.startTime));
    return encodeCaption(caption, *bitmap, *palette);
}

QByteArray SupBD::encodeCaption(const Subpicture& caption, const Bitmap& sourceBitmap, const Palette& sourcePalette)
{
    const Bitmap* bm = &sourceBitmap;
    const Palette* pal = &sourcePalette;
    Bitmap reducedBitmap;
    Palette reducedPalette;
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
    if (caption.imageWidth() != width || caption.imageHeight() != height)
        throw QStringLiteral("Caption at %1: image size %2x%3 differs from its bitmap's size %4x%5")
            .arg(formatTime(caption.startTime))
            .arg(caption.imageWidth()).arg(caption.imageHeight()).arg(width).arg(height);
    const qint64 pcsHeight = qint64(caption.screenHeight) - 2 * qint64(cropY);
    if (caption.screenWidth < width || caption.screenWidth > 0xFFFF || pcsHeight < height || pcsHeight > 0xFFFF)
        throw QStringLiteral("Caption at %1: image of %2x%3 does not fit the screen of %4x%5")
            .arg(formatTime(caption.startTime)).arg(width).arg(height)
            .arg(caption.screenWidth).arg(pcsHeight);
    const int x = std::max(0, caption.xOffset());
    if (x > 0xFFFF)
        throw QStringLiteral("Caption at %1: x position %2 out of range").arg(formatTime(caption.startTime)).arg(x);
    const qint64 d = qint64(caption.yOffset()) - cropY;
    const int windowY = d < 0 ? 0 : int(std::min<qint64>(d, pcsHeight - height));

    const QByteArray rle = encodeRle(*bm);
    if (rle.size() + 4 > 0xFFFFFF)
        throw QStringLiteral("Caption at %1: image data of %2 bytes too large for one object")
            .arg(formatTime(caption.startTime)).arg(rle.size());
    const int further = rle.size() <= firstFragmentCapacity
        ? 0
        : int((rle.size() - firstFragmentCapacity + furtherFragmentCapacity - 1) / furtherFragmentCapacity);
    const int n = std::min(bm->highestVisibleIndex(*pal) + 1, std::max(1, std::min(pal->size, 256)));

    const qint64 total = 13 * qint64(8 + further) + 19 + 11 + 11 + 2 * 10 + 4 * qint64(further) + (2 + 5 * n) + rle.size();
    QByteArray out(int(total), '\0');

    const int code = frameRateCode(processor->fpsTrg);
    const qint64 screenDecode = (9 * qint64(caption.screenWidth) * caption.screenHeight + 3199) / 3200;
    const qint64 objectDecode = (9 * qint64(width) * height + 3199) / 3200;
    const qint64 objectTransfer = (9 * qint64(width) * height + 1599) / 1600;
    const qint64 start = caption.startTime;
    const qint64 startDts = start - (screenDecode + objectDecode);
    const int compNum = caption.compositionNumber & 0xFFFF;

    int p = 0;
    const auto header = [&](int type, qint64 pts, qint64 dts, int size) {
        writeWordBE(out, p, 0x5047);
        writeDWordBE(out, p + 2, clampTime(pts));
        writeDWordBE(out, p + 6, clampTime(dts));
        out[p + 10] = char(type);
        writeWordBE(out, p + 11, size);
        p += 13;
    };
    const auto byte = [&](int v) { out[p++] = char(v); };
    const auto word = [&](int v) { writeWordBE(out, p, v); p += 2; };
    const auto pcs = [&](qint64 pts, qint64 dts, int number, bool withObject) {
        header(PCS, pts, dts, withObject ? 19 : 11);
        word(caption.screenWidth);
        word(int(pcsHeight));
        byte(code);
        word(number);
        byte(withObject ? 0x80 : 0x00);  // epoch start / normal
        byte(0);                          // no palette update
        byte(0);                          // palette id
        byte(withObject ? 1 : 0);
        if (withObject) {
            word(0);                      // object id
            byte(0);                      // window id
            byte(caption.forced ? 0x40 : 0);
            word(x);
            word(windowY);
        }
    };
    const auto wds = [&](qint64 pts, qint64 dts) {
        header(WDS, pts, dts, 10);
        byte(1);
        byte(0);
        word(x);
        word(windowY);
        word(width);
        word(height);
    };

    pcs(start, startDts, compNum, true);
    wds(start - objectDecode, startDts);

    header(PDS, startDts, 0, 2 + 5 * n);
    byte(0);
    byte(0);
    for (int i = 0; i < n; ++i) {
        byte(i);
        byte(pal->lumaAt(i));
        byte(pal->crAt(i));
        byte(pal->cbAt(i));
        byte(pal->alphaAt(i));
    }

    const qint64 odsPts = startDts + objectTransfer;
    int rlePos = 0;
    const int firstPart = std::min<int>(rle.size(), firstFragmentCapacity);
    header(ODS, odsPts, startDts, 11 + firstPart);
    word(0);
    byte(0);
    byte(further > 0 ? 0x80 : 0xC0);
    byte((rle.size() + 4) >> 16);
    word((rle.size() + 4) & 0xFFFF);
    word(width);
    word(height);
    std::copy_n(rle.constData(), firstPart, out.data() + p);
    p += firstPart;
    rlePos += firstPart;
    for (int f = 0; f < further; ++f) {
        const int part = std::min<int>(rle.size() - rlePos, furtherFragmentCapacity);
        header(ODS, odsPts, startDts, 4 + part);
        word(0);
        byte(0);
        byte(0x40);
        std::copy_n(rle.constData() + rlePos, part, out.data() + p);
        p += part;
        rlePos += part;
    }
    header(END, odsPts, 0, 0);

    pcs(caption.endTime, start - 1, (compNum + 1) & 0xFFFF, false);
    wds(qint64(caption.endTime) - objectDecode, start - 1);
    header(END, start - 1, 0, 0);

    Q_ASSERT(p == out.size());
    return out;
}
