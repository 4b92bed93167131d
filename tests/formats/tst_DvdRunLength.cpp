// The DVD run-length code, the caption palette and decoding with cropping.

#include "Bitmap.h"
#include "DvdFixtures.h"
#include "DvdSubpicture.h"
#include "Palette.h"
#include "SubDVD.h"
#include "TestFiles.h"
#include "WindowedFileReader.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace DvdFixtures;

namespace {

QByteArray hexBytes(const char* s) { return QByteArray::fromHex(QByteArray(s).replace(' ', "")); }

// Encodes the two fields separately and joins them with the even one first, so the even field
// starts at 0 and the odd field where the even one ends.
Bitmap decodeBoth(const Bitmap& b)
{
    const QByteArray even = SubstreamDVD::encodeLines(&b, true);
    const QByteArray odd = SubstreamDVD::encodeLines(&b, false);
    return SubstreamDVD::decodeRle(even + odd, 0, int(even.size()), b.width, b.height, 0);
}

} // namespace

// The first tests call the static coder functions directly. The later ones put a reader and
// hand-made captions into a SubDVD and run its decode.
class tst_DvdRunLength : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void knownCodes_data();
    void knownCodes();
    void colourBitsMasked();
    void hostileData_data();
    void hostileData();
    void corruptOffsets_data();
    void corruptOffsets();
    void decodePalette_data();
    void decodePalette();
    void decodeAndCrop_data();
    void decodeAndCrop();
    void failedDecodeKeepsState();
    void tooLargeForScreenWarns();
    void freshStream();
};

void tst_DvdRunLength::roundTrip_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("maxRun");
    // Most widths sit on both sides of a change in code length: runs up to 3 pixels take one
    // nibble, up to 15 two, up to 63 three and up to 255 four.
    for (int w : {1, 3, 4, 15, 16, 63, 64, 255, 256, 720})
        for (int h : {1, 2, 3})
            for (int maxRun : {5, 70, 300})
                QTest::addRow("w%d h%d runs<=%d", w, h, maxRun) << w << h << maxRun;
    QTest::addRow("w720 h576 runs<=300") << 720 << 576 << 300;
    // 4096 is the widest row that must pass; corruptOffsets expects 4097 to be refused.
    QTest::addRow("w4096 h5 runs<=4096") << 4096 << 5 << 4096;
}

void tst_DvdRunLength::roundTrip()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, maxRun);
    // The third argument comes from the row's own values, for example 1 * 31 + 1 + 5 = 37, so it
    // is the same in each run of the test.
    const Bitmap b = patternBitmap(width, height, quint32(width * 31 + height + maxRun), maxRun);
    const QByteArray even = SubstreamDVD::encodeLines(&b, true);
    const QByteArray odd = SubstreamDVD::encodeLines(&b, false);
    // Both fields close with two zero bytes, even when the field holds no line, as the odd one
    // does at height 1.
    QVERIFY(even.endsWith(QByteArray(2, '\0')));
    QVERIFY(odd.endsWith(QByteArray(2, '\0')));
    // Odd field first in the buffer must decode just the same.
    QCOMPARE(SubstreamDVD::decodeRle(even + odd, 0, int(even.size()), width, height, 0), b);
    // The two offsets alone say which field is which, so they swap roles here: odd at 0, even at
    // odd.size().
    QCOMPARE(SubstreamDVD::decodeRle(odd + even, int(odd.size()), 0, width, height, 0), b);
}

// A code is the run length shifted left by two plus the colour, padded with leading zero nibbles
// according to its size. A line ends on a whole byte. The last 0000 of every expected value closes
// the field.
void tst_DvdRunLength::knownCodes_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("even");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("720 of colour 0: end-of-line code")
        << QStringList{QString(720, '0')} << true << hexBytes("0000 0000");
    // 300 exceeds the longest run, so it splits: 255 * 4 + 1 = 0x3FD, then 45 * 4 + 1 = 0xB5
    // written as 0B5, then 1 * 4 + 2 = 6.
    QTest::newRow("300 of 1 then 1 of 2: 255, 45, 1")
        << QStringList{QString(300, '1') + "2"} << true << hexBytes("03FD 0B56 0000");
    // 10 * 4 + 1 = 0x29 and 40 * 4 + 2 = 0xA2, written as 0A2. That makes five nibbles, and a zero
    // nibble fills the last byte.
    QTest::newRow("40-pixel tail is a 3-nibble code")
        << QStringList{QString(10, '1') + QString(40, '2')} << true << hexBytes("290A20 0000");
    // From 64 pixels on a counted run needs four nibbles too, so the tail becomes 0002: length 0
    // for "to the end of the line", colour 2.
    QTest::newRow("64-pixel tail is the end-of-line code")
        << QStringList{QString(10, '1') + QString(64, '2')} << true << hexBytes("290002 0000");
    // 63 * 4 + 3 = 0xFF, written as 0FF, is one nibble shorter than the end-of-line code, so the
    // counted form is chosen.
    QTest::newRow("63 pixels to the end: 3 nibbles")
        << QStringList{QString(63, '3')} << true << hexBytes("0FF0 0000");
    QTest::newRow("single pixels and odd nibble padding")
        << QStringList{"123"} << true << hexBytes("5670 0000");
    QTest::newRow("height 1, odd lines: only the end")
        << QStringList{"1111"} << false << hexBytes("0000");
    QTest::newRow("odd field takes lines 1 and 3")
        << QStringList{"0000", "1111", "2222", "3333"} << false << hexBytes("11 13 0000");
}

