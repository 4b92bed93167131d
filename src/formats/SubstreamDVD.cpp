/*
 * Turns the control area and run-length data of DVD subpicture units into four-colour captions,
 * and turns captions back into such data. parseControlSequences fills a caption's colours, alpha,
 * area, field offsets and end time; finishControlSequences then repairs its alpha from the caption
 * before it. Decoding builds a palette from those values and the source palette, unpacks the two
 * interlaced fields and crops to the visible part, committing at the end. encodeSpu writes the
 * same layout that the parser reads, so the two must change together. The captions, source
 * palette, reader and last alpha are shared state of these steps.
 */
#include "formats/SubstreamDVD.h"

#include "Bitmap.h"
#include "Constants.h"
#include "DvdSubpicture.h"
#include "Palette.h"
#include "SubtitleProcessor.h"
#include "TimeCodes.h"
#include "WindowedFileReader.h"

#include <QSet>

#include <cstring>

namespace {

// Pads with zeros on the left and never shortens: 0x1a2 with 8 digits gives 000001a2, while a
// value longer than digits keeps all its digits.
QString hex(qint64 v, int digits) { return QString::number(v, 16).rightJustified(digits, QLatin1Char('0')); }

// Control block of a DVD writer: next-sequence offset, start, colours,
// contrast, area, field offsets, end of commands; then the stop sequence.
const uchar controlTemplate[29] = {
    0x00, 0x00, 0x00, 0x01, 0x03, 0x32, 0x10, 0x04, 0xFF, 0xFF,
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00,
    0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF};

// Bytes of a control command, the command byte included (the colour and
// contrast change is read up to its new contrast values).
int commandLength(int cmd)
{
    // The default of 1 covers the commands without operands (0x00, 0x01, 0xFF) and also unknown
    // ones, so the parser steps over an unknown command byte by byte. The 13 for 0x07 is what lets
    // the parser read b[12] without a further check.
    switch (cmd) {
    case 0x03: case 0x04: return 3;
    case 0x05: return 7;
    case 0x06: return 5;
    case 0x07: return 13;
    default: return 1;
    }
}

void checkDimensions(int w, int h, qint64 offset)
{
    // The offset serves the message alone. The check has to come before a Bitmap of this size is
    // allocated.
    if (w < 1 || h < 1 || w > Bitmap::maxDimension || h > Bitmap::maxDimension)
        throw QStringLiteral("Invalid caption size: %1x%2 at offset %3")
            .arg(QString::number(w), QString::number(h), hex(offset, 8));
}

} // namespace

// Starts with the default palette and with empty but existing decode results, so palette(),
// bitmap() and image() have an object to work on before the first decode. The processor is
// borrowed and must outlive the stream.
SubstreamDVD::SubstreamDVD(SubtitleProcessor* processor)
    : srcPalette(QSharedPointer<Palette>::create(defaultDVDPalette.value(0), defaultDVDPalette.value(1),
                                                 defaultDVDPalette.value(2), defaultDVDPalette.value(3),
                                                 true)),
      decodedPalette(std::make_unique<Palette>(4, true)),
      decodedBitmap(std::make_unique<Bitmap>()),
      processor(processor)
{
}

// Defined here because the header only forward-declares the classes held by unique_ptr, and
// deleting them needs their full definitions.
SubstreamDVD::~SubstreamDVD() = default;

// ---------------------------------------------------------------- Substream

Palette* SubstreamDVD::palette() { return decodedPalette.get(); }
// The address stays the same over the stream's life, because decodeSubpicture assigns into the
// existing object. The content changes with the next successful decode.
Bitmap* SubstreamDVD::bitmap() { return decodedBitmap.get(); }
QImage SubstreamDVD::image() { return decodedBitmap->captionImage(*decodedPalette); }
// Draws b in the colours of the caption decoded last, so b has to use that caption's colour
// indices.
QImage SubstreamDVD::image(Bitmap* b) { return b ? b->captionImage(*decodedPalette) : QImage(); }
int SubstreamDVD::primaryColorIndex() { return primaryIndex; }

