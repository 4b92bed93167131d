// HD-DVD SUP reader: hand-built packets for the control commands, the alpha
// tables, the field decoder and hostile files.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "HdFieldWriter.h"
#include "TestFiles.h"
#include "ProcessorLog.h"
#include "formats/SupHD.h"
#include "model/Bitmap.h"
#include "model/HdSubpicture.h"
#include "model/Palette.h"

namespace {

using TestFiles::writeFile;

using Rows = QVector<QVector<int>>;

// Stores v in big-endian order over four bytes that must already exist from at onward. At i = 0
// the shift is 24, so the top byte comes first: 0x12345678 becomes 12 34 56 78. Besides be32, the
// hostile rows use it to patch a finished packet in place.
void put32(QByteArray& b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}

QByteArray be32(quint32 v)
{
    // The buffer gets its full four bytes first because put32 overwrites and does not append.
    QByteArray b(4, '\0');
    put32(b, 0, v);
    return b;
}


QByteArray cmdPalette(const QVector<QVector<int>>& yCrCb)
{
    QByteArray b(1, char(0x83));
    // The table has a fixed size of 256 entries of three bytes, so colours that are not given stay
    // 0, 0, 0. The caller's triples are written in the order Y, Cr, Cb, and no more than 256 of
    // them fit.
    QByteArray t(768, '\0');
    for (int i = 0; i < yCrCb.size(); ++i)
        for (int k = 0; k < 3; ++k)
            t[3 * i + k] = char(yCrCb[i][k]);
    return b + t;
}

// The third argument of leftJustified also cuts longer input, so the table is 256 bytes for any
// argument. The stored byte is the inverse of alpha: ff000000 makes entry 0 transparent, and the
// zero padding makes the entries after the given ones opaque.
QByteArray cmdAlpha(const QByteArray& table) { return QByteArray(1, char(0x84)) + table.leftJustified(256, '\0', true); }

// Packs two inclusive corners into six bytes, 12 bits per coordinate, with both x values before
// both y values. For x1 = 0x123 and x2 = 0x456 the bytes are 12 34 56.
QByteArray cmdArea(int x1, int y1, int x2, int y2)
{
    QByteArray b(1, char(0x85));
    b += char(x1 >> 4);
    // This byte is shared: the high nibble holds the low four bits of x1, the low nibble the top
    // four bits of x2. Values above 4095 would lose their upper bits.
    b += char(((x1 & 15) << 4) | ((x2 >> 8) & 15));
    b += char(x2 & 255);
    b += char(y1 >> 4);
    b += char(((y1 & 15) << 4) | ((y2 >> 8) & 15));
    b += char(y2 & 255);
    return b;
}

// Both offsets count from the packet base, which lies ten bytes after the "SP", and the even field
// comes first. The values are not checked here, which lets the hostile rows pass offsets that lead
// nowhere.
QByteArray cmdFields(quint32 even, quint32 odd) { return QByteArray(1, char(0x86)) + be32(even) + be32(odd); }

// One control sequence: delay, the index of the sequence its next field
// names, and its commands.
struct Seq {
    // Counted in steps of 1024 ticks, so 2 means 2048 ticks. It is written as two bytes, which
    // limits it to 0 to 65535.
    int delay;
    // An index into the list given to hdPacket, which turns it into an offset. It must name an
    // existing entry; a sequence that names itself ends the chain.
    int next;
    // Copied as it is, with no end code added, so the caller supplies the closing 0xFF or leaves
    // it out to build a broken sequence.
    QByteArray commands;
};

// Fields offsets from the packet base for a packet built by hdPacket.
quint32 evenRel() { return 10; }
// Holds only when the run-length bytes are the even field directly followed by the odd one, as the
// callers build them.
quint32 oddRel(const QByteArray& even) { return 10 + quint32(even.size()); }

// A packet: "SP", PTS, the run-length bytes from p + 20, then the control
// sequences. The first sequence has one unread byte (0x01) before its commands.
QByteArray hdPacket(quint32 pts, const QByteArray& rle, const QVector<Seq>& seqs, int lengthOverride = INT_MIN)
{
    QVector<int> at;   // offsets from the base
    // The base is p + 10 and the run-length bytes start at p + 20, hence 10 and not 20.
    int pos = 10 + int(rle.size());
    // The sequence positions are worked out before any byte is written, because a sequence may
    // name one that comes later.
    for (int i = 0; i < seqs.size(); ++i) {
        at << pos;
        // Six bytes are the delay (2) and the next offset (4). With 4 run-length bytes and 20
        // command bytes in the first sequence, at[0] is 14 and at[1] is 14 + 6 + 1 + 20 = 41.
        pos += 6 + (i == 0 ? 1 : 0) + int(seqs[i].commands.size());
    }
    QByteArray p("SP");
    // The PTS is stored low byte first, unlike the other numbers in the packet: 90000 is
    // 0x00015F90 and becomes 90 5F 01 00.
    for (int i = 0; i < 4; ++i)
        p += char((pts >> (8 * i)) & 0xFF);
    // Six filler bytes put the length at p + 12 and the control offset at p + 16. Several tests
    // patch those two places by number, so the header layout must not move.
    p += QByteArray(6, '\0');
    // The length counts from the base, so p + 10 + pos is the end of the packet. INT_MIN marks "no
    // override", which leaves 0 and negative lengths free for the hostile rows.
    p += be32(lengthOverride == INT_MIN ? quint32(pos) : quint32(lengthOverride));
    // With no sequences at all, the offset falls back to the first byte after the run-length data.
    p += be32(quint32(at.value(0, 10 + int(rle.size()))));
    p += rle;
    for (int i = 0; i < seqs.size(); ++i) {
        p += char(seqs[i].delay >> 8);
        p += char(seqs[i].delay & 0xFF);
        p += be32(quint32(at[seqs[i].next]));
        if (i == 0)
            p += char(0x01);
        p += seqs[i].commands;
    }
    return p;
}

// Each entry is Y, Cr, Cb. Tests that draw with a higher index, such as 200, compare palette
// indices and not colours, so four entries are enough.
const QVector<QVector<int>> testColours = {{16, 128, 128}, {235, 128, 128}, {81, 240, 90}, {145, 54, 34}};

// A complete caption of width x height with the given fields.
QByteArray simplePacket(quint32 pts, int width, int height, const QByteArray& even, const QByteArray& odd,
                        int stopDelay = 10)
{
    // The area holds the last column and row, not the size, hence the - 1. Entry 0 is transparent
    // and the others are opaque; 0xFF ends the command list.
    const QByteArray commands = cmdPalette(testColours) + cmdAlpha(QByteArray::fromHex("ff000000"))
        + cmdArea(0, 0, width - 1, height - 1) + cmdFields(evenRel(), oddRel(even)) + char(0xFF);
    // The second sequence names itself to end the chain and holds only the stop command 02 and the
    // end code. The default delay of 10 ends the caption 10240 ticks after its start.
    return hdPacket(pts, even + odd, {{0, 1, commands}, {stopDelay, 1, QByteArray::fromHex("02ff")}});
}

QByteArray oneRowField(int width, int colour) { return FieldWriter(width).toRowEnd(colour).bytes; }

// Turns the bitmap's palette indices into nested vectors, so a test can write the expected picture
// as a literal and compare it in one step.
Rows rowsOf(const Bitmap& b)
{
    Rows rows;
    for (int y = 0; y < b.height; ++y) {
        QVector<int> r;
        for (int x = 0; x < b.width; ++x)
            r << b.pixel(x, y);
        rows << r;
    }
    return rows;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot it is named after, which then runs once per row. Every test builds its own file and
// log, so none depends on the order of the slots.
class TestSupHD : public QObject
{
    Q_OBJECT

private slots:
    void times_data();
    void times();
    void alphaTables_data();
    void alphaTables();
    void paletteEntries_data();
    void paletteEntries();
    void area_data();
    void area();
    void fields_data();
    void fields();
    void hostile_data();
    void hostile();
    void captionsKeptAfterError_data();
    void captionsKeptAfterError();
    void cancelBeforeFirstCaption();
    void progressAndQueries();
};

// The start is the PTS plus the first sequence's delay times 1024. The end is that start plus the
// delay of the sequence that holds the stop, and stays 0 when there is no stop.
void TestSupHD::times_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("warning");

    const QByteArray even = oneRowField(4, 1), odd = oneRowField(4, 2);
    // The end code is left off so that each row can close the first sequence in its own way, with
    // 0xFF or directly with the stop command 0x02.
    const QByteArray setup = cmdPalette(testColours) + cmdAlpha(QByteArray(256, '\0')) + cmdArea(0, 0, 3, 1)
        + cmdFields(evenRel(), oddRel(even));
    const QByteArray rle = even + odd;

    QTest::newRow("stop in the second sequence")
        << hdPacket(90000, rle, {{0, 1, setup + char(0xFF)}, {100, 1, QByteArray::fromHex("02ff")}})
        << 90000 << 90000 + 102400 << QString();
    QTest::newRow("first delay moves the start")
        << hdPacket(1000, rle, {{2, 1, setup + char(0xFF)}, {5, 1, QByteArray::fromHex("02ff")}})
        << 1000 + 2048 << 1000 + 2048 + 5120 << QString();
    // The one delay counts twice here: 2 * 1024 moves the start from 1000 to 3048, and the stop in
    // the same sequence adds it again for an end at 5096.
    QTest::newRow("stop in the first sequence")
        << hdPacket(1000, rle, {{2, 0, setup + char(0x02)}})
        << 1000 + 2048 << 1000 + 2048 + 2048 << QString();
    QTest::newRow("only sequence names itself, no stop")
        << hdPacket(500, rle, {{0, 0, setup + char(0xFF)}})
        << 500 << 0 << "WARNING: DCSQ stop missing.\n";
    QTest::newRow("last sequence without stop")
        << hdPacket(500, rle, {{0, 1, setup + char(0xFF)}, {7, 1, QByteArray::fromHex("ff")}})
        << 500 << 0 << "WARNING: DCSQ stop missing.\n";
    // The 01 in the second sequence draws a warning and leaves the start at 500, while the 02
    // after it is still obeyed: 500 + 3 * 1024 = 3572.
    QTest::newRow("start inside the commands")
        << hdPacket(500, rle, {{0, 1, setup + char(0xFF)}, {3, 1, QByteArray::fromHex("0102ff")}})
        << 500 << 500 + 3072 << "WARNING: DCSQ start ignored due to missing DCSQ stop\n";
    // Delays of later sequences do not add up. The stop comes at 9 * 1024 = 9216 ticks, not at (4
    // + 9) * 1024.
    QTest::newRow("three sequences")
        << hdPacket(0, rle, {{0, 1, setup + char(0xFF)}, {4, 2, QByteArray::fromHex("ff")}, {9, 2, QByteArray::fromHex("02ff")}})
        << 0 << 9 * 1024 << QString();
}

void TestSupHD::times()
{
    QFETCH(QByteArray, file);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    ProcessorLog log;
    SupHD sup(writeFile(dir, "t.sup", file), &log.processor);
    sup.readAllPackets();
    QCOMPARE(sup.frameCount(), 1);
    QCOMPARE(sup.startTime(0), start);
    QCOMPARE(sup.endTime(0), end);
    // A row without a warning text demands that no warning was counted at all, not merely that a
    // certain one is absent.
    if (warning.isEmpty())
        QCOMPARE(log.processor.warningCount, 0);
    else
        QVERIFY2(log.contains(warning), qPrintable(log.all()));
    // The picture is decoded in every row, to show that an odd control chain leaves the pixels
    // intact. The even field supplies row 0 and the odd field row 1.
    sup.decode(0);
    QCOMPARE(rowsOf(*sup.bitmap()), Rows({{1, 1, 1, 1}, {2, 2, 2, 2}}));
}

void TestSupHD::alphaTables_data()
{
    QTest::addColumn<bool>("opaqueFirst");
    QTest::newRow("more opaque first") << true;
    QTest::newRow("more opaque second") << false;
}

// Of two alpha tables the more opaque one must win in either order. Byte 0x10 means alpha 239 and
// 0x80 means 127, so entry 1 ends at 239 both times.
void TestSupHD::alphaTables()
{
    QFETCH(bool, opaqueFirst);
    const QByteArray opaque(256, '\x10'), faded(256, '\x80');
    const QByteArray even = oneRowField(2, 1), odd = oneRowField(2, 1);
    const QByteArray commands = cmdPalette(testColours) + cmdAlpha(opaqueFirst ? opaque : faded)
        + cmdAlpha(opaqueFirst ? faded : opaque) + cmdArea(0, 0, 1, 1) + cmdFields(evenRel(), oddRel(even)) + char(0xFF);
    QTemporaryDir dir;
    ProcessorLog log;
    SupHD sup(writeFile(dir, "a.sup", hdPacket(0, even + odd, {{0, 1, commands}, {1, 1, QByteArray::fromHex("02ff")}})),
              &log.processor);
    sup.readAllPackets();
    // The message belongs to a faded table that arrives after a more opaque one. In the other
    // order the second table replaces the first without it.
    QCOMPARE(log.count("WARNING: Found faded alpha buffer -> alpha buffer skipped\n"), opaqueFirst ? 1 : 0);
    sup.decode(0);
    QCOMPARE(sup.palette()->alphaAt(1), 255 - 0x10);
}

void TestSupHD::paletteEntries_data()
{
    QTest::addColumn<bool>("swap");
    QTest::addColumn<int>("alphaCrop");
    QTest::newRow("Cr before Cb") << false << 14;
    QTest::newRow("swapped") << true << 14;
    QTest::newRow("no crop") << false << 0;
}

void TestSupHD::paletteEntries()
{
    QFETCH(bool, swap);
    QFETCH(int, alphaCrop);
    QTemporaryDir dir;
    ProcessorLog log;
    // Both settings are in place before the packet is read and decoded, so they take part in
    // building the palette.
    log.processor.swapCrCb = swap;
    log.processor.alphaCrop = alphaCrop;
    // alpha bytes: entry 0 255 (transparent), 1 0, 2 0, 3 250 (alpha 5)
    const QByteArray even = oneRowField(2, 2), odd = oneRowField(2, 3);
    const QByteArray commands = cmdPalette(testColours) + cmdAlpha(QByteArray::fromHex("ff0000fa"))
        + cmdArea(0, 0, 1, 1) + cmdFields(evenRel(), oddRel(even)) + char(0xFF);
    SupHD sup(writeFile(dir, "p.sup", hdPacket(0, even + odd, {{0, 1, commands}, {1, 1, QByteArray::fromHex("02ff")}})),
              &log.processor);
    sup.readAllPackets();
    sup.decode(0);
    const Palette* pal = sup.palette();
    QCOMPARE(pal->size, 256);
    QCOMPARE(pal->argbAt(0), QRgb(0));   // transparent black either way
    QCOMPARE(pal->alphaAt(1), 255);
    const int cr = testColours[2][1], cb = testColours[2][2];
    // The chroma arguments go in as Cb, then Cr, while testColours stores Cr first. Without the
    // swap, entry 2 is converted from Cb 90 and Cr 240, with it from Cb 240 and Cr 90.
    const QRgb red = Palette::ycbcrToRgb(81, swap ? cr : cb, swap ? cb : cr, false);
    QCOMPARE(pal->argbAt(2), red | 0xFF000000u);
    // The alpha of 255 - 250 = 5 is kept even where it lies below the crop limit; there only the
    // colour turns black, which the next check covers. With a crop of 0 the colour survives.
    QCOMPARE(pal->alphaAt(3), 5);
    QCOMPARE(qRgb(qRed(pal->argbAt(3)), qGreen(pal->argbAt(3)), qBlue(pal->argbAt(3))),
             alphaCrop > 5 ? qRgb(0, 0, 0) : Palette::ycbcrToRgb(145, 34, 54, false));
}

void TestSupHD::area_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVector<int>>("geometry");   // x, y, width, height
    // The middle byte gives its nibbles to both values: 00 00 13 is x1 = 0 and x2 = 19, so the
    // width is 20, and 00 00 09 gives a height of 10.
    QTest::newRow("00 00 13 00 00 09") << QByteArray::fromHex("000013000009") << QVector<int>({0, 0, 20, 10});
    QTest::newRow("nibbles split") << QByteArray::fromHex("123456 07f0f5") << QVector<int>({0x123, 0x7F, 0x456 - 0x123 + 1, 0xF5 - 0x7F + 1});
    // 06 40 64 is x1 = x2 = 0x064 = 100, and 0c 80 c8 is y1 = y2 = 0x0c8 = 200. Equal corners
    // still cover one pixel because both ends are inclusive.
    QTest::newRow("one pixel") << QByteArray::fromHex("0640640c80c8") << QVector<int>({100, 200, 1, 1});
}

