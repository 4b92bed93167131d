/*
 * Checks Bitmap, a grid of palette indices, against small pictures typed as text. bitmapFrom turns
 * hex digits into pixels, rowsOf turns a Bitmap back into the same text, and alphaLumaPalette
 * supplies the alpha and luma values that the visibility, weight and luminance checks depend on.
 * Many checks are table driven: a _data slot lists inputs with the expected result, and Qt Test
 * calls the slot of the matching name once per row. Tests share no state; each builds its own
 * bitmaps and palettes.
 */
#include <QtTest>

#include <limits>

#include "Bitmap.h"
#include "Palette.h"

// Pixel rows written as text: one digit or letter per pixel (0-9, a-f).
static Bitmap bitmapFrom(const QStringList &rows)
{
    // The first row sets the width, so there must be at least one row and the rows should be
    // equally long. A shorter row leaves its last pixels at 0, the value a new Bitmap starts with.
    // toInt also gives 0 for a character that is no hex digit.
    Bitmap b(rows[0].size(), rows.size());
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x)
            b.setPixel(x, y, QString(rows[y][x]).toInt(nullptr, 16));
    return b;
}

// Inverse of bitmapFrom for values 0 to 15. A pixel of 16 or more would print as two digits (255
// as ff) and shift the rest of its row.
static QStringList rowsOf(const Bitmap &b)
{
    QStringList rows;
    for (int y = 0; y < b.height; ++y) {
        QString row;
        for (int x = 0; x < b.width; ++x)
            row += QString::number(b.pixel(x, y), 16);
        rows << row;
    }
    return rows;
}

// Palette whose entry i has the given alpha and luma (colour from the luma).
static Palette alphaLumaPalette(const QVector<int> &alphas, const QVector<int> &lumas = {})
{
    // Chroma 128 is neutral, so the entries are greys. The alpha is written last, so the colour
    // call cannot change it. Entries beyond the end of lumas get luma 128, which lets tests that
    // look only at alpha leave the second list out.
    Palette p(alphas.size(), false);
    for (int i = 0; i < alphas.size(); ++i) {
        const int luma = i < lumas.size() ? lumas[i] : 128;
        p.setEntryYCbCr(i, luma, 128, 128);
        p.setEntryAlpha(i, alphas[i]);
    }
    return p;
}

// Qt Test runs the private slots in the order declared here. A slot with the suffix _data is no
// test itself: it fills the table for the slot with the rest of its name, so the two names have to
// change together. A failed QCOMPARE or QVERIFY returns from the slot, and later checks for that
// row are not reached.
class tst_Bitmap : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void invalidSizes_data();
    void invalidSizes();
    void copiesAreIndependent();
    void crop_data();
    void crop();
    void fillRect_data();
    void fillRect();
    void opaqueBounds_data();
    void opaqueBounds();
    void highestVisibleIndex_data();
    void highestVisibleIndex();
    void highestVisibleIndex255();
    void primaryColorIndex_data();
    void primaryColorIndex();
    void primaryColorLargeCounts();
    void convertLuminance_data();
    void convertLuminance();
    void images();
    void imagesOwnTheirPixels();
};

void tst_Bitmap::construction()
{
    const Bitmap zero(5, 3);
    QCOMPARE(zero.width, 5);
    QCOMPARE(zero.height, 3);
    QCOMPARE(zero.image().format(), QImage::Format_Indexed8);
    QCOMPARE(rowsOf(zero), (QStringList{"00000", "00000", "00000"}));
    // Row padding is defined too (a 5-pixel row holds 8 bytes).
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < zero.image().bytesPerLine(); ++x)
            QCOMPARE(int(zero.constScanLine(y)[x]), 0);
    QCOMPARE(rowsOf(Bitmap(2, 2, 7)), (QStringList{"77", "77"}));
    Bitmap b(3, 1);
    b.fill(0xa);
    QCOMPARE(rowsOf(b), QStringList{"aaa"});
    QVERIFY(Bitmap().isNull());
    // The limit itself is a valid size; one more is refused in invalidSizes.
    QVERIFY(!Bitmap(Bitmap::maxDimension, 1).isNull());
    // A read outside the bitmap yields 0 and does not throw.
    QCOMPARE(Bitmap(1, 1).pixel(5, 5), 0);
}

