// The whole-image scans take shortcuts over runs of one value and reuse
// filter tables between captions; these cases check that the shortcuts give
// what a plain pixel-by-pixel reading gives, wherever in a row the run breaks.

#include <QtTest>

#include "Bitmap.h"
#include "OctreeQuantizer.h"
#include "Palette.h"
#include "Resampler.h"
#include "ScalingKernel.h"

namespace {

// Entry i: alpha falls and luma rises with i; every fifth entry is invisible.
Palette stepPalette()
{
    Palette p(16, false);
    // Visible alphas run from 245 at entry 1 down to 115 at entry 14; entries 0, 5, 10 and 15 get
    // 0.
    for (int i = 0; i < 16; ++i)
        p.setEntryArgb(i, qRgba(i * 16, i * 16, i * 16, i % 5 == 0 ? 0 : 255 - i * 10));
    return p;
}

// A background of value 1 with the given values dropped in at (x, row 1).
Bitmap spotted(int width, const QVector<QPair<int, int>>& spots)
{
    // Rows 0 and 2 stay uniform, so the uninterrupted case is scanned along with the broken row.
    Bitmap b(width, 3, 1);
    for (const auto& s : spots)
        b.setPixel(s.first, 1, s.second);
    return b;
}

int plainHighestVisible(const Bitmap& b, const Palette& p)
{
    // Starting at 0 means that an image with nothing visible gives 0, the same answer as one where
    // only entry 0 is visible.
    int best = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (p.alphaAt(b.pixel(x, y)) != 0)
                best = std::max(best, b.pixel(x, y));
    return best;
}

std::bitset<256> plainUsedValues(const Bitmap& b)
{
    std::bitset<256> values;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            values.set(size_t(b.pixel(x, y)));
    return values;
}

int plainPrimary(const Bitmap& b, const Palette& p, int alphaThreshold)
{
    QVector<qint64> count(256, 0);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            ++count[b.pixel(x, y)];
    int best = 0;
    // With a start of 0 and a strict comparison, an entry of weight 0 cannot win, a tie keeps the
    // lower index, and the result is 0 when nothing weighs anything.
    qint64 bestWeight = 0;
    for (int j = 0; j < p.size; ++j) {
        const int a = p.alphaAt(j) < alphaThreshold ? 0 : p.alphaAt(j);
        // Both divisions round to nearest, and the inner one comes first. For 95 pixels of alpha
        // 245 it gives (23275 + 128) / 256 = 91, which luma then scales. Merging the two divisions
        // would change small weights. An alpha of 0 leaves 128 / 256 = 0 at both stages.
        const qint64 w = (p.lumaAt(j) * ((a * count[j] + 128) / 256) + 128) / 256;
        if (w > bestWeight) {
            bestWeight = w;
            best = j;
        }
    }
    return best;
}

using Spots = QVector<QPair<int, int>>;   // (x, value) in row 1

int channelOf(float sum)
{
    // The cast drops the fraction before the clamp: 254.9 becomes 254, -0.5 becomes 0 and 300.2
    // becomes 255. Rounding here would change the expected bytes.
    const int v = int(sum);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Both passes written out plainly: every target, every contributor, every channel.
QVector<QRgb> plainResample(const Bitmap& b, const Palette& p, const ScalingKernel* kernel, int dw, int dh)
{
    // The tables come from the class under test, so this reference checks how they are applied,
    // not the weights themselves. The source must be at least two pixels wide and high, because
    // the scales divide by size minus one.
    Resampler r;
    r.kernel = kernel;
    const ContributionTable h = r.computeContributions(b.width, dw, float(double(dw - 1) / double(b.width - 1)));
    const ContributionTable v = r.computeContributions(b.height, dh, float(double(dh - 1) / double(b.height - 1)));
    // Each target i owns stride slots starting at i * stride, of which the first counts[i] are
    // used. With a stride of 8, the third contributor of target 2 sits at slot 18.
    auto pass = [](const ContributionTable& t, int i, auto pixel) {
        float s[4] = {0, 0, 0, 0};
        for (int k = 0; k < t.counts[i]; ++k) {
            const float w = t.weights[i * t.stride + k];
            const QRgb c = pixel(t.indices[i * t.stride + k]);
            // Colours are summed without multiplying by alpha, so a transparent pixel with a red
            // value still adds red to the result.
            s[0] += w * float(qAlpha(c));
            s[1] += w * float(qRed(c));
            s[2] += w * float(qGreen(c));
            s[3] += w * float(qBlue(c));
        }
        return qRgba(channelOf(s[1]), channelOf(s[2]), channelOf(s[3]), channelOf(s[0]));
    };
    // The horizontal result is cut to bytes before the vertical pass reads it. Swapping the passes
    // or keeping floats in between would give different values.
    QVector<QRgb> mid(b.height * dw), out(dh * dw);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < dw; ++x)
            mid[y * dw + x] = pass(h, x, [&](int k) { return p.argbAt(b.pixel(k, y)); });
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            out[y * dw + x] = pass(v, y, [&](int k) { return mid[k * dw + x]; });
    return out;
}

// Bilinear luminance mapping written out plainly: positions t * (S - 1) / (D - 1),
// double sums of alpha and luma over the four neighbours, truncated.
Bitmap plainBilinearLuminance(const Bitmap& b, const Palette& p, int dw, int dh, int alphaThreshold,
                              const QVector<int>& thresholds)
{
    Bitmap out(dw, dh);
    for (int y = 0; y < dh; ++y) {
        // First and last pixels map onto each other. For 20 rows shrunk to 9, y = 4 gives 4 * 19 /
        // 8 = 9.5, so rows 9 and 10 count half each. A target one pixel high reads row 0 and
        // avoids a division by zero.
        const double fy = dh > 1 ? double(y) * (b.height - 1) / (dh - 1) : 0.0;
        const int y0 = std::min(int(fy), b.height - 1);
        const double dy = fy - y0;
        for (int x = 0; x < dw; ++x) {
            const double fx = dw > 1 ? double(x) * (b.width - 1) / (dw - 1) : 0.0;
            const int x0 = std::min(int(fx), b.width - 1);
            const double dx = fx - x0;
            // On the last column or row the fraction is 0, so leaving out the missing neighbour
            // loses no weight and keeps the reads inside the bitmap.
            const bool right = x0 < b.width - 1, down = y0 < b.height - 1;
            double sa = (1 - dx) * (1 - dy) * p.alphaAt(b.pixel(x0, y0));
            double sl = (1 - dx) * (1 - dy) * p.lumaAt(b.pixel(x0, y0));
            if (right) {
                sa += dx * (1 - dy) * p.alphaAt(b.pixel(x0 + 1, y0));
                sl += dx * (1 - dy) * p.lumaAt(b.pixel(x0 + 1, y0));
            }
            if (down) {
                sa += (1 - dx) * dy * p.alphaAt(b.pixel(x0, y0 + 1));
                sl += (1 - dx) * dy * p.lumaAt(b.pixel(x0, y0 + 1));
            }
            if (right && down) {
                sa += dx * dy * p.alphaAt(b.pixel(x0 + 1, y0 + 1));
                sl += dx * dy * p.lumaAt(b.pixel(x0 + 1, y0 + 1));
            }
            const int a = std::clamp(int(sa), 0, 255), l = std::clamp(int(sl), 0, 255);
            int index = 0;
            // Index 0 is kept for alpha below the threshold. Otherwise the index is 1 plus the
            // number of leading thresholds not below the luma: with {210, 160}, luma 230 gives 1,
            // 180 gives 2 and 100 gives 3. The loop stops at the first smaller threshold, so the
            // list has to descend.
            if (a >= alphaThreshold) {
                index = 1;
                for (int n = 0; n < thresholds.size() && thresholds[n] >= l; ++n)
                    ++index;
            }
            out.setPixel(x, y, index);
        }
    }
    return out;
}

} // namespace

