/*
 * Checks the two-pass image resampler from its weight tables up to whole images. The early cases
 * ask for a contribution table and test its slots, mirrored source indices and weight sums; the
 * later ones resample small palette bitmaps and test the colours that come out. Each case sets a
 * kernel on its own Resampler before any request, so no order between cases is needed. Expected
 * values come from hand-worked fractions, a brute-force count of contributors, or ImageMagick,
 * whose case is skipped when the tool is absent.
 */
#include <QtTest>

#include <QImage>

#include <cmath>

#include "Bitmap.h"
#include "Constants.h"
#include "ImageMagickResize.h"
#include "Palette.h"
#include "Resampler.h"
#include "ScalingKernel.h"

namespace {

// A palette of 256 opaque colours whose channels run in different directions,
// so that a swapped or misplaced channel shows.
Palette rampPalette()
{
    // Entry 100 is (100, 155, 107): red rises, green falls and blue climbs more slowly, from 32 to
    // 223.
    Palette p(256, false);
    for (int k = 0; k < 256; ++k)
        p.setEntryArgb(k, qRgba(k, 255 - k, 32 + (k * 3) / 4, 255));
    return p;
}

// A smooth opaque pattern over the ramp palette.
Bitmap smoothBitmap(int w, int h)
{
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, int(127.5 + 110.0 * std::sin(x / 10.0) * std::cos(y / 8.0)));
    return b;
}

QRgb at(const QVector<QRgb>& pixels, int w, int x, int y)
{
    return pixels[y * w + x];
}

// Brute-force count of the source positions with a non-zero kernel weight.
int expectedContributors(const ScalingKernel* k, int dstIndex, float scale)
{
    // When shrinking, the kernel is stretched to r / scale source pixels, and f squeezes a
    // distance back into its domain so that the rounded-up width lands on the radius. With radius
    // 2 and scale 359 / 719 the width is about 4.006, rounded up to 5, and f is 0.4.
    const float r = k->radius();
    const bool shrinking = scale < 1.0f;
    const float width = shrinking ? r / scale : r;
    const float f = shrinking ? r / std::ceil(width) : 1.0f;
    const float center = float(dstIndex) / scale;
    int n = 0;
    // The search runs two positions past the kernel on either side, so the zero test and not the
    // loop bounds decides the count.
    for (int j = int(std::floor(center - width)) - 2; j <= int(std::ceil(center + width)) + 2; ++j)
        if (k->value(shrinking ? (center - float(j)) * f : center - float(j)) != 0.0f)
            ++n;
    return n;
}

} // namespace

class TestResampler : public QObject
{
    Q_OBJECT
private slots:
    void triangleEnlargeWeights();
    void edgesAreMirrored();
    void contributionTables_data();
    void contributionTables();
    void identityAtScaleOne_data();
    void identityAtScaleOne();
    void uniformStaysUniform_data();
    void uniformStaysUniform();
    void extremeShrinkStaysInBounds_data();
    void extremeShrinkStaysInBounds();
    void lanczosFromTwoPixels();
    void overshootIsClamped();
    void indexPastPaletteIsTransparent();
    void degenerateSizes();
    void matchesImageMagick_data();
    void matchesImageMagick();
};

void TestResampler::triangleEnlargeWeights()
{
    Resampler r;
    r.kernel = kernelForFilter(Triangle);
    // Scale 4 is (5 - 1) / (2 - 1), so target 1 sits at source position 0.25 and takes 0.75 of
    // pixel 0 and 0.25 of pixel 1. Targets 0 and 4 sit exactly on a source pixel; the other one is
    // at distance 1, where the triangle is 0, and takes no slot.
    const ContributionTable t = r.contributions(2, 5, 4.0f);
    QCOMPARE(t.counts.size(), 5);
    const int s = t.stride;
    QCOMPARE(t.counts[1], 2);
    QCOMPARE(t.indices[s + 0], 0);
    QCOMPARE(t.weights[s + 0], 0.75f);
    QCOMPARE(t.indices[s + 1], 1);
    QCOMPARE(t.weights[s + 1], 0.25f);
    QCOMPARE(t.counts[0], 1);
    QCOMPARE(t.weights[0], 1.0f);
    QCOMPARE(t.counts[4], 1);
    QCOMPARE(t.indices[4 * s], 1);

    Palette p(2, false);
    p.setEntryArgb(0, qRgba(0, 0, 0, 255));
    p.setEntryArgb(1, qRgba(200, 100, 40, 255));
    Bitmap b(2, 1);
    b.setPixel(1, 0, 1);
    // Both rows are alike and the height does not change, so only the horizontal weights shape the
    // result.
    Bitmap b2(2, 2);
    b2.setPixel(1, 0, 1);
    b2.setPixel(1, 1, 1);
    const QVector<QRgb> out = r.resample(b2, p, 5, 2);
    QCOMPARE(out.size(), 10);
    // A quarter of (200, 100, 40). Quarters and halves are exact in float, so truncation takes
    // nothing off.
    QCOMPARE(at(out, 5, 1, 0), qRgba(50, 25, 10, 255));
    QCOMPARE(at(out, 5, 2, 1), qRgba(100, 50, 20, 255));
    QCOMPARE(at(out, 5, 4, 1), qRgba(200, 100, 40, 255));
}