void TestSupHD::area()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QVector<int>, geometry);
    const QByteArray even = oneRowField(1, 1), odd = oneRowField(1, 1);
    // The area command is put together from raw bytes and not with cmdArea, so a packing error in
    // the helper could not hide the same error in the reader. The fields do not fit these areas,
    // which does no harm because nothing is decoded.
    const QByteArray commands = cmdPalette(testColours) + cmdAlpha(QByteArray(256, '\0')) + char(0x85) + bytes
        + cmdFields(evenRel(), oddRel(even)) + char(0xFF);
    QTemporaryDir dir;
    ProcessorLog log;
    SupHD sup(writeFile(dir, "r.sup", hdPacket(0, even + odd, {{0, 1, commands}, {1, 1, QByteArray::fromHex("02ff")}})),
              &log.processor);
    sup.readAllPackets();
    const HdSubpicture* c = sup.hdSubpicture(0);
    QCOMPARE(QVector<int>({c->x, c->y, c->width, c->height}), geometry);
    QCOMPARE(c->screenWidth, 1920);
    QCOMPARE(c->screenHeight, 1080);
}

// Each row gives the two fields separately. Lines of the even field land on rows 0, 2, 4 and so
// on, those of the odd field on rows 1, 3, 5.
void TestSupHD::fields_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QByteArray>("even");
    QTest::addColumn<QByteArray>("odd");
    QTest::addColumn<Rows>("expected");

    QTest::newRow("single pixels, 2- and 8-bit colours") << 4 << 2
        << FieldWriter(4).pixel(1).pixel(200).pixel(3).pixel(0).bytes
        << FieldWriter(4).pixel(255).pixel(2).pixel(2).pixel(17).bytes
        << Rows({{1, 200, 3, 0}, {255, 2, 2, 17}});
    QTest::newRow("short, long and to-the-end runs") << 20 << 2
        << FieldWriter(20).run(2, 5).toRowEnd(1).bytes
        << FieldWriter(20).run(3, 10).run(200, 9).pixel(1).bytes
        << Rows({{2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                 {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 200, 200, 200, 200, 200, 200, 200, 200, 200, 1}});
    // A run past the end of a row goes on two rows down, with no byte skip.
    QTest::newRow("run carries over") << 4 << 3
        << FieldWriter(4).run(1, 6).pixel(2).pixel(3).bytes
        << FieldWriter(4).toRowEnd(3).bytes
        << Rows({{1, 1, 1, 1}, {3, 3, 3, 3}, {1, 1, 2, 3}});
    // Three 4-bit codes end the row; the next code starts at the next byte.
    QTest::newRow("byte sync at the row end") << 3 << 3
        << FieldWriter(3).pixel(1).pixel(2).pixel(3).run(2, 3).bytes
        << FieldWriter(3).pixel(3).pixel(3).pixel(1).bytes
        << Rows({{1, 2, 3}, {3, 3, 1}, {2, 2, 2}});
    // With five rows the even field has three lines and the odd field two. The odd data holds two
    // lines more, colours 6 and 7, and they must not appear.
    QTest::newRow("odd height") << 2 << 5
        << FieldWriter(2).toRowEnd(1).toRowEnd(2).toRowEnd(3).bytes
        << FieldWriter(2).toRowEnd(4).toRowEnd(5).toRowEnd(6).toRowEnd(7).bytes
        << Rows({{1, 1}, {4, 4}, {2, 2}, {5, 5}, {3, 3}});
    // An image one row high has no line for the odd field, so its single byte must leave no trace
    // in the result.
    QTest::newRow("long run of 136") << 136 << 1
        << FieldWriter(136).run(9, 136).bytes << QByteArray(1, '\0')
        << Rows({QVector<int>(136, 9)});
    // Data that stops early leaves the fill colour (the most transparent, 0).
    QTest::newRow("field ends early") << 6 << 2
        << FieldWriter(6).run(1, 3).bytes << FieldWriter(6).toRowEnd(2).bytes
        << Rows({{1, 1, 1, 0, 0, 0}, {2, 2, 2, 2, 2, 2}});
    // A run longer than what is left of the image is cut at the last row.
    QTest::newRow("overflow dropped") << 3 << 2
        << FieldWriter(3).run(1, 100).bytes << FieldWriter(3).run(2, 50).bytes
        << Rows({{1, 1, 1}, {2, 2, 2}});
}