// Qt Test runs the private slots by name: a slot ending in _data fills a table, and the slot
// without that ending runs once per row. Column names and types must match the QFETCH lines.
class tst_PixelScans : public QObject
{
    Q_OBJECT

private slots:
    void runBreaks_data();
    void runBreaks();
    void filterTablesFollowKernelAndSize();
    void bilinearSkipsOnlyInvisibleBackground_data();
    void bilinearSkipsOnlyInvisibleBackground();
    void resampleSkipsOnlyEmptyMargins_data();
    void resampleSkipsOnlyEmptyMargins();
    void quantizerRunsMatchSinglePixels();
};

void tst_PixelScans::runBreaks_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<Spots>("spots");

    // The widths are chosen around words of eight pixels; seven pixels never fill one.
    QTest::newRow("narrower than a word") << 7 << Spots{{6, 12}};
    QTest::newRow("one word, break at its start") << 8 << Spots{{0, 9}};
    QTest::newRow("one word, break at its end") << 8 << Spots{{7, 14}};
    // 19 pixels make two words and a tail from 16 to 18, so the break at 17 lies only in the tail.
    QTest::newRow("break in the tail after whole words") << 19 << Spots{{17, 13}};
    // The spots are the last pixel of the second word and the first of the third.
    QTest::newRow("break on a word boundary") << 24 << Spots{{15, 3}, {16, 4}};
    // Entries 15 and 10 both have alpha 0, so the highest visible value is the background's 1,
    // although larger values are present.
    QTest::newRow("invisible highest value") << 16 << Spots{{5, 15}, {9, 10}};
    QTest::newRow("majority colour inside the runs") << 33 << Spots{{1, 2}, {2, 2}, {3, 2}, {30, 12}};
    // Pixels 8 to 15 fill the second word with 6, so a word can be uniform and still differ from
    // the background.
    QTest::newRow("a whole word of another value")
        << 32 << Spots{{8, 6}, {9, 6}, {10, 6}, {11, 6}, {12, 6}, {13, 6}, {14, 6}, {15, 6}, {27, 11}};
}

