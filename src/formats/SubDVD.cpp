/*
 * Reads and writes DVD subtitles as a text index plus a file of 2048-byte packs. Reading takes two
 * steps: readIdxFile turns the timestamp lines of one language into captions that hold a start
 * time, a screen size and a file offset, then parseAllSpus has parseSpu follow the packs from that
 * offset, noting where the run-length data lies and collecting the control area. The steps share
 * captions and streamIndex, so the index must be read first. Writing goes the other way:
 * encodeSubPackets builds the packs of one caption, and writeIdxFile lists the offsets and start
 * times passed to it.
 */
#include "formats/SubDVD.h"

#include "Bitmap.h"
#include "Constants.h"
#include "DvdSubpicture.h"
#include "Palette.h"
#include "SubtitleProcessor.h"
#include "TimeCodes.h"
#include "WindowedFileReader.h"

#include <QFile>
#include <QStringConverter>
#include <QTextStream>

#include <cstring>

namespace {

// Pads with zeros on the left up to the given digits; a longer number keeps all its digits.
QString hex(qint64 v, int digits) { return QString::number(v, 16).rightJustified(digits, QLatin1Char('0')); }

// MPEG-2 pack header: start code, system clock reference, mux rate, no stuffing.
const uchar packHeader[14] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x02, 0xC4, 0x82,
                              0x04, 0xA9, 0x01, 0x89, 0xC3, 0xF8};
// PES header of an SPU's first packet (private stream 1, with PTS, substream
// 0x20), followed by the SPU size and control offset.
const uchar firstPesHeader[19] = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x81, 0x80, 0x05, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00};
// PES header of a continuation packet (no PTS).
const uchar nextPesHeader[10] = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x81, 0x00, 0x00, 0x20};

// The literals 2015, 2024 and 2028 in encodeSubPackets are derived from this size and the header
// lengths, so they must change together with it.
constexpr int packSize = 2048;

void putWord(char* p, int v)
{
    p[0] = char(v >> 8);
    p[1] = char(v);
}

// Padding packet filling `gap` bytes at p (gap > 5).
void putPadding(char* p, int gap)
{
    p[0] = 0x00; p[1] = 0x00; p[2] = 0x01; p[3] = char(0xBE);
    // The length field leaves out the six bytes of start code and length, so a gap of 100 stores
    // 94. A gap of 6 gives a packet with no content, which is the smallest that fits.
    putWord(p + 4, gap - 6);
    std::memset(p + 6, 0xFF, size_t(gap - 6));
}

bool parseDecimal(const QString& s, int* v)
{
    // The value is written even when parsing fails, so callers test the result before they use it.
    bool ok = false;
    *v = s.trimmed().toInt(&ok, 10);
    return ok;
}

} // namespace

SubDVD::SubDVD(const QString& subFileName, const QString& idxFileName, SubtitleProcessor* processor)
    : QObject(nullptr), SubstreamDVD(processor), idxFileName(idxFileName), subFileName(subFileName)
{
}

SubDVD::~SubDVD() = default;

// ---------------------------------------------------------------- IDX reading

