/*
 * Checks the scaling operations of Bitmap, which come in a bilinear and a kernel-driven form, each
 * able to return indices into the given palette, luminance classes, or a bitmap with a new
 * 256-entry palette. kernelForFilter gives null for Bilinear, and tests covering several filters
 * use that split to choose between the scaleBilinear and the resample functions. The checks go
 * from exact results (same size, end pixels, ties) to extreme ratios and refused sizes, and finish
 * with a comparison against ImageMagick. Every test builds its own bitmaps and palettes from plain
 * numbers.
 */
#include <QtTest>

#include <cmath>

#include "Bitmap.h"
#include "Constants.h"
#include "ImageMagickResize.h"
#include "Palette.h"
#include "PaletteBitmap.h"
#include "ScalingKernel.h"

namespace {

// Takes numbers and not text, so that indices up to 255 can be written. The first row sets the
// width, so there has to be at least one row.
Bitmap bitmapFrom(const QVector<QVector<int>> &rows)
{
    Bitmap b(rows[0].size(), rows.size());
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x)
            b.setPixel(x, y, rows[y][x]);
    return b;
}

// Nested vectors compare by value, so one QCOMPARE of two results covers the size and every pixel.
QVector<QVector<int>> rowsOf(const Bitmap &b)
{
    QVector<QVector<int>> rows;
    for (int y = 0; y < b.height; ++y) {
        QVector<int> row;
        for (int x = 0; x < b.width; ++x)
            row << b.pixel(x, y);
        rows << row;
    }
    return rows;
}

// bt601 selects the matrix between RGB and YCbCr and so affects the luma of each entry. It matters
// only to the luminance results, which is why other tests leave it at false.
Palette paletteOf(const QVector<QRgb> &colors, bool bt601 = false)
{
    Palette p(colors.size(), bt601);
    for (int i = 0; i < colors.size(); ++i)
        p.setEntryArgb(i, colors[i]);
    return p;
}

// An opaque test picture: a smooth diagonal ramp through a 256-entry palette
// with a bright box and a dark bar in it, so edges and both axes count.
void testPicture(int w, int h, Bitmap &bitmap, Palette &palette)
{
    // Red equals the index, so no two entries share a colour. Blue stays in range: 255 * 3 / 4 +
    // 32 = 223.
    palette = Palette(256, false);
    for (int i = 0; i < 256; ++i)
        palette.setEntryArgb(i, qRgba(i, 255 - i, (i * 3) / 4 + 32, 255));
    bitmap = Bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // w + h - 2 is the largest x + y, so the ramp runs from 20 to 220; a 1 x 1 picture
            // would divide by 0. The box (250) and the bar (5) lie outside that range and stand
            // out everywhere.
            int v = ((x + y) * 200) / (w + h - 2) + 20;
            if (x > w / 4 && x < w / 2 && y > h / 4 && y < (3 * h) / 4)
                v = 250;
            // Tested after the box, so the bar runs across it. For h = 27 the condition is y > 13
            // and y < 16, which selects rows 14 and 15.
            if (y > h / 2 && y < h / 2 + 3)
                v = 5;
            bitmap.setPixel(x, y, v);
        }
}

} // namespace

// Bilinear scaling has functions of its own, so tests that run over several filters carry the
// filter number in their table and pick the function from it. A new operation needs a call in both
// branches to be covered for every filter.
class tst_BitmapScaling : public QObject
{
    Q_OBJECT

private slots:
    void identityAtScaleOne_data();
    void identityAtScaleOne();
    void bilinearMixRoundsOrTruncates();
    void endsAreExact_data();
    void endsAreExact();
    void nearestEntryTiesGoLow();
    void indexedMemoryStartsMostTransparent();
    void luminanceMemoryStartsAtZero();
    void luminanceMatrices();
    void newPaletteLimits();
    void enlargeAndShrink_data();
    void enlargeAndShrink();
    void extremeFactors_data();
    void extremeFactors();
    void pixelsPastThePalette();
    void invalidTargets_data();
    void invalidTargets();
    void againstImageMagick_data();
    void againstImageMagick();
};