void tst_DvdRunLength::knownCodes()
{
    QFETCH(QStringList, rows);
    QFETCH(bool, even);
    QFETCH(QByteArray, expected);
    const Bitmap b = bitmapFromRows(rows);
    QCOMPARE(SubstreamDVD::encodeLines(&b, even).toHex(' '), expected.toHex(' '));
}

void tst_DvdRunLength::colourBitsMasked()
{
    Bitmap b(8, 1);
    b.fill(0xF5);  // only the low two bits are a DVD colour
    // 0xF5 ends in the bits 01, so every pixel has to come back as 1.
    const Bitmap back = decodeBoth(b);
    for (int x = 0; x < 8; ++x)
        QCOMPARE(back.pixel(x, 0), 1);
}

void tst_DvdRunLength::hostileData_data()
{
    QTest::addColumn<QByteArray>("rle");
    QTest::addColumn<int>("evenOffset");
    QTest::addColumn<int>("oddOffset");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QByteArray>("firstRows");  // expected start of rows 0 and 1

    // A run of 255 of colour 1 in a 4x2 bitmap: drops what falls below the last line.
    QTest::newRow("overrunning run") << hexBytes("03FD 0000 03FE 0000") << 0 << 4 << 4 << 2
                                     << QByteArray("\1\1\1\1\2\2\2\2", 8);
    // Codes cut off at the end of the field.
    QTest::newRow("truncated 4-nibble code") << hexBytes("50 00 00") << 0 << 2 << 3 << 2
                                             << QByteArray("\1\0\0\0\0\0", 6);
    // Each field is one byte, which is two nibbles of a four-nibble code. The incomplete code must
    // leave the row at 0.
    QTest::newRow("field of one zero nibble pair") << hexBytes("00 00") << 0 << 1 << 3 << 2
                                                   << QByteArray("\0\0\0\0\0\0", 6);
    // End-of-line codes for far more lines than the bitmap has.
    QTest::newRow("many end-of-line codes") << QByteArray(4000, '\0') + hexBytes("0003") << 0 << 4000 << 5 << 2
                                            << QByteArray(5, '\0') + QByteArray(5, '\3');
    // Nibble F is a run of three pixels of colour 3. The 150 bytes of a field give 900 pixels, far
    // more than the 7 x 3 bitmap takes.
    QTest::newRow("all ones bytes") << QByteArray(300, '\xFF') << 0 << 150 << 7 << 3
                                    << QByteArray(14, '\3');
}

void tst_DvdRunLength::hostileData()
{
    QFETCH(QByteArray, rle);
    QFETCH(int, evenOffset);
    QFETCH(int, oddOffset);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QByteArray, firstRows);
    // Only exactly-sized heap copies, so the sanitizer build sees any overrun.
    const Bitmap b = SubstreamDVD::decodeRle(QByteArray(rle.constData(), rle.size()), evenOffset, oddOffset,
                                             width, height, 0);
    QCOMPARE(b.width, width);
    QCOMPARE(b.height, height);
    QByteArray rows;
    // Rows 0 and 1 show one line of each field, and every data row has a height of at least 2.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x)
            rows.append(char(b.pixel(x, y)));
    QCOMPARE(rows.toHex(' '), firstRows.toHex(' '));

    // Every prefix and every single-byte corruption of a valid field stays in bounds.
    const Bitmap ref = patternBitmap(37, 9, 7, 80);
    const QByteArray even = SubstreamDVD::encodeLines(&ref, true);
    const QByteArray all = even + SubstreamDVD::encodeLines(&ref, false);
    // Starts one byte into the odd field, because an odd offset equal to the data size is refused
    // with an exception, which would end this test.
    for (int n = int(even.size()) + 1; n <= all.size(); ++n)
        SubstreamDVD::decodeRle(all.left(n), 0, int(even.size()), 37, 9, 0);
    for (int i = 0; i < all.size(); ++i) {
        QByteArray bad = all;
        // 0x5A has bits set in both halves, so both nibbles of the byte change and the codes after
        // it may shift as well. The result is not compared; the decoder just has to cope.
        bad[i] = char(bad[i] ^ 0x5A);
        SubstreamDVD::decodeRle(bad, 0, int(even.size()), 37, 9, 0);
    }
}