void tst_PixelScans::runBreaks()
{
    QFETCH(int, width);
    QFETCH(Spots, spots);
    const Palette p = stepPalette();
    const Bitmap b = spotted(width, spots);

    QCOMPARE(b.highestVisibleIndex(p), plainHighestVisible(b, p));
    QCOMPARE(b.usedValues(), plainUsedValues(b));
    // Threshold 0 leaves alphas as they are, 128 removes entries 13 (alpha 125) and 14 (115), and
    // 250 lies above every alpha in the palette, so the expected answer is 0.
    for (int alphaThreshold : {0, 128, 250})
        QCOMPARE(b.primaryColorIndex(p, alphaThreshold), plainPrimary(b, p, alphaThreshold));

    const QVector<int> thresholds{200, 100};
    const Bitmap dvd = b.convertLuminance(p, 80, thresholds);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const int v = b.pixel(x, y);
            int expected = 0;
            // Luma above 200 gives 1, from 101 to 200 gives 2, and 100 or less gives 3. Invisible
            // entries stay at 0.
            if (p.alphaAt(v) >= 80)
                expected = 1 + (thresholds[0] >= p.lumaAt(v) ? 1 + (thresholds[1] >= p.lumaAt(v) ? 1 : 0) : 0);
            QCOMPARE(dvd.pixel(x, y), expected);
        }
}

void tst_PixelScans::resampleSkipsOnlyEmptyMargins_data()
{
    QTest::addColumn<int>("kernelId");   // kernelForFilter id
    QTest::addColumn<int>("dstWidth");
    QTest::addColumn<int>("dstHeight");
    QTest::addColumn<QRect>("ink");   // where the source holds visible colours

    QTest::newRow("lanczos3 shrink, text in the middle") << 6 << 37 << 9 << QRect(30, 5, 40, 8);
    QTest::newRow("lanczos3 shrink, ink on the left edge") << 6 << 37 << 9 << QRect(0, 0, 3, 20);
    // The ink covers x 97 to 99 in the last row, so a margin taken one pixel too wide at the right
    // or bottom would lose it.
    QTest::newRow("mitchell shrink, ink on the right edge") << 7 << 41 << 11 << QRect(97, 19, 3, 1);
    QTest::newRow("bicubic enlarge, one pixel of ink") << 2 << 160 << 35 << QRect(50, 10, 1, 1);
    // A default QRect has bottom and right at -1, so the drawing loops do not run and only the
    // transparent stripe remains.
    QTest::newRow("triangle, nothing visible") << 1 << 50 << 10 << QRect();
    QTest::newRow("bell, ink over all") << 3 << 63 << 13 << QRect(0, 0, 100, 20);
}

