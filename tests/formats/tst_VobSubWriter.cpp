// The SUB writer byte for byte, and SUB/IDX written by us read back by our reader.

#include "Constants.h"
#include "DvdFixtures.h"
#include "DvdSubpicture.h"
#include "Palette.h"
#include "SubDVD.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace DvdFixtures;

namespace {

// Encodes captions with SubDVD and compares the packs with bytes worked out by hand, then writes a
// whole SUB/IDX pair and reads it back. The bitmaps of columnBitmap() take one byte per line, so
// the height alone decides whether a unit ends just below, on or just above a pack limit. In the
// sums, R is the run-length size with its trailing zero bytes and L the control block behind it,
// 28 bytes or 29 when forced. The writers get no file names, as encoding only returns bytes;
// roundTrip() alone works with files.
QByteArray hexBytes(const char* s) { return QByteArray::fromHex(QByteArray(s).replace(' ', "")); }

// Width 2, every line "12": one byte per line, so the run-length data has
// exactly height + 4 bytes (two trailing zero bytes per field).
Bitmap columnBitmap(int height)
{
    // A run of one pixel is a nibble of 4 plus the colour, so the line "12" becomes the byte 56
    // and ends on a byte limit without filling.
    Bitmap b(2, height);
    for (int y = 0; y < height; ++y) {
        b.setPixel(0, y, 1);
        b.setPixel(1, y, 2);
    }
    return b;
}

// The default span of 225000 ticks is 2.5 s. Width and height are not set, because the encoder
// goes by the bitmap.
DvdSubpicture caption(bool forced, int start = 90000, int end = 90000 + 225000)
{
    DvdSubpicture c;
    c.startTime = start;
    c.endTime = end;
    c.forced = forced;
    c.screenWidth = 720;
    // High enough for the tallest bitmap used with it, 4008 lines from y 10, so that the area is
    // not moved up at the bottom.
    c.screenHeight = 4096;
    c.x = 100;
    c.y = 10;
    c.palette = {0, 1, 2, 3};
    c.alpha = {0, 15, 15, 15};
    return c;
}

// Expected at the start of the first and of all later packs, for captions that start at 90000.
const QByteArray packHeader = QByteArray::fromHex("000001BA4402C48204A90189C3F8");

} // namespace

class tst_VobSubWriter : public QObject
{
    Q_OBJECT

private slots:
    void singlePack_data();
    void singlePack();
    void multiPack_data();
    void multiPack();
    void controlBlock_data();
    void controlBlock();
    void areaClamp_data();
    void areaClamp();
    void refused_data();
    void refused();
    void roundTrip();
};

// The heights step down from a pack that is exactly full. A gap of 2 or 5 bytes is too small for a
// padding packet, whose header takes 6, so it is filled with FF inside the packet header. From 6
// bytes on a padding packet follows the data.
void tst_VobSubWriter::singlePack_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<QByteArray>("pesHeader");     // bytes from 14 up to the run-length data
    QTest::addColumn<int>("paddingAt");            // -1: none
    QTest::addColumn<QByteArray>("padding");
    // T = 14 + 19 + 28 + (height + 4)
    QTest::newRow("T 2048: no stuffing, no padding")
        << 1983 << hexBytes("000001BD 07EC 8180 05 210005BF21 20 07E3 07C5") << -1 << QByteArray();
    // Stuffing raises the header length from 05 to 07, while the packet length stays at 07EC
    // because the pack is still full. R is 1985, so the unit size is 1985 + 28 + 4 = 07E1 and the
    // control offset 1985 + 2 = 07C3.
    QTest::newRow("T 2046: two stuffing bytes")
        << 1981 << hexBytes("000001BD 07EC 8180 07 210005BF21 FFFF 20 07E1 07C3") << -1 << QByteArray();
    QTest::newRow("T 2043: five stuffing bytes")
        << 1978 << hexBytes("000001BD 07EC 8180 0A 210005BF21 FFFFFFFFFF 20 07DE 07C0") << -1 << QByteArray();
    // The packet now ends before the pack does: 07E6 is 2042 - 20, where 20 covers pack header,
    // start code and length field.
    QTest::newRow("T 2042: padding packet of length 0")
        << 1977 << hexBytes("000001BD 07E6 8180 05 210005BF21 20 07DD 07BF") << 2042 << hexBytes("000001BE 0000");
    QTest::newRow("T 2040: padding packet of length 2")
        << 1975 << hexBytes("000001BD 07E4 8180 05 210005BF21 20 07DB 07BD") << 2040 << hexBytes("000001BE 0002 FFFF");
    // T is 67, which leaves 2048 - 67 - 6 = 1975 (07B7) bytes of padding.
    QTest::newRow("small caption")
        << 2 << hexBytes("000001BD 002F 8180 05 210005BF21 20 0026 0008") << 67 << hexBytes("000001BE 07B7 FFFF");
}