void tst_DvdRunLength::corruptOffsets_data()
{
    QTest::addColumn<int>("evenOffset");
    QTest::addColumn<int>("oddOffset");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("message");
    const QString corrupt = QStringLiteral("Corrupt buffer offset information");
    // The offsets are measured against the 8 bytes of data in corruptOffsets. Two fields cannot
    // start at the same place, and a field starting at 8 would be empty.
    QTest::newRow("even = odd") << 4 << 4 << 4 << 2 << corrupt;
    QTest::newRow("odd at the end") << 0 << 8 << 4 << 2 << corrupt;
    QTest::newRow("odd past the end") << 0 << 9 << 4 << 2 << corrupt;
    QTest::newRow("even past the end, odd first") << 9 << 0 << 4 << 2 << corrupt;
    QTest::newRow("negative even") << -4 << 2 << 4 << 2 << corrupt;
    // The offsets of the three size rows are valid, so it is the width or height that gets
    // refused.
    QTest::newRow("width 0") << 0 << 4 << 0 << 2 << QStringLiteral("Invalid caption size: 0x2 at offset 00000000");
    QTest::newRow("height -3") << 0 << 4 << 4 << -3 << QStringLiteral("Invalid caption size: 4x-3 at offset 00000000");
    QTest::newRow("width 4097") << 0 << 4 << 4097 << 2 << QStringLiteral("Invalid caption size: 4097x2 at offset 00000000");
}

void tst_DvdRunLength::corruptOffsets()
{
    QFETCH(int, evenOffset);
    QFETCH(int, oddOffset);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, message);
    const QByteArray rle = hexBytes("5555 0000 AAAA 0000");
    try {
        SubstreamDVD::decodeRle(rle, evenOffset, oddOffset, width, height, 0);
        QFAIL("no error");
    } catch (const QString& e) {
        QCOMPARE(e, message);
    }
}

void tst_DvdRunLength::decodePalette_data()
{
    QTest::addColumn<QVector<int>>("alpha");
    QTest::addColumn<QVector<int>>("indices");
    QTest::addColumn<QVector<quint32>>("argb");
    // The four-bit alpha scales to eight bits, 15 * 17 = 255, and replaces the alpha of the source
    // palette, whose entries are set with alpha 0 in the test below.
    QTest::newRow("0,15,15,15") << QVector<int>{0, 15, 15, 15} << QVector<int>{0, 1, 2, 3}
                                << QVector<quint32>{0, 0xFF000000 | 0x0000FF, 0xFF000000 | 0x00FF00, 0xFF000000 | 0xFF0000};
    // Alpha 1 becomes 17, or 0x11, and the entry keeps its blue. The three entries with alpha 0
    // come out as plain 0, without the colour they refer to.
    QTest::newRow("alpha 1 is 17, kept") << QVector<int>{0, 0, 0, 1} << QVector<int>{1, 1, 1, 1}
                                         << QVector<quint32>{0, 0, 0, 0x110000FF};
    // The source palette has entries 0 to 15, so 16, 99 and -1 give a transparent entry although
    // their alpha is 15.
    QTest::newRow("index past the palette") << QVector<int>{15, 15, 15, 15} << QVector<int>{3, 16, 99, -1}
                                            << QVector<quint32>{0xFFFF0000, 0, 0, 0};
}

