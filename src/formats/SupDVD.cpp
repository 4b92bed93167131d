/*
 * Converts between DVD SUP packets plus their IFO file and captions held in memory. On reading,
 * readAllPackets steps from packet to packet through parseSpPacket, which notes where the
 * run-length data lies and hands the control bytes to the inherited control sequence parser.
 * readIfo and readAllPackets each replace the shared reader, and parseSpPacket copies the current
 * screen size into each caption, so readIfo has to run first. On writing, encodeSpPacket and
 * buildIfo lay out the same fields that the reading side looks up. Errors are thrown as QString.
 */
#include "SupDVD.h"

#include "formats/ByteStore.h"
#include "model/Bitmap.h"
#include "model/Constants.h"
#include "model/DvdSubpicture.h"
#include "model/Palette.h"
#include "model/WindowedFileReader.h"
#include "engine/SubtitleProcessor.h"

#include <QFile>

#include <climits>
#include <cstring>

namespace {

// Pads to eight lower-case hex digits, so 0x1A2B prints as 00001a2b; a longer value is not cut.
QString hex8(qint64 value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')); }

// IFO layout (offsets into the VTS information file).
enum IfoOffset : int {
    // The total size of a written file, not an offset. IfoPgcPalette counts from the start of a
    // program chain, the other offsets from the start of the file.
    IfoSize = 6144,
    IfoPgciSector = 0xCC,
    IfoTitleVideo = 0x200,
    IfoMenuVideo = 0x100,
    IfoSubpictureCount = 0x254,
    IfoSubpictureAttr = 0x256,
    IfoSubpictureLang = 0x258,
    IfoPgcPalette = 0xA4,     // within a program chain
    IfoWrittenPgc = 0x1010,   // program chain 1 of the file writeIfo builds
};

// Picture size by bits 4..3 of the video attribute word.
const int ifoWidths[4] = {720, 704, 352, 352};
// Chosen by the same two-bit index as ifoWidths, so the three tables must keep their order. Only
// index 3 halves the height.
const int ifoPalHeights[4] = {576, 576, 576, 288};
const int ifoNtscHeights[4] = {480, 480, 480, 240};

} // namespace

SupDVD::SupDVD(const QString& supFileName, const QString& ifoFileName, SubtitleProcessor* processor)
    : QObject(nullptr), SubstreamDVD(processor), supFileName(supFileName), ifoFileName(ifoFileName)
{
}

SupDVD::~SupDVD() = default;

void SupDVD::readAllPackets()
{
    reader = std::make_unique<WindowedFileReader>(supFileName);
    const qint64 length = reader->length();
    if (length <= 0)
        throw QStringLiteral("SUP file is empty. No subtitles can be read.");
    // Progress is signalled as int, so a longer file could not be reported.
    if (length > INT_MAX)
        throw QStringLiteral("File: '%1' is too large (more than %2 bytes).").arg(supFileName).arg(INT_MAX);
    captions.clear();
    numForcedFrames = 0;

    emit maxProgressChanged(int(length));
    qint64 offset = 0;
    // Ends because parseSpPacket returns an offset at least 14 bytes further on. A throw leaves
    // the captions read so far in the list and passes to the caller.
    for (int number = 1; offset < length; ++number) {
        processor->printX(QStringLiteral("# %1\n").arg(number));
        emit currentProgressChanged(int(offset));
        processor->print(QStringLiteral("Ofs: %1\n").arg(hex8(offset)));
        offset = parseSpPacket(offset);
    }
    emit currentProgressChanged(int(length));
    processor->printX(QStringLiteral("\nDetected %1 forced captions.\n").arg(numForcedFrames));
}

qint64 SupDVD::parseSpPacket(qint64 offset)
{
    if (reader->readWord(offset) != 0x5350)
        throw QStringLiteral("Missing packet identifier at ofs: %1").arg(hex8(offset));

    auto pic = std::make_unique<DvdSubpicture>();
    pic->fileOffset = offset;
    pic->screenWidth = screenWidth;
    pic->screenHeight = screenHeight;
    // The start time is unsigned in the file; past the 32-bit tick range it is
    // an error, never a wrapped (negative) time.
    const qint64 start = qint64(quint32(reader->readDWordLE(offset + 2))) + delay;
    if (start < INT_MIN || start > INT_MAX)
        throw QStringLiteral("Start time out of range at ofs: %1").arg(hex8(offset));
    pic->startTime = int(start);

    // The size word counts from offset + 10. With a size of 100 and a control offset of 80, the
    // run-length data is 78 bytes at offset + 14, the control data is 18 bytes at offset + 92, and
    // the next packet starts at offset + 110, so the two parts fill the packet without a gap.
    const int spuSize = reader->readWord(offset + 10);
    const int controlOffset = reader->readWord(offset + 12);
    const int controlSize = spuSize - controlOffset - 2;
    // A control offset below 2 would give the run-length data a negative size.
    if (controlSize < 0 || controlOffset < 2)
        throw QStringLiteral("Invalid control buffer size");
    const qint64 next = offset + 10 + spuSize;
    if (next > reader->length())
        reader->readByte(next - 1);   // throws the reader's out-of-bounds message

    pic->rleFragments.append(RleFragment(offset + 14, controlOffset - 2));
    pic->rleSize = controlOffset - 2;

    const qint64 controlPosition = offset + 12 + controlOffset;
    const QByteArray controlBuffer = controlSize > 0 ? reader->readBytes(controlPosition, controlSize)
                                                     : QByteArray();
    const ControlInfo info = parseControlSequences(pic.get(), controlBuffer, controlOffset,
                                                   controlPosition, true);
    // The frame alpha as read from the file, before the zero-alpha repair.
    pic->storeOriginal();
    finishControlSequences(pic.get(), info);

    // Appended last, so a packet that throws on the way adds no caption.
    captions.push_back(std::move(pic));
    return next;
}

// Mirrors the layout parseSpPacket reads: the start time is little-endian while the two words at
// 10 and 12 are big-endian. Bytes 6 to 9 keep the zero fill.
QByteArray SupDVD::encodeSpPacket(DvdSubpicture* caption, Bitmap* bitmap)
{
    const EncodedSpu spu = encodeSpu(caption, bitmap);
    const int rleBytes = int(spu.rle.size());
    QByteArray packet(14 + rleBytes + int(spu.control.size()), '\0');
    packet[0] = 'S';
    packet[1] = 'P';
    const quint32 start = quint32(caption->startTime);
    for (int i = 0; i < 4; ++i)
        packet[2 + i] = char((start >> (8 * i)) & 0xFF);
    writeWordBE(packet, 10, spu.spuSize());
    writeWordBE(packet, 12, spu.controlOffset());
    std::memcpy(packet.data() + 14, spu.rle.constData(), size_t(rleBytes));
    std::memcpy(packet.data() + 14 + rleBytes, spu.control.constData(), size_t(spu.control.size()));
    return packet;
}

// Members are set as the values are read, so a throw further down leaves the new screen size, and
// possibly the language, in place.
void SupDVD::readIfo()
{
    reader = std::make_unique<WindowedFileReader>(ifoFileName);
    for (int i = 0; i < ifoMagic.size(); ++i)
        if (reader->readByte(i) != quint8(ifoMagic[i]))
            throw QStringLiteral("Not a valid IFO file.");

    const int video = reader->readWord(IfoTitleVideo);
    // Either of the two bits selects the PAL heights. For 0x5F01 the mask gives 0x1000 and the
    // size index is 0, hence 720x576; 0x4F01 gives 720x480.
    const bool pal = (video & 0x3000) != 0;
    const int size = (video >> 3) & 3;
    screenWidth = ifoWidths[size];
    screenHeight = pal ? ifoPalHeights[size] : ifoNtscHeights[size];
    processor->print(QStringLiteral("Resolution: %1x%2\n").arg(screenWidth).arg(screenHeight));

    // Sector numbers and offsets are unsigned; 64-bit sums cannot wrap, and an
    // offset past the end of the file fails in the reader.
    const qint64 pgciStart = qint64(quint32(reader->readDWord(IfoPgciSector))) * 2048;

    if (reader->readWord(IfoSubpictureCount) == 0 || reader->readByte(IfoSubpictureAttr) != 1) {
        processor->printWarning(QStringLiteral("Missing language id.\n"));
    } else {
        QString code;
        code += QChar(reader->readByte(IfoSubpictureLang));
        code += QChar(reader->readByte(IfoSubpictureLang + 1));
        const QString lower = code.toLower();
        int found = -1;
        // Compares the lower-cased code with the second column and takes the first match. Rows
        // without that column are passed over, and with no match languageIdx keeps its former
        // value.
        for (int i = 0; i < languageTable.size() && found < 0; ++i)
            if (languageTable[i].size() > 1 && languageTable[i][1] == lower)
                found = i;
        if (found >= 0) {
            languageIdx = found;
            processor->print(QStringLiteral("Set language to: %1\n").arg(code));
        } else {
            processor->printWarning(QStringLiteral("Illegal language id: %1\n").arg(code));
        }
    }

    // The chain offset counts from the start of the table, not of the file. In a file from
    // buildIfo, sector 2 gives 0x1000, the value 0x10 stored at 0x100C leads to 0x1010, and the
    // palette is read at 0x10B4.
    const qint64 pgcStart = pgciStart + qint64(quint32(reader->readDWord(pgciStart + 12)));
    processor->print(QStringLiteral("Reading palette from offset: %1\n").arg(hex8(pgcStart)));
    const QByteArray entries = reader->readBytes(pgcStart + IfoPgcPalette, 64);
    // Each entry is 0, Y, Cr, Cb.
    for (int i = 0; i < 16; ++i)
        srcPalette->setEntryYCbCr(i, quint8(entries[4 * i + 1]), quint8(entries[4 * i + 3]),
                                  quint8(entries[4 * i + 2]));
}

QVector<uchar> SupDVD::buildIfo(int screenHeight, int languageIndex, const Palette* palette)
{
    QVector<uchar> ifo(IfoSize, 0);
    // Any height but 480 is written as PAL, including the 0 that writeIfo passes when there is no
    // caption.
    const int video = screenHeight == 480 ? 0x4F01 : 0x5F01;
    const QString code = languageCode2(languageIndex);

    writeLatin1String(ifo, 0, QStringLiteral("DVDVIDEO-VTS"));
    writeDWordBE(ifo, 0x12, 4);
    writeDWordBE(ifo, 0x1C, 4);
    writeDWordBE(ifo, 0x80, 0x7FF);
    writeDWordBE(ifo, 0xC8, 1);
    writeDWordBE(ifo, IfoPgciSector, 2);
    writeWordBE(ifo, IfoMenuVideo, video);
    writeWordBE(ifo, IfoTitleVideo, video);
    writeWordBE(ifo, IfoSubpictureCount, 1);
    ifo[IfoSubpictureAttr] = 1;
    // Cut to two characters because the field readIfo reads back is two bytes wide.
    writeLatin1String(ifo, IfoSubpictureLang, code.left(2));
    writeWordBE(ifo, 0x800, 1);
    writeDWordBE(ifo, 0x804, 0x0C);
    writeWordBE(ifo, 0x80C, 1);
    writeWordBE(ifo, 0x80E, 1);
    writeWordBE(ifo, 0x1000, 1);
    writeDWordBE(ifo, 0x1004, 0x119);
    // The value exceeds INT_MAX, hence the unsigned literal and the cast; the cast keeps the bit
    // pattern.
    writeDWordBE(ifo, 0x1008, int(0x81000000u));
    writeDWordBE(ifo, 0x100C, 0x10);
    ifo[0x1012] = 1;
    ifo[0x1013] = 1;
    // Entries 0, Y, Cr, Cb.
    for (int i = 0; i < 16; ++i) {
        // A null palette writes sixteen entries of zeros. The order from entryYCbCr is Y, Cb, Cr,
        // so the last two are swapped for the file.
        const QVector<int> ycbcr = palette ? palette->entryYCbCr(i) : QVector<int>{0, 0, 0};
        const int e = IfoWrittenPgc + IfoPgcPalette + 4 * i;
        ifo[e + 1] = uchar(ycbcr[0]);
        ifo[e + 2] = uchar(ycbcr[2]);
        ifo[e + 3] = uchar(ycbcr[1]);
    }
    return ifo;
}

void SupDVD::writeIfo(const QString& fileName, const Subpicture* firstCaption, const Palette* palette)
{
    const QVector<uchar> ifo = buildIfo(firstCaption ? firstCaption->screenHeight : 0,
                                        processor->languageIndex, palette);
    QFile file(fileName);
    // Truncation happens on opening, so a later failure does not bring back the old content.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw QStringLiteral("File: '%1' can not be opened for writing.").arg(fileName);
    const qint64 written = file.write(reinterpret_cast<const char*>(ifo.constData()), ifo.size());
    // QFile buffers writes, so a full disk may show up only here; the result is kept because
    // write() alone can report success too early.
    const bool flushed = file.flush();
    file.close();
    if (written != ifo.size() || !flushed || file.error() != QFileDevice::NoError)
        throw QStringLiteral("File: '%1' can not be written.").arg(fileName);
}