void TestSupHD::fields()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QByteArray, even);
    QFETCH(QByteArray, odd);
    QFETCH(Rows, expected);
    QByteArray alpha(256, '\0');
    alpha[0] = char(0xFF);   // entry 0 transparent: the fill colour
    // The area starts at (10, 20) to show that bitmap coordinates are relative to the caption and
    // not to the screen.
    const QByteArray commands = cmdPalette(testColours) + cmdAlpha(alpha) + cmdArea(10, 20, 10 + width - 1, 20 + height - 1)
        + cmdFields(evenRel(), oddRel(even)) + char(0xFF);
    QTemporaryDir dir;
    ProcessorLog log;
    SupHD sup(writeFile(dir, "f.sup", hdPacket(0, even + odd, {{0, 1, commands}, {1, 1, QByteArray::fromHex("02ff")}})),
              &log.processor);
    sup.readAllPackets();
    sup.decode(0);
    QCOMPARE(rowsOf(*sup.bitmap()), expected);
    QCOMPARE(sup.image().size(), QSize(width, height));
}

// A broken packet may fail while loading, fail only when it is decoded, or load with a warning;
// the columns say which. Errors are given as prefixes because many messages end in an offset.
void TestSupHD::hostile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("loadError");     // prefix; empty: the load succeeds
    QTest::addColumn<QString>("decodeError");   // prefix; empty: caption 0 decodes
    QTest::addColumn<QString>("warning");

    const QByteArray even = oneRowField(4, 1), odd = oneRowField(4, 2);
    const QByteArray rle = even + odd;
    const QByteArray head = cmdPalette(testColours) + cmdAlpha(QByteArray(256, '\0'));
    const QByteArray fields = cmdFields(evenRel(), oddRel(even));
    const QByteArray setup = head + cmdArea(0, 0, 3, 1) + fields;
    const QVector<Seq> normal = {{0, 1, setup + char(0xFF)}, {1, 1, QByteArray::fromHex("02ff")}};
    const QByteArray good = hdPacket(0, rle, normal);

    // Only the two identifying bytes change, so the rest of the packet cannot be what makes the
    // load fail.
    QTest::newRow("not SP") << QByteArray("PG") + good.mid(2) << "ID 'SP' missing at index 00000000" << "" << "";
    QTest::newRow("length 0") << hdPacket(0, rle, normal, 0) << "Invalid packet length 0 at index 0000000c" << "" << "";
    QTest::newRow("length past the end of the file")
        << hdPacket(0, rle, normal, 0x7fff0000) << "" << "" << "Packet at index 00000000 reaches past the end of the file\n";
    QTest::newRow("negative length") << hdPacket(0, rle, normal, -20) << "Invalid packet length -20" << "" << "";
    QTest::newRow("two-sequence cycle")
        << hdPacket(0, rle, {{0, 1, setup + char(0xFF)}, {1, 0, QByteArray::fromHex("ff")}})
        << "" << "" << "WARNING: DCSQ chain loops back to ofs: ";
    // The loop runs between the second and third sequences and never returns to the first, so
    // comparing each offset with the first sequence alone would not end it.
    QTest::newRow("three-sequence cycle")
        << hdPacket(0, rle, {{0, 1, setup + char(0xFF)}, {1, 2, QByteArray::fromHex("ff")}, {1, 1, QByteArray::fromHex("ff")}})
        << "" << "" << "WARNING: DCSQ chain loops back to ofs: ";
    QTest::newRow("x2 < x1") << hdPacket(0, rle, {{0, 1, head + cmdArea(5, 0, 3, 1) + fields + char(0xFF)}, {1, 1, QByteArray::fromHex("02ff")}})
        << "Invalid caption area (5, 0) - (3, 1)" << "" << "";
    QTest::newRow("y2 < y1") << hdPacket(0, rle, {{0, 1, head + cmdArea(0, 9, 3, 1) + fields + char(0xFF)}, {1, 1, QByteArray::fromHex("02ff")}})
        << "Invalid caption area (0, 9) - (3, 1)" << "" << "";
    QByteArray ctrlPast = good;
    // Position 16 holds the control offset. The value is still positive as a signed 32-bit number
    // but far beyond the file; the next case uses 0xFFFFFFF0, which is -16 and points before the
    // packet.
    put32(ctrlPast, 16, 0x7FFFFF00);
    QTest::newRow("control offset past the end") << ctrlPast << "Offset " << "" << "";
    QByteArray ctrlNegative = good;
    put32(ctrlNegative, 16, 0xFFFFFFF0);
    QTest::newRow("control offset before the packet") << ctrlNegative << "Invalid control sequence offset" << "" << "";
    // The only sequence starts at 20 + rle.size(), and its two delay bytes come first, so its next
    // offset sits at 22 + rle.size().
    QTest::newRow("next sequence past the end")
        << hdPacket(0, rle, {{0, 0, setup + char(0xFF)}}).replace(22 + rle.size(), 4, be32(0x40000000))
        << "Offset " << "" << "";
    // The load succeeds because the field offsets are first judged when the caption is decoded.
    QTest::newRow("field offsets past the end")
        << hdPacket(0, rle, {{0, 1, head + cmdArea(0, 0, 3, 1) + cmdFields(0x7FFFFFF0, 0x7FFFFFF8) + char(0xFF)}, {1, 1, QByteArray::fromHex("02ff")}})
        << "" << "Corrupt buffer offset information" << "";
    QTest::newRow("field offsets reversed")
        << hdPacket(0, rle, {{0, 1, head + cmdArea(0, 0, 3, 1) + cmdFields(oddRel(even), evenRel()) + char(0xFF)}, {1, 1, QByteArray::fromHex("02ff")}})
        << "" << "Corrupt buffer offset information" << "";
    QTest::newRow("no field command")
        << hdPacket(0, rle, {{0, 1, head + cmdArea(0, 0, 3, 1) + char(0xFF)}, {1, 1, QByteArray::fromHex("02ff")}})
        << "" << "Corrupt buffer offset information" << "";
    QTest::newRow("no area command")
        << hdPacket(0, rle, {{0, 1, head + fields + char(0xFF)}, {1, 1, QByteArray::fromHex("02ff")}})
        << "" << "Invalid" << "";
    // Columns 0 to 1920 are 1921 pixels, one more than the screen has. The offset 0x14 in the
    // message is 20, where the run-length data begins.
    QTest::newRow("wider than the screen")
        << hdPacket(0, rle, {{0, 1, head + cmdArea(0, 0, 1920, 1) + fields + char(0xFF)}, {1, 1, QByteArray::fromHex("02ff")}})
        << "" << "Subpicture too large: 1921x2 at offset 00000014" << "";
    // A palette table needs 768 bytes and only 100 follow the command, so reading it leaves the
    // file. The alpha case below does the same with 10 of 256 bytes.
    QTest::newRow("palette table cut by the end")
        << hdPacket(0, rle, {{0, 0, setup + char(0x83)}}).append(QByteArray(100, '\0'))
        << "Offset " << "" << "";
    QTest::newRow("alpha table cut by the end")
        << hdPacket(0, rle, {{0, 0, setup + char(0x84)}}).append(QByteArray(10, '\0'))
        << "Offset " << "" << "";
    QTest::newRow("unexpected command")
        << hdPacket(0, rle, {{0, 0, setup + char(0x07)}}) << "Unexpected command 7 at index " << "" << "";
    QTest::newRow("commands run off the end") << hdPacket(0, rle, {{0, 0, setup}}) << "Offset " << "" << "";
    // All bytes are present in the file, but the length claims that the packet ends 40 bytes after
    // the base, so the error must come from the packet's own limit and not from the end of the
    // file.
    QTest::newRow("commands wander past the packet")
        << hdPacket(0, rle, {{0, 1, setup + QByteArray(300, '\x01') + char(0xFF)}, {1, 1, QByteArray::fromHex("02ff")}}, 40)
        << "Control sequences of the packet at index 00000000 do not end inside it" << "" << "";
    // The 1024 zero bytes behind the packet are as many as a palette table (768) and an alpha
    // table (256) take together.
    QTest::newRow("no palette or alpha command")
        << hdPacket(0, rle, {{0, 1, cmdArea(0, 0, 3, 1) + fields + char(0xFF)}, {1, 1, QByteArray::fromHex("02ff")}})
               .append(QByteArray(1024, '\0'))
        << "" << "" << "";
}