void tst_Bitmap::invalidSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Width and height each have to lie within the limits. The 4097 rows are one step too far on
    // one side at a time. In the last two rows width times height exceeds a signed 32-bit int
    // (65535 x 65535 is 4294836225), so a check of the product alone could be misled by wrapping.
    QTest::newRow("zero width") << 0 << 10;
    QTest::newRow("zero height") << 10 << 0;
    QTest::newRow("negative") << -5 << 10;
    QTest::newRow("too wide") << 4097 << 1;
    QTest::newRow("too high") << 1 << 4097;
    QTest::newRow("16-bit fields") << 65535 << 65535;
    QTest::newRow("int max") << std::numeric_limits<int>::max() << 2;
}

void tst_Bitmap::invalidSizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QString message;
    // A bad size is reported by throwing a QString. If nothing is thrown, message stays empty and
    // the comparison below fails, so a missing check is noticed as well as a wrong text.
    try {
        Bitmap b(width, height);
    } catch (const QString &m) {
        message = m;
    }
    QCOMPARE(message, QStringLiteral("Invalid bitmap size %1x%2 (width and height must be 1 to 4096)")
                          .arg(width).arg(height));
    // crop returns a bitmap of the requested size, so it must refuse the same sizes even though
    // its source is a valid 4 x 4. Only the throw is checked here, not the text.
    bool threw = false;
    try {
        Bitmap(4, 4).crop(0, 0, width, height);
    } catch (const QString &) {
        threw = true;
    }
    QVERIFY(threw);
}

void tst_Bitmap::copiesAreIndependent()
{
    Bitmap a(4, 2, 1);
    Bitmap b(a);
    // Pixels are changed through setPixel and through a raw scanLine pointer, since both ways of
    // writing must leave the bitmap that was copied from alone.
    b.setPixel(0, 0, 9);
    b.scanLine(1)[3] = 8;
    QCOMPARE(rowsOf(a), (QStringList{"1111", "1111"}));
    QCOMPARE(rowsOf(b), (QStringList{"9111", "1118"}));
    Bitmap c;
    c = a;
    // The other direction: the source changes after an assignment, and c has to keep its 1s.
    a.fill(2);
    QCOMPARE(rowsOf(c), (QStringList{"1111", "1111"}));
    QVERIFY(c != a);
    // From here on only the new owner is inspected; nothing relies on what c still holds.
    Bitmap moved(std::move(c));
    QCOMPARE(rowsOf(moved), (QStringList{"1111", "1111"}));
}

void tst_Bitmap::crop_data()
{
    QTest::addColumn<QVector<int>>("rect");
    QTest::addColumn<QStringList>("rows");
    // rect is x, y, width, height. The result has exactly the requested size, and positions
    // outside the source become 0. For {2, 1, 4, 3} the first row takes columns 2 to 5 of source
    // row 1: 7 and 8 exist, columns 4 and 5 do not, giving 7800. The third row would be source row
    // 3, which does not exist, giving 0000.
    QTest::newRow("inside") << QVector<int>{1, 1, 2, 2} << QStringList{"67", "ab"};
    QTest::newRow("whole") << QVector<int>{0, 0, 4, 3} << QStringList{"1234", "5678", "9abc"};
    QTest::newRow("past right and bottom") << QVector<int>{2, 1, 4, 3} << QStringList{"7800", "bc00", "0000"};
    // Row -1 gives 000 and row 0 from column -1 gives 012: the picture moves right and down and is
    // not cut to a smaller result.
    QTest::newRow("negative origin") << QVector<int>{-1, -1, 3, 2} << QStringList{"000", "012"};
    QTest::newRow("fully outside") << QVector<int>{10, 10, 2, 1} << QStringList{"00"};
}

void tst_Bitmap::crop()
{
    QFETCH(QVector<int>, rect);
    QFETCH(QStringList, rows);
    const Bitmap b = bitmapFrom({"1234", "5678", "9abc"});
    QCOMPARE(rowsOf(b.crop(rect[0], rect[1], rect[2], rect[3])), rows);
}