// Contributors left of the source take pixel -j, those right of it pixel
// 2S - 1 - j: the edge pixel itself is repeated on the right. Bicubic 2 -> 5,
// pixel 3 (centre 0.75) reaches j = -1 .. 2, so its sources are 1, 0, 1, 1.
void TestResampler::edgesAreMirrored()
{
    Resampler r;
    r.kernel = kernelForFilter(Bicubic);
    const ContributionTable t = r.contributions(2, 5, 4.0f);
    const int base = 3 * t.stride;
    QCOMPARE(t.counts[3], 4);
    // One source may fill several slots: pixel 1 appears three times and its weights add up to 99
    // / 128, against 29 / 128 for pixel 0.
    const int sources[4] = {1, 0, 1, 1};
    // Bicubic (a = -0.5) at 1.75, 0.75, 0.25 and 1.25; they already sum to 1.
    const float weights[4] = {-3.0f / 128, 29.0f / 128, 111.0f / 128, -9.0f / 128};
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(t.indices[base + k], sources[k]);
        QVERIFY2(std::fabs(t.weights[base + k] - weights[k]) < 1e-6f, qPrintable(QString::number(k)));
    }
}

void TestResampler::contributionTables_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("src");
    QTest::addColumn<int>("dst");
    // The shrinks to 2 are the hard ones. 4096 to 2 has scale 1 / 4095, so a kernel of radius 3
    // reaches 12285 pixels to each side, about three source widths, and a single mirroring would
    // still land outside.
    const int sizes[][2] = {{720, 360}, {110, 2}, {4096, 2}, {1000, 7}, {13, 2}, {2, 7}, {3, 1080}, {720, 1920},
                            {1920, 720}, {576, 1080}};
    for (int id = 1; id <= 7; ++id)
        for (const auto& s : sizes)
            QTest::addRow("%s %d->%d", qPrintable(scalingFilterNames[id]), s[0], s[1]) << id << s[0] << s[1];
}

// Every contributor fits its slots (none dropped), indices stay in the source
// and the weights of every pixel sum to 1.
void TestResampler::contributionTables()
{
    QFETCH(int, filter);
    QFETCH(int, src);
    QFETCH(int, dst);
    Resampler r;
    r.kernel = kernelForFilter(filter);
    const float scale = float(double(dst - 1) / double(src - 1));
    const ContributionTable t = r.contributions(src, dst, scale);
    QCOMPARE(t.counts.size(), dst);
    // The table is one flat block of stride slots per target pixel, so a count above the stride
    // would run into the next pixel's slots.
    QCOMPARE(t.indices.size(), qsizetype(dst) * t.stride);
    QCOMPARE(t.weights.size(), qsizetype(dst) * t.stride);
    for (int i = 0; i < dst; ++i) {
        QVERIFY(t.counts[i] <= t.stride);
        QCOMPARE(t.counts[i], expectedContributors(r.kernel, i, scale));
        double sum = 0;
        for (int k = 0; k < t.counts[i]; ++k) {
            const int idx = t.indices[i * t.stride + k];
            QVERIFY2(idx >= 0 && idx < src, qPrintable(QString::number(idx)));
            sum += t.weights[i * t.stride + k];
        }
        // Thousands of rounded float weights may be added, hence the tolerance. A larger error
        // would show as a change of brightness: a sum of 0.99 turns 255 into 252.
        QVERIFY2(std::fabs(sum - 1.0) < 1e-4, qPrintable(QStringLiteral("pixel %1 sum %2").arg(i).arg(sum)));
    }
    // The stretched Mitchell kernel is 5 pixels wide on each side here, so up to 10 source pixels
    // contribute; a stride taken from twice the unrounded 4.006 could come out too small.
    if (filter == Mitchell && src == 720 && dst == 360)
        QVERIFY(t.stride >= 10);
}