void TestSupHD::hostile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, loadError);
    QFETCH(QString, decodeError);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    ProcessorLog log;
    SupHD sup(writeFile(dir, "h.sup", file), &log.processor);
    try {
        sup.readAllPackets();
        // A failing check returns from the test and does not throw a QString, so it does not land
        // in the handler below.
        QVERIFY2(loadError.isEmpty(), "the load should have failed");
    } catch (const QString& e) {
        QVERIFY2(!loadError.isEmpty() && e.startsWith(loadError), qPrintable(e));
        // When the first packet fails there is no caption to keep, so the error is thrown and the
        // list stays empty. Nothing is left to decode after that.
        QCOMPARE(sup.frameCount(), 0);
        return;
    }
    QCOMPARE(sup.frameCount(), 1);
    if (!warning.isEmpty())
        QVERIFY2(log.all().contains(warning), qPrintable(log.all()));
    try {
        sup.decode(0);
        QVERIFY2(decodeError.isEmpty(), "the decode should have failed");
        QVERIFY(sup.bitmap());
    } catch (const QString& e) {
        QVERIFY2(!decodeError.isEmpty() && e.startsWith(decodeError), qPrintable(e));
        QVERIFY(!sup.bitmap());   // nothing half-decoded is left behind
    }
}

// Three kinds of bad data to put behind valid packets. The first cuts 5 of the last sequence's 8
// bytes; the second clears the length at position 12.
void TestSupHD::captionsKeptAfterError_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QString>("error");
    const QByteArray good = simplePacket(0, 4, 2, oneRowField(4, 1), oneRowField(4, 2));
    QTest::newRow("truncated packet") << good.left(good.size() - 5) << "ERROR: Offset ";
    QTest::newRow("length 0") << QByteArray(good).replace(12, 4, be32(0)) << "ERROR: Invalid packet length 0 at index ";
    QTest::newRow("garbage") << QByteArray("garbage!") << "ERROR: ID 'SP' missing at index ";
}