void tst_DvdRunLength::decodePalette()
{
    QFETCH(QVector<int>, alpha);
    QFETCH(QVector<int>, indices);
    QFETCH(QVector<quint32>, argb);
    Palette p16(16, true);
    p16.setEntryArgb(1, 0x000000FF);
    p16.setEntryArgb(2, 0x0000FF00);
    p16.setEntryArgb(3, 0x00FF0000);
    DvdSubpicture pic;
    pic.alpha = alpha;
    pic.palette = indices;
    const Palette p = SubstreamDVD::decodePalette(&pic, &p16, 14);
    QCOMPARE(p.size, 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(quint32(p.argbAt(i)), argb[i]);
}

void tst_DvdRunLength::decodeAndCrop_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QRect>("geometry");  // caption x, y, width, height after decoding
    QTest::addColumn<QStringList>("cropped");
    // The caption area starts at (100, 200).
    QTest::newRow("visible to every edge")
        << QStringList{"1002", "0000", "3001"} << QRect(100, 200, 4, 3) << QStringList{"1002", "0000", "3001"};
    // The visible pixels cover columns 2 to 3 and rows 1 to 2, so the position becomes 100 + 2 and
    // 200 + 1.
    QTest::newRow("transparent border")
        << QStringList{"00000", "00120", "00310", "00000"} << QRect(102, 201, 2, 2) << QStringList{"12", "31"};
    // The result is at least 2 x 2. The pixel sits in the last source row, so the added second row
    // lies below the source and is filled with colour 0.
    QTest::newRow("one visible pixel grows to 2x2")
        << QStringList{"0000", "0000", "0030"} << QRect(102, 202, 2, 2) << QStringList{"30", "00"};
    QTest::newRow("nothing visible: 2x2 at the corner")
        << QStringList{"0000", "0000", "0000"} << QRect(100, 200, 2, 2) << QStringList{"00", "00"};
}

void tst_DvdRunLength::decodeAndCrop()
{
    QFETCH(QStringList, rows);
    QFETCH(QRect, geometry);
    QFETCH(QStringList, cropped);
    const Bitmap src = bitmapFromRows(rows);
    const QByteArray even = SubstreamDVD::encodeLines(&src, true);
    const QByteArray rle = even + SubstreamDVD::encodeLines(&src, false);
    QTemporaryDir dir;
    const QString file = dir.filePath("rle.bin");
    // Three foreign bytes come first, so the fragment offsets must count from the start of the
    // file, beginning at 3.
    TestFiles::writeFile(file, QByteArray(3, 'x') + rle);
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD stream(QString(), QString(), &lp.processor);
    stream.reader = std::make_unique<WindowedFileReader>(file);
    auto pic = std::make_unique<DvdSubpicture>();
    pic->screenWidth = 720;
    pic->screenHeight = 576;
    pic->alpha = {0, 15, 15, 15};
    pic->palette = {0, 1, 2, 3};
    pic->x = pic->originalX = 100;
    pic->y = pic->originalY = 200;
    pic->width = pic->originalWidth = src.width;
    pic->height = pic->originalHeight = src.height;
    // Two fragments, as a caption spread over two packs.
    pic->rleFragments = {RleFragment(3, 2), RleFragment(5, int(rle.size()) - 2)};
    pic->rleSize = int(rle.size());
    // Counts within the joined run-length data, not within the file, so the three leading bytes
    // are not added.
    pic->oddOffset = int(even.size());
    // A previous decode that had cropped the caption must not matter.
    pic->width = 1;
    // The decode has to start from originalX and originalWidth. Working from this 0 would give x =
    // 2 instead of 102 for the transparent border row.
    pic->x = 0;
    stream.captions.push_back(std::move(pic));

    stream.decode(0);
    const Subpicture* s = stream.subpicture(0);
    QCOMPARE(QRect(s->x, s->y, s->width, s->height), geometry);
    QCOMPARE(*stream.bitmap(), bitmapFromRows(cropped));
    QCOMPARE(stream.palette()->alphaAt(0), 0);
    QCOMPARE(stream.palette()->alphaAt(1), 255);
    QCOMPARE(stream.image().size(), QSize(geometry.width(), geometry.height()));
    // Decoding again gives the same.
    stream.decode(0);
    // The crop offset must not add up: for the transparent border row x stays 102 and does not
    // become 104.
    QCOMPARE(QRect(s->x, s->y, s->width, s->height), geometry);
}