void tst_PixelScans::resampleSkipsOnlyEmptyMargins()
{
    QFETCH(int, kernelId);
    QFETCH(int, dstWidth);
    QFETCH(int, dstHeight);
    QFETCH(QRect, ink);
    // Index 0 is the all-zero transparent colour that runs may skip; index
    // 1 is transparent with a colour of its own, which must be summed.
    Palette p(4, false);
    p.setEntryArgb(0, 0u);
    p.setEntryArgb(1, qRgba(200, 10, 10, 0));
    p.setEntryArgb(2, qRgba(240, 240, 240, 255));
    p.setEntryArgb(3, qRgba(20, 20, 20, 255));
    Bitmap b(100, 20, 0);
    // The stripe goes in before the ink, which overwrites it where they overlap; in the last data
    // row no stripe is left.
    b.fillRect(90, 0, 5, 20, 1);
    // QRect's bottom() and right() are inclusive, hence <=. The checkerboard of 2 and 3 keeps
    // neighbouring ink pixels different.
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x)
            b.setPixel(x, y, 2 + ((x + y) & 1));

    const ScalingKernel* kernel = kernelForFilter(kernelId);
    QVERIFY(kernel);
    Resampler r;
    r.kernel = kernel;
    // The comparison is exact. Float sums depend on the order of addition, so reordering
    // contributors in resample() can fail here even when the weights are right.
    QCOMPARE(r.resample(b, p, dstWidth, dstHeight), plainResample(b, p, kernel, dstWidth, dstHeight));
}

void tst_PixelScans::bilinearSkipsOnlyInvisibleBackground_data()
{
    QTest::addColumn<int>("alphaThreshold");
    QTest::addColumn<int>("dstWidth");
    QTest::addColumn<int>("dstHeight");
    QTest::newRow("threshold 80, shrink") << 80 << 41 << 9;
    // Alpha is truncated before the test, so a blend of 0.9 still becomes index 0 while 1.0 is
    // mapped by luma.
    QTest::newRow("threshold 1, enlarge") << 1 << 230 << 47;
    // With no threshold even zero alpha maps by its luma: nothing may be skipped.
    QTest::newRow("threshold 0") << 0 << 41 << 9;
}

void tst_PixelScans::bilinearSkipsOnlyInvisibleBackground()
{
    QFETCH(int, alphaThreshold);
    QFETCH(int, dstWidth);
    QFETCH(int, dstHeight);
    Palette p(4, false);
    p.setEntryArgb(0, qRgba(0, 0, 0, 0));          // background: alpha 0, video-range luma
    p.setEntryArgb(1, qRgba(250, 250, 250, 255));
    p.setEntryArgb(2, qRgba(30, 30, 30, 200));
    p.setEntryArgb(3, qRgba(120, 120, 120, 90));
    Bitmap b(100, 20, 0);
    // The three values alternate along each row. Even alpha 90 passes a threshold of 80 by itself,
    // but mixed half and half with the background it falls to 45 and gives index 0.
    for (int y = 6; y < 14; ++y)
        for (int x = 35; x < 70; ++x)
            b.setPixel(x, y, 1 + (x + 2 * y) % 3);
    // The last target pixel maps exactly onto this corner, so a scan that stops after the block
    // would miss it.
    b.setPixel(99, 19, 1);
    const QVector<int> thresholds{210, 160};
    QCOMPARE(b.scaleBilinearLuminance(dstWidth, dstHeight, p, alphaThreshold, thresholds),
             plainBilinearLuminance(b, p, dstWidth, dstHeight, alphaThreshold, thresholds));
}