void TestSupHD::captionsKeptAfterError()
{
    QFETCH(QByteArray, tail);
    QFETCH(QString, error);
    const QByteArray first = simplePacket(90000, 4, 2, oneRowField(4, 1), oneRowField(4, 2));
    const QByteArray second = simplePacket(180000, 3, 2, oneRowField(3, 3), oneRowField(3, 1));
    QTemporaryDir dir;
    ProcessorLog log;
    const QByteArray data = first + second + tail;
    SupHD sup(writeFile(dir, "k.sup", data), &log.processor);
    QSignalSpy progress(&sup, &SupHD::currentProgressChanged);
    // No exception is expected here: once captions have been read, a later error is logged and the
    // captions stay, unlike in hostile(), where the first packet is the broken one.
    sup.readAllPackets();
    QCOMPARE(sup.frameCount(), 2);
    QCOMPARE(sup.startTime(1), 180000);
    QCOMPARE(log.processor.errorCount, 1);
    QVERIFY2(log.all().contains(error), qPrintable(log.all()));
    QVERIFY(log.contains("Probably not all caption imported due to error.\n"));
    // Progress still ends at the full file size, although the last part of the file was not
    // usable.
    QCOMPARE(progress.last().at(0).toInt(), int(data.size()));
    sup.decode(1);
    QCOMPARE(rowsOf(*sup.bitmap()), Rows({{3, 3, 3}, {1, 1, 1}}));
}