void tst_Bitmap::fillRect_data()
{
    QTest::addColumn<QVector<int>>("rect");
    QTest::addColumn<QStringList>("rows");
    // Unlike crop, fillRect clips to the bitmap and takes empty or outside rectangles as no
    // change. For example {-2, 2, 3, 1} covers columns -2 to 0, so only column 0 of row 2 turns to
    // f.
    QTest::newRow("inside") << QVector<int>{1, 0, 2, 2} << QStringList{"1ff4", "5ff8", "9abc"};
    QTest::newRow("past right and bottom") << QVector<int>{2, 1, 10, 10} << QStringList{"1234", "56ff", "9aff"};
    QTest::newRow("negative x") << QVector<int>{-2, 2, 3, 1} << QStringList{"1234", "5678", "fabc"};
    QTest::newRow("outside") << QVector<int>{4, 0, 1, 1} << QStringList{"1234", "5678", "9abc"};
    QTest::newRow("empty") << QVector<int>{0, 0, 0, 3} << QStringList{"1234", "5678", "9abc"};
    // The end x + width is exclusive, here -max + max = 0, so the rectangle stops just before
    // column 0 and nothing changes.
    QTest::newRow("huge") << QVector<int>{-std::numeric_limits<int>::max(), 0,
                                          std::numeric_limits<int>::max(), 1}
                          << QStringList{"1234", "5678", "9abc"};
    // 1 plus the largest int does not fit an int, so the end has to be clipped without forming
    // that sum in 32 bits. The fill still reaches the right edge.
    QTest::newRow("overflowing end") << QVector<int>{1, 1, std::numeric_limits<int>::max(), 1}
                                     << QStringList{"1234", "5fff", "9abc"};
}

void tst_Bitmap::fillRect()
{
    QFETCH(QVector<int>, rect);
    QFETCH(QStringList, rows);
    Bitmap b = bitmapFrom({"1234", "5678", "9abc"});
    b.fillRect(rect[0], rect[1], rect[2], rect[3], 0xf);
    QCOMPARE(rowsOf(b), rows);
}

void tst_Bitmap::opaqueBounds_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QVector<int>>("bounds");  // xMin, yMin, xMax, yMax
    // Palette: 0 transparent, 1 alpha 255, 2 alpha 100, 3 alpha 0.
    QTest::newRow("nothing visible") << QStringList{"0000", "0303", "0000"} << 1 << QVector<int>{0, 0, 0, 0};
    // Both ends are inclusive: 01110 in row 2 gives xMin 1, xMax 3 and yMin = yMax = 2. Starting
    // away from row 0 catches a minimum that was left at 0.
    QTest::newRow("single row r > 0") << QStringList{"00000", "00000", "01110", "00000"} << 1
                                      << QVector<int>{1, 2, 3, 2};
    QTest::newRow("row 0 only") << QStringList{"00110", "00000", "00000"} << 1 << QVector<int>{2, 0, 3, 0};
    QTest::newRow("column 0 only") << QStringList{"0000", "1000", "1000", "0000"} << 1
                                   << QVector<int>{0, 1, 0, 2};
    // The same four zeros as for nothing visible, so this result alone does not tell the two cases
    // apart.
    QTest::newRow("single pixel at the origin") << QStringList{"1000", "0000"} << 1
                                                << QVector<int>{0, 0, 0, 0};
    QTest::newRow("single pixel at the far corner") << QStringList{"0000", "0001"} << 1
                                                    << QVector<int>{3, 1, 3, 1};
    QTest::newRow("block") << QStringList{"00000", "00120", "00210", "00000"} << 1
                           << QVector<int>{2, 1, 3, 2};
    // A pixel counts when its alpha is at least the threshold. Index 2 has alpha 100, so 101
    // leaves only x = 3, while 100 in the next row widens the bounds to x = 1 to 3.
    QTest::newRow("below the threshold") << QStringList{"00000", "02010", "00000"} << 101
                                         << QVector<int>{3, 1, 3, 1};
    QTest::newRow("at the threshold") << QStringList{"00000", "02010", "00000"} << 100
                                      << QVector<int>{1, 1, 3, 1};
    // Index 9 has no entry in the 4-entry palette and counts as transparent.
    QTest::newRow("past the palette") << QStringList{"000", "090", "000"} << 1 << QVector<int>{0, 0, 0, 0};
    QTest::newRow("whole") << QStringList{"11", "11"} << 255 << QVector<int>{0, 0, 1, 1};
}