void tst_BitmapScaling::identityAtScaleOne_data()
{
    QTest::addColumn<int>("filter");
    // Kernels that are 0 at every whole distance but 0 reproduce the source.
    QTest::newRow("bilinear") << int(Bilinear);
    // The same tent shape as bilinear, but it goes through the kernel code, so both paths are held
    // to the same result.
    QTest::newRow("triangle") << int(Triangle);
    QTest::newRow("bicubic") << int(Bicubic);
    QTest::newRow("hermite") << int(Hermite);
}

void tst_BitmapScaling::identityAtScaleOne()
{
    QFETCH(int, filter);
    const ScalingKernel *kernel = kernelForFilter(filter);
    // Pins the convention the other tests build on: Bilinear has no kernel, and each other filter
    // in this table has one.
    QCOMPARE(kernel == nullptr, filter == Bilinear);
    // The colours all differ and entry 0 is the only one with alpha 0, so the entry nearest to an
    // unmixed pixel is the one it came from.
    const Palette p = paletteOf({0x00000000, 0xffffffff, 0xff000000, 0x80ff0000, 0xff30c050});
    const Bitmap src = bitmapFrom({{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {1, 1, 0, 4, 4}});
    const QVector<int> thresholds{210, 160};

    const Bitmap indexed = filter == Bilinear ? src.scaleBilinearIndexed(5, 3, p)
                                              : src.resampleIndexed(5, 3, p, kernel);
    QCOMPARE(rowsOf(indexed), rowsOf(src));

    // At equal size scaling must add nothing to the classification, so convertLuminance serves as
    // the reference. This relies on the palette using BT.709, the matrix the kernel path
    // classifies by; with a BT.601 palette the two could differ.
    const Bitmap lum = filter == Bilinear ? src.scaleBilinearLuminance(5, 3, p, 80, thresholds)
                                          : src.resampleLuminance(5, 3, p, 80, thresholds, kernel);
    QCOMPARE(rowsOf(lum), rowsOf(src.convertLuminance(p, 80, thresholds)));

    const PaletteBitmap fresh = filter == Bilinear ? src.scaleBilinearNewPalette(5, 3, p, false)
                                                   : src.resampleNewPalette(5, 3, p, kernel, false);
    QCOMPARE(fresh.bitmap.width, 5);
    QCOMPARE(fresh.palette.size, 256);
    QVERIFY(!fresh.palette.useBT601);
    // The new palette may number its colours differently, so the images are compared and not the
    // indices.
    QCOMPARE(fresh.bitmap.toArgbImage(fresh.palette), src.toArgbImage(p));
}

// 2 x 2 to 3 x 2: the middle column mixes red 255 and 0 half and half.
void tst_BitmapScaling::bilinearMixRoundsOrTruncates()
{
    // Target column 1 lies at source position 1 * (2 - 1) / (3 - 1) = 0.5, so the mixed red is
    // 127.5. Entries 2 and 3 hold 128 and 127 to tell the two modes apart: the indexed path rounds
    // and finds entry 2, while the new palette path drops the fraction and gives 0x7f.
    const Palette p = paletteOf({0xffff0000, 0xff000000, 0xff800000, 0xff7f0000});
    const Bitmap src = bitmapFrom({{0, 1}, {0, 1}});
    QCOMPARE(rowsOf(src.scaleBilinearIndexed(3, 2, p)), (QVector<QVector<int>>{{0, 2, 1}, {0, 2, 1}}));
    const PaletteBitmap fresh = src.scaleBilinearNewPalette(3, 2, p, false);
    const QImage out = fresh.bitmap.toArgbImage(fresh.palette);
    QCOMPARE(out.pixel(1, 0), QRgb(0xff7f0000));
    QCOMPARE(out.pixel(0, 1), QRgb(0xffff0000));
    QCOMPARE(out.pixel(2, 1), QRgb(0xff000000));
}

void tst_BitmapScaling::endsAreExact_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // One target pixel advances (from - 1) / (to - 1) source pixels, here 1/49, which has no exact
    // binary value. Multiplied back by to - 1 it may land just short of the last source column,
    // and truncating then loses a step.
    QTest::newRow("2 to 50") << 2 << 50;
    QTest::newRow("3 to 100") << 3 << 100;
    QTest::newRow("7 to 200") << 7 << 200;
    QTest::newRow("100 to 3") << 100 << 3;
    QTest::newRow("1000 to 7") << 1000 << 7;
}