void SubstreamDVD::checkIndex(int i) const
{
    // The negative test must come first: cast to size_t, a negative index would turn into a huge
    // positive one.
    if (i < 0 || size_t(i) >= captions.size())
        throw QStringLiteral("Index: %1 out of bounds.\n").arg(i);
}

void SubstreamDVD::decode(int i)
{
    checkIndex(i);
    decodeSubpicture(captions[size_t(i)].get(), processor);
}

int SubstreamDVD::frameCount() { return int(captions.size()); }
int SubstreamDVD::forcedFrameCount() { return numForcedFrames; }
// This and the accessors below index captions directly, so i must lie in 0 to frameCount() - 1;
// decode is the one that checks its index.
bool SubstreamDVD::isForced(int i) { return captions[size_t(i)]->forced; }
int SubstreamDVD::endTime(int i) { return captions[size_t(i)]->endTime; }
int SubstreamDVD::startTime(int i) { return captions[size_t(i)]->startTime; }
// The file offset is 64 bits wide but the interface returns int, so an offset beyond 2 GiB is
// reported as INT_MAX.
int SubstreamDVD::startOffset(int i) { return int(qBound(qint64(0), captions[size_t(i)]->fileOffset, qint64(INT_MAX))); }
Subpicture* SubstreamDVD::subpicture(int i) { return captions[size_t(i)].get(); }

// The pointer leads into the caption itself, so an edit changes what the next decode or encodeSpu
// uses. It is valid as long as the caption is.
QVector<int>* SubstreamDVD::frameAlpha(int i) { return &captions[size_t(i)]->alpha; }
QVector<int>* SubstreamDVD::framePalette(int i) { return &captions[size_t(i)]->palette; }
QVector<int>* SubstreamDVD::originalFrameAlpha(int i) { return &captions[size_t(i)]->originalAlpha; }
QVector<int>* SubstreamDVD::originalFramePalette(int i) { return &captions[size_t(i)]->originalPalette; }
QSharedPointer<Palette> SubstreamDVD::sourcePalette() { return srcPalette; }
void SubstreamDVD::setSourcePalette(QSharedPointer<Palette> p)
{
    if (p)
        srcPalette = std::move(p);
}
int SubstreamDVD::languageIndex() { return languageIdx; }

// ---------------------------------------------------------------- decoding

Palette SubstreamDVD::decodePalette(const DvdSubpicture* pic, const Palette* palette16, int alphaCrop)
{
    Palette p(4, true);
    for (int i = 0; i < 4; ++i) {
        // The four-bit alpha is spread over eight bits: 0 stays 0, 8 becomes 136 and 15 becomes
        // 255. value() gives 0 for an entry that a short list lacks.
        const int a = qBound(0, pic->alpha.value(i) * 17, 255);
        const int idx = pic->palette.value(i);
        // The comparison uses the widened alpha: with an alphaCrop of 20, a stored alpha of 1
        // gives 17 and the entry is dropped, while 2 gives 34 and stays.
        if (a < alphaCrop || !palette16 || idx < 0 || idx >= palette16->size) {
            p.setEntryArgb(i, 0);
        } else {
            // Colour comes from the 16-entry palette, alpha from the caption; the source palette's
            // own alpha plays no part.
            p.setEntryRgb(i, palette16->argbAt(idx));
            p.setEntryAlpha(i, a);
        }
    }
    return p;
}