void TestResampler::identityAtScaleOne_data()
{
    // These kernels are 1 at distance 0 and 0, or nearly so, at other whole distances, so at scale
    // 1 each target takes its own source pixel alone. Mitchell is absent because it blends in
    // neighbours even at scale 1.
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("Triangle") << int(Triangle) << 0;
    QTest::newRow("Bicubic") << int(Bicubic) << 0;
    QTest::newRow("Hermite") << int(Hermite) << 0;
    QTest::newRow("Lanczos3") << int(Lanczos3) << 1;   // its zeros at whole numbers are only nearly 0 in float
}

void TestResampler::identityAtScaleOne()
{
    QFETCH(int, filter);
    QFETCH(int, tolerance);
    const Palette p = rampPalette();
    const Bitmap b = smoothBitmap(37, 23);
    Resampler r;
    r.kernel = kernelForFilter(filter);
    const QVector<QRgb> out = r.resample(b, p, 37, 23);
    QCOMPARE(out.size(), 37 * 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const QRgb want = p.argbAt(b.pixel(x, y));
            const QRgb got = at(out, 37, x, y);
            // The largest difference over the four channels, so an error in one of them is not
            // averaged away.
            const int d = qMax(qMax(qAbs(qRed(got) - qRed(want)), qAbs(qGreen(got) - qGreen(want))),
                               qMax(qAbs(qBlue(got) - qBlue(want)), qAbs(qAlpha(got) - qAlpha(want))));
            QVERIFY2(d <= tolerance, qPrintable(QStringLiteral("(%1,%2) off by %3").arg(x).arg(y).arg(d)));
        }
}

void TestResampler::uniformStaysUniform_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("srcW");
    QTest::addColumn<int>("dstW");
    for (int id = 1; id <= 7; ++id) {
        QTest::addRow("%s shrink", qPrintable(scalingFilterNames[id])) << id << 720 << 360;
        QTest::addRow("%s enlarge", qPrintable(scalingFilterNames[id])) << id << 50 << 173;
    }
}

// A uniform colour stays that colour; truncation in each of the two passes
// may take one off (255 to 254, then 253).
void TestResampler::uniformStaysUniform()
{
    QFETCH(int, filter);
    QFETCH(int, srcW);
    QFETCH(int, dstW);
    Palette p(2, false);
    p.setEntryArgb(1, qRgba(255, 255, 255, 255));
    // Every pixel is index 1; entry 0 plays no part. The height goes from 9 to 4, so both passes
    // do real filtering.
    Bitmap b(srcW, 9, 1);
    Resampler r;
    r.kernel = kernelForFilter(filter);
    const QVector<QRgb> out = r.resample(b, p, dstW, 4);
    QCOMPARE(out.size(), dstW * 4);
    // Only a lower limit is needed, as a channel cannot exceed 255.
    for (QRgb c : out)
        QVERIFY2(qRed(c) >= 253 && qGreen(c) >= 253 && qBlue(c) >= 253 && qAlpha(c) >= 253,
                 qPrintable(QString::number(c, 16)));
}

void TestResampler::extremeShrinkStaysInBounds_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("srcW");
    QTest::addColumn<int>("dstW");
    QTest::newRow("Triangle 110->2") << int(Triangle) << 110 << 2;
    QTest::newRow("Lanczos3 4096->2") << int(Lanczos3) << 4096 << 2;
    QTest::newRow("Mitchell 1000->3") << int(Mitchell) << 1000 << 3;
    QTest::newRow("Bell 300->2") << int(Bell) << 300 << 2;
}

void TestResampler::extremeShrinkStaysInBounds()
{
    QFETCH(int, filter);
    QFETCH(int, srcW);
    QFETCH(int, dstW);
    Palette p(2, false);
    p.setEntryArgb(0, qRgba(0, 0, 0, 255));
    p.setEntryArgb(1, qRgba(255, 255, 255, 255));
    // Up to 1000 wide the image is square, so the vertical pass shrinks just as hard, for example
    // 300 rows to 2. The 4096 case has only 3 rows, which keeps its size down.
    Bitmap b(srcW, srcW > 1000 ? 3 : srcW);
    for (int x = srcW / 2; x < srcW; ++x)
        for (int y = 0; y < b.height; ++y)
            b.setPixel(x, y, 1);
    Resampler r;
    r.kernel = kernelForFilter(filter);
    const QVector<QRgb> out = r.resample(b, p, dstW, 2);
    QCOMPARE(out.size(), dstW * 2);
    // Left end dark, right end bright.
    QVERIFY(qRed(out[0]) < 128);
    // Only the end pixels are judged. A target of 3 has a middle pixel that sits on the edge
    // between dark and bright.
    QVERIFY(qRed(out[dstW - 1]) > 128);
}