void tst_PixelScans::filterTablesFollowKernelAndSize()
{
    // Alternating requests must never hand one kernel's or size's table to another.
    struct Request { int filter, src, dst; };
    // The third and fourth requests differ from the first by one pixel in one size. The last three
    // repeat earlier ones after other tables have been requested.
    const Request requests[] = {{6, 300, 112}, {7, 300, 112}, {6, 300, 113}, {6, 301, 112},
                                {2, 40, 90},   {6, 300, 112}, {7, 300, 112}, {2, 40, 90}};
    for (const Request& r : requests) {
        // A new object for each request means that a reused table can only come from storage
        // shared between instances.
        Resampler resampler;
        resampler.kernel = kernelForFilter(r.filter);
        const float scale = float(double(r.dst - 1) / double(r.src - 1));
        const ContributionTable cached = resampler.contributions(r.src, r.dst, scale);
        const ContributionTable fresh = resampler.computeContributions(r.src, r.dst, scale);
        QCOMPARE(cached.stride, fresh.stride);
        QCOMPARE(cached.counts, fresh.counts);
        QCOMPARE(cached.indices, fresh.indices);
        QCOMPARE(cached.weights, fresh.weights);
    }

    // A kernel object of the caller's own is never served from the shared tables.
    class Box : public ScalingKernel
    {
    public:
        float radius() const override { return 1.0f; }
        // The interval is open at one end, so a distance of exactly half a pixel counts on one
        // side only.
        float value(float t) const override { return t > -0.5f && t <= 0.5f ? 1.0f : 0.0f; }
    } box;
    Resampler resampler;
    resampler.kernel = &box;
    const float scale = float(299.0 / 111.0);
    const ContributionTable own = resampler.contributions(300, 112, scale);
    // Size and scale stay the same and only the kernel changes. The box goes first: had its table
    // been stored by size alone, this request would return it and the weights would be equal.
    resampler.kernel = kernelForFilter(1);
    const ContributionTable triangle = resampler.contributions(300, 112, scale);
    QVERIFY(own.weights != triangle.weights);
}

void tst_PixelScans::quantizerRunsMatchSinglePixels()
{
    // Runs of one colour long enough to force reductions of the tree in the
    // middle of a run: the result must equal that of the same image whose
    // runs are interrupted by nothing but the order of insertion.
    QImage image(700, 4, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The integer division gives runs of three equal pixels: x = 3 to 5 in row 0 all have
            // k = 7. Alpha stays between 192 and 255.
            const int k = (x / 3) * 7 + y * 131;
            image.setPixel(x, y, qRgba(k & 255, (k >> 3) & 255, (k * 5) & 255, 255 - (k & 63)));
        }
    for (bool dither : {false, true}) {
        QImage indexed;
        const QVector<QRgb> colours = quantizeImage(image, indexed, image.width(), image.height(), 255,
                                                    dither, dither);
        QVERIFY(colours.size() <= 255);
        // Build the reference with one insert per pixel and no shortcut.
        OctreeQuantizer q;
        q.setMaxColors(255);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // The tree depends on insertion order and on when it is reduced, so pixels go in
                // row by row and the leaf count is checked after each one.
                q.insertColor(image.pixel(x, y));
                if (q.leafCount > q.reduceThreshold)
                    q.reduce(q.reduceThreshold);
            }
        const QVector<QRgb> palette = q.paletteVector();
        if (!dither) {
            // Colours are compared instead of indices, so the two palettes may list their entries
            // in a different order.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    QCOMPARE(colours[indexed.pixelIndex(x, y)], palette[q.indexOf(image.pixel(x, y))]);
        } else {
            // Dithering can only pick colours of the same tree.
            for (QRgb c : colours)
                QVERIFY(palette.contains(c));
        }
    }
}

// QImage needs no GUI application, so the test runs without a display. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_PixelScans)
#include "tst_PixelScans.moc"