// Decodes one field: starts at firstLine and moves down two lines at a time. A code is one to four
// nibbles long and holds the run length above a two-bit colour; its leading zero bits tell how
// many nibbles belong to it.
void SubstreamDVD::decodeLine(const QByteArray& buffer, int offset, int count, Bitmap& bitmap,
                              int firstLine, int width, int maxPixels)
{
    // Stay inside the data whatever offset and count say.
    if (offset < 0 || offset >= buffer.size() || count <= 0)
        return;
    count = qMin(count, int(buffer.size()) - offset);
    const uchar* src = reinterpret_cast<const uchar*>(buffer.constData()) + offset;
    const int nibbles = 2 * count;
    // The four spare zero nibbles let the code below look up to three nibbles ahead before it
    // knows whether the code is complete; the check after the branches rejects one that reaches
    // past the real data.
    std::vector<uchar> nib(size_t(nibbles) + 4, 0);
    for (int i = 0; i < count; ++i) {
        nib[size_t(2 * i)] = src[i] >> 4;
        nib[size_t(2 * i + 1)] = src[i] & 15;
    }
    const int height = bitmap.height;
    // Keeps the memset below inside a bitmap row even when the caller's width is larger.
    width = qMin(width, bitmap.width);
    int index = 0, x = 0, line = firstLine;
    qint64 decoded = 0;
    // Ends at whichever comes first: end of data, the field's pixel count or the bottom of the
    // bitmap. Lines not reached keep the fill colour.
    while (index < nibbles && decoded < maxPixels && line < height) {
        int len, color, n;
        const int a = nib[size_t(index)];
        if (a >= 4) {
            // Runs of 1 to 3 pixels: nibble 0xB (binary 1011) is 2 pixels of colour 3.
            len = a >> 2; color = a & 3; n = 1;
        } else if (a >= 1) {
            const int b = nib[size_t(index + 1)];
            // Runs of 4 to 15 pixels: nibbles 1, 6 give (1 << 2) | 1 = 5 pixels of colour 2.
            len = (a << 2) | (b >> 2); color = b & 3; n = 2;
        } else {
            const int b = nib[size_t(index + 1)];
            const int c = nib[size_t(index + 2)];
            if (b >= 4) {
                // Runs of 16 to 63 pixels: nibbles 0, 5, 9 give (5 << 2) | 2 = 22 pixels of colour
                // 1.
                len = (b << 2) | (c >> 2); color = c & 3; n = 3;
            } else {
                const int d = nib[size_t(index + 3)];
                // Runs of up to 255 pixels: nibbles 0, 1, 2, 7 give 64 + 8 + 1 = 73 pixels of
                // colour 3. This is the one form that can yield length 0.
                len = (b << 6) | (c << 2) | (d >> 2); color = d & 3; n = 4;
            }
        }
        if (index + n > nibbles)
            break;  // a code cut off by the end of the field
        index += n;
        // Length 0 means "to the end of the line". x is below width at this point, so the run has
        // at least one pixel and the loop moves on.
        if (len == 0) {
            len = width - x;
            index = (index + 1) & ~1;
        }
        decoded += len;
        while (len > 0 && line < height) {
            const int run = qMin(len, width - x);
            std::memset(bitmap.scanLine(line) + x, color, size_t(run));
            x += run;
            len -= run;
            if (x >= width) {
                x = 0;
                line += 2;
                // Each line starts on a whole byte, so an odd nibble index is rounded up: 5
                // becomes 6, 6 stays.
                index = (index + 1) & ~1;
            }
        }
    }
}

Bitmap SubstreamDVD::decodeRle(const QByteArray& rle, int evenOffset, int oddOffset,
                               int width, int height, int fillIndex)
{
    checkDimensions(width, height, 0);
    const int rleSize = int(rle.size());
    int evenSize, oddSize;
    // The field with the lower offset ends where the other begins, and the later one takes the
    // rest. With 100 bytes, even at 0 and odd at 60, the sizes are 60 and 40. Equal offsets give
    // an odd size of 0 and are rejected below.
    if (oddOffset > evenOffset) {
        evenSize = oddOffset - evenOffset;
        oddSize = rleSize - oddOffset;
    } else {
        oddSize = evenOffset - oddOffset;
        evenSize = rleSize - evenOffset;
    }
    if (evenSize <= 0 || oddSize <= 0 || evenOffset < 0 || oddOffset < 0)
        throw QStringLiteral("Corrupt buffer offset information");
    Bitmap bm(width, height, fillIndex);
    // The even field owns the extra line of an odd height: for height 5 it gets 3 lines and the
    // odd field 2.
    decodeLine(rle, evenOffset, evenSize, bm, 0, width, width * (height / 2 + height % 2));
    decodeLine(rle, oddOffset, oddSize, bm, 1, width, width * (height / 2));
    return bm;
}