// The truncating modes take the last source column and row exactly: white
// stays 255 (not 254), luma 235 stays above a threshold of 234.
void tst_BitmapScaling::endsAreExact()
{
    QFETCH(int, from);
    QFETCH(int, to);
    Palette p(2, false);
    p.setEntryArgb(0, 0x00000000);
    p.setEntryYCbCr(0, 16, 128, 128);
    p.setEntryArgb(1, 0xffffffff);
    // Luma 235 is above the threshold of 234 used below and gives class 1. A value truncated to
    // 234 would not be above it and would give 2, so the loss of a single step is visible.
    p.setEntryYCbCr(1, 235, 128, 128);

    // Along x only, so that the ramp's colours stay apart in the new palette.
    Bitmap strip(from, 2);
    // Only the last column is white, so the last target pixel can be fully white only if it takes
    // that column and nothing of its transparent neighbour.
    strip.fillRect(from - 1, 0, 1, 2, 1);
    const PaletteBitmap fresh = strip.scaleBilinearNewPalette(to, 2, p, false);
    const QImage out = fresh.bitmap.toArgbImage(fresh.palette);
    QCOMPARE(out.pixel(to - 1, 0), QRgb(0xffffffff));
    QCOMPARE(out.pixel(to - 1, 1), QRgb(0xffffffff));
    QCOMPARE(out.pixel(0, 0), QRgb(0));

    // White on the last column and the last row puts it in three corners, so the end of each axis
    // is checked alone and both together. The origin stays transparent and must give 0.
    Bitmap square(from, from);
    square.fillRect(from - 1, 0, 1, from, 1);  // last column
    square.fillRect(0, from - 1, from, 1, 1);  // last row
    // Between two rows a mix of equal values may truncate one step lower, as
    // any truncating sum may; the exact end positions may not.
    const Bitmap lum = square.scaleBilinearLuminance(to, to, p, 1, {234});
    QCOMPARE(lum.pixel(to - 1, 0), 1);
    QCOMPARE(lum.pixel(0, to - 1), 1);
    QCOMPARE(lum.pixel(to - 1, to - 1), 1);
    QCOMPARE(lum.pixel(0, 0), 0);
    const Bitmap lumStrip = strip.scaleBilinearLuminance(to, 2, p, 1, {234});
    QCOMPARE(lumStrip.pixel(to - 1, 0), 1);
    QCOMPARE(lumStrip.pixel(to - 1, 1), 1);
}

void tst_BitmapScaling::nearestEntryTiesGoLow()
{
    // The mix (100, 0, 0) is 100 away (squared) from entries 2 and 3 alike.
    for (const bool swapped : {false, true}) {
        // The entries are (100, 10, 0) and (100, 0, 10), each off by 10 in one channel, so 10 * 10
        // = 100; black and red 200 are 10000 away. Both orders are tried to show that the lower
        // index decides and not the channel.
        const QRgb a = 0xff640a00, b = 0xff64000a;
        const Palette p = paletteOf({0xff000000, 0xffc80000, swapped ? b : a, swapped ? a : b});
        const Bitmap src = bitmapFrom({{0, 1}, {0, 1}});
        QCOMPARE(src.scaleBilinearIndexed(3, 2, p).pixel(1, 0), 2);
        QCOMPARE(src.resampleIndexed(3, 2, p, kernelForFilter(Triangle)).pixel(1, 1), 2);
    }
}

// Fully transparent black takes the most transparent entry (the initial
// memory) until another colour has been met, then its nearest entry.
void tst_BitmapScaling::indexedMemoryStartsMostTransparent()
{
    // Entries 1 and 2 both have alpha 0, and the lower index counts as the most transparent. Its
    // colour differs from the transparent black of entry 2, which makes the starting memory
    // visible in the result.
    const Palette p = paletteOf({0xffffffff, qRgba(10, 0, 0, 0), 0x00000000});
    QCOMPARE(p.mostTransparentIndex(), 1);
    const Bitmap src = bitmapFrom({{2, 2, 0, 2}, {2, 0, 2, 2}});
    // In the first row the two leading pixels equal the starting memory and take 1. White takes 0
    // and replaces the memory, so the next transparent black is looked up and matches entry 2
    // exactly. The second row begins with 2 and not 1: the memory carries over from row to row.
    QCOMPARE(rowsOf(src.scaleBilinearIndexed(4, 2, p)),
             (QVector<QVector<int>>{{1, 1, 0, 2}, {2, 0, 2, 2}}));
}