void tst_VobSubWriter::singlePack()
{
    QFETCH(int, height);
    QFETCH(QByteArray, pesHeader);
    QFETCH(int, paddingAt);
    QFETCH(QByteArray, padding);
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD writer(QString(), QString(), &lp.processor);
    DvdSubpicture c = caption(false);
    Bitmap b = columnBitmap(height);
    const QByteArray out = writer.encodeSubPackets(&c, &b);
    QCOMPARE(out.size(), 2048);
    QCOMPARE(out.left(14).toHex(' '), packHeader.toHex(' '));
    QCOMPARE(out.mid(14, pesHeader.size()).toHex(' '), pesHeader.toHex(' '));
    // Stuffing makes the header longer, so the later positions are all taken from its size.
    const int rleAt = 14 + int(pesHeader.size());
    // The even field gets the extra line of an odd height: 1983 gives 992 lines and 2 zero bytes,
    // 994 in all.
    const int evenSize = (height + 1) / 2 + 2;
    QCOMPARE(out.mid(rleAt, 1).toHex(), QByteArray("56"));
    QCOMPARE(out.mid(rleAt + evenSize - 2, 2).toHex(), QByteArray("0000"));
    const int controlAt = rleAt + height + 4;
    // Non-forced: the control block starts with the second sequence's offset, then 01.
    const int c2 = height + 4 + 26;
    // The first sequence starts at R + 2 in the unit and takes 24 bytes, so the second is at R +
    // 26. Height 1983 gives 2013, or 07DD.
    QCOMPARE(out.mid(controlAt, 3).toHex(), QByteArray::number(c2, 16).rightJustified(4, '0') + "01");
    QCOMPARE(out.mid(controlAt + 26, 2).toHex(), QByteArray("02ff"));
    if (paddingAt >= 0) {
        QCOMPARE(controlAt + 28, paddingAt);
        QCOMPARE(out.mid(paddingAt, padding.size()).toHex(' '), padding.toHex(' '));
        // Nothing but FF may follow the 6-byte padding header. For a padding length of 0 both
        // sides are 0.
        QVERIFY(out.mid(paddingAt + 6).count('\xFF') == out.size() - paddingAt - 6);
    } else {
        QCOMPARE(controlAt + 28, 2048);
    }
}

// Later packs carry neither time stamp nor unit header. The first pack therefore holds 2015 of the
// R + L bytes and a later one up to 2024.
void tst_VobSubWriter::multiPack_data()
{
    QTest::addColumn<bool>("forced");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("packs");
    QTest::addColumn<int>("lastPesLength");
    QTest::addColumn<QByteArray>("lastPackTail");  // bytes right after the last PES data
    QTest::addColumn<int>("tailAt");
    // R = height + 4; two packs while R - 2015 <= 2024 - L.
    QTest::newRow("limit of two packs (L 28)") << false << 4007 << 2 << 2028 << QByteArray() << 2048;
    // R + L is 4040, one more than 2015 + 2024, so the last byte of the control block gets a pack
    // to itself. Its packet length is 5, the data ends at 25, and 2048 - 25 - 6 = 2017 (07E1)
    // bytes of padding follow.
    QTest::newRow("one past the limit (L 28)") << false << 4008 << 3 << 5 << hexBytes("000001BE 07E1 FF") << 25;
    // The forced command makes the control block one byte longer, which lowers the limit by one
    // line.
    QTest::newRow("limit of two packs (L 29)") << true << 4006 << 2 << 2028 << QByteArray() << 2048;
    QTest::newRow("one past the limit (L 29)") << true << 4007 << 3 << 5 << hexBytes("000001BE 07E1 FF") << 25;
    // The data ends at 2045. Three bytes cannot hold a padding header, and a later pack has a
    // header length of 00, so there is no stuffing either.
    QTest::newRow("rest of 3 bytes stays zero") << false << 4004 << 2 << 2025 << hexBytes("000000") << 2045;
    QTest::newRow("rest of 6 bytes is a padding packet") << false << 4001 << 2 << 2022 << hexBytes("000001BE 0000") << 2042;
    // R is 2004, so 11 bytes of the control block still go into the first pack and the other 17
    // into the second.
    QTest::newRow("run-length data ends in the first pack") << false << 2000 << 2 << 21 << hexBytes("000001BE 07D1 FF") << 41;
}