void tst_Bitmap::opaqueBounds()
{
    QFETCH(QStringList, rows);
    QFETCH(int, threshold);
    QFETCH(QVector<int>, bounds);
    const Palette p = alphaLumaPalette({0, 255, 100, 0});
    const BitmapBounds b = bitmapFrom(rows).opaqueBounds(p, threshold);
    QCOMPARE((QVector<int>{b.xMin, b.yMin, b.xMax, b.yMax}), bounds);
}

void tst_Bitmap::highestVisibleIndex_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QVector<int>>("alphas");
    QTest::addColumn<int>("index");
    // Only indices that occur in the picture count, and of those only the ones with alpha above 0.
    // In 1230 with entry 3 transparent the answer is therefore 2. The result is 0 as well when
    // nothing is visible.
    QTest::newRow("0 and 3") << QStringList{"003", "300"} << QVector<int>{0, 1, 10, 255} << 3;
    QTest::newRow("none visible") << QStringList{"030"} << QVector<int>{0, 1, 10, 0} << 0;
    QTest::newRow("transparent above") << QStringList{"1230"} << QVector<int>{0, 1, 10, 0} << 2;
    QTest::newRow("alpha 1 counts") << QStringList{"01"} << QVector<int>{0, 1} << 1;
    // 9 is the larger index but has no palette entry, so it is passed over.
    QTest::newRow("past the palette") << QStringList{"19"} << QVector<int>{0, 1} << 1;
}

void tst_Bitmap::highestVisibleIndex()
{
    QFETCH(QStringList, rows);
    QFETCH(QVector<int>, alphas);
    QFETCH(int, index);
    QCOMPARE(bitmapFrom(rows).highestVisibleIndex(alphaLumaPalette(alphas)), index);
}

void tst_Bitmap::highestVisibleIndex255()
{
    // Covers the top of the index range. Once entry 255 has alpha 0, the answer must drop to 7,
    // the next index in use, and not to 254, which is opaque but does not occur in the bitmap.
    QVector<int> alphas(256, 255);
    alphas[0] = 0;
    Bitmap b(3, 1);
    b.setPixel(0, 0, 255);
    b.setPixel(1, 0, 7);
    QCOMPARE(b.highestVisibleIndex(alphaLumaPalette(alphas)), 255);
    alphas[255] = 0;
    QCOMPARE(b.highestVisibleIndex(alphaLumaPalette(alphas)), 7);
}