// The luminance memory starts at (luma 0, alpha 0) with index 0, even where
// the rule would give another index (alpha threshold 0).
void tst_BitmapScaling::luminanceMemoryStartsAtZero()
{
    Palette p(2, false);
    p.setEntryYCbCr(0, 0, 128, 128);  // luma 0
    p.setEntryAlpha(0, 0);
    p.setEntryYCbCr(1, 235, 128, 128);
    p.setEntryAlpha(1, 255);
    const Bitmap src = bitmapFrom({{0, 0, 1, 0}});
    // The first two pixels match the starting memory and give 0. Luma 235 is above 210 and gives
    // 1. The last pixel no longer matches, so the rule applies: alpha 0 is not below threshold 0,
    // luma 0 exceeds neither threshold, and the result is 3.
    QCOMPARE(rowsOf(src.scaleBilinearLuminance(4, 1, p, 0, {210, 160})),
             (QVector<QVector<int>>{{0, 0, 1, 3}}));
    // convertLuminance applies the rule from the first pixel on, so the same source starts with 3.
    QCOMPARE(rowsOf(src.convertLuminance(p, 0, {210, 160})), (QVector<QVector<int>>{{3, 3, 1, 3}}));
}

// The kernel path classifies by BT.709 luma whatever the palette uses; the
// bilinear path uses the palette's own luma bytes.
void tst_BitmapScaling::luminanceMatrices()
{
    const Palette p = paletteOf({0x00000000, 0xffff0000}, true);
    QCOMPARE(p.lumaAt(1), 81);
    const Bitmap src = bitmapFrom({{1, 1}, {1, 1}});
    // Pure red has luma 81 in BT.601 but only about 63 in BT.709. The thresholds separate the two:
    // 81 is above 80 and gives 1, 63 is above 40 only and gives 2.
    const QVector<int> thresholds{80, 40};
    QCOMPARE(src.resampleLuminance(2, 2, p, 1, thresholds, kernelForFilter(Triangle)).pixel(0, 0), 2);
    QCOMPARE(src.scaleBilinearLuminance(2, 2, p, 1, thresholds).pixel(0, 0), 1);
}

// 300 distinct colours: at most 255 come back, the other entries of the
// 256-entry palette are transparent, and every index has an entry.
void tst_BitmapScaling::newPaletteLimits()
{
    Palette p(256, false);
    for (int i = 0; i < 256; ++i)
        p.setEntryArgb(i, qRgba(i, (i * 37) & 255, (i * 101) & 255, 255));
    // The top row alone uses all 256 entries, one more than may come back, and mixing neighbours
    // adds further colours. The palette therefore has to be reduced on both paths.
    Bitmap src(300, 2);
    for (int x = 0; x < 300; ++x) {
        src.setPixel(x, 0, x % 256);
        src.setPixel(x, 1, (x * 7) % 256);
    }
    for (const bool dither : {false, true})
        for (const int filter : {int(Bilinear), int(Lanczos3)}) {
            const PaletteBitmap fresh = filter == Bilinear
                ? src.scaleBilinearNewPalette(451, 5, p, dither)
                : src.resampleNewPalette(451, 5, p, kernelForFilter(filter), dither);
            QCOMPARE(fresh.palette.size, 256);
            QCOMPARE(fresh.palette.argb[255], QRgb(0));
            // The source is fully opaque, so an entry of 0 is taken as unused and the first one
            // ends the count. The loops after it check that nothing but transparent entries
            // follows and that no pixel points at one of them.
            int used = 0;
            while (used < 256 && fresh.palette.argb[used] != 0)
                ++used;
            QVERIFY(used <= 255);
            for (int i = used; i < 256; ++i)
                QCOMPARE(fresh.palette.argb[i], QRgb(0));
            for (int y = 0; y < fresh.bitmap.height; ++y)
                for (int x = 0; x < fresh.bitmap.width; ++x)
                    QVERIFY(fresh.bitmap.pixel(x, y) < used);
            // The YCbCr values of the new palette have to follow from its ARGB values, by the same
            // matrix as the source palette uses (false here).
            QCOMPARE(fresh.palette.entryYCbCr(0), Palette::rgbToYcbcr(fresh.palette.argb[0], false));
        }
}