void tst_VobSubWriter::multiPack()
{
    QFETCH(bool, forced);
    QFETCH(int, height);
    QFETCH(int, packs);
    QFETCH(int, lastPesLength);
    QFETCH(QByteArray, lastPackTail);
    QFETCH(int, tailAt);
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD writer(QString(), QString(), &lp.processor);
    DvdSubpicture c = caption(forced);
    Bitmap b = columnBitmap(height);
    const QByteArray out = writer.encodeSubPackets(&c, &b);
    QCOMPARE(out.size(), packs * 2048);
    const int R = height + 4;
    const int L = forced ? 29 : 28;
    QCOMPARE(out.mid(14, 9).toHex(' '), hexBytes("000001BD 07EC 8180 05").toHex(' '));
    // The unit header holds the whole size, R + L + 4, and the control offset. That offset is R +
    // 2 because the first sequence's delay is the last two bytes of R.
    QByteArray spuHeader(4, '\0');
    spuHeader[0] = char((R + L + 4) >> 8);
    spuHeader[1] = char(R + L + 4);
    spuHeader[2] = char((R + 2) >> 8);
    spuHeader[3] = char(R + 2);
    QCOMPARE(out.mid(29, 4).toHex(' '), spuHeader.toHex(' '));
    // The unit is put together again from all packs without their headers, so that a command split
    // between two packs can be checked in one piece.
    QByteArray spu = out.mid(33, 2015);
    for (int k = 1; k < packs; ++k) {
        const QByteArray pack = out.mid(k * 2048, 2048);
        QCOMPARE(pack.left(14).toHex(' '), packHeader.toHex(' '));
        QCOMPARE(pack.mid(14, 4).toHex(' '), hexBytes("000001BD").toHex(' '));
        const int pesLength = (quint8(pack[18]) << 8) | quint8(pack[19]);
        QCOMPARE(pack.mid(20, 4).toHex(' '), hexBytes("81000020").toHex(' '));
        QCOMPARE(pesLength, k == packs - 1 ? lastPesLength : 2028);
        // The 4 header bytes compared above count in the packet length but do not belong to the
        // unit.
        spu += pack.mid(24, pesLength - 4);
    }
    QCOMPARE(spu.size(), R + L);
    QCOMPARE(spu.mid(R - 2, 2).toHex(), QByteArray("0000"));  // first sequence's delay
    QCOMPARE(spu.right(2).toHex(), QByteArray("02ff"));
    const QByteArray last = out.right(2048);
    QCOMPARE(last.mid(tailAt, lastPackTail.size()).toHex(' '), lastPackTail.toHex(' '));
    // Ties the numbers of the row together: the data has to end where the tail begins.
    QCOMPARE(24 + lastPesLength - 4, qMin(tailAt, 2048));
}

// The field offsets in command 06 count from the start of the unit: the even field is at 4, behind
// the unit header, and the odd one at 4 + 994 = 998, or 03E6.
void tst_VobSubWriter::controlBlock_data()
{
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QByteArray>("block");
    // R = 1987, even field 994 bytes, delay 225000 / 1024 = 219, area (100,10)-(101,1992)
    QTest::newRow("not forced") << false
                                << hexBytes("07DD 01 03 3210 04 FFF0 05 064065 00A7C8 06 0004 03E6 FF 00DB 07DD 02 FF");
    // The extra 00 pushes the second sequence back by one byte, so both offsets to it read 07DE
    // instead of 07DD.
    QTest::newRow("forced") << true
                            << hexBytes("07DE 01 00 03 3210 04 FFF0 05 064065 00A7C8 06 0004 03E6 FF 00DB 07DE 02 FF");
}

void tst_VobSubWriter::controlBlock()
{
    QFETCH(bool, forced);
    QFETCH(QByteArray, block);
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD writer(QString(), QString(), &lp.processor);
    DvdSubpicture c = caption(forced);
    Bitmap b = columnBitmap(1983);
    const QByteArray out = writer.encodeSubPackets(&c, &b);
    // Height 1983 fills one pack to the last byte with L 28, so the extra byte of a forced caption
    // needs a second pack.
    QCOMPARE(out.size(), forced ? 2 * 2048 : 2048);
    const QByteArray spu = writer.encodeSpu(&c, &b).control;
    QCOMPARE(spu.toHex(' '), block.toHex(' '));
    // With no padding behind the unit, its control block is the end of the pack.
    if (!forced)
        QCOMPARE(out.right(28).toHex(' '), block.toHex(' '));
}