Bitmap SubstreamDVD::decodeImage(DvdSubpicture* pic, int fillIndex)
{
    // Uses the original size, because decodeSubpicture overwrites width and height with the
    // cropped ones; a second decode would otherwise misread the data.
    const int w = pic->originalWidth, h = pic->originalHeight;
    const qint64 firstOffset = pic->rleFragments.isEmpty() ? pic->fileOffset : pic->rleFragments.first().offset;
    // Larger than the screen is worth a warning only; decoding goes on unless checkDimensions
    // refuses the size.
    if (w > pic->screenWidth || h > pic->screenHeight)
        processor->printWarning(QStringLiteral("Subpicture too large: %1x%2 at offset %3\n")
                                    .arg(QString::number(w), QString::number(h), hex(firstOffset, 8)));
    checkDimensions(w, h, firstOffset);
    if (pic->rleSize < 0)
        throw QStringLiteral("Corrupt buffer offset information");
    if (!reader)
        throw QStringLiteral("No subtitle file open for decoding.");

    // The fragments can never hold more than the file.
    const int rleSize = int(qMin<qint64>(pic->rleSize, reader->length()));
    // Filled with zeros, so a unit whose fragments hold less than rleSize ends in "colour 0 to the
    // end of the line" codes.
    QByteArray rle(rleSize, '\0');
    int pos = 0;
    for (const RleFragment& f : pic->rleFragments) {
        // Cuts a fragment to the room left, so the fragments together cannot write past rleSize.
        const int n = qMin(f.size, rleSize - pos);
        if (n <= 0)
            continue;
        const QByteArray bytes = reader->readBytes(f.offset, n);
        std::memcpy(rle.data() + pos, bytes.constData(), size_t(n));
        pos += n;
    }
    return decodeRle(rle, pic->evenOffset, pic->oddOffset, w, h, fillIndex);
}

void SubstreamDVD::decodeSubpicture(DvdSubpicture* pic, SubtitleProcessor* proc)
{
    // A null proc falls back to the stream's own processor, whose crop and threshold settings then
    // apply.
    if (!proc)
        proc = processor;
    Palette pal = decodePalette(pic, srcPalette.data(), proc->alphaCrop);
    // Pixels the data does not reach get the most transparent colour, which is why the palette has
    // to be decoded first.
    Bitmap bm = decodeImage(pic, pal.mostTransparentIndex());
    const BitmapBounds b = bm.opaqueBounds(pal, proc->alphaCrop);
    int w, h, x, y;
    // Visible pixels touch all four borders, so nothing is cropped. The position is still reset to
    // the original one, as an earlier decode with other settings may have moved it.
    if (b.yMin <= 0 && b.xMin <= 0 && b.xMax >= bm.width - 1 && b.yMax >= bm.height - 1) {
        w = pic->originalWidth;
        h = pic->originalHeight;
        x = pic->originalX;
        y = pic->originalY;
    } else {
        // The offsets refer to the uncropped image: with originalX 100 and visible columns 12 to
        // 51, the caption becomes 40 wide at x 112. A single visible pixel still gives 2 x 2.
        w = qMax(2, b.xMax - b.xMin + 1);
        h = qMax(2, b.yMax - b.yMin + 1);
        bm = bm.crop(b.xMin, b.yMin, w, h);
        x = pic->originalX + b.xMin;
        y = pic->originalY + b.yMin;
    }
    const int primary = bm.primaryColorIndex(pal, proc->alphaThreshold);
    // Everything decoded: commit.
    pic->width = w;
    pic->height = h;
    pic->x = x;
    pic->y = y;
    *decodedPalette = std::move(pal);
    *decodedBitmap = std::move(bm);
    primaryIndex = primary;
}

// ---------------------------------------------------------------- encoding