void tst_BitmapScaling::enlargeAndShrink_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Walks the filters by number, which needs Bilinear to Mitchell to be consecutive and
    // scalingFilterNames to be in the same order. From 31 x 19 the step to 61 x 37 is exactly 0.5
    // source pixels on both axes; to 13 x 9 it is more than 2.
    for (int f = Bilinear; f <= Mitchell; ++f) {
        QTest::addRow("%s up", qPrintable(scalingFilterNames[f])) << f << 61 << 37;
        QTest::addRow("%s down", qPrintable(scalingFilterNames[f])) << f << 13 << 9;
    }
}

// A two-colour picture keeps its two colours at the ends and where it is
// flat; every operation keeps the size and only uses indices of the palette.
void tst_BitmapScaling::enlargeAndShrink()
{
    QFETCH(int, filter);
    QFETCH(int, width);
    QFETCH(int, height);
    const ScalingKernel *kernel = kernelForFilter(filter);
    // Entry 3 is a grey for the mixes along the edge between white and black. The indexed results
    // may therefore use it there, but the outer columns must still find entries 1 and 2.
    const Palette p = paletteOf({0x00000000, 0xffffffff, 0xff000000, 0xff808080});
    Bitmap src(31, 19);
    src.fillRect(0, 0, 15, 19, 1);  // left half white, right half black
    src.fillRect(15, 0, 16, 19, 2);
    const Bitmap indexed = filter == Bilinear ? src.scaleBilinearIndexed(width, height, p)
                                              : src.resampleIndexed(width, height, p, kernel);
    QCOMPARE(indexed.width, width);
    QCOMPARE(indexed.height, height);
    for (int y = 0; y < height; ++y) {
        QCOMPARE(indexed.pixel(0, y), 1);
        QCOMPARE(indexed.pixel(width - 1, y), 2);
        for (int x = 0; x < width; ++x)
            QVERIFY(indexed.pixel(x, y) < 4);
    }
    const Bitmap lum = filter == Bilinear ? src.scaleBilinearLuminance(width, height, p, 80, {210, 160})
                                          : src.resampleLuminance(width, height, p, 80, {210, 160}, kernel);
    // White has luma 235, above 210, so it is class 1; black has 16, above neither threshold, so
    // it is class 3. Mixes along the edge may give 2, but a 0 would mean that an opaque pixel was
    // taken for transparent.
    QCOMPARE(lum.pixel(0, height / 2), 1);
    QCOMPARE(lum.pixel(width - 1, height / 2), 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            QVERIFY(lum.pixel(x, y) >= 1 && lum.pixel(x, y) <= 3);  // all opaque
    // The new palette averages near colours (and dithering spreads their
    // errors), so only the ends' colours are checked, within a few steps.
    for (const bool dither : {false, true}) {
        const PaletteBitmap fresh = filter == Bilinear
            ? src.scaleBilinearNewPalette(width, height, p, dither)
            : src.resampleNewPalette(width, height, p, kernel, dither);
        const QImage out = fresh.bitmap.toArgbImage(fresh.palette);
        QCOMPARE(out.size(), QSize(width, height));
        // The centre pixel lies near the edge between two opaque colours. Its colour may be a mix,
        // but its alpha has to stay high.
        QVERIFY(qRed(out.pixel(0, height / 2)) >= 248);
        QVERIFY(qRed(out.pixel(width - 1, height / 2)) <= 7);
        QVERIFY(qAlpha(out.pixel(width / 2, height / 2)) >= 248);
    }
}

void tst_BitmapScaling::extremeFactors_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    // Strong shrinking makes the kernel window many source pixels wide, and enlarging from 2
    // pixels makes it reach past both ends of the source. With a target of one pixel the step
    // (from - 1) / (to - 1) has the divisor 0, so that case cannot use the usual formula.
    QTest::newRow("triangle 110 to 2") << int(Triangle) << QSize(110, 110) << QSize(2, 2);
    QTest::newRow("lanczos3 from 2") << int(Lanczos3) << QSize(2, 2) << QSize(37, 41);
    QTest::newRow("mitchell 4096 to 2") << int(Mitchell) << QSize(4096, 3) << QSize(2, 2);
    QTest::newRow("bilinear 4096 to 2") << int(Bilinear) << QSize(4096, 3) << QSize(2, 2);
    QTest::newRow("bell 2 to 4096") << int(Bell) << QSize(2, 2) << QSize(4096, 2);
    QTest::newRow("one pixel source") << int(Bilinear) << QSize(1, 1) << QSize(5, 3);
    QTest::newRow("one pixel target") << int(Bilinear) << QSize(5, 3) << QSize(1, 1);
    QTest::newRow("one pixel kernel") << int(Mitchell) << QSize(1, 7) << QSize(3, 1);
}