void SubDVD::readIdxFile(int requestedLanguage)
{
    QFile file(idxFileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw QStringLiteral("Idx file '%1' can not be opened for reading.").arg(idxFileName);
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Latin1);

    // A language the user asked for wins over the file's own langidx, also
    // when the file names none or names it after the first block.
    int langIdx = requestedLanguage != -1 ? requestedLanguage : 0;
    // Starts as false, so timestamp lines ahead of the first id line are taken too; activeFound
    // still demands a matching id line before the end of the file.
    bool inactive = false;
    bool activeFound = false;
    // Captions may already be in the list, so the check at the end compares against this count
    // rather than against zero.
    const int firstCaption = int(captions.size());

    QString raw;
    while (in.readLineInto(&raw)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Only the first colon separates key and value, because times and the id and timestamp
        // values contain colons themselves. A key with nothing after its colon is reported and
        // skipped.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0 || colon == line.size() - 1) {
            processor->printError(QStringLiteral("Illegal key: %1\n").arg(line));
            continue;
        }
        const QString key = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();

        if (key == QLatin1String("size")) {
            const QStringList parts = value.split(QLatin1Char('x'), Qt::SkipEmptyParts);
            if (parts.size() < 2)
                throw QStringLiteral("Illegal size: %1").arg(value);
            // Both numbers are checked before either is stored, so a bad height leaves the
            // previous screen size whole. "720x576" gives 720 and 576.
            int w, h;
            if (!parseDecimal(parts[0], &w) || w < 2 || w > Bitmap::maxDimension)
                throw QStringLiteral("Illegal screen width: %1").arg(parts[0]);
            if (!parseDecimal(parts[1], &h) || h < 2 || h > Bitmap::maxDimension)
                throw QStringLiteral("Illegal screen height: %1").arg(parts[1]);
            screenWidth = w;
            screenHeight = h;
        } else if (key == QLatin1String("org")) {
            const QStringList parts = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (parts.size() < 2)
                throw QStringLiteral("Illegal origin: %1").arg(value);
            int x, y;
            if (!parseDecimal(parts[0], &x) || x < 0 || x > Bitmap::maxDimension)
                throw QStringLiteral("Illegal x origin: %1").arg(parts[0]);
            if (!parseDecimal(parts[1], &y) || y < 0 || y > Bitmap::maxDimension)
                throw QStringLiteral("Illegal y origin: %1").arg(parts[1]);
            originX = x;
            originY = y;
        } else if (key == QLatin1String("time offset")) {
            // A whole number counts milliseconds and becomes 90 kHz ticks, so 1000 gives 90000;
            // other text, a negative number included, goes to parseTimeString. The delay is added
            // while a timestamp line is read, so it affects only the timestamp lines that follow.
            bool ok = false;
            const qint64 ms = value.toLongLong(&ok, 10);
            if (ok && ms >= 0) {
                if (ms * 90 > INT_MAX)
                    throw QStringLiteral("Illegal time offset: %1").arg(value);
                delay = int(ms * 90);
            } else {
                const int t = parseTimeString(value, &ok);
                if (!ok)
                    throw QStringLiteral("Illegal time offset: %1").arg(t);
                delay = t;
            }
        } else if (key == QLatin1String("palette")) {
            // Empty parts are kept so that a missing colour fails as an illegal entry instead of
            // moving the later colours down one index. A list shorter than 16 leaves the remaining
            // entries as they were.
            const QStringList parts = value.split(QLatin1Char(','), Qt::KeepEmptyParts);
            if (parts.isEmpty() || parts.size() > 16)
                throw QStringLiteral("Illegal palette definition: %1").arg(value);
            for (int i = 0; i < parts.size(); ++i) {
                bool ok = false;
                const qint64 v = parts[i].trimmed().toLongLong(&ok, 16);
                if (!ok || v < 0 || v > 0xFFFFFFFFLL)
                    throw QStringLiteral("Illegal palette entry: %1").arg(parts[i]);
                srcPalette->setEntryArgb(i, QRgb(v) & 0x00FFFFFFu);
            }
        } else if (key == QLatin1String("langidx")) {
            if (requestedLanguage == -1) {
                int v;
                if (!parseDecimal(value, &v))
                    throw QStringLiteral("Illegal language idx: %1").arg(-1);
                if (v < 0)
                    throw QStringLiteral("Illegal language idx: %1").arg(v);
                // An id line is compared with langIdx at the moment it is read, so this value has
                // no effect on id lines that came earlier.
                langIdx = v;
            } else {
                langIdx = requestedLanguage;
            }
        } else if (key == QLatin1String("id")) {
            // For "en, index: 0" the code is the text before the comma, "en", and the split at the
            // colon further down yields " 0", which is parsed as index 0.
            QString code = value.section(QLatin1Char(','), 0, 0);
            // A malformed id still opens a new block, so the previous block's
            // state never carries over to the lines that follow.
            int tableIndex = -1;
            if (code.size() != 2) {
                processor->printWarning(QStringLiteral("Illegal language id: %1\n").arg(code));
            } else {
                if (code == QLatin1String("iw")) {
                    processor->printWarning(QStringLiteral("IDX file uses deprecated language code: 'iw'. Changing to 'he'.\n"));
                    code = QStringLiteral("he");
                } else if (code == QLatin1String("ji")) {
                    processor->printWarning(QStringLiteral("IDX file uses deprecated language code: 'ji'. Changing to 'yi'.\n"));
                    code = QStringLiteral("yi");
                }
                for (int i = 0; i < languageTable.size(); ++i)
                    if (languageTable[i].value(1) == code) {
                        tableIndex = i;
                        break;
                    }
                if (tableIndex < 0)
                    processor->printWarning(QStringLiteral("Illegal language id: %1\n").arg(code));
            }
            const QString name = tableIndex >= 0 ? languageTable[tableIndex].value(0) : QStringLiteral("?");
            const QStringList parts = value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
            if (parts.size() < 2) {
                processor->printError(QStringLiteral("Missing index key: %1\n").arg(value));
                // Without an index the block cannot be matched, so its timestamps are skipped
                // until another id line opens an active block.
                inactive = true;
                continue;
            }
            int index;
            if (!parseDecimal(parts[1], &index))
                throw QStringLiteral("Illegal language index: %1").arg(-1);
            if (index < 0)
                throw QStringLiteral("Illegal language index: %1").arg(index);
            if (index != langIdx) {
                processor->printWarning(QStringLiteral("Language id %1(index:%2) inactive -> ignored\n").arg(code).arg(index));
                inactive = true;
            } else {
                inactive = false;
                activeFound = true;
                loadedLanguageIndex = langIdx;
                // parseSpu compares this with the substream id byte minus 0x20 to tell this
                // language's packets from others. An unknown language code still loads; it only
                // leaves languageIdx unchanged.
                streamIndex = index;
                if (tableIndex >= 0)
                    languageIdx = tableIndex;
            }
            // Sent for inactive blocks as well, so a listener learns of the other languages in the
            // file. Index 3 with an unknown code gives "03 - ?".
            emit addLanguage(QStringLiteral("%1 - %2").arg(index, 2, 10, QLatin1Char('0')).arg(name));
        } else if (key == QLatin1String("timestamp")) {
            if (inactive)
                continue;
            // Given "00:00:10:500, filepos: 000001800", the first part is the time and the second
            // splits at its colon into the name and a hexadecimal offset, here 0x1800 = 6144, the
            // start of the fourth pack.
            const QStringList parts = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (parts.size() < 2)
                throw QStringLiteral("Illegal timestamp entry: %1").arg(value);
            bool ok = false;
            const int ticks = parseTimeString(parts[0].trimmed(), &ok);
            if (!ok)
                throw QStringLiteral("Illegal timestamp: %1").arg(parts[0]);
            // Added in 64 bits so that a sum outside the int range is caught here before it is
            // narrowed for startTime.
            const qint64 start = qint64(ticks) + delay;
            if (start > INT_MAX || start < INT_MIN)
                throw QStringLiteral("Illegal timestamp: %1").arg(parts[0]);
            const QStringList pos = parts[1].trimmed().toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
            if (pos.size() < 2)
                throw QStringLiteral("Missing filepos: %1").arg(value);
            const qint64 filePos = pos[1].trimmed().toLongLong(&ok, 16);
            if (!ok || filePos < 0 || filePos > INT_MAX)
                throw QStringLiteral("Illegal filepos: %1").arg(pos[1].trimmed());
            auto pic = std::make_unique<DvdSubpicture>();
            pic->fileOffset = filePos;
            // The caption copies the screen size known so far, so a size line has to come before
            // the timestamps it is meant for.
            pic->screenWidth = screenWidth;
            pic->screenHeight = screenHeight;
            pic->startTime = int(start);
            captions.push_back(std::move(pic));
        }
    }
    // readLineInto returns false at the end of the file and on a read error alike, so without this
    // check a partly read index would pass as complete.
    if (in.status() != QTextStream::Ok || file.error() != QFileDevice::NoError)
        throw QStringLiteral("Idx file '%1' can not be read.").arg(idxFileName);
    if (!activeFound)
        throw QStringLiteral("langidx: %1 does not match an index in the IDX file. Unable to read any subpictures.")
            .arg(langIdx);
    if (int(captions.size()) == firstCaption)
        throw QStringLiteral("No subpictures were detected in IDX file.");
    emit maxProgressChanged(int(captions.size()));
}

