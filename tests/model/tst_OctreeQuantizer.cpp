/*
 * Checks the reduction of an image to a limited palette plus one index byte per pixel. Helpers
 * build sources pixel by pixel, quantizeImage() fills a target and returns the palette, and the
 * tests compare palette, colour table and indices. One test drives OctreeQuantizer directly in the
 * order it needs: set the limit, insert colours while reducing whenever the tree grows past its
 * threshold, fetch the palette, then look up indices.
 */
#include <QtTest>

#include <QImage>
#include <QSet>

#include "OctreeQuantizer.h"

namespace {

QImage argbImage(int w, int h, const QVector<QRgb>& pixels)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, pixels[y * w + x]);
    return img;
}

// Indices appear in first-occurrence order: each new index is one past the highest so far.
bool firstOccurrenceOrder(const QImage& target, int colours)
{
    int next = 0;
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const int i = target.constScanLine(y)[x];
            // Once 0 and 1 have been seen, next is 2: a 2 is accepted as new, while a 3 is refused
            // because 2 was skipped.
            if (i > next || i >= colours)
                return false;
            if (i == next)
                ++next;
        }
    // Equality also means that no palette entry is left unused by the image.
    return next == colours;
}

QImage manyColours(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = y * w + x;
            // Red repeats every 256 pixels because 37 is odd, and blue repeats with it, so the k /
            // 256 term in green is what separates such pixels: k = 0 gives green 0 and k = 256
            // gives green 97. Every third pixel gets an alpha from 96 to 159, the rest are opaque,
            // so alpha takes part in the reduction too.
            img.setPixel(x, y, qRgba((k * 37) % 256, ((k / 256) * 97 + k * 11) % 256, (k * 53) % 256, k % 3 ? 255 : 96 + k % 64));
        }
    return img;
}

// Two palette colours: reds 0x80..0xBF share one leaf, 0xF0 has the other.
// Every pixel is exact except the two at the right end of row 1, whose
// errors decide each other's colour depending on the scan direction.
QImage serpentineFixture()
{
    // The width keeps the dark average exact: 125 pixels of 0x90 with one 0xB0 and one 0xBC sum to
    // 18364, and 18364 / 127 truncates to 144, which is 0x90. A much narrower image would shift
    // that average, and the plain pixels would then leave errors of their own.
    const int w = 64;
    QVector<QRgb> px(w * 2, qRgba(0x90, 0x80, 0x80, 0xFF));
    px[0] = qRgba(0xF0, 0x80, 0x80, 0xFF);
    px[w + w - 2] = qRgba(0xB0, 0x80, 0x80, 0xFF);
    px[w + w - 1] = qRgba(0xBC, 0x80, 0x80, 0xFF);
    return argbImage(w, 2, px);
}

} // namespace

class TestOctreeQuantizer : public QObject
{
    Q_OBJECT
private slots:
    void smallImages_data();
    void smallImages();
    void manyColoursAreBounded_data();
    void manyColoursAreBounded();
    void leafCountStaysBoundedWhileInserting();
    void serpentineScanDirection_data();
    void serpentineScanDirection();
    void otherFormatsAreConverted_data();
    void otherFormatsAreConverted();
    void emptyAndMismatchedSizes();
};

void TestOctreeQuantizer::smallImages_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QVector<QRgb>>("pixels");
    QTest::addColumn<QVector<QRgb>>("colours");
    QTest::addColumn<QByteArray>("indices");

    const QRgb odd = qRgba(0x13, 0x57, 0x9B, 0xDF);
    QTest::newRow("one colour, low bits kept") << 3 << QVector<QRgb>(6, odd) << QVector<QRgb>{odd}
                                              << QByteArray(6, '\0');
    // The average is truncated: (0x40 + 0x43) / 2 is 65.5 and becomes 65, or 0x41.
    QTest::newRow("low two bits merge to the average")
        << 2 << QVector<QRgb>{qRgba(0x40, 0x80, 0xC0, 0xFF), qRgba(0x43, 0x83, 0xC3, 0xFF)}
        << QVector<QRgb>{qRgba(0x41, 0x81, 0xC1, 0xFF)} << QByteArray(2, '\0');
    // The explicit length is needed because a QByteArray made from a plain C string would stop at
    // the leading zero byte.
    QTest::newRow("alpha alone splits")
        << 2 << QVector<QRgb>{qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 128)}
        << QVector<QRgb>{qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 128)} << QByteArray("\x00\x01", 2);
    // In the tree blue comes before red; the result follows the image.
    QTest::newRow("first occurrence, not tree order")
        << 3 << QVector<QRgb>{qRgba(255, 0, 0, 255), qRgba(0, 0, 255, 255), qRgba(255, 0, 0, 255)}
        << QVector<QRgb>{qRgba(255, 0, 0, 255), qRgba(0, 0, 255, 255)} << QByteArray("\x00\x01\x00", 3);
    QTest::newRow("transparent kept apart")
        << 2 << QVector<QRgb>{0u, qRgba(10, 20, 30, 255)} << QVector<QRgb>{0u, qRgba(10, 20, 30, 255)}
        << QByteArray("\x00\x01", 2);
}