// y1 is y less the crop offset, kept between 0 and a lower limit: screen height less twice the
// offset less the bitmap height. For y 570 with offset 10 that is 576 - 20 - 10 = 546, against 560
// without the limit.
void tst_VobSubWriter::areaClamp_data()
{
    QTest::addColumn<int>("cropOffsetY");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("y1");
    QTest::newRow("above the top") << 0 << -3 << 10 << 0;
    QTest::newRow("inside the crop offset") << 10 << 5 << 10 << 0;
    QTest::newRow("moved up by the crop offset") << 10 << 100 << 10 << 90;
    QTest::newRow("below the bottom") << 0 << 570 << 10 << 566;
    QTest::newRow("below the bottom with crop") << 10 << 570 << 10 << 546;
    // The lower limit is below zero here, and 0 wins.
    QTest::newRow("taller than the screen") << 0 << 0 << 600 << 0;
}

void tst_VobSubWriter::areaClamp()
{
    QFETCH(int, cropOffsetY);
    QFETCH(int, y);
    QFETCH(int, height);
    QFETCH(int, y1);
    ProcessorLog lp(ProcessorLog::Terse);
    lp.processor.cropOffsetY = cropOffsetY;
    SubDVD writer(QString(), QString(), &lp.processor);
    DvdSubpicture c = caption(false);
    c.screenHeight = 576;
    c.y = y;
    c.height = 3;  // the bitmap's height counts, not the record's
    Bitmap b = columnBitmap(height);
    const QByteArray block = writer.encodeSpu(&c, &b).control;
    // Command 05 is at index 9, behind the next offset and the commands 01, 03 and 04. Its y pair
    // starts at 13 with 12 bits for each value, so the middle byte is shared.
    const int gotY1 = (quint8(block[13]) << 4) | (quint8(block[14]) >> 4);
    const int gotY2 = ((quint8(block[14]) & 15) << 8) | quint8(block[15]);
    QCOMPARE(gotY1, y1);
    QCOMPARE(gotY2, y1 + height - 1);
}

void tst_VobSubWriter::refused_data()
{
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("x");
    QTest::addColumn<QString>("message");
    // The delay is a 16-bit count of 1024-tick units. 65535 units still fit, and the 1023 ticks
    // left over are cut off.
    QTest::newRow("longest display time") << 65535 * 1024 + 1023 << 8 << 0 << QString();
    // One tick more than the row above. Both come to 745654 ms, so the message names the same
    // figure as length and as limit.
    QTest::newRow("display time over 16 bits") << 65536 * 1024 << 8 << 0
                                               << "Caption at 00:00:01.000: a display time of 745654 ms does not fit a DVD subpicture (0 to 745654 ms).";
    QTest::newRow("end before start") << -90 << 8 << 0
                                      << "Caption at 00:00:01.000: a display time of -1 ms does not fit a DVD subpicture (0 to 745654 ms).";
    // 32 lines of 2048 bytes and 4 zero bytes, plus 28 for the control block and 4 for the unit
    // header, make 65572.
    QTest::newRow("unit over 65535 bytes") << 1000 << 4096 << 0
                                           << "Caption at 00:00:01.000 is too large for a DVD subpicture (65572 bytes, at most 65535).";
    // An edge of the area has 12 bits, so 4095 is the last value that fits; 4090 + 8 - 1 is 4097.
    QTest::newRow("area past 4095") << 1000 << 8 << 4090
                                    << "Caption at 00:00:01.000: area (4090, 10) - (4097, 41) lies outside the DVD coordinate range.";
}

void tst_VobSubWriter::refused()
{
    QFETCH(int, duration);
    QFETCH(int, width);
    QFETCH(int, x);
    QFETCH(QString, message);
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD writer(QString(), QString(), &lp.processor);
    DvdSubpicture c = caption(false, 90000, 90000 + duration);
    c.x = x;
    // Alternating pixels: one nibble each, 2048 bytes per line of 4096.
    Bitmap b(width, 32);
    for (int y = 0; y < 32; ++y)
        for (int i = 0; i < width; ++i)
            b.setPixel(i, y, 1 + (i & 1));
    try {
        const QByteArray out = writer.encodeSubPackets(&c, &b);
        // An empty message marks the row that has to encode, and then whole packs are expected.
        QVERIFY2(message.isEmpty(), "no error");
        QCOMPARE(out.size() % 2048, 0);
    } catch (const QString& e) {
        QCOMPARE(e, message);
    }
}