// ---------------------------------------------------------------- IDX writing

void SubDVD::writeIdxFile(const QString& fileName, const Subpicture* firstCaption,
                          const QVector<qint64>& fileOffsets, const QVector<int>& startTimes,
                          const Palette* palette)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw QStringLiteral("File: '%1' can not be opened for writing.").arg(fileName);
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Latin1);

    // An invalid language index falls back to entry 0, since both the name and the code are looked
    // up with it below.
    const int lang = isValidLanguageIndex(processor->languageIndex) ? processor->languageIndex : 0;
    QStringList colours;
    for (int i = 0; i < palette->size; ++i)
        colours << hex(palette->argbAt(i) & 0x00FFFFFFu, 6);

    // The height loses the crop offset at top and bottom: 576 with an offset of 70 is written as
    // 436. The language index is 0 here because the packet headers carry substream 0x20, which
    // parseSpu reads as stream 0; the two must agree. The size line must stay ahead of the
    // timestamps, as readIdxFile copies it into each caption it creates.
    out << "# VobSub index file, v7 (do not modify this line!)\n"
        << "# Created by " << programTitle << "\n\n"
        << "# Frame size\n"
        << "size: " << firstCaption->screenWidth << "x"
        << (firstCaption->screenHeight - 2 * processor->cropOffsetY) << "\n\n"
        << "# Origin - upper-left corner\n"
        << "org: 0, 0\n\n"
        << "# Scaling\n"
        << "scale: 100%, 100%\n\n"
        << "# Alpha blending\n"
        << "alpha: 100%\n\n"
        << "# Smoothing\n"
        << "smooth: OFF\n\n"
        << "# Fade in/out in milliseconds\n"
        << "fadein/out: 0, 0\n\n"
        << "# Force subtitle placement relative to (org.x, org.y)\n"
        << "align: OFF at LEFT TOP\n\n"
        << "# For correcting non-progressive desync. (in millisecs or hh:mm:ss:ms)\n"
        << "time offset: 0\n\n"
        << "# ON: displays only forced subtitles, OFF: shows everything\n"
        << "forced subs: OFF\n\n"
        << "# The palette of the generated file\n"
        << "palette: " << colours.join(QStringLiteral(", ")) << "\n\n"
        << "# Custom colors (transp idxs and the four colors)\n"
        << "custom colors: OFF, tridx: 1000, colors: 000000, 444444, 888888, cccccc\n\n"
        << "# Language index in use\n"
        << "langidx: 0\n\n"
        << "# " << languageName(lang) << "\n"
        << "id: " << languageCode2(lang) << ", index: 0\n"
        << "# Decomment next line to activate alternative name in DirectVobSub / Windows Media Player 6.x\n"
        << "# alt: " << languageName(lang) << "\n"
        << "# Vob/Cell ID: 1, 1 (PTS: 0)\n";
    // Entries without a partner in the other list are left out.
    const int n = qMin(fileOffsets.size(), startTimes.size());
    for (int i = 0; i < n; ++i) {
        // hh:mm:ss:mmm - a colon before the milliseconds, as readers expect.
        QString t = formatTime(startTimes[i]);
        t[t.lastIndexOf(QLatin1Char('.'))] = QLatin1Char(':');
        out << "timestamp: " << t << ", filepos: " << hex(fileOffsets[i], 9) << "\n";
    }
    // Text can wait in the stream's buffer and then in the file's, so both are flushed and
    // checked. A full disk may show up only at this point, or at the close below.
    out.flush();
    if (out.status() != QTextStream::Ok || !file.flush() || file.error() != QFileDevice::NoError)
        throw QStringLiteral("File: '%1' could not be written.").arg(fileName);
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw QStringLiteral("File: '%1' could not be written.").arg(fileName);
}