void TestOctreeQuantizer::smallImages()
{
    QFETCH(int, width);
    QFETCH(QVector<QRgb>, pixels);
    QFETCH(QVector<QRgb>, colours);
    QFETCH(QByteArray, indices);
    const int height = int(pixels.size()) / width;
    // Dithering must not change these results. In each row the pixels either match a palette
    // colour exactly, leaving no error to spread, or have a single palette entry to choose from.
    for (bool dither : {false, true}) {
        QImage target;
        const QVector<QRgb> result =
            quantizeImage(argbImage(width, height, pixels), target, width, height, 255, dither, dither);
        QCOMPARE(result, colours);
        QCOMPARE(target.format(), QImage::Format_Indexed8);
        QCOMPARE(target.size(), QSize(width, height));
        QCOMPARE(target.colorTable(), colours);
        QByteArray got;
        // Rows are copied one at a time because QImage aligns scan lines to four bytes: at width 3
        // a row takes 4 bytes, and the padding byte must not reach the comparison.
        for (int y = 0; y < height; ++y)
            got.append(reinterpret_cast<const char*>(target.constScanLine(y)), width);
        QCOMPARE(got, indices);
    }
}

void TestOctreeQuantizer::manyColoursAreBounded_data()
{
    QTest::addColumn<bool>("dither");
    QTest::addColumn<bool>("serpentine");
    QTest::newRow("plain") << false << false;
    QTest::newRow("dithered") << true << false;
    QTest::newRow("dithered serpentine") << true << true;
}

void TestOctreeQuantizer::manyColoursAreBounded()
{
    QFETCH(bool, dither);
    QFETCH(bool, serpentine);
    const QImage source = manyColours(30, 20);   // 600 distinct colours
    QCOMPARE(QSet<QRgb>(reinterpret_cast<const QRgb*>(source.constBits()),
                        reinterpret_cast<const QRgb*>(source.constBits()) + 600).size(), 600);
    // copy() duplicates the pixels. A plain assignment would share them with source and could hide
    // a change made in place.
    const QImage before = source.copy();
    QImage target;
    const QVector<QRgb> result = quantizeImage(source, target, 30, 20, 255, dither, serpentine);
    QVERIFY(result.size() <= 255);
    // A lower limit as well, so that a reduction which collapses the tree much too far does not
    // pass.
    QVERIFY(result.size() > 16);
    QCOMPARE(QSet<QRgb>(result.cbegin(), result.cend()).size(), result.size());
    QVERIFY(firstOccurrenceOrder(target, int(result.size())));
    QCOMPARE(target.colorTable(), result);
    QCOMPARE(source, before);   // the caller's image is left alone

    // A smooth gradient with dithering still stays within the bound.
    QImage gradient(256, 48, QImage::Format_ARGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 256; ++x)
            gradient.setPixel(x, y, qRgba(x, 255 - x, (x * y) % 256, 128 + y));
    const QVector<QRgb> g = quantizeImage(gradient, target, 256, 48, 255, dither, serpentine);
    QVERIFY(g.size() <= 255);
    QVERIFY(firstOccurrenceOrder(target, int(g.size())));
}

void TestOctreeQuantizer::leafCountStaysBoundedWhileInserting()
{
    const QImage source = manyColours(30, 20);
    OctreeQuantizer q;
    q.setMaxColors(255);
    QCOMPARE(q.reduceThreshold, 512);
    int highest = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            q.insertColor(source.pixel(x, y));
            // The caller does the reducing: insertColor() may push the count above the threshold,
            // and this step has to bring it back to 512 or less before the next colour goes in.
            if (q.leafCount > q.reduceThreshold)
                q.reduce(q.reduceThreshold);
            QVERIFY(q.leafCount <= 512);
            highest = qMax(highest, q.leafCount);
        }
    // Shows that the tree really held more leaves than the palette may have, so paletteVector()
    // had work left to do.
    QVERIFY(highest > 255);
    const int leavesBefore = q.leafCount;
    const QVector<QRgb> palette = q.paletteVector();
    QVERIFY(q.leafCount <= 255);
    // The vector keeps the length from before the reduction, so it can be longer than the number
    // of leaves that remain. Only positions below q.leafCount are valid indices, which the loop
    // below checks for each source colour.
    QCOMPARE(int(palette.size()), leavesBefore);   // sized before the final reduction
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const int i = q.indexOf(source.pixel(x, y));
            QVERIFY(i >= 0 && i < q.leafCount);
        }
    OctreeQuantizer small;
    small.setMaxColors(16);
    QCOMPARE(small.reduceThreshold, 512);
    OctreeQuantizer large;
    large.setMaxColors(256);
    QCOMPARE(large.reduceThreshold, 512);
}

