/*
 * Builds the bytes of VobSub files from the inside out: a bitmap becomes run-length data for two
 * fields, that data and a control area become a subpicture unit, the unit is cut into 2048-byte
 * packs, and the packs are joined into the SUB while the IDX lines record where they begin.
 * Offsets inside a unit count from its first byte, so the four header bytes are part of them. The
 * builders share no state; a caller that puts its own unit together must pass matching sizes and
 * offsets along.
 */
#include "VobSubPacks.h"

#include "Bitmap.h"
#include "SubstreamDVD.h"
#include "TestFiles.h"

namespace VobSubPacks {

QByteArray hexBytes(const char* s) { return QByteArray::fromHex(QByteArray(s).replace(' ', "")); }

QByteArray word(int v) { return QByteArray(1, char(v >> 8)) + QByteArray(1, char(v)); }

// The fixed part is 14 bytes of pack header plus 15 of PES with a PTS or 10 without, which leaves
// 2019 or 2024 of the 2048 bytes for the payload.
QByteArray pack(int stream, bool first, const QByteArray& payload)
{
    QByteArray pes = hexBytes("000001BD 0000 81");
    pes += first ? hexBytes("80 05 2100 05BF21") : hexBytes("00 00");
    pes += char(0x20 + stream);
    pes += payload;
    const int length = int(pes.size()) - 6;
    pes[4] = char(length >> 8);
    pes[5] = char(length);
    QByteArray p = hexBytes("000001BA4402C48204A90189C3F8") + pes;
    Q_ASSERT(p.size() <= 2048);
    // Fewer than six bytes cannot hold a padding packet's start code and length, so such a gap is
    // filled with bare FF bytes.
    if (2048 - p.size() >= 6)
        p += hexBytes("000001BE") + word(2048 - int(p.size()) - 6);
    p += QByteArray(2048 - int(p.size()), '\xFF');
    return p;
}

QByteArray packs(int stream, const QByteArray& unit)
{
    // Room for the payload: 2019 bytes beside a PTS, 2024 without.
    QByteArray out = pack(stream, true, unit.left(2019));
    for (int at = 2019; at < unit.size(); at += 2024)
        out += pack(stream, false, unit.mid(at, 2024));
    return out;
}

QByteArray spu(const QByteArray& rle, const QByteArray& control)
{
    return word(4 + int(rle.size()) + int(control.size())) + word(4 + int(rle.size())) + rle + control;
}

QByteArray control(int n, const QByteArray& commands, int oddAt, bool withOffsets)
{
    const int co = 4 + n;
    QByteArray cmds = commands;
    if (withOffsets)
        cmds += hexBytes("06 0004") + word(oddAt);
    cmds += hexBytes("FF");
    // With n = 100 and 20 bytes in cmds, co is 104 and the stop sequence begins at 104 + 4 + 20 =
    // 128; the 4 is the delay and the pointer in front of the commands.
    const int second = co + 4 + int(cmds.size());
    return hexBytes("0000") + word(second) + cmds + hexBytes("0050") + word(second) + hexBytes("02 FF");
}

Rle smallRle()
{
    Bitmap b(4, 2);
    const char* rows[] = {"1230", "0321"};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            b.setPixel(x, y, rows[y][x] - '0');
    const QByteArray even = SubstreamDVD::encodeLines(&b, true);
    return {even + SubstreamDVD::encodeLines(&b, false), 4 + int(even.size())};
}

const QByteArray areaAndColours = hexBytes("01 03 3210 04 FFF0 05 000003 000001");

namespace {

// Two 12-bit coordinates in three bytes.
QByteArray coordinatePair(int first, int last)
{
    // For 240 (0x0F0) and 359 (0x167) the bytes are 0F 01 67: the middle one holds the low digit
    // of the first and the high digit of the last.
    QByteArray b(3, '\0');
    b[0] = char(first >> 4);
    b[1] = char(((first & 0xF) << 4) | (last >> 8));
    b[2] = char(last);
    return b;
}

// A box of colour 1 framed by colour 2, two pixels wide; a diagonal of
// colour 3 tells the rows apart.
Bitmap framedBox(int width, int height)
{
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool frame = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
            b.setPixel(x, y, frame ? 2 : (x % height == y ? 3 : 1));
        }
    return b;
}

QByteArray idxTime(int ms)
{
    return QString::asprintf("%02d:%02d:%02d:%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000).toLatin1();
}

} // namespace

QByteArray captionUnit(const Bitmap& image, int x, int y)
{
    const QByteArray even = SubstreamDVD::encodeLines(&image, true);
    const QByteArray rle = even + SubstreamDVD::encodeLines(&image, false);
    const QByteArray commands = hexBytes("01 03 3210 04 FFF0 05") + coordinatePair(x, x + image.width - 1)
        + coordinatePair(y, y + image.height - 1);
    return spu(rle, control(int(rle.size()), commands, 4 + int(even.size())));
}

QString writeVobSub(const QString& base, const QVector<Track>& tracks, const QString& timeOffset)
{
    QByteArray sub;
    QByteArray idx = "# VobSub index file, v7 (do not modify this line!)\nsize: 720x576\n"
                     "palette: 000000, f0f0f0, 202020, 808080, 0000ff, 00ff00, ff0000, ffff00, "
                     "00ffff, ff00ff, 404040, c0c0c0, 800000, 008000, 000080, 808000\n";
    if (!timeOffset.isEmpty())
        idx += "time offset: " + timeOffset.toLatin1() + "\n";
    for (const Track& t : tracks) {
        idx += "id: " + t.code.toLatin1() + ", index: " + QByteArray::number(t.index) + "\n";
        for (int k = 0; k < t.captions; ++k) {
            // Sizes differ between captions and between languages.
            const int width = 120 + 40 * k + 10 * t.index;
            const int height = 24 + 4 * k;
            // The position is taken before this caption's packs are appended, so it is where its
            // first pack starts, a multiple of 0x800 written in hexadecimal.
            idx += "timestamp: " + idxTime(1000 * (k + 1)) + ", filepos: " + QByteArray::number(sub.size(), 16)
                   + "\n";
            sub += packs(t.index, captionUnit(framedBox(width, height), 300 - width / 2, 480 - height));
        }
    }
    TestFiles::writeFile(base + QStringLiteral(".sub"), sub);
    return TestFiles::writeFile(base + QStringLiteral(".idx"), idx);
}

} // namespace VobSubPacks