void TestSupHD::cancelBeforeFirstCaption()
{
    QTemporaryDir dir;
    ProcessorLog log;
    SupHD sup(writeFile(dir, "c.sup", simplePacket(0, 2, 2, oneRowField(2, 1), oneRowField(2, 1))), &log.processor);
    // The request is set after construction and before reading, so it is seen before any caption
    // exists, and the load throws instead of keeping a partial list.
    log.processor.cancelRequested = true;
    try {
        sup.readAllPackets();
        QFAIL("no error thrown");
    } catch (const QString& e) {
        QCOMPARE(e, QString("Cancelled by user!"));
    }
    QCOMPARE(sup.frameCount(), 0);
}

void TestSupHD::progressAndQueries()
{
    const QByteArray a = simplePacket(90000, 4, 2, oneRowField(4, 1), oneRowField(4, 2));
    const QByteArray b = simplePacket(200000, 2, 2, oneRowField(2, 3), oneRowField(2, 3), 3);
    QTemporaryDir dir;
    ProcessorLog log;
    SupHD sup(writeFile(dir, "q.sup", a + b), &log.processor);
    // The spies are connected after the constructor has run, so they see only what readAllPackets
    // and later calls emit.
    QSignalSpy max(&sup, &SupHD::maxProgressChanged);
    QSignalSpy current(&sup, &SupHD::currentProgressChanged);
    sup.readAllPackets();
    QList<int> values;
    for (const auto& args : current)
        values << args.at(0).toInt();
    // Progress counts file bytes: one value for the start of each packet and a last one for the
    // end of the file.
    QCOMPARE(values, QList<int>({0, int(a.size()), int(a.size() + b.size())}));
    QCOMPARE(max.count(), 0);
    QCOMPARE(sup.frameCount(), 2);
    QCOMPARE(sup.forcedFrameCount(), 0);
    QVERIFY(!sup.isForced(0));
    QCOMPARE(sup.endTime(1), 200000 + 3 * 1024);
    // Offsets are absolute in the file: the second packet begins at a.size(), and its run-length
    // data 20 bytes later.
    QCOMPARE(sup.startOffset(1), int(a.size()) + 20);
    QCOMPARE(sup.subpicture(1)->imageWidth(), 2);
    // Reading the packets decodes no picture, so palette, bitmap and image are empty until decode
    // is called.
    QVERIFY(!sup.palette());
    QVERIFY(!sup.bitmap());
    QVERIFY(sup.image().isNull());
    try {
        sup.decode(2);
        QFAIL("no error thrown");
    } catch (const QString& e) {
        QCOMPARE(e, QString("Index: 2 out of bounds.\n"));
    }
    sup.decode(0);
    QCOMPARE(sup.primaryColorIndex(), sup.bitmap()->primaryColorIndex(*sup.palette(), log.processor.alphaThreshold));
    QVERIFY(log.contains("#1\n"));
    // The first sequence starts at 0x18 = 24, that is 20 header bytes plus 4 run-length bytes. The
    // PTS of 90000 is one second at 90 kHz.
    QVERIFY2(log.contains("DCSQ start    ofs: 00000018  (00:00:01.000)\n"), qPrintable(log.all()));
}

// The guiless main creates a QCoreApplication, so the tests need no display; QImage works without
// one.
QTEST_GUILESS_MAIN(TestSupHD)
#include "tst_SupHD.moc"