QByteArray SubstreamDVD::encodeLines(const Bitmap* bitmap, bool even)
{
    const int w = bitmap->width, h = bitmap->height;
    // Lines in this field, rounded so that height 5 gives 3 even and 2 odd lines and height 1
    // gives no odd line.
    const int lines = h > 0 ? (h - (even ? 0 : 1) + 1) / 2 : 0;
    // At most one nibble per pixel, one of padding per line and four at the end.
    QByteArray out(int((qint64(w) + 1) * lines / 2 + 4), '\0');
    auto* dst = reinterpret_cast<uchar*>(out.data());
    qsizetype pos = 0;   // bytes written
    bool half = false;   // the high nibble of dst[pos] is written, the low one not yet
    // Writes the high nibble first. That write assigns the whole byte and the low nibble is OR-ed
    // in, so pos moves on only when a byte is full.
    const auto put = [&](int nibble) {
        if (half) {
            dst[pos++] |= uchar(nibble);
        } else {
            dst[pos] = uchar(nibble << 4);
        }
        half = !half;
    };
    constexpr quint64 lowBits = 0x0303030303030303ull;
    for (int y = even ? 0 : 1; y < h; y += 2) {
        const uchar* row = bitmap->constScanLine(y);
        int x = 0;
        while (x < w) {
            const int k = row[x] & 3;
            int n = 1;
            // Whole words of the same two bits first, then byte by byte.
            const quint64 same = quint64(k) * 0x0101010101010101ull;
            // Compares eight pixels at once on their low two bits; for colour 2 every masked byte
            // must be 0x02. Byte order does not matter, as all bytes are compared with the same
            // value, and the bound keeps the read within the row.
            while (x + n + 8 <= w) {
                quint64 word;
                std::memcpy(&word, row + x + n, sizeof word);
                if ((word & lowBits) != same)
                    break;
                n += 8;
            }
            while (x + n < w && (row[x + n] & 3) == k)
                ++n;
            // The branches mirror decodeLine: 3 pixels of colour 1 become the nibble 13, 5 of
            // colour 2 become 1, 6, and 22 of colour 1 become 0, 5, 9.
            if (n < 4) {
                put((n << 2) | k);
            } else if (n < 16) {
                put(n >> 2);
                put(((n & 3) << 2) | k);
            } else if (n < 64) {
                put(0);
                put(n >> 2);
                put(((n & 3) << 2) | k);
            } else if (x + n == w) {
                // A run of 64 or more that reaches the line end takes the length-0 code, whatever
                // its length. Shorter ones need three nibbles at most and never get here.
                put(0);
                put(0);
                put(0);
                put(k);
            } else {
                // A longer run is split, and the rest is coded on the next pass: 300 pixels become
                // 255 and 45. For 73 pixels of colour 3 the nibbles are 0, 1, 2, 7.
                n = qMin(n, 255);
                put(0);
                put(n >> 6);
                put((n >> 2) & 15);
                put(((n & 3) << 2) | k);
            }
            x += n;
        }
        // Fills up the last byte of the line, as decodeLine looks for the next line at a byte
        // boundary.
        if (half)
            put(0);
    }
    // Two zero bytes end the field. Those of the odd field have a second use:
    // EncodedSpu::controlOffset() points at them, so they are also the zero delay of the first
    // control sequence.
    for (int i = 0; i < 4; ++i)
        put(0);
    out.truncate(int(pos));
    return out;
}