void TestResampler::lanczosFromTwoPixels()
{
    Palette p(2, false);
    p.setEntryArgb(0, qRgba(10, 20, 30, 255));
    p.setEntryArgb(1, qRgba(250, 240, 230, 128));
    Bitmap b(2, 2);
    b.setPixel(1, 0, 1);
    b.setPixel(1, 1, 1);
    for (int id = 1; id <= 7; ++id) {
        Resampler r;
        r.kernel = kernelForFilter(id);
        // The target is 9 by 5 from 2 by 2, so a kernel of radius 3 reaches well past both edges
        // and a position such as -3, mirrored to 3, is still outside and must be folded back
        // again.
        const QVector<QRgb> out = r.resample(b, p, 9, 5);
        QCOMPARE(out.size(), 45);
        // The horizontal table stays in the resampler after the call, so this reads the very
        // indices that were used for the image.
        const ContributionTable& t = r.horizontalContributions;
        for (int i = 0; i < t.counts.size(); ++i)
            for (int k = 0; k < t.counts[i]; ++k)
                QVERIFY(t.indices[i * t.stride + k] >= 0 && t.indices[i * t.stride + k] < 2);
        // These kernels reproduce a source pixel that a target falls on, so the end columns keep
        // their colours. The remaining ones blur, and only their indices are checked.
        if (id == Lanczos3 || id == Triangle || id == Bicubic || id == Hermite) {
            const QRgb first = at(out, 9, 0, 2), last = at(out, 9, 8, 2);
            QVERIFY(qAbs(qRed(first) - 10) <= 1 && qAbs(qAlpha(first) - 255) <= 1);
            // Red stays near 250 although alpha is 128, which shows that colour is not scaled by
            // alpha on the way.
            QVERIFY(qAbs(qRed(last) - 250) <= 1 && qAbs(qAlpha(last) - 128) <= 1);
        }
    }
}

// Negative lobes give sums below 0 and above 255: they are clamped, not wrapped.
void TestResampler::overshootIsClamped()
{
    Palette p(2, false);
    p.setEntryArgb(0, qRgba(0, 0, 0, 255));
    p.setEntryArgb(1, qRgba(255, 255, 255, 255));
    Bitmap b(16, 2);
    for (int x = 8; x < 16; ++x) {
        b.setPixel(x, 0, 1);
        b.setPixel(x, 1, 1);
    }
    for (int id : {int(Bicubic), int(Lanczos3), int(Mitchell)}) {
        Resampler r;
        r.kernel = kernelForFilter(id);
        // 16 to 61 gives scale 4, so source pixels 7 and 8, on either side of the edge, fall on
        // targets 28 and 32. The loop below leaves out that transition and judges the flat sides.
        const QVector<QRgb> out = r.resample(b, p, 61, 2);
        // Both start outside the channel range, so the first pixel seen on each side replaces
        // them.
        int dark = 256, bright = -1;
        for (int x = 0; x < 61; ++x) {
            const QRgb c = out[x];
            QCOMPARE(qRed(c), qGreen(c));
            QCOMPARE(qRed(c), qBlue(c));
            if (x < 28) {
                dark = qMin(dark, qRed(c));
                QVERIFY2(qRed(c) < 64, qPrintable(QString::number(x)));
            }
            if (x > 32) {
                bright = qMax(bright, qRed(c));
                QVERIFY2(qRed(c) > 192, qPrintable(QString::number(x)));
            }
        }
        // The dark side dips below 0 next to the edge and must come out as exactly 0; a wrapped
        // value would be close to 255 and fail the limit of 64 above.
        QCOMPARE(dark, 0);
        QVERIFY(bright >= 253);   // the overshoot is clamped to 255, then truncation may take it down
    }
}

void TestResampler::indexPastPaletteIsTransparent()
{
    Palette p(4, false);
    for (int k = 0; k < 4; ++k)
        p.setEntryArgb(k, qRgba(255, 0, 0, 255));
    // Value 200 lies past the four entries. They are all opaque red, so a value folded back into
    // the palette would show at once.
    Bitmap b(4, 4, 200);
    Resampler r;
    r.kernel = kernelForFilter(Triangle);
    const QVector<QRgb> out = r.resample(b, p, 7, 7);
    for (QRgb c : out)
        QCOMPARE(c, QRgb(0));
}