void tst_Bitmap::primaryColorIndex_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QVector<int>>("alphas");
    QTest::addColumn<QVector<int>>("lumas");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("index");
    // QString(count, char) repeats the digit before the x. The result is one row as wide as all
    // counts together, which must stay within 4096 pixels.
    auto run = [](const char *runs) {  // "1x100 2x50" -> 100 ones, 50 twos
        QString row;
        for (const QString &r : QString::fromLatin1(runs).split(' '))
            row += QString(r.section('x', 1).toInt(), r[0]);
        return QStringList{row};
    };
    // An entry's weight grows with its pixel count, its alpha and its luma. The heaviest entry
    // wins, and on a tie the lower index does.
    QTest::newRow("equal weights: lower index") << run("1x100 2x100") << QVector<int>{0, 255, 255}
                                                << QVector<int>{16, 200, 200} << 1 << 1;
    QTest::newRow("more pixels win") << run("1x100 2x101") << QVector<int>{0, 255, 255}
                                     << QVector<int>{16, 200, 200} << 1 << 2;
    QTest::newRow("brighter wins") << run("1x100 2x100") << QVector<int>{0, 255, 255}
                                   << QVector<int>{16, 200, 210} << 1 << 2;
    // Neither alpha nor luma decides alone: at equal counts 200 x 235 = 47000 for entry 1 loses to
    // 255 x 200 = 51000 for entry 2.
    QTest::newRow("more opaque wins") << run("1x100 2x100") << QVector<int>{0, 200, 255}
                                      << QVector<int>{16, 235, 200} << 1 << 2;
    // Weights are rounded in two integer steps: 2 pixels of luma 200 and 201 tie.
    QTest::newRow("integer steps tie") << run("1x2 2x2") << QVector<int>{0, 255, 255}
                                       << QVector<int>{16, 200, 201} << 1 << 1;
    // Alpha 50 is under the threshold of 60, so entry 1 drops out although it has three times the
    // pixels and the higher luma.
    QTest::newRow("below threshold never wins") << run("1x300 2x100") << QVector<int>{0, 50, 255}
                                                << QVector<int>{16, 235, 100} << 60 << 2;
    // 0 is also what comes back when no entry has a weight above 0.
    QTest::newRow("all weights 0") << run("1x100 2x100") << QVector<int>{0, 50, 50}
                                   << QVector<int>{16, 235, 235} << 60 << 0;
    // Threshold 0 lets entry 1 through, but a single pixel of alpha 127 is too light to reach a
    // weight of 1, so the result is 0 and not 1.
    QTest::newRow("small weights round to 0") << run("1x1") << QVector<int>{0, 127}
                                              << QVector<int>{16, 235} << 0 << 0;
    QTest::newRow("past the palette") << run("1x100 9x300") << QVector<int>{0, 255}
                                      << QVector<int>{16, 100} << 1 << 1;
}

void tst_Bitmap::primaryColorIndex()
{
    QFETCH(QStringList, rows);
    QFETCH(QVector<int>, alphas);
    QFETCH(QVector<int>, lumas);
    QFETCH(int, threshold);
    QFETCH(int, index);
    QCOMPARE(bitmapFrom(rows).primaryColorIndex(alphaLumaPalette(alphas, lumas), threshold), index);
}

// 4096 x 4096 pixels of one colour: alpha x count passes 32 bits.
void tst_Bitmap::primaryColorLargeCounts()
{
    Bitmap b(4096, 4096, 1);
    // 100 rows go to index 2, which leaves 3996 x 4096 = 16367616 pixels for index 1. Times alpha
    // 255 that is 4173742080, above the signed 32-bit maximum of 2147483647. A product wrapped to
    // a negative value would hand the win to the brighter but much rarer index 2.
    b.fillRect(0, 0, 4096, 100, 2);
    const Palette p = alphaLumaPalette({0, 255, 255}, {16, 200, 210});
    QCOMPARE(b.primaryColorIndex(p, 1), 1);
}

void tst_Bitmap::convertLuminance_data()
{
    QTest::addColumn<int>("alpha");
    QTest::addColumn<int>("luma");
    QTest::addColumn<int>("alphaThreshold");
    QTest::addColumn<QVector<int>>("thresholds");
    QTest::addColumn<int>("index");
    // The expected index is 1 plus the position of the first threshold that the luma exceeds, or
    // the number of thresholds plus 1 if it exceeds none. Luma 210 is not above 210 but is above
    // 160, so it gives 2; 160 is above neither and gives 3.
    const QVector<int> t{210, 160};
    QTest::newRow("211") << 255 << 211 << 80 << t << 1;
    QTest::newRow("210") << 255 << 210 << 80 << t << 2;
    QTest::newRow("161") << 255 << 161 << 80 << t << 2;
    QTest::newRow("160") << 255 << 160 << 80 << t << 3;
    QTest::newRow("16") << 255 << 16 << 80 << t << 3;
    // Alpha 80 reaches the threshold of 80 and the luma decides; 79 does not and gives 0. With
    // threshold 0 even alpha 0 is classified by luma.
    QTest::newRow("alpha at threshold") << 80 << 211 << 80 << t << 1;
    QTest::newRow("alpha below threshold") << 79 << 211 << 80 << t << 0;
    QTest::newRow("alpha 0, threshold 0") << 0 << 200 << 0 << t << 2;
    // Thresholds are tried in the given order and not sorted: 180 exceeds 160 at once and gives 1.
    QTest::newRow("rising thresholds") << 255 << 180 << 80 << QVector<int>{160, 210} << 1;
    QTest::newRow("no thresholds") << 255 << 16 << 80 << QVector<int>{} << 1;
}