void tst_VobSubWriter::roundTrip()
{
    QTemporaryDir dir;
    ProcessorLog lp(ProcessorLog::Terse);
    // Set on the writing side only. The reader has a processor of its own, so the index it reports
    // has to come from the files.
    lp.processor.languageIndex = 1;
    SubDVD writer(QString(), QString(), &lp.processor);

    struct Item { int w, h, x, y, start, end; bool forced; QVector<int> palette, alpha; };
    // The rows include a start time of one hour, a caption over several packs, colour indices in
    // falling order, and a single line, which leaves no lines for the odd field.
    const QVector<Item> items = {
        {200, 40, 100, 500, 90000, 315000, false, {0, 1, 2, 3}, {0, 15, 15, 15}},
        {720, 100, 0, 0, 450000, 500040, true, {4, 5, 6, 7}, {0, 15, 8, 15}},
        {700, 300, 10, 200, 1800000, 1890000, false, {0, 8, 9, 10}, {0, 15, 15, 15}},   // several packs
        {3, 2, 5, 5, 90000 * 3600, 90000 * 3601, true, {1, 2, 3, 4}, {0, 1, 2, 3}},
        {64, 1, 600, 570, 90000 * 7000 / 4, 90000 * 7000 / 4 + 1024 * 219 + 5, false, {15, 14, 13, 12}, {0, 15, 15, 15}},
    };
    QByteArray sub;
    QVector<qint64> offsets;
    QVector<int> starts;
    QVector<Bitmap> bitmaps;
    for (int i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        Bitmap b = patternBitmap(it.w, it.h, quint32(i + 1), 300);
        // Visible pixels at the corners, so decoding keeps the whole area.
        for (int px : {0, it.w - 1})
            for (int py : {0, it.h - 1})
                b.setPixel(px, py, 1);
        DvdSubpicture c = dvdCaption(it.x, it.y, it.w, it.h, it.start, it.end, it.forced, it.palette, it.alpha);
        // Taken before the packs are added, so it is the position of the caption's first pack.
        offsets << sub.size();
        starts << it.start;
        sub += writer.encodeSubPackets(&c, &b);
        bitmaps << b;
    }
    QVERIFY(sub.size() > 4 * 2048);
    const QString subName = dir.filePath("rt.sub");
    const QString idxName = dir.filePath("rt.idx");
    {
        // The end of this block closes the file, so all of it is on disk before the reader opens
        // it.
        QFile f(subName);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(sub), sub.size());
    }
    Subpicture first;
    first.screenWidth = 720;
    first.screenHeight = 576;
    Palette p16(defaultDVDPalette[0], defaultDVDPalette[1], defaultDVDPalette[2], defaultDVDPalette[3], true);
    writer.writeIdxFile(idxName, &first, offsets, starts, &p16);

    ProcessorLog rp(ProcessorLog::Terse);
    SubDVD reader(subName, idxName, &rp.processor);
    reader.readIdxFile(-1);
    reader.parseAllSpus();
    QCOMPARE(rp.processor.warningCount, 0);
    QCOMPARE(reader.frameCount(), items.size());
    QCOMPARE(reader.forcedFrameCount(), 2);
    QCOMPARE(reader.languageIndex(), 1);
    for (int i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        QCOMPARE(reader.startTime(i), it.start);
        // Durations come back in whole units of 1024 ticks: 225000 becomes 219 * 1024 = 224256.
        QCOMPARE(reader.endTime(i), it.start + (it.end - it.start) / 1024 * 1024);
        QCOMPARE(reader.isForced(i), it.forced);
        QCOMPARE(*reader.frameAlpha(i), it.alpha);
        QCOMPARE(*reader.framePalette(i), it.palette);
        QCOMPARE(*reader.originalFrameAlpha(i), it.alpha);
        QCOMPARE(reader.startOffset(i), int(offsets[i]));
        reader.decode(i);
        const Subpicture* s = reader.subpicture(i);
        QCOMPARE(QRect(s->x, s->y, s->width, s->height), QRect(it.x, it.y, it.w, it.h));
        QCOMPARE(*reader.bitmap(), bitmaps[i]);
        for (int k = 0; k < 4; ++k) {
            // Times 17 spreads the 4-bit alpha over 0 to 255, so 8 gives 136. Entries below the
            // crop limit come back as 0, colour included.
            const int a = it.alpha[k] * 17;
            const QRgb expected = a < rp.processor.alphaCrop ? 0 : QRgb((p16.argbAt(it.palette[k]) & 0xFFFFFF) | (a << 24));
            QCOMPARE(reader.palette()->argbAt(k), expected);
        }
    }
}

QTEST_GUILESS_MAIN(tst_VobSubWriter)
#include "tst_VobSubWriter.moc"