void TestResampler::degenerateSizes()
{
    Palette p(2, false);
    p.setEntryArgb(1, qRgba(1, 2, 3, 4));
    Resampler r;
    r.kernel = kernelForFilter(Mitchell);
    // A target without width gives an empty list, not a list of blank pixels.
    QVERIFY(r.resample(Bitmap(3, 3, 1), p, 0, 5).isEmpty());
    // With a source side of 1 the usual scale would divide by zero. The single pixel is repeated
    // instead, unchanged even though the Mitchell kernel normally blurs.
    const QVector<QRgb> fromOne = r.resample(Bitmap(1, 1, 1), p, 4, 3);
    QCOMPARE(fromOne.size(), 12);
    for (QRgb c : fromOne)
        QCOMPARE(c, qRgba(1, 2, 3, 4));
    Bitmap row(5, 1);
    row.setPixel(0, 0, 1);
    // A target of one pixel takes the first source pixel rather than an average of the row: the
    // other four pixels do not alter the colour.
    const QVector<QRgb> toOne = r.resample(row, p, 1, 1);
    QCOMPARE(toOne, QVector<QRgb>{qRgba(1, 2, 3, 4)});
    // An empty source still fills the requested size, with transparent pixels.
    QCOMPARE(r.resample(Bitmap(), p, 2, 2), QVector<QRgb>(4, 0u));
}

void TestResampler::matchesImageMagick_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("magickName");
    QTest::addColumn<int>("dstW");
    QTest::addColumn<int>("dstH");
    QTest::addColumn<double>("bound");
    // Indexed by filter id, which starts at 1, so slot 0 is a null placeholder that the loop does
    // not touch.
    const char* names[] = {nullptr, "Triangle", "Catrom", "Quadratic", "Spline", "Hermite", "Lanczos", "Mitchell"};
    for (int id = 1; id <= 7; ++id) {
        QTest::addRow("%s enlarge", qPrintable(scalingFilterNames[id])) << id << names[id] << 103 << 71 << 3.0;
        // Shrinking gets the wider bound because the two mappings lie further apart: at the left
        // end they differ by about 0.55 source pixels when going from 61 to 29, but by about 0.2
        // when going from 61 to 103.
        QTest::addRow("%s shrink", qPrintable(scalingFilterNames[id])) << id << names[id] << 29 << 17 << 6.0;
    }
}

// An independent scaler with the same filter gives nearly the same image.
// (It maps pixel centres rather than end pixels, so equality is not expected.)
void TestResampler::matchesImageMagick()
{
    QFETCH(int, filter);
    QFETCH(QString, magickName);
    QFETCH(int, dstW);
    QFETCH(int, dstH);
    QFETCH(double, bound);
    if (ImageMagickResize::convertTool().isEmpty())
        QSKIP("ImageMagick's convert is not installed");
    const int srcW = 61, srcH = 43;
    const Palette p = rampPalette();
    const Bitmap b = smoothBitmap(srcW, srcH);
    QString error;
    // The reference is made without alpha, as the palette is opaque; our own alpha is checked
    // separately below and may lose one in each pass.
    const QImage ref = ImageMagickResize::resize(b.toArgbImage(p).convertToFormat(QImage::Format_RGB32), magickName,
                                                 QSize(dstW, dstH), QStringLiteral("PNG24"), &error);
    QVERIFY2(!ref.isNull(), qPrintable(error));
    QCOMPARE(ref.size(), QSize(dstW, dstH));

    Resampler r;
    r.kernel = kernelForFilter(filter);
    const QVector<QRgb> ours = r.resample(b, p, dstW, dstH);
    double sq = 0;
    for (int y = 0; y < dstH; ++y)
        for (int x = 0; x < dstW; ++x) {
            const QRgb a = at(ours, dstW, x, y), c = ref.pixel(x, y);
            QVERIFY(qAlpha(a) >= 253);
            for (int d : {qRed(a) - qRed(c), qGreen(a) - qGreen(c), qBlue(a) - qBlue(c)})
                sq += double(d) * d;
        }
    // The mean is taken over three channels per pixel, so a constant error of 2 in every channel
    // gives an RMSE of 2.
    const double rmse = std::sqrt(sq / (3.0 * dstW * dstH));
    qInfo("RMSE %.2f", rmse);
    QVERIFY2(rmse < bound, qPrintable(QStringLiteral("RMSE %1").arg(rmse)));
}

// Runs without a GUI application, which QImage does not need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestResampler)
#include "tst_Resampler.moc"