SubstreamDVD::EncodedSpu SubstreamDVD::encodeSpu(DvdSubpicture* caption, Bitmap* bitmap)
{
    // Neither DVD stream can hold a time before its start.
    if (caption->startTime < 0)
        throw QStringLiteral("Caption at %1 starts before the beginning of the stream.").arg(formatTime(caption->startTime));
    EncodedSpu spu;
    const QByteArray even = encodeLines(bitmap, true);
    const QByteArray odd = encodeLines(bitmap, false);
    spu.rle = even + odd;
    spu.evenSize = int(even.size());
    const int R = int(spu.rle.size());
    const bool forced = caption->forced;
    // The indices into t below are those of the forced layout. An unforced block has no force
    // command and simply starts one byte later.
    const int start = forced ? 0 : 1;
    const int L = forced ? 29 : 28;

    const qint64 duration = qint64(caption->endTime) - caption->startTime;
    // Times are 90 kHz ticks and the delay counts units of 1024 of them, rounded down: 3 s is
    // 270000 ticks and gives 263. The parser multiplies by 1024 again.
    const qint64 delay = duration / 1024;
    if (duration < 0 || delay > 0xFFFF)
        throw QStringLiteral("Caption at %1: a display time of %2 ms does not fit a DVD subpicture "
                             "(0 to 745654 ms).")
            .arg(formatTime(caption->startTime), QString::number(duration / 90));
    // The 4 is the unit's header in front of the run-length data; the whole unit must fit a 16-bit
    // size.
    if (qint64(L) + R + 4 > 0xFFFF)
        throw QStringLiteral("Caption at %1 is too large for a DVD subpicture (%2 bytes, at most 65535).")
            .arg(formatTime(caption->startTime), QString::number(qint64(L) + R + 4));

    const int cropY = processor ? processor->cropOffsetY : 0;
    const int x1 = caption->xOffset();
    const int x2 = x1 + bitmap->width - 1;
    // The crop moves the caption up and shortens the screen at both ends. With screen height 576,
    // bitmap height 40, cropY 10 and yOffset 530, the wish is 520 but the limit 576 - 40 - 20 =
    // 516 wins.
    int y1 = qMin(caption->yOffset() - cropY, caption->screenHeight - bitmap->height - 2 * cropY);
    y1 = qMax(0, y1);
    const int y2 = y1 + bitmap->height - 1;
    // Coordinates are packed into 12 bits each; anything above 4095 would spill into the
    // neighbouring value. y1 is already at least 0.
    if (x1 < 0 || x2 > 4095 || y2 > 4095)
        throw QStringLiteral("Caption at %1: area (%2, %3) - (%4, %5) lies outside the DVD coordinate range.")
            .arg(formatTime(caption->startTime), QString::number(x1), QString::number(y1),
                 QString::number(x2), QString::number(y2));

    // Offset of the stop sequence, t[23], from the start of the unit: 4 header bytes, R data
    // bytes, then 23 control bytes, or 22 when unforced. R = 1000 unforced gives 1026.
    const int c2 = R + 26 + (forced ? 1 : 0);
    uchar t[29];
    std::memcpy(t, controlTemplate, sizeof t);
    t[start] = uchar(c2 >> 8);
    t[start + 1] = uchar(c2);
    if (forced) {
        t[2] = 0x01;
        t[3] = 0x00;
    } else {
        t[3] = 0x01;
    }
    const QVector<int>& p = caption->palette;
    const QVector<int>& a = caption->alpha;
    // Entry 3 goes into the first high nibble and entry 0 into the last low one: colours 1, 2, 3,
    // 4 for entries 0 to 3 are written as 0x43, 0x21. Alpha follows the same order.
    t[5] = uchar((p.value(3) << 4) | (p.value(2) & 15));
    t[6] = uchar((p.value(1) << 4) | (p.value(0) & 15));
    t[8] = uchar((a.value(3) << 4) | (a.value(2) & 15));
    t[9] = uchar((a.value(1) << 4) | (a.value(0) & 15));
    // Two 12-bit values share three bytes: x1 = 100 (0x064) and x2 = 619 (0x26B) are written as 06
    // 42 6B.
    t[11] = uchar(x1 >> 4);
    t[12] = uchar(((x1 & 15) << 4) | ((x2 >> 8) & 15));
    t[13] = uchar(x2);
    t[14] = uchar(y1 >> 4);
    t[15] = uchar(((y1 & 15) << 4) | ((y2 >> 8) & 15));
    t[16] = uchar(y2);
    // Field offsets count from the start of the unit, header included, so the even field starts at
    // 4 and the odd one 4 past the even size. The parser takes the 4 off again.
    const int oddStart = spu.evenSize + 4;
    t[18] = 0x00;
    t[19] = 0x04;
    t[20] = uchar(oddStart >> 8);
    t[21] = uchar(oddStart);
    t[23] = uchar(delay >> 8);
    t[24] = uchar(delay);
    // The stop sequence names itself as its successor, which is how the parser recognises the end
    // of the chain.
    t[25] = uchar(c2 >> 8);
    t[26] = uchar(c2);
    spu.control = QByteArray(reinterpret_cast<const char*>(t + start), L);
    return spu;
}