// ---------------------------------------------------------------- SUB reading

void SubDVD::parseAllSpus()
{
    reader = std::make_unique<WindowedFileReader>(subFileName);
    const qint64 length = reader->length();
    // Captions are moved over in their old order. Only entries up to i have been moved at any
    // time, so captions[i + 1] is still in place to supply the end offset of caption i.
    std::vector<std::unique_ptr<DvdSubpicture>> kept;
    for (size_t i = 0; i < captions.size(); ++i) {
        emit currentProgressChanged(int(i));
        processor->printX(QStringLiteral("# %1\n").arg(i + 1));
        // A caption's packs end where the next one's begin; the last caption may run to the end of
        // the file.
        const qint64 end = i + 1 < captions.size() ? captions[i + 1]->fileOffset : length;
        parseSpu(captions[i].get(), end);
        if (captions[i]->rleFragments.isEmpty()) {
            // Nothing of the caption's own subpicture was found at its position.
            processor->printWarning(QStringLiteral("No subpicture found at ofs %1 - caption dropped.\n")
                                        .arg(hex(captions[i]->fileOffset, 8)));
            continue;
        }
        kept.push_back(std::move(captions[i]));
    }
    captions = std::move(kept);
    if (captions.empty())
        throw QStringLiteral("No subpictures were detected in SUB file.");
    emit currentProgressChanged(int(captions.size()));
    processor->printX(QStringLiteral("\nDetected %1 forced captions.\n").arg(numForcedFrames));
}