// Under the sanitizers these must neither read nor write out of bounds.
void tst_BitmapScaling::extremeFactors()
{
    QFETCH(int, filter);
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    const Palette p = paletteOf({0xffff0000, 0xff00ff00});
    Bitmap src(from.width(), from.height(), 0);
    src.fillRect(0, 0, 1, 1, 1);
    // Null for the bilinear rows. The resample functions are called all the same, so they have to
    // accept a null kernel.
    const ScalingKernel *kernel = kernelForFilter(filter);
    const Bitmap a = src.resampleIndexed(to.width(), to.height(), p, kernel);
    const Bitmap b = src.resampleLuminance(to.width(), to.height(), p, 1, {100, 50}, kernel);
    const PaletteBitmap c = src.resampleNewPalette(to.width(), to.height(), p, kernel, true);
    QCOMPARE(QSize(a.width, a.height), to);
    QCOMPARE(QSize(b.width, b.height), to);
    QCOMPARE(QSize(c.bitmap.width, c.bitmap.height), to);
    for (int y = 0; y < to.height(); ++y)
        for (int x = 0; x < to.width(); ++x)
            QVERIFY(a.pixel(x, y) < 2);
    // With a single source pixel there is nothing to mix, so its index 1 must fill the whole
    // target.
    if (from == QSize(1, 1))
        QCOMPARE(rowsOf(a), QVector<QVector<int>>(to.height(), QVector<int>(to.width(), 1)));
}

// A 4-entry palette and pixel values up to 255: the values past its end
// are transparent and every result index names an entry.
void tst_BitmapScaling::pixelsPastThePalette()
{
    const Palette p = paletteOf({0x00000000, 0xffffffff, 0xff000000, 0xff808080});
    Bitmap src(16, 16);
    // Only the first four pixels of row 0 name a palette entry, and the first of those is
    // transparent too. The other 252 values lie past the end.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            src.setPixel(x, y, y * 16 + x);
    // Target pixel (11, 8), checked at the end of the loop, lies in the last row, which maps to
    // source row 15 with values 240 to 255. One target row is 15 / 8 = 1.875 source rows, so even
    // a kernel radius of 3 reaches back less than 6 rows and stays clear of the opaque pixels in
    // row 0.
    for (const int filter : {int(Bilinear), int(Mitchell), int(Lanczos3)}) {
        const ScalingKernel *kernel = kernelForFilter(filter);
        const Bitmap indexed = src.resampleIndexed(23, 9, p, kernel);
        const Bitmap lum = src.resampleLuminance(23, 9, p, 1, {200, 100}, kernel);
        const PaletteBitmap fresh = src.resampleNewPalette(23, 9, p, kernel, true);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 23; ++x) {
                // The limit 4 has two reasons: the palette has 4 entries, and two thresholds allow
                // the luminance classes 0 to 3.
                QVERIFY(indexed.pixel(x, y) < 4);
                QVERIFY(lum.pixel(x, y) < 4);
            }
        // The lower rows hold only values past the palette: transparent.
        QCOMPARE(indexed.pixel(11, 8), 0);
        QCOMPARE(lum.pixel(11, 8), 0);
        QCOMPARE(qAlpha(fresh.bitmap.toArgbImage(fresh.palette).pixel(11, 8)), 0);
    }
}

void tst_BitmapScaling::invalidTargets_data()
{
    QTest::addColumn<QSize>("to");
    QTest::newRow("zero width") << QSize(0, 5);
    QTest::newRow("negative height") << QSize(5, -1);
    QTest::newRow("too wide") << QSize(4097, 5);
}