// ---------------------------------------------------------------- control sequences

SubstreamDVD::ControlInfo SubstreamDVD::parseControlSequences(DvdSubpicture* pic, const QByteArray& ctrl,
                                                              int controlOffset, qint64 controlPosition,
                                                              bool chainWarningNewline)
{
    ControlInfo info;
    const int size = int(ctrl.size());
    const uchar* c = reinterpret_cast<const uchar*>(ctrl.constData());
    // True when n bytes from pos lie inside the buffer; a negative pos, as a bad offset yields, is
    // refused too.
    auto has = [size](qint64 pos, int n) { return pos >= 0 && pos + n <= size; };
    auto be16 = [c](int k) { return (c[k] << 8) | c[k + 1]; };
    auto nextEnd = [&](int k) -> int {  // buffer position named by the next-sequence field at k
        if (!has(k, 2))
            return -1;
        // Offsets in the data count from the start of the unit, while the buffer starts at
        // controlOffset + 2: offset 1026 with controlOffset 1002 is position 22.
        return be16(k) - controlOffset - 2;
    };

    processor->print(QStringLiteral("SP_DCSQT at ofs: %1\n").arg(hex(controlPosition, 8)));
    int end = nextEnd(0);
    // An unusable offset lets the commands run to the end of the buffer; end == size later means
    // that there is no end time.
    if (end > size || end < 0) {
        processor->printWarning(QStringLiteral("Invalid end sequence offset -> no end time\n"));
        end = size;
    }

    auto nibbles = [](int b1, int b2, QVector<int>& v) {
        // Undoes the encoder's order: bytes 0x32, 0x10 give entries 0, 1, 2, 3.
        v = {b2 & 15, b2 >> 4, b1 & 15, b1 >> 4};
    };
    // The buffer begins with the two bytes of the next-sequence field; the commands follow.
    int pos = 2;
    bool stop = false;
    while (pos < end && !stop) {
        const int cmd = c[pos];
        const int len = commandLength(cmd);
        if (!has(pos, len)) {
            processor->printWarning(QStringLiteral("Truncated control command %1 at ofs %2 ignored\n")
                                        .arg(hex(cmd, 2), hex(controlPosition + pos, 8)));
            break;
        }
        const uchar* b = c + pos;  // b[1] .. b[n] are the bytes after the command
        switch (cmd) {
        case 0x00:
            // Counted on the first force command alone, so a repeated one does not count the
            // caption twice.
            if (!pic->forced)
                ++numForcedFrames;
            pic->forced = true;
            break;
        case 0x01:
            break;
        case 0x03:
            nibbles(b[1], b[2], pic->palette);
            processor->print(QStringLiteral("Palette:   %1, %2, %3, %4\n")
                                 .arg(pic->palette[0]).arg(pic->palette[1]).arg(pic->palette[2]).arg(pic->palette[3]));
            break;
        case 0x04:
            nibbles(b[1], b[2], pic->alpha);
            // Added up over the contrast commands; a sum of 0 at the end marks an invisible
            // caption for finishControlSequences.
            info.alphaSum += pic->alpha[0] + pic->alpha[1] + pic->alpha[2] + pic->alpha[3];
            processor->print(QStringLiteral("Alpha:     %1, %2, %3, %4\n")
                                 .arg(pic->alpha[0]).arg(pic->alpha[1]).arg(pic->alpha[2]).arg(pic->alpha[3]));
            break;
        case 0x05: {
            const int x1 = (b[1] << 4) | (b[2] >> 4);
            const int x2 = ((b[2] & 15) << 8) | b[3];
            const int y1 = (b[4] << 4) | (b[5] >> 4);
            const int y2 = ((b[5] & 15) << 8) | b[6];
            pic->x = x1 + originX;
            pic->width = x2 - x1 + 1;
            pic->y = y1 + originY;
            pic->height = y2 - y1 + 1;
            processor->print(QStringLiteral("Area info: (%1, %2) - (%3, %4)\n")
                                 .arg(pic->x).arg(pic->y).arg(pic->x + pic->width - 1).arg(pic->y + pic->height - 1));
            break;
        }
        case 0x06:
            pic->evenOffset = ((b[1] << 8) | b[2]) - 4;
            pic->oddOffset = ((b[3] << 8) | b[4]) - 4;
            processor->print(QStringLiteral("RLE ofs:   %1, %2\n").arg(hex(pic->evenOffset, 4), hex(pic->oddOffset, 4)));
            break;
        case 0x07: {
            QVector<int> pal, alp;
            nibbles(b[9], b[10], pal);
            nibbles(b[11], b[12], alp);
            const int sum = alp[0] + alp[1] + alp[2] + alp[3];
            // A colour change is adopted only when it is more opaque in total than what was found
            // so far, so a fade keeps its most visible state.
            if (sum > info.alphaSum) {
                info.alphaSum = sum;
                pic->alpha = alp;
                pic->palette = pal;
            }
            info.fading = true;
            // Leaves the rest of this sequence and continues in the next, behind its two-byte
            // delay and two-byte link. Since end was above pos, pos grows with every jump and even
            // a looping chain ends the loop.
            const int next = end + 4;
            end = nextEnd(end + 2);
            if (end > size || end < 0) {
                processor->printWarning(QStringLiteral("Invalid end sequence offset -> no end time\n"));
                end = size;
            }
            pos = next;
            continue;
        }
        case 0xFF:
            stop = true;
            continue;
        default:
            processor->printWarning(QStringLiteral("Unknown control sequence %1 skipped\n").arg(hex(cmd, 2)));
            break;
        }
        pos += len;
    }

    // End time: the delay of the last sequence of the chain (the one that points to itself).
    if (end == size) {
        // Without a following sequence there is no delay to read, so the caption gets a duration
        // of zero.
        pic->endTime = pic->startTime;
    } else {
        // Follows the links and keeps the delay read last. A plain unit has the first sequence and
        // the stop sequence, giving a count of 2; a higher count means sequences whose commands
        // may have gone unread.
        int count = 1, previous = -1;
        qint64 lastDelay = 0;
        QSet<int> visited;
        while (end != previous) {
            if (!has(end, 4)) {
                processor->printWarning(QStringLiteral("Invalid next control sequence offset at ofs %1 - end time may be wrong.\n")
                                            .arg(hex(controlPosition + previous, 8)));
                break;
            }
            if (visited.contains(end)) {
                processor->printWarning(QStringLiteral("Control sequences loop at ofs %1 - end time may be wrong.\n")
                                            .arg(hex(controlPosition + end, 8)));
                break;
            }
            visited.insert(end);
            lastDelay = qint64(be16(end)) * 1024;
            ++count;
            previous = end;
            end = be16(end + 2) - controlOffset - 2;
        }
        if (count > 2)
            processor->printWarning(chainWarningNewline
                                        ? QStringLiteral("Control sequence(s) ignored - result may be erratic.\n")
                                        : QStringLiteral("Control sequence(s) ignored - result may be erratic."));
        // Added in 64 bits, as the delay can reach 65535 * 1024 ticks on top of the start time.
        const qint64 endTime = qint64(pic->startTime) + lastDelay;
        if (endTime > INT_MAX)
            throw QStringLiteral("Illegal end time at ofs %1").arg(hex(controlPosition, 8));
        pic->endTime = int(endTime);
    }
    return info;
}

void SubstreamDVD::finishControlSequences(DvdSubpicture* pic, const ControlInfo& info)
{
    if (info.fading)
        processor->printWarning(QStringLiteral("Palette update/alpha fading detected - result may be erratic.\n"));
    if (info.alphaSum == 0) {
        if (processor->fixZeroAlpha) {
            pic->alpha = lastAlpha;
            processor->printWarning(QStringLiteral("Invisible caption due to zero alpha - used alpha info of last caption.\n"));
        } else {
            processor->printWarning(QStringLiteral("Invisible caption due to zero alpha (not fixed due to user setting).\n"));
        }
    }
    // Stored after the repair, so several zero-alpha captions in a row all inherit the same
    // visible alpha when fixing is on. Captions must pass through here in stream order.
    lastAlpha = pic->alpha;
}