void SubDVD::parseSpu(DvdSubpicture* pic, qint64 endOffset)
{
    WindowedFileReader& r = *reader;
    qint64 ofs = pic->fileOffset;
    // The loop condition needs a value of at least 0. If the pack at fileOffset is not the start
    // of a subpicture of this stream, the loop therefore ends after that one pack, no fragment is
    // stored and parseAllSpus drops the caption.
    int controlSize = -1;  // none yet
    int controlOffset = 0;
    int expectedRle = 0;
    // File position at which the control area would start if the subpicture's data ran on without
    // headers in between. Each further pack moves it on by the header bytes that interrupt the
    // data.
    qint64 controlPos = 0;
    int copied = 0;
    qint64 rleTotal = 0;
    bool firstSeen = false;
    QByteArray ctrl;

    do {
        if (r.readDWord(ofs) != 0x000001BA)
            throw QStringLiteral("Missing packet identifier at ofs %1").arg(hex(ofs, 8));
        // The pack header takes 14 bytes, and the low three bits of its last byte count the
        // stuffing bytes that follow it.
        const qint64 p = ofs + 14 + (r.readByte(ofs + 13) & 7);
        if (r.readDWord(p) != 0x000001BD)
            throw QStringLiteral("Missing packet identifier at ofs %1").arg(hex(p, 8));
        // The length word at p + 4 counts the bytes after itself, hence the 6. The substream id
        // stands behind the 9 fixed header bytes and the h optional ones.
        const qint64 packetEnd = p + 6 + r.readWord(p + 4);
        const int flags = r.readByte(p + 7);
        const int h = r.readByte(p + 8);
        const qint64 idPos = p + 9 + h;
        if (idPos >= packetEnd)
            throw QStringLiteral("Invalid packet length at ofs %1").arg(hex(p, 8));

        if (r.readByte(idPos) - 0x20 != streamIndex) {  // a packet of another language
            ofs = packetEnd;
            if (packetEnd % packSize) {
                // Packs start at multiples of 2048, so an end in between is rounded up: 6200 /
                // 2048 is 3, and the next pack is sought at 8192.
                ofs = (packetEnd / packSize + 1) * packSize;
                processor->printWarning(QStringLiteral("Offset to next fragment is invalid. Fixed to: %1\n").arg(hex(ofs, 8)));
            }
            // The foreign pack lies between two parts of this caption's data, so the expected
            // control position moves by its whole size.
            controlPos += packSize;
            continue;
        }

        qint64 dataStart;
        // A time stamp takes five header bytes and is present only in the first packet of a
        // subpicture, so it marks the start; other packets are continuations.
        if (h > 4 && (flags & 0x80)) {
            if (firstSeen) {
                // The next caption starts before this one was complete.
                processor->printWarning(QStringLiteral("Unexpected start of a subpicture at ofs %1 - caption truncated.\n")
                                            .arg(hex(ofs, 8)));
                break;
            }
            // Both words belong to the subpicture header at idPos + 1. With a size of 1000 and an
            // offset of 900, 898 bytes of run-length data and 98 control bytes are expected, which
            // with the 4 header bytes make up the 1000.
            const int spuSize = r.readWord(idPos + 1);
            controlOffset = r.readWord(idPos + 3);
            expectedRle = controlOffset - 2;
            controlSize = spuSize - controlOffset - 2;
            if (controlSize < 0 || controlOffset < 2)
                throw QStringLiteral("Invalid control buffer size");
            ctrl = QByteArray(controlSize, '\0');
            firstSeen = true;
            dataStart = idPos + 5;
            controlPos = idPos + 3 + controlOffset;
        } else {
            dataStart = idPos + 1;
            if (!firstSeen) {
                processor->printWarning(QStringLiteral("Invalid fragment skipped at ofs %1\n").arg(hex(ofs, 8)));
                ofs = packetEnd;
                continue;
            }
            controlPos += dataStart - ofs;
        }
        // Keeps payload from going negative, which qBound needs for a valid upper limit.
        if (packetEnd < dataStart)
            throw QStringLiteral("Invalid packet length at ofs %1").arg(hex(p, 8));

        // The packet's last n bytes belong to the control area.
        const qint64 payload = packetEnd - dataStart;
        // Say a caption at offset 0 has a control offset of 3000 and 30 control bytes. controlPos
        // is 28 + 3 + 3000 = 3031, past the first packet's end at 2048, so n is 0 and 2015 bytes
        // are run-length data. The second pack adds 24 header bytes, making 3055; its packet ends
        // at 3085, so n is 30 and the other 983 bytes are run-length data. Together that is 2998,
        // the expected 3000 - 2. Subtracting copied keeps this right when the control area spans
        // packets.
        const qint64 n = qBound<qint64>(0, packetEnd - controlPos - copied, payload);
        // ctrl holds exactly controlSize bytes, so a packet with surplus data at its end must not
        // be copied in full.
        const int take = int(qMin<qint64>(n, controlSize - copied));
        if (take > 0) {
            const QByteArray bytes = r.readBytes(packetEnd - n, take);
            std::memcpy(ctrl.data() + copied, bytes.constData(), size_t(take));
            copied += take;
        }
        const int fragmentSize = int(payload - n);
        // Only position and length are recorded, not the bytes. A packet made up entirely of
        // control data adds a fragment of length 0.
        pic->rleFragments.append(RleFragment(dataStart, fragmentSize));
        rleTotal += fragmentSize;

        ofs = packetEnd;
        // Alignment matters only while control bytes are still missing; after the last packet the
        // loop ends and ofs is not used again.
        if (copied < controlSize && packetEnd % packSize) {
            ofs = (packetEnd / packSize + 1) * packSize;
            processor->printWarning(QStringLiteral("Offset to next fragment is invalid. Fixed to: %1").arg(hex(ofs, 8)));
            rleTotal += ofs - packetEnd;
        }
    } while (controlSize >= 0 && copied < controlSize && ofs < endOffset);

    if (!firstSeen)
        return;  // no control area: the caller drops the caption

    if (copied != controlSize) {
        processor->printWarning(QStringLiteral("Control buffer size inconsistent.\n"));
        // 0xFF is the end command of a DVD control sequence, so the missing tail is filled with
        // ends rather than with zero bytes, which would read as other commands.
        std::memset(ctrl.data() + copied, 0xFF, size_t(controlSize - copied));
    }
    if (rleTotal != expectedRle)
        processor->printWarning(QStringLiteral("RLE buffer size inconsistent.\n"));
    pic->rleSize = int(qMin<qint64>(rleTotal, INT_MAX));

    // The fragments and rleSize are already set when the control data is applied, and
    // storeOriginal comes last so that it runs on the finished caption.
    const ControlInfo info = parseControlSequences(pic, ctrl, controlOffset, controlPos, false);
    finishControlSequences(pic, info);
    pic->storeOriginal();
}

