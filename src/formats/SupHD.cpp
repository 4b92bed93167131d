/*
 * Reads "SP" packets holding 1920x1080 captions and decodes one caption at a time into a 256-entry
 * palette and an 8-bit bitmap. readAllPackets only records times, area and file offsets through
 * parsePacket; the tables and run-length data are fetched from the same open reader when decode is
 * called. The decoded palette, bitmap and primary colour are shared state that describes the last
 * caption decoded, and image() draws from it. Until a first decode succeeds, palette() and
 * bitmap() return null and image() returns a null image.
 */
#include "SupHD.h"

#include "engine/SubtitleProcessor.h"
#include "model/BitReader.h"
#include "model/Bitmap.h"
#include "model/HdSubpicture.h"
#include "model/Palette.h"
#include "model/TimeCodes.h"
#include "model/WindowedFileReader.h"

#include <climits>
#include <set>

namespace {

// Used for file offsets in messages: at least eight hex digits, zero-padded.
QString hex8(qint64 value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')); }

// Control commands of a display control sequence.
enum Command : int {
    CmdStart = 0x01,
    CmdStop = 0x02,
    CmdPalette = 0x83,   // 256 x (Y, Cr, Cb)
    CmdAlpha = 0x84,     // 256 bytes, 0 opaque .. 255 transparent
    CmdArea = 0x85,      // 6 bytes
    CmdFields = 0x86,    // 2 x 32-bit field offsets
    CmdEnd = 0xFF,
};

// A time in ticks from a 64-bit sum; outside the 32-bit range is an error.
int checkedTime(qint64 ticks, qint64 at)
{
    if (ticks < INT_MIN || ticks > INT_MAX)
        throw QStringLiteral("Time out of range at index %1").arg(hex8(at));
    return int(ticks);
}

} // namespace

SupHD::SupHD(const QString& fileName, SubtitleProcessor* processor)
    : QObject(nullptr), fileName(fileName), processor(processor)
{
}

SupHD::~SupHD() = default;

void SupHD::readAllPackets()
{
    // Cleared before the file is opened. The reader is created outside the try block, so a failure
    // to open it goes straight to the caller.
    captions.clear();
    reader = std::make_unique<WindowedFileReader>(fileName);
    const qint64 length = reader->length();
    // Progress values are int, so for larger files they stop at INT_MAX.
    const int progressEnd = int(qMin<qint64>(length, INT_MAX));
    qint64 p = 0;
    try {
        while (p < length) {
            // Thrown inside the try block, so a cancel is handled like a read error: captions
            // already read are kept and the message is logged; without captions it reaches the
            // caller.
            if (processor->cancelRequested)
                throw QStringLiteral("Cancelled by user!");
            emit currentProgressChanged(int(qMin<qint64>(p, INT_MAX)));
            const qint64 at = p;
            p = parsePacket(p);
            // A length beyond the end of the file means a truncated file or
            // a broken length: whatever follows the packet would be lost unseen.
            if (p > length)
                processor->printWarning(QStringLiteral("Packet at index %1 reaches past the end of the file\n")
                                            .arg(hex8(at)));
        }
        emit currentProgressChanged(progressEnd);
    } catch (const QString& message) {
        if (captions.empty())
            throw;
        processor->printError(message + QLatin1Char('\n'));
        processor->print(QStringLiteral("Probably not all caption imported due to error.\n"));
        emit currentProgressChanged(progressEnd);
    }
}

// Walks one packet and returns the offset of the next. The length and the other offsets in the
// packet count from base, 10 bytes after the identifier. With p = 0, a length of 1000 and a
// control offset of 810, the run-length data takes the 800 bytes from 20 to 819, the control
// sequences start at 820, and the next packet at 1010.
qint64 SupHD::parsePacket(qint64 p)
{
    if (reader->readWord(p) != 0x5350)
        throw QStringLiteral("ID 'SP' missing at index ") + hex8(p);
    const qint64 base = p + 10;
    auto pic = std::make_unique<HdSubpicture>();
    pic->screenWidth = 1920;
    pic->screenHeight = 1080;
    processor->printX(QStringLiteral("#%1\n").arg(captions.size() + 1));

    const qint64 pts = qint64(quint32(reader->readDWordLE(p + 2)));
    const int length = reader->readDWord(p + 12);
    // The next packet must lie after this one, or reading would never end.
    if (length <= 0)
        throw QStringLiteral("Invalid packet length %1 at index %2").arg(length).arg(hex8(p + 12));
    const qint64 c = base + reader->readDWord(p + 16);
    const qint64 rleSize = c - p - 20;
    // A negative size means the control offset points into the packet header or before it.
    if (rleSize < 0 || rleSize > INT_MAX)
        throw QStringLiteral("Invalid control sequence offset at index %1").arg(hex8(p + 16));
    pic->rleSize = int(rleSize);

    // Delays are in units of 1024 ticks of the 90 kHz clock: 88 gives 90112 ticks, about 1001 ms.
    qint64 delay = reader->readWord(c);
    pic->startTime = checkedTime(pts + delay * 1024, p + 2);
    processor->printX(QStringLiteral("DCSQ start    ofs: %1  (%2)\n").arg(hex8(c), formatTime(pic->startTime)));

    // Holds the sequence that the next CmdEnd will enter, one step ahead of the commands being
    // read.
    qint64 next = base + reader->readDWord(c + 2);
    // Above the largest possible sum, 256 * 255 = 65280, so the first alpha table is accepted even
    // when it is fully transparent.
    int lowestAlphaSum = 0x10000;
    bool lastSequence = false;
    // Sequences already walked: a chain that leads back to one of them would
    // repeat forever.
    std::set<qint64> visited{c};

    // Each command takes at least one byte of the packet, and a sequence is
    // walked at most twice: more commands than that mean the chain wanders
    // outside its packet, which would make reading a file quadratic.
    const qint64 commandLimit = 2 * (qint64(length) + 20);
    qint64 commandCount = 0;

    qint64 q = c + 7;   // the first sequence's byte at c + 6 is not read
    for (bool done = false; !done;) {
        if (++commandCount > commandLimit)
            throw QStringLiteral("Control sequences of the packet at index %1 do not end inside it").arg(hex8(p));
        const int command = reader->readByte(q);
        const qint64 arg = q + 1;
        switch (command) {
        case CmdAlpha: {
            processor->print(QStringLiteral("Alpha info    ofs: %1\n").arg(hex8(arg)));
            const QByteArray table = reader->readBytes(arg, 256);
            int sum = 0;
            for (char b : table)
                sum += quint8(b);
            // Low bytes are opaque, so the smallest sum marks the most opaque table. A fade
            // repeats the table with higher values, and keeping the lowest shows the caption at
            // full strength. A table with an equal sum is skipped too.
            if (sum < lowestAlphaSum) {
                pic->alphaOffset = arg;
                lowestAlphaSum = sum;
            } else {
                processor->printWarning(QStringLiteral("Found faded alpha buffer -> alpha buffer skipped\n"));
            }
            q = arg + 256;
            break;
        }
        case CmdPalette:
            processor->print(QStringLiteral("Palette info  ofs: %1\n").arg(hex8(arg)));
            reader->readByte(arg + 767);   // the whole table must lie inside the file
            // Only the offset is stored, and a later palette command replaces it; decodePalette
            // reads the table when the caption is decoded.
            pic->paletteOffset = arg;
            q = arg + 768;
            break;
        case CmdArea: {
            const QByteArray b = reader->readBytes(arg, 6);
            auto u = [&b](int i) { return int(quint8(b[i])); };
            // Four 12-bit values are packed into six bytes, and the end coordinates are inclusive.
            // The bytes 00 07 7F give x1 = 0 and x2 = 0x77F = 1919, so the width is 1920.
            const int x1 = (u(0) << 4) | (u(1) >> 4);
            const int x2 = ((u(1) & 15) << 8) | u(2);
            const int y1 = (u(3) << 4) | (u(4) >> 4);
            const int y2 = ((u(4) & 15) << 8) | u(5);
            pic->x = x1;
            pic->y = y1;
            pic->width = x2 - x1 + 1;
            pic->height = y2 - y1 + 1;
            processor->print(QStringLiteral("Area info     ofs: %1  (%2, %3) - (%4, %5)\n")
                                 .arg(hex8(arg))
                                 .arg(pic->x)
                                 .arg(pic->y)
                                 .arg(pic->x + pic->width)
                                 .arg(pic->y + pic->height));
            // Fails when an end lies before its start. Whether the area fits the screen is checked
            // in decodeImage.
            if (pic->width < 1 || pic->height < 1)
                throw QStringLiteral("Invalid caption area (%1, %2) - (%3, %4) at index %5")
                    .arg(x1).arg(y1).arg(x2).arg(y2).arg(hex8(arg));
            q = arg + 6;
            break;
        }
        case CmdFields:
            // Stored as file offsets without a check; decodeImage tests them before it reads the
            // fields.
            pic->evenOffset = base + reader->readDWord(arg);
            pic->oddOffset = base + reader->readDWord(arg + 4);
            processor->print(QStringLiteral("RLE buffers   ofs: %1  (even: %2, odd: %3)\n")
                                 .arg(hex8(arg), hex8(pic->evenOffset), hex8(pic->oddOffset)));
            q = arg + 8;
            break;
        case CmdStart:
            // Only the log is affected, as the start time was fixed from the packet header and the
            // first delay. An out-of-range time still throws here.
            processor->printX(QStringLiteral("DCSQ start    ofs: %1  (%2)\n")
                                  .arg(hex8(arg), formatTime(checkedTime(pic->startTime + delay * 1024, arg))));
            processor->printWarning(QStringLiteral("DCSQ start ignored due to missing DCSQ stop\n"));
            q = arg;
            break;
        case CmdStop:
            // Uses the delay of the sequence that holds this command. The walk ends here, so later
            // commands and sequences are not read.
            pic->endTime = checkedTime(pic->startTime + delay * 1024, arg);
            processor->printX(QStringLiteral("DCSQ stop     ofs: %1  (%2)\n").arg(hex8(arg), formatTime(pic->endTime)));
            done = true;
            break;
        case CmdEnd: {
            // The sequence just finished named itself as its successor, which marks the end of the
            // chain. If c leads to A, A to B and B to B, lastSequence turns true on entering B,
            // and the CmdEnd inside B stops the walk without setting an end time.
            if (lastSequence) {
                processor->printWarning(QStringLiteral("DCSQ stop missing.\n"));
                done = true;
                break;
            }
            const qint64 successor = base + reader->readDWord(next + 2);
            lastSequence = successor == next;
            // A sequence that names itself may be walked once more (it is the
            // last one); any other way back to a walked sequence is a loop.
            if (!visited.insert(next).second && !lastSequence) {
                processor->printWarning(QStringLiteral("DCSQ chain loops back to ofs: %1 -> DCSQ stop missing.\n")
                                            .arg(hex8(next)));
                done = true;
                break;
            }
            delay = reader->readWord(next);
            processor->print(QStringLiteral("DCSQ          ofs: %1  (%2ms),    next DCSQ at ofs: %3\n")
                                 .arg(hex8(next))
                                 .arg(delay * 1024 / 90)
                                 .arg(hex8(successor)));
            // Skips the delay word and the successor offset. Here the commands follow directly,
            // unlike in the first sequence.
            q = next + 6;
            next = successor;
            break;
        }
        default:
            throw QStringLiteral("Unexpected command %1 at index %2").arg(command).arg(hex8(arg));
        }
    }

    // Reached only when the walk ended without a throw, so a broken packet adds no caption.
    captions.push_back(std::move(pic));
    return base + length;
}

// Works on local objects and stores them at the end, so a caption that fails to decode leaves the
// previous result complete. The palette comes first because its most transparent index fills the
// pixels no run covers. The primary colour is taken before both objects are moved from.
void SupHD::decodeSubpicture(HdSubpicture* caption)
{
    Palette pal = decodePalette(caption);
    Bitmap bm = decodeImage(caption, pal.mostTransparentIndex());
    const int primary = bm.primaryColorIndex(pal, processor->alphaThreshold);
    decodedPalette = std::make_unique<Palette>(std::move(pal));
    decodedBitmap = std::make_unique<Bitmap>(std::move(bm));
    primaryColor = primary;
}

Palette SupHD::decodePalette(const HdSubpicture* caption)
{
    const QByteArray colours = reader->readBytes(caption->paletteOffset, 768);
    const QByteArray alphas = reader->readBytes(caption->alphaOffset, 256);
    Palette pal(256, false);
    for (int i = 0; i < 256; ++i) {
        const int y = quint8(colours[3 * i]);
        int cr = quint8(colours[3 * i + 1]);
        int cb = quint8(colours[3 * i + 2]);
        if (processor->swapCrCb)
            std::swap(cr, cb);
        // The file stores transparency, so the value is inverted: 0 becomes alpha 255.
        const int a = 255 - quint8(alphas[i]);
        // Entries below the crop limit turn black but keep their own alpha. With a limit of 14, a
        // file byte of 250 gives alpha 5 and a black entry.
        if (a < processor->alphaCrop)
            pal.setEntryRgb(i, qRgb(0, 0, 0));
        else
            pal.setEntryYCbCr(i, y, cb, cr);
        pal.setEntryAlpha(i, a);
    }
    return pal;
}

Bitmap SupHD::decodeImage(const HdSubpicture* caption, int fillIndex)
{
    const int width = caption->imageWidth();
    const int height = caption->imageHeight();
    if (width > caption->screenWidth || height > caption->screenHeight)
        throw QStringLiteral("Subpicture too large: %1x%2 at offset %3")
            .arg(width).arg(height).arg(hex8(caption->evenOffset));
    Bitmap::checkSize(width, height);

    // Field sizes from the offsets, checked against the file before anything
    // is read or allocated.
    const qint64 evenSize = caption->oddOffset - caption->evenOffset;
    // The even field ends where the odd one starts, and the odd one ends rleSize bytes after the
    // even start. With even at 20, odd at 420 and 800 bytes in all, each field has 400.
    const qint64 oddSize = caption->evenOffset + caption->rleSize - caption->oddOffset;
    const qint64 fileLength = reader->length();
    // Both sizes must be positive, so the even field has to come first. As they add up to rleSize,
    // which fits an int, the casts below lose nothing.
    if (evenSize <= 0 || oddSize <= 0 || caption->evenOffset < 0
        || caption->evenOffset + evenSize > fileLength || caption->oddOffset + oddSize > fileLength)
        throw QStringLiteral("Corrupt buffer offset information");

    Bitmap bm(width, height, fillIndex);
    BitReader even(reader->readBytes(caption->evenOffset, int(evenSize)));
    BitReader odd(reader->readBytes(caption->oddOffset, int(oddSize)));
    // For an odd height the even field holds the extra row: height 5 gives rows 0, 2 and 4 here,
    // and rows 1 and 3 below.
    decodeLine(bm, 0, width, qint64(width) * ((height + 1) / 2), even);
    decodeLine(bm, 1, width, qint64(width) * (height / 2), odd);
    return bm;
}

// Decodes one field into every second row from start. Stops at the end of the data, after limit
// pixels or below the last row; pixels not reached keep the fill index.
void SupHD::decodeLine(Bitmap& image, int start, int width, qint64 limit, BitReader& bits)
{
    const int height = image.height;
    int x = 0;
    int row = start;
    qint64 count = 0;
    while (!bits.exhausted() && count < limit && row < height) {
        int run = 1;
        int colour;
        // A leading 0 is a single pixel, a leading 1 a run. The next bit selects an 8-bit or a
        // 2-bit colour, and a run's length follows its colour.
        if (bits.readBits(1) == 0) {
            colour = bits.readBits(1) ? bits.readBits(8) : bits.readBits(2);
        } else {
            colour = bits.readBits(1) ? bits.readBits(8) : bits.readBits(2);
            if (bits.readBits(1) == 0) {
                // Short runs cover 2 to 9 pixels. The bits 1 0 10 0 011 mean colour 2 for 5
                // pixels.
                run = bits.readBits(3) + 2;
            } else {
                const int n = bits.readBits(7);
                // Long runs cover 10 to 136 pixels; a zero fills the rest of the row, at least one
                // pixel since x stays below width.
                run = n == 0 ? width - x : n + 9;
            }
        }
        count += run;
        // A run longer than the row goes on in the field's next row; the test on row keeps it
        // inside the bitmap.
        for (int i = 0; i < run && row < height; ++i) {
            image.scanLine(row)[x] = uchar(colour);
            if (++x == width) {
                x = 0;
                row += 2;
            }
        }
        // Each row's codes start on a byte boundary, so the padding bits after a run that ends
        // exactly at the row end must be dropped.
        if (x == 0)
            bits.syncToByte();
    }
}

Palette* SupHD::palette() { return decodedPalette.get(); }
Bitmap* SupHD::bitmap() { return decodedBitmap.get(); }

QImage SupHD::image()
{
    return decodedBitmap ? image(decodedBitmap.get()) : QImage();
}

QImage SupHD::image(Bitmap* b)
{
    if (!b)
        return QImage();
    // Before the first decode there is no palette, so a fresh 256-entry one stands in.
    return b->captionImage(decodedPalette ? *decodedPalette : Palette(256, false));
}

int SupHD::primaryColorIndex() { return primaryColor; }

void SupHD::decode(int i)
{
    // Checked here only; the accessors below index the list directly and need i from 0 to
    // frameCount() - 1.
    if (i < 0 || i >= int(captions.size()))
        throw QStringLiteral("Index: %1 out of bounds.\n").arg(i);
    decodeSubpicture(captions[size_t(i)].get());
}

int SupHD::frameCount() { return int(captions.size()); }
int SupHD::forcedFrameCount() { return numForcedFrames; }
// None of the commands parsed above carries a forced flag, so the answer is the same for each
// index.
bool SupHD::isForced(int) { return false; }
int SupHD::endTime(int i) { return captions[size_t(i)]->endTime; }
int SupHD::startTime(int i) { return captions[size_t(i)]->startTime; }
// Clamped to the int range, so an offset beyond 2 GB reports INT_MAX instead of wrapping to a
// negative number.
int SupHD::startOffset(int i) { return int(qBound(qint64(0), captions[size_t(i)]->evenOffset, qint64(INT_MAX))); }
Subpicture* SupHD::subpicture(int i) { return captions[size_t(i)].get(); }