void tst_BitmapScaling::invalidTargets()
{
    QFETCH(QSize, to);
    // Source and palette are valid, so that only the target size can be the cause of a throw.
    const Palette p = paletteOf({0xffffffff});
    const Bitmap src(4, 4);
    int thrown = 0;
    // QVERIFY returns from the lambda and not from the test. A message that lacks the size skips
    // ++thrown, so the final count comes out wrong as well.
    const auto count = [&](auto &&op) {
        try {
            op();
        } catch (const QString &m) {
            QVERIFY(m.contains(QStringLiteral("%1x%2").arg(to.width()).arg(to.height())));
            ++thrown;
        }
    };
    count([&] { src.scaleBilinearIndexed(to.width(), to.height(), p); });
    count([&] { src.resampleIndexed(to.width(), to.height(), p, kernelForFilter(Bicubic)); });
    count([&] { src.scaleBilinearNewPalette(to.width(), to.height(), p, false); });
    count([&] { src.resampleNewPalette(to.width(), to.height(), p, kernelForFilter(Bell), false); });
    count([&] { src.scaleBilinearLuminance(to.width(), to.height(), p, 80, {200, 100}); });
    count([&] { src.resampleLuminance(to.width(), to.height(), p, 80, {200, 100}, kernelForFilter(Hermite)); });
    // One throw for each of the three bilinear and three kernel operations. An operation that
    // accepts the size leaves the count short.
    QCOMPARE(thrown, 6);
}

void tst_BitmapScaling::againstImageMagick_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    // Shrinking 181 x 121 to 61 x 41 moves exactly 180 / 60 = 120 / 40 = 3 source pixels per
    // target pixel. Enlarging moves 40 / 96 and 26 / 62, so target pixels fall between source
    // pixels on both axes.
    for (int f = Bilinear; f <= Mitchell; ++f) {
        QTest::addRow("%s enlarge", qPrintable(scalingFilterNames[f])) << f << QSize(41, 27) << QSize(97, 63);
        QTest::addRow("%s shrink", qPrintable(scalingFilterNames[f])) << f << QSize(181, 121) << QSize(61, 41);
    }
}

// ImageMagick's resize maps pixel centres where we map the outer pixels onto
// each other, so the images differ slightly: a small RMSE catches swapped
// channels, wrong strides, shifted rows and broken kernels.
void tst_BitmapScaling::againstImageMagick()
{
    QFETCH(int, filter);
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    // The reference comes from an external program, so a machine without it skips the test. A tool
    // that is found but delivers no image is a failure, reported with its error text.
    if (ImageMagickResize::convertTool().isEmpty())
        QSKIP("ImageMagick's convert is not installed");
    Bitmap src;
    Palette p;
    testPicture(from.width(), from.height(), src, p);
    QString error;
    const QImage theirs = ImageMagickResize::resize(src.toArgbImage(p), ImageMagickResize::filterName(filter),
                                                    to, QStringLiteral("PNG32"), &error);
    QVERIFY2(!theirs.isNull(), qPrintable(error));
    QCOMPARE(theirs.size(), to);

    const ScalingKernel *kernel = kernelForFilter(filter);
    const Bitmap indexed = filter == Bilinear ? src.scaleBilinearIndexed(to.width(), to.height(), p)
                                              : src.resampleIndexed(to.width(), to.height(), p, kernel);
    const PaletteBitmap fresh = filter == Bilinear
        ? src.scaleBilinearNewPalette(to.width(), to.height(), p, false)
        : src.resampleNewPalette(to.width(), to.height(), p, kernel, false);
    // Compared as ARGB because each result has its own palette. The indexed result can use only
    // the colours of p, so part of its difference comes from taking the nearest entry.
    const QImage results[2] = {indexed.toArgbImage(p), fresh.bitmap.toArgbImage(fresh.palette)};
    for (const QImage &ours : results) {
        double sum = 0;
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
                const int d[4] = {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b),
                                  qAlpha(a) - qAlpha(b)};
                for (int c : d)
                    sum += double(c) * c;
            }
        // The squared differences are averaged over four channels per pixel and scaled so that 1.0
        // means 255 steps; the limit of 0.06 is about 15 steps. With equal alpha, an error of 17
        // in red, green and blue everywhere gives 17 * sqrt(3 / 4) / 255 = 0.058 and passes, while
        // 20 gives 0.068 and fails.
        const double rmse = std::sqrt(sum / (4.0 * to.width() * to.height())) / 255.0;
        QVERIFY2(rmse < 0.06, qPrintable(QStringLiteral("normalised RMSE %1").arg(rmse)));
    }
}

// Defines main(), so this test has to be built as a program of its own, apart from other test
// files that do the same.
QTEST_GUILESS_MAIN(tst_BitmapScaling)
#include "tst_BitmapScaling.moc"