// ---------------------------------------------------------------- SUB writing

QByteArray SubDVD::encodeSubPackets(DvdSubpicture* caption, Bitmap* bitmap)
{
    const EncodedSpu spu = encodeSpu(caption, bitmap);
    const int R = int(spu.rle.size());
    const int L = int(spu.control.size());

    char pes[19];
    std::memcpy(pes, firstPesHeader, sizeof pes);
    const qint64 pts = caption->startTime;
    // The 33-bit time is spread over five bytes, with the lowest bit of the first, third and fifth
    // fixed to 1 as a marker. A start time of 90000 gives 21 00 05 BF 21 in hexadecimal.
    pes[9] = char(((pts >> 29) & 0x0E) | 0x21);
    pes[10] = char((pts >> 22) & 0xFF);
    pes[11] = char(((pts >> 14) & 0xFF) | 1);
    pes[12] = char((pts >> 7) & 0xFF);
    pes[13] = char(((pts << 1) & 0xFF) | 1);
    putWord(pes + 15, spu.spuSize());
    putWord(pes + 17, spu.controlOffset());

    const QByteArray data = spu.rle + spu.control;  // the SPU after its header
    const int T = 14 + 19 + L + R;
    if (T <= packSize) {
        const int gap = packSize - T;
        // A padding packet needs at least six bytes, so a gap of 1 to 5 is filled by lengthening
        // the PES header. With 2012 data bytes T is 2045 and the gap 3: the packet length becomes
        // 2045 - 20 + 3 = 2028 and the header length 8, which lets a reader step over the stuffing
        // to the substream id.
        const int stuffing = gap >= 1 && gap <= 5 ? gap : 0;
        putWord(pes + 4, T - 20 + stuffing);
        pes[8] = char(5 + stuffing);
        QByteArray out(packSize, '\0');
        char* o = out.data();
        std::memcpy(o, packHeader, 14);
        // The header is copied in two pieces because the stuffing belongs between the time stamp
        // and the substream id.
        std::memcpy(o + 14, pes, 14);
        std::memset(o + 28, 0xFF, size_t(stuffing));
        std::memcpy(o + 28 + stuffing, pes + 14, 5);
        std::memcpy(o + 33 + stuffing, data.constData(), size_t(data.size()));
        if (gap - stuffing > 5)
            putPadding(o + T + stuffing, gap - stuffing);
        return out;
    }

    // The first pack has room for 2048 - 33 = 2015 data bytes, a continuation for 2048 - 24 =
    // 2024. With R = 5000 and L = 30, v starts at 2985, above 1994, so a second continuation is
    // added and v drops to 961. The last pack then holds 961 + 30 = 991 bytes, and the caption
    // takes three packs.
    int packs = 1;  // continuation packs
    int v = R - 2015;
    while (v > 2024 - L) {
        ++packs;
        v -= 2024;
    }
    QByteArray out((packs + 1) * packSize, '\0');
    char* o = out.data();
    putWord(pes + 4, 2028);
    pes[8] = 5;
    std::memcpy(o, packHeader, 14);
    std::memcpy(o + 14, pes, 19);
    int pos = 0;
    const int total = int(data.size());
    // T above 2048 means there are more than 2015 data bytes, so this copy stays inside data.
    std::memcpy(o + 33, data.constData(), 2015);
    pos = 2015;
    for (int k = 1; k <= packs; ++k) {
        char* pack = o + k * packSize;
        const int left = total - pos;
        const int n = qMin(left, 2024);
        std::memcpy(pack, packHeader, 14);
        std::memcpy(pack + 14, nextPesHeader, 10);
        // The length counts three header bytes, the substream id and the data. A full pack gives 4
        // + 2024 = 2028; the last one states only what is left, so that parseSpu finds the true
        // end of the control area.
        putWord(pack + 18, k < packs ? 2028 : 4 + left);
        std::memcpy(pack + 24, data.constData() + pos, size_t(n));
        pos += n;
        if (k == packs && 2024 - n > 5)
            putPadding(pack + 24 + n, 2024 - n);
    }
    return out;
}