void tst_DvdRunLength::failedDecodeKeepsState()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("rle.bin");
    const Bitmap src = bitmapFromRows({"0120", "0330"});
    const QByteArray even = SubstreamDVD::encodeLines(&src, true);
    const QByteArray rle = even + SubstreamDVD::encodeLines(&src, false);
    TestFiles::writeFile(file, rle);
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD stream(QString(), QString(), &lp.processor);
    stream.reader = std::make_unique<WindowedFileReader>(file);
    for (int i = 0; i < 2; ++i) {
        auto pic = std::make_unique<DvdSubpicture>();
        pic->screenWidth = 720;
        pic->screenHeight = 576;
        pic->alpha = {0, 15, 15, 15};
        // Caption 1 refers to other palette entries, so a palette taken over before its decode
        // fails would differ from the saved one.
        pic->palette = i == 0 ? QVector<int>{0, 1, 2, 3} : QVector<int>{4, 5, 6, 7};
        pic->width = pic->originalWidth = 4;
        pic->height = pic->originalHeight = 2;
        pic->rleFragments = {RleFragment(0, int(rle.size()))};
        pic->rleSize = int(rle.size());
        pic->oddOffset = i == 0 ? int(even.size()) : 0;  // caption 1: even = odd
        stream.captions.push_back(std::move(pic));
    }
    stream.decode(0);
    // These are copies by value, since the pointers from the stream refer to state that a later
    // decode may change.
    const Palette palette = *stream.palette();
    const Bitmap bitmap = *stream.bitmap();
    const int primary = stream.primaryColorIndex();
    const QRect geometry(stream.subpicture(0)->x, stream.subpicture(0)->y, stream.subpicture(0)->width,
                         stream.subpicture(0)->height);

    const struct { int index; QString message; } cases[] = {
        {2, QStringLiteral("Index: 2 out of bounds.\n")},
        {-1, QStringLiteral("Index: -1 out of bounds.\n")},
        {1, QStringLiteral("Corrupt buffer offset information")},
    };
    // The two bad indices and the corrupt caption 1 run against the state left by caption 0. Any
    // change they make shows in the comparisons after the catch.
    for (const auto& c : cases) {
        try {
            stream.decode(c.index);
            QFAIL("no error");
        } catch (const QString& e) {
            QCOMPARE(e, c.message);
        }
        QCOMPARE(*stream.palette(), palette);
        QCOMPARE(*stream.bitmap(), bitmap);
        QCOMPARE(stream.primaryColorIndex(), primary);
    }
    QCOMPARE(QRect(stream.subpicture(0)->x, stream.subpicture(0)->y, stream.subpicture(0)->width,
                   stream.subpicture(0)->height), geometry);
    QCOMPARE(stream.subpicture(1)->width, 4);
}

void tst_DvdRunLength::tooLargeForScreenWarns()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("rle.bin");
    const Bitmap src = bitmapFromRows({"0120", "0330", "1111"});
    const QByteArray even = SubstreamDVD::encodeLines(&src, true);
    const QByteArray rle = even + SubstreamDVD::encodeLines(&src, false);
    // The padding moves the data to 0x1234, so the offset in the warning can be told apart from a
    // default 0.
    TestFiles::writeFile(file, QByteArray(0x1234, '\0') + rle);
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD stream(QString(), QString(), &lp.processor);
    stream.reader = std::make_unique<WindowedFileReader>(file);
    auto pic = std::make_unique<DvdSubpicture>();
    // One pixel narrower than the 4-pixel caption, which is enough for the warning; the decode
    // still goes on.
    pic->screenWidth = 3;
    pic->screenHeight = 576;
    pic->alpha = {0, 15, 15, 15};
    pic->width = pic->originalWidth = 4;
    pic->height = pic->originalHeight = 3;
    pic->rleFragments = {RleFragment(0x1234, int(rle.size()))};
    pic->rleSize = int(rle.size());
    pic->oddOffset = int(even.size());
    stream.captions.push_back(std::move(pic));
    stream.decode(0);
    QCOMPARE(lp.lines, QStringList{"WARNING: Subpicture too large: 4x3 at offset 00001234\n"});
    QCOMPARE(lp.processor.warningCount, 1);
    // Row 2 is fully visible and row 0 has visible pixels, so the visible area touches all four
    // edges and cropping takes nothing off.
    QCOMPARE(*stream.bitmap(), src);
}

void tst_DvdRunLength::freshStream()
{
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD stream(QString(), QString(), &lp.processor);
    QCOMPARE(stream.frameCount(), 0);
    // Palettes exist before the first decode, 4 entries for the caption and 16 for the source,
    // while bitmap and image are still null.
    QCOMPARE(stream.palette()->size, 4);
    QVERIFY(stream.bitmap()->isNull());
    QVERIFY(stream.image().isNull());
    QCOMPARE(stream.sourcePalette()->size, 16);
    try {
        stream.decode(0);
        QFAIL("no error");
    } catch (const QString& e) {
        QCOMPARE(e, QStringLiteral("Index: 0 out of bounds.\n"));
    }
    // A palette handed in is shared, and a null one changes nothing.
    auto p = QSharedPointer<Palette>::create(16, true);
    stream.setSourcePalette(p);
    // Compares the pointers, not the colours: the stream has to hold the same palette object that
    // was handed in.
    QCOMPARE(stream.sourcePalette(), p);
    stream.setSourcePalette({});
    QCOMPARE(stream.sourcePalette(), p);
}

QTEST_GUILESS_MAIN(tst_DvdRunLength)
#include "tst_DvdRunLength.moc"