void tst_Bitmap::convertLuminance()
{
    QFETCH(int, alpha);
    QFETCH(int, luma);
    QFETCH(int, alphaThreshold);
    QFETCH(QVector<int>, thresholds);
    QFETCH(int, index);
    // Entry 1 is the pixel under test; entry 0 (opaque, luma 235) and an
    // index past the palette surround it, so the cache must keep them apart.
    Palette p = alphaLumaPalette({255, alpha}, {235, luma});
    const Bitmap b = bitmapFrom({"0190", "1101"});
    const Bitmap r = b.convertLuminance(p, alphaThreshold, thresholds);
    // Entry 0: luma 235 is above every threshold used here.
    const int first = 1;
    // The two entries alternate within the rows, so a result remembered for one index and reused
    // for the other would show up here.
    QCOMPARE(r.pixel(0, 0), first);
    QCOMPARE(r.pixel(1, 0), index);
    QCOMPARE(r.pixel(0, 1), index);
    QCOMPARE(r.pixel(1, 1), index);
    QCOMPARE(r.pixel(3, 1), index);
    QCOMPARE(r.pixel(3, 0), first);
    // With threshold 0 a transparent pixel is no longer forced to 0, so this pixel is checked only
    // for thresholds above 0.
    if (alphaThreshold > 0)
        QCOMPARE(r.pixel(2, 0), 0);  // past the palette: transparent
    QCOMPARE(rowsOf(b), (QStringList{"0190", "1101"}));  // source unchanged
}

void tst_Bitmap::images()
{
    Palette p(3, false);
    p.setEntryArgb(0, 0x00000000);
    p.setEntryArgb(1, 0xff102030);
    p.setEntryArgb(2, 0x80ffffff);
    const Bitmap b = bitmapFrom({"012", "219"});
    const QImage argb = b.toArgbImage(p);
    // ARGB32 holds colours that are not multiplied by alpha, so half-transparent white stays
    // 0x80ffffff.
    QCOMPARE(argb.format(), QImage::Format_ARGB32);
    QCOMPARE(argb.size(), QSize(3, 2));
    QCOMPARE(argb.pixel(1, 0), QRgb(0xff102030));
    QCOMPARE(argb.pixel(0, 1), QRgb(0x80ffffff));
    QCOMPARE(argb.pixel(2, 1), QRgb(0));  // index 9 is past the palette

    const QImage caption = b.captionImage(p);
    QCOMPARE(caption.format(), QImage::Format_Indexed8);
    QCOMPARE(caption.size(), QSize(3, 2));
    // The indexed image keeps the raw index 9, so its colour table has to reach at least to entry
    // 9 and be transparent there.
    QCOMPARE(caption.pixelIndex(2, 1), 9);
    QCOMPARE(caption.color(1), QRgb(0xff102030));
    QCOMPARE(caption.color(9), QRgb(0));
    // Drawing it (as the panes do) agrees with the ARGB image.
    QCOMPARE(caption.convertToFormat(QImage::Format_ARGB32), argb);
}

void tst_Bitmap::imagesOwnTheirPixels()
{
    Palette p(2, false);
    p.setEntryArgb(1, 0xffffffff);
    QImage caption;
    {
        Bitmap b(2, 2, 1);
        // caption must hold its own copy of the pixels. An image that merely pointed into b would
        // show 0 after the fill and refer to freed memory after the block.
        caption = b.captionImage(p);
        b.fill(0);  // the next decode overwrites the bitmap ...
    }               // ... or frees it
    QCOMPARE(caption.pixelIndex(1, 1), 1);
    QCOMPARE(caption.pixel(0, 0), QRgb(0xffffffff));
}

// Makes a main() with a QCoreApplication, which is enough because QImage needs no window system.
// The moc include has to follow, since the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_Bitmap)
#include "tst_Bitmap.moc"