void TestOctreeQuantizer::serpentineScanDirection_data()
{
    QTest::addColumn<bool>("dither");
    QTest::addColumn<bool>("serpentine");
    QTest::addColumn<int>("secondLast");
    QTest::addColumn<int>("last");
    // Index 0 is the bright colour (first pixel), 1 the darker one.
    QTest::newRow("no dithering") << false << false << 1 << 1;
    QTest::newRow("serpentine ignored without dithering") << false << true << 1 << 1;
    // Halfway between 0x90 and 0xF0 lies 0xC0. Both 0xB0 and 0xBC are below it and so nearer the
    // dark colour, but whichever is visited first leaves a positive error (32 or 44) that lifts
    // the other one over the middle.
    QTest::newRow("left to right: error goes right") << true << false << 1 << 0;
    QTest::newRow("row 1 right to left: error goes left") << true << true << 0 << 1;
}

void TestOctreeQuantizer::serpentineScanDirection()
{
    QFETCH(bool, dither);
    QFETCH(bool, serpentine);
    QFETCH(int, secondLast);
    QFETCH(int, last);
    const QImage source = serpentineFixture();
    QImage target;
    const QVector<QRgb> result = quantizeImage(source, target, 64, 2, 2, dither, serpentine);
    // value() returns a default for a missing position, so a palette that is too short fails the
    // comparison instead of being read out of bounds.
    QCOMPARE(result.value(0), qRgba(0xF0, 0x80, 0x80, 0xFF));
    QCOMPARE(result.value(1), qRgba(0x90, 0x80, 0x80, 0xFF));
    QCOMPARE(int(target.constScanLine(0)[0]), 0);
    for (int x = 1; x < 64; ++x)
        QCOMPARE(int(target.constScanLine(0)[x]), 1);
    QCOMPARE(int(target.constScanLine(1)[62]), secondLast);
    QCOMPARE(int(target.constScanLine(1)[63]), last);
}

void TestOctreeQuantizer::otherFormatsAreConverted_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("Indexed8") << int(QImage::Format_Indexed8);
    QTest::newRow("RGBA64") << int(QImage::Format_RGBA64);
    QTest::newRow("RGB888") << int(QImage::Format_RGB888);
    QTest::newRow("premultiplied") << int(QImage::Format_ARGB32_Premultiplied);
}

// Sources of any format give the result of their ARGB32 form.
void TestOctreeQuantizer::otherFormatsAreConverted()
{
    QFETCH(int, format);
    // Seventeen pixels of RGB888 take 51 bytes, padded to 52, so a conversion that ignored the row
    // stride would shift the later rows.
    QImage argb(17, 9, QImage::Format_ARGB32);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x)
            argb.setPixel(x, y, qRgba(x * 15, y * 28, 200 - x * 5, 255));
    const QImage other = argb.convertToFormat(QImage::Format(format));
    QImage t1, t2;
    // The reference comes from the converted image and not from argb, because Indexed8 may already
    // have lost colours on the way.
    const QVector<QRgb> expected = quantizeImage(other.convertToFormat(QImage::Format_ARGB32), t1, 17, 9, 255, true, true);
    const QVector<QRgb> got = quantizeImage(other, t2, 17, 9, 255, true, true);
    QCOMPARE(got, expected);
    QCOMPARE(t2, t1);
}

void TestOctreeQuantizer::emptyAndMismatchedSizes()
{
    QImage target;
    QVERIFY(quantizeImage(QImage(), target, 0, 0, 255, true, true).isEmpty());
    bool thrown = false;
    try {
        // A 4x4 source cannot supply the requested 8x8 pixels; the refusal arrives as a thrown
        // QString with a text in it.
        quantizeImage(QImage(4, 4, QImage::Format_ARGB32), target, 8, 8, 255, false, false);
    } catch (const QString& message) {
        thrown = !message.isEmpty();
    }
    QVERIFY(thrown);
    // A target of the wrong size or format is replaced, never overrun.
    QImage small(1, 1, QImage::Format_Indexed8);
    QImage src(5, 3, QImage::Format_ARGB32);
    src.fill(qRgba(1, 2, 3, 4));
    QCOMPARE(quantizeImage(src, small, 5, 3, 255, false, false), QVector<QRgb>{qRgba(1, 2, 3, 4)});
    QCOMPARE(small.size(), QSize(5, 3));
}

QTEST_GUILESS_MAIN(TestOctreeQuantizer)
#include "tst_OctreeQuantizer.moc"
