/*
 * Holds a caption as 8-bit palette indices in a QImage and edits, measures, recolours and scales
 * it. The palette is not stored here: each operation that needs colours receives it as an
 * argument. Scaling takes one of two paths, the bilinear sampler in this code or the Resampler
 * with a kernel, and each path ends in indices of the given palette, in a newly quantized palette
 * or in DVD luminance indices. Rejected sizes, failed allocations and failed scaling leave as
 * thrown QString values. Rows are reached by scan line or stride, because QImage pads them.
 */
#include "Bitmap.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <cstring>

#include "OctreeQuantizer.h"
#include "Palette.h"
#include "PaletteBitmap.h"
#include "Resampler.h"
#include "ScalingKernel.h"

namespace {

// A colour table that leaves every index past the palette transparent.
QVector<QRgb> fullColorTable(const Palette &palette)
{
    QVector<QRgb> table = palette.argbEntries();
    if (table.size() > 256)
        table.resize(256);
    // Exactly 256 entries, so that any pixel byte can index the table without a range check.
    while (table.size() < 256)
        table.append(0u);
    return table;
}

// The 8 pixels at p as one word.
inline quint64 pixelWord(const uchar *p)
{
    // memcpy reads the bytes at any alignment and without breaking the aliasing rules, which a
    // cast to a quint64 pointer would not.
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The value of a word of 8 pixels that all hold it, else -1.
inline int uniformValue(quint64 word)
{
    // The multiplication repeats the low byte in all eight: 0x05 gives 0x0505050505050505. Because
    // all the bytes must be equal, the byte order of the machine makes no difference.
    const quint64 first = word & 0xffu;
    return word == first * 0x0101010101010101ull ? int(first) : -1;
}

// The 8 pixels at p when they all hold one value (returned), else -1.
// Caption images are mostly one transparent value: whole words of it are
// counted at once.
inline int uniformWord(const uchar *p)
{
    return uniformValue(pixelWord(p));
}

} // namespace

void Bitmap::checkSize(int w, int h)
{
    if (w < 1 || h < 1 || w > maxDimension || h > maxDimension)
        throw QStringLiteral("Invalid bitmap size %1x%2 (width and height must be 1 to %3)")
            .arg(w).arg(h).arg(maxDimension);
}

Bitmap::Bitmap() = default;

Bitmap::Bitmap(int w, int h) : Bitmap(w, h, 0) {}

Bitmap::Bitmap(int w, int h, int fillIndex)
{
    checkSize(w, h);
    indexedImage = QImage(w, h, QImage::Format_Indexed8);
    if (indexedImage.isNull())
        throw QStringLiteral("Out of memory for a bitmap of %1x%2").arg(w).arg(h);
    // The size is set only once the pixels exist, and fill comes last because a fresh QImage has
    // undefined contents.
    width = w;
    height = h;
    fill(fillIndex);
}

Bitmap::Bitmap(Bitmap &&other) noexcept
    : width(other.width), height(other.height), indexedImage(std::move(other.indexedImage))
{
    // The source must not keep a size without pixels: the scans loop over width and height and
    // would read rows that have moved away.
    other.width = other.height = 0;
    other.indexedImage = QImage();
}

Bitmap &Bitmap::operator=(Bitmap &&other) noexcept
{
    // Without this test a self-move would clear the bitmap's own size and image.
    if (this != &other) {
        width = other.width;
        height = other.height;
        indexedImage = std::move(other.indexedImage);
        other.width = other.height = 0;
        other.indexedImage = QImage();
    }
    return *this;
}

bool Bitmap::operator==(const Bitmap &o) const
{
    if (width != o.width || height != o.height)
        return false;
    // Compares width bytes of each row and not the whole buffer, as the padding after a row is no
    // part of the picture.
    for (int row = 0; row < height; ++row)
        if (std::memcmp(constScanLine(row), o.constScanLine(row), size_t(width)) != 0)
            return false;
    return true;
}

int Bitmap::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    return constScanLine(y)[x];
}

void Bitmap::setPixel(int x, int y, int index)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    // Keeps the low 8 bits only, so an index of 256 is stored as 0.
    scanLine(y)[x] = uchar(index);
}

void Bitmap::fill(int index)
{
    if (isNull())
        return;
    // Fill the padding too, so that the whole buffer is defined.
    std::memset(indexedImage.bits(), index & 0xff, size_t(indexedImage.sizeInBytes()));
}

Bitmap Bitmap::crop(int x, int y, int w, int h) const
{
    // The new bitmap starts at index 0, which is what any part of the window outside the source
    // keeps. A width or height below 1 throws here.
    Bitmap result(w, h);
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The sum is 64-bit so that a large x + w cannot overflow before it is cut to the width. With
    // x = -2, w = 5 and a source 10 wide, x0 is 0 and x1 is 3: three pixels are copied to target
    // columns 2 to 4.
    const int x1 = int(std::min<qint64>(qint64(x) + w, width));
    const int y1 = int(std::min<qint64>(qint64(y) + h, height));
    for (int row = y0; row < y1; ++row) {
        // A window wholly beside the source gives x1 <= x0; a negative difference turned into
        // size_t would be an enormous copy.
        if (x1 > x0)
            std::memcpy(result.scanLine(row - y) + (x0 - x), constScanLine(row) + x0, size_t(x1 - x0));
    }
    return result;
}

void Bitmap::fillRect(int x, int y, int w, int h, int index)
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = int(std::min<qint64>(qint64(x) + w, width));
    const int y1 = int(std::min<qint64>(qint64(y) + h, height));
    if (x1 <= x0 || y1 <= y0)
        return;
    for (int row = y0; row < y1; ++row)
        std::memset(scanLine(row) + x0, index & 0xff, size_t(x1 - x0));
}

QImage Bitmap::captionImage(const Palette &palette) const
{
    if (isNull())
        return QImage();
    // A deep copy, so that the colour table is set on the returned image alone and the caller can
    // keep it apart from this bitmap.
    QImage image = indexedImage.copy();
    image.setColorTable(fullColorTable(palette));
    return image;
}

QImage Bitmap::toArgbImage(const Palette &palette) const
{
    if (isNull())
        return QImage();
    const QVector<QRgb> table = fullColorTable(palette);
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        throw QStringLiteral("Out of memory for an image of %1x%2").arg(width).arg(height);
    for (int row = 0; row < height; ++row) {
        const uchar *src = constScanLine(row);
        auto *dst = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int col = 0; col < width; ++col)
            dst[col] = table[src[col]];
    }
    return image;
}

std::bitset<256> Bitmap::usedValues() const
{
    // Plain byte stores in the scan; the set is made once at the end. A word
    // of the last uniform value met (mostly the background) is passed over
    // with one comparison.
    uchar seen[256] = {};
    if (width > 0 && height > 0) {
        const uchar first = constScanLine(0)[0];
        seen[first] = 1;
        quint64 known = first * 0x0101010101010101ull;
        for (int row = 0; row < height; ++row) {
            const uchar *p = constScanLine(row);
            int col = 0;
            // Whole words are read only while 8 pixels remain in the row. Reading on into the
            // padding would report values that no pixel has.
            for (; col + 8 <= width; col += 8) {
                const quint64 word = pixelWord(p + col);
                // The value in known is already marked in seen, so nothing is lost by skipping. A
                // mixed word leaves known as it is: after the edge of a letter the background is
                // again passed over at once.
                if (word == known)
                    continue;
                const int v = uniformValue(word);
                if (v >= 0) {
                    seen[v] = 1;
                    known = word;
                    continue;
                }
                for (int k = 0; k < 8; ++k)
                    seen[p[col + k]] = 1;
            }
            for (; col < width; ++col)
                seen[p[col]] = 1;
        }
    }
    std::bitset<256> values;
    for (int v = 0; v < 256; ++v)
        if (seen[v])
            values.set(size_t(v));
    return values;
}

int Bitmap::highestVisibleIndex(const Palette &palette) const
{
    return highestVisibleIndex(usedValues(), palette);
}

int Bitmap::highestVisibleIndex(const std::bitset<256> &values, const Palette &palette)
{
    // Stops before 0, so a result of 0 stands both for no visible index and for index 0 being the
    // only visible one.
    for (int v = 255; v > 0; --v)
        if (values[size_t(v)] && palette.alphaAt(v) != 0)
            return v;
    return 0;
}

BitmapBounds Bitmap::opaqueBounds(const Palette &palette, int alphaThreshold) const
{
    BitmapBounds b;
    if (isNull())
        return b;
    bool visible[256];
    // At a threshold of 0 every alpha passes, so the size test is what keeps indices past the
    // palette from counting as visible.
    for (int i = 0; i < 256; ++i)
        visible[i] = palette.alphaAt(i) >= alphaThreshold && i < palette.size;
    auto rowHolds = [&](int row) {
        const uchar *p = constScanLine(row);
        for (int col = 0; col < width; ++col)
            if (visible[p[col]])
                return true;
        return false;
    };
    // Looks only at rows yMin to yMax, so both must be final before the first column is tested.
    auto columnHolds = [&](int col) {
        for (int row = b.yMin; row <= b.yMax; ++row)
            if (visible[constScanLine(row)[col]])
                return true;
        return false;
    };

    // The scan from the bottom ends at row 1, since 0 is the answer for whatever remains. A bitmap
    // with nothing visible therefore gets 0 for all four bounds, the same as one whose only
    // visible pixel is at the top left.
    b.yMax = 0;
    for (int row = height - 1; row >= 1; --row)
        if (rowHolds(row)) {
            b.yMax = row;
            break;
        }
    // Row yMax is already known to hold a visible pixel, or is 0, so the scan from the top need
    // not reach it. With visible pixels in rows 3 and 7 only, yMax becomes 7 and then yMin 3.
    b.yMin = b.yMax;
    for (int row = 0; row < b.yMax; ++row)
        if (rowHolds(row)) {
            b.yMin = row;
            break;
        }
    b.xMax = 0;
    for (int col = width - 1; col >= 1; --col)
        if (columnHolds(col)) {
            b.xMax = col;
            break;
        }
    b.xMin = b.xMax;
    for (int col = 0; col < b.xMax; ++col)
        if (columnHolds(col)) {
            b.xMin = col;
            break;
        }
    return b;
}

int Bitmap::primaryColorIndex(const Palette &palette, int alphaThreshold) const
{
    // Pixels with an index past the palette are still counted below, but such an index cannot be
    // chosen.
    const int entries = std::min(palette.size, 256);
    // Four interleaved histograms keep neighbouring equal pixels from
    // waiting on the same counter. A bitmap has at most 4096 x 4096 pixels,
    // so 32-bit counters cannot wrap.
    quint32 part[4][256] = {};
    for (int row = 0; row < height; ++row) {
        const uchar *p = constScanLine(row);
        int col = 0;
        for (; col + 8 <= width; col += 8) {
            const int v = uniformWord(p + col);
            if (v >= 0) {
                part[0][v] += 8;
                continue;
            }
            for (int k = 0; k < 8; k += 4) {
                ++part[0][p[col + k]];
                ++part[1][p[col + k + 1]];
                ++part[2][p[col + k + 2]];
                ++part[3][p[col + k + 3]];
            }
        }
        for (; col < width; ++col)
            ++part[0][p[col]];
    }
    qint64 count[256];
    for (int j = 0; j < 256; ++j)
        count[j] = qint64(part[0][j]) + part[1][j] + part[2][j] + part[3][j];
    int best = 0;
    qint64 bestWeight = 0;
    for (int j = 0; j < entries; ++j) {
        int a = palette.alphaAt(j);
        if (a < alphaThreshold)
            a = 0;
        // The weight is pixel count times alpha times luma, each product divided by 256 and
        // rounded. Alpha 255, 100 pixels and luma 235 give 100 and then 92. One such pixel with
        // luma 16 gives 1 and then 0, so tiny dark areas drop out.
        qint64 weight = (a * count[j] + 128) / 256;
        weight = (palette.lumaAt(j) * weight + 128) / 256;
        // The strict comparison gives a tie to the lower index, and index 0 is returned when every
        // weight is 0.
        if (weight > bestWeight) {
            bestWeight = weight;
            best = j;
        }
    }
    return best;
}

namespace {

// DVD index for one (alpha, luma) pair: 0 below the alpha threshold, else
// 1 + the number of leading thresholds that are at least the luma.
inline int luminanceIndex(int alpha, int luma, int alphaThreshold, const QVector<int> &thresholds)
{
    if (alpha < alphaThreshold)
        return 0;
    // The count stops at the first threshold below the luma, so the list is meant to descend. With
    // thresholds 210 and 160, luma 220 gives index 1, luma 180 gives 2 and luma 100 gives 3.
    int n = 0;
    while (n < thresholds.size() && thresholds[n] >= luma)
        ++n;
    return 1 + n;
}

} // namespace

Bitmap Bitmap::convertLuminance(const Palette &palette, int alphaThreshold,
                                const QVector<int> &luminanceThresholds) const
{
    if (isNull())
        return Bitmap();
    // The DVD index depends on the pixel value alone: map all 256 once.
    uchar map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = uchar(luminanceIndex(palette.alphaAt(i), palette.lumaAt(i), alphaThreshold,
                                      luminanceThresholds));
    Bitmap result(width, height);
    for (int row = 0; row < height; ++row) {
        const uchar *src = constScanLine(row);
        uchar *dst = result.scanLine(row);
        int col = 0;
        for (; col + 8 <= width; col += 8) {
            const int v = uniformWord(src + col);
            if (v >= 0) {
                // A uniform source word becomes a uniform target word, so one table lookup serves
                // all 8 pixels.
                std::memset(dst + col, map[v], 8);
                continue;
            }
            for (int k = 0; k < 8; ++k)
                dst[col + k] = map[src[col + k]];
        }
        for (; col < width; ++col)
            dst[col] = map[src[col]];
    }
    return result;
}

// ---------------------------------------------------------------------------
// Scaling

namespace {

// Source positions of the target pixels along one direction. The position
// is t * (S - 1) / (D - 1) in double, which is exact at both ends.
struct BilinearAxis
{
    QVector<int> index;
    QVector<double> frac;

    BilinearAxis(int src, int dst) : index(dst), frac(dst)
    {
        for (int t = 0; t < dst; ++t) {
            // Both ends of the source fall on target pixels: from 4 to 7 pixels, target 1 lies at
            // 1 * 3 / 6 = 0.5, so index 0 and fraction 0.5, and target 6 lies at 3. A single
            // target pixel takes position 0, which also avoids dividing by zero.
            const double f = dst > 1 ? double(t) * (src - 1) / (dst - 1) : 0.0;
            int i = int(f);
            if (i > src - 1)
                i = src - 1;
            index[t] = i;
            frac[t] = f - i;
        }
    }
};

// Interpolates N per-index quantities over the source pixels and hands each
// target pixel's sums, in scan order, to sink(x, y, sums). A target whose
// source pixels are all marked in blank (the caption's empty background)
// goes to blankSink(x, y) without being summed.
template <int N, typename Sink, typename BlankSink>
void sampleBilinear(const Bitmap &src, int dstWidth, int dstHeight, const double (&table)[N][256],
                    const bool (&blank)[256], Sink sink, BlankSink blankSink)
{
    const BilinearAxis ax(src.width, dstWidth), ay(src.height, dstHeight);
    double sums[N];
    for (int y = 0; y < dstHeight; ++y) {
        const int y0 = ay.index[y];
        const double dy = ay.frac[y];
        // On the last source row there is no row below to read. The fraction is 0 there, so
        // leaving those terms out still gives weights that add up to 1; the same holds for right
        // at the last column.
        const bool down = y0 < src.height - 1;
        const uchar *row0 = src.constScanLine(y0);
        const uchar *row1 = down ? src.constScanLine(y0 + 1) : nullptr;
        for (int x = 0; x < dstWidth; ++x) {
            const int x0 = ax.index[x];
            const double dx = ax.frac[x];
            const bool right = x0 < src.width - 1;
            const int p00 = row0[x0];
            if (blank[p00] && (!right || blank[row0[x0 + 1]]) && (!down || blank[row1[x0]])
                && (!right || !down || blank[row1[x0 + 1]])) {
                blankSink(x, y);
                continue;
            }
            // The four weights are products of the two fractions. With dx = 0.25 and dy = 0.5 they
            // are 0.375 here, 0.125 to the right, 0.375 below and 0.125 diagonally, 1 in all.
            const double w00 = (1 - dx) * (1 - dy);
            for (int c = 0; c < N; ++c)
                sums[c] = w00 * table[c][p00];
            if (right) {
                const double w = dx * (1 - dy);
                const int p = row0[x0 + 1];
                for (int c = 0; c < N; ++c)
                    sums[c] += w * table[c][p];
            }
            if (down) {
                const double w = (1 - dx) * dy;
                const int p = row1[x0];
                for (int c = 0; c < N; ++c)
                    sums[c] += w * table[c][p];
            }
            if (right && down) {
                const double w = dx * dy;
                const int p = row1[x0 + 1];
                for (int c = 0; c < N; ++c)
                    sums[c] += w * table[c][p];
            }
            sink(x, y, sums);
        }
    }
}

// Alpha, red, green, blue of every index (past the palette: transparent).
void argbTable(const Palette &palette, double (&table)[4][256])
{
    for (int i = 0; i < 256; ++i) {
        const QRgb c = palette.argbAt(i);
        table[0][i] = qAlpha(c);
        table[1][i] = qRed(c);
        table[2][i] = qGreen(c);
        table[3][i] = qBlue(c);
    }
}

inline int clampChannel(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Indices whose every quantity is 0: their weighted sums are exactly 0,
// the bilinear weights being never negative.
template <int N>
void zeroEntries(const double (&table)[N][256], bool (&blank)[256])
{
    // All N quantities must be 0, not just alpha: a transparent entry with a red value still adds
    // red to the sums and cannot be skipped.
    for (int i = 0; i < 256; ++i) {
        blank[i] = true;
        for (int c = 0; c < N; ++c)
            blank[i] = blank[i] && table[c][i] == 0.0;
    }
}

// The first palette entry nearest to c in alpha, red, green and blue.
int nearestIndex(const Palette &palette, QRgb c)
{
    const int a = qAlpha(c), r = qRed(c), g = qGreen(c), b = qBlue(c);
    int best = 0;
    // -1 marks that nothing has been compared yet, so the first entry is always taken. An empty
    // palette gives index 0. An exact match ends the search, since no later entry could be
    // strictly nearer.
    qint64 bestDistance = -1;
    for (int i = 0; i < palette.argb.size(); ++i) {
        const QRgb e = palette.argb[i];
        const int da = qAlpha(e) - a, dr = qRed(e) - r, dg = qGreen(e) - g, db = qBlue(e) - b;
        const qint64 d = qint64(da) * da + qint64(dr) * dr + qint64(dg) * dg + qint64(db) * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0)
                break;
        }
    }
    return best;
}

} // namespace

Bitmap Bitmap::scaleBilinearIndexed(int dstWidth, int dstHeight, const Palette &palette) const
{
    checkSize(dstWidth, dstHeight);
    // Rejects a source without pixels too: a moved-from bitmap has size 0, and the sampler would
    // otherwise read its row 0.
    checkSize(width, height);
    Bitmap result(dstWidth, dstHeight);
    double table[4][256];
    argbTable(palette, table);
    // The last colour and its index form a cache of one entry. It starts with colour 0 on the most
    // transparent index, so the empty area a caption usually begins with needs no palette search.
    QRgb lastColor = 0;
    int lastIndex = palette.mostTransparentIndex();
    // Taken once, outside the sink, because each bits() call checks whether the image data is
    // shared. The stride is the padded row length: a row of 5 pixels takes 8 bytes.
    uchar *const pixels = result.image().bits();
    const qsizetype stride = result.image().bytesPerLine();
    const auto sink = [&](int x, int y, const double *s) {
        // The sums come as alpha, red, green, blue, while qRgba takes alpha last. Adding 0.5
        // before the cut rounds to the nearest value, so 127.5 becomes 128.
        const QRgb c = qRgba(clampChannel(int(s[1] + 0.5)), clampChannel(int(s[2] + 0.5)),
                             clampChannel(int(s[3] + 0.5)), clampChannel(int(s[0] + 0.5)));
        if (c != lastColor) {
            lastColor = c;
            lastIndex = nearestIndex(palette, c);
        }
        pixels[y * stride + x] = uchar(lastIndex);
    };
    bool blank[256];
    zeroEntries(table, blank);
    const double zeros[4] = {0.0, 0.0, 0.0, 0.0};
    // Blank targets go through the same sink with zero sums, because the transparent colour need
    // not be index 0 in this palette.
    sampleBilinear<4>(*this, dstWidth, dstHeight, table, blank, sink,
                      [&](int x, int y) { sink(x, y, zeros); });
    return result;
}

Bitmap Bitmap::scaleBilinearLuminance(int dstWidth, int dstHeight, const Palette &palette,
                                      int alphaThreshold,
                                      const QVector<int> &luminanceThresholds) const
{
    checkSize(dstWidth, dstHeight);
    checkSize(width, height);
    Bitmap result(dstWidth, dstHeight);
    double table[2][256];
    // Alpha and luma are interpolated themselves, with no detour through colours, since the DVD
    // index depends on these two alone.
    for (int i = 0; i < 256; ++i) {
        table[0][i] = palette.alphaAt(i);
        table[1][i] = palette.lumaAt(i);
    }
    int lastAlpha = 0, lastLuma = 0, lastIndex = 0;
    uchar *const pixels = result.image().bits();
    const qsizetype stride = result.image().bytesPerLine();
    // Below the alpha threshold the index is 0 whatever the luma: pixels of
    // zero alpha need no sums (the buffer is zero-filled already).
    bool blank[256];
    // At a threshold of 0 or less, an alpha of 0 no longer falls below it, so no pixel may be
    // skipped.
    for (int i = 0; i < 256; ++i)
        blank[i] = alphaThreshold > 0 && table[0][i] == 0.0;
    sampleBilinear<2>(*this, dstWidth, dstHeight, table, blank, [&](int x, int y, const double *s) {
        // The cut to an integer comes before the threshold test: an interpolated alpha of 79.9
        // counts as 79 and misses a threshold of 80.
        const int a = clampChannel(int(s[0]));
        const int lum = clampChannel(int(s[1]));
        if (a != lastAlpha || lum != lastLuma) {
            lastAlpha = a;
            lastLuma = lum;
            lastIndex = luminanceIndex(a, lum, alphaThreshold, luminanceThresholds);
        }
        pixels[y * stride + x] = uchar(lastIndex);
    }, [](int, int) {});
    return result;
}

namespace {

// Steps shared by the new-palette operations: quantize the ARGB image to at
// most 255 colours and build a BT.709 palette of 256 entries from them.
PaletteBitmap quantizeToNewPalette(const QImage &argbImage, bool dither)
{
    const int w = argbImage.width(), h = argbImage.height();
    PaletteBitmap result{Bitmap(w, h), Palette(256, false)};
    QImage indices;
    const QVector<QRgb> colors = quantizeImage(argbImage, indices, w, h, 255, dither, dither);
    // Checked before the copy below, which reads w bytes from each of h rows and relies on one
    // byte per pixel.
    if (indices.width() != w || indices.height() != h || indices.format() != QImage::Format_Indexed8)
        throw QStringLiteral("Colour reduction of a %1x%2 caption failed").arg(w).arg(h);
    for (int row = 0; row < h; ++row)
        std::memcpy(result.bitmap.scanLine(row), indices.constScanLine(row), size_t(w));
    // At most entries 0 to 254 are set, so entry 255 keeps what the Palette constructor gave it.
    const int n = std::min<int>(int(colors.size()), 255);
    for (int i = 0; i < n; ++i)
        result.palette.setEntryArgb(i, colors[i]);
    return result;
}

// The pixels are not initialised, so a caller has to write every one of them before the image is
// used.
QImage newArgbImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    if (image.isNull())
        throw QStringLiteral("Out of memory for an image of %1x%2").arg(w).arg(h);
    return image;
}

QVector<QRgb> resampled(const Bitmap &src, const Palette &palette, const ScalingKernel *kernel,
                        int dstWidth, int dstHeight)
{
    Resampler resampler;
    resampler.kernel = kernel;
    QVector<QRgb> pixels = resampler.resample(src, palette, dstWidth, dstHeight);
    // The callers walk through the result by raw pointer for dstWidth * dstHeight pixels, so a
    // shorter vector would be read past its end. The product is formed in qsizetype.
    if (pixels.size() != qsizetype(dstWidth) * dstHeight)
        throw QStringLiteral("Scaling a caption to %1x%2 failed").arg(dstWidth).arg(dstHeight);
    return pixels;
}

} // namespace

PaletteBitmap Bitmap::scaleBilinearNewPalette(int dstWidth, int dstHeight, const Palette &palette,
                                              bool dither) const
{
    checkSize(dstWidth, dstHeight);
    checkSize(width, height);
    QImage image = newArgbImage(dstWidth, dstHeight);
    double table[4][256];
    argbTable(palette, table);
    uchar *const pixels = image.bits();
    const qsizetype stride = image.bytesPerLine();
    bool blank[256];
    zeroEntries(table, blank);
    // Here the sums are cut to integers without rounding. Blank targets must be written as 0
    // explicitly, because the new image holds undefined pixels, unlike a new Bitmap.
    sampleBilinear<4>(*this, dstWidth, dstHeight, table, blank, [&](int x, int y, const double *s) {
        reinterpret_cast<QRgb *>(pixels + y * stride)[x] =
            qRgba(clampChannel(int(s[1])), clampChannel(int(s[2])), clampChannel(int(s[3])),
                  clampChannel(int(s[0])));
    }, [&](int x, int y) { reinterpret_cast<QRgb *>(pixels + y * stride)[x] = 0u; });
    return quantizeToNewPalette(image, dither);
}

// Maps resampled colours to palette indices through indexOf, asking it once
// per distinct colour.
template <typename IndexOf>
static Bitmap mapColours(const QVector<QRgb> &pixels, int width, int height, IndexOf indexOf)
{
    Bitmap result(width, height);
    QHash<QRgb, int> memo;
    QRgb lastColor = 0;
    // -1 forces a lookup for the first pixel, whose colour may equal the initial lastColor of 0.
    int lastIndex = -1;
    const QRgb *p = pixels.constData();
    for (int y = 0; y < height; ++y) {
        uchar *dst = result.scanLine(y);
        for (int x = 0; x < width; ++x, ++p) {
            // Neighbours mostly share their colour: look up only a change.
            if (*p != lastColor || lastIndex < 0) {
                // The hash remembers colours across the whole image, which matters when indexOf
                // searches the palette for each new one. The row pointer p runs on from line to
                // line, as the resampled pixels have no padding.
                auto it = memo.constFind(*p);
                if (it == memo.constEnd())
                    it = memo.insert(*p, indexOf(*p));
                lastColor = *p;
                lastIndex = it.value();
            }
            dst[x] = uchar(lastIndex);
        }
    }
    return result;
}

// A null kernel (the bilinear filter has none) falls back to bilinear scaling.
Bitmap Bitmap::resampleIndexed(int dstWidth, int dstHeight, const Palette &palette,
                               const ScalingKernel *kernel) const
{
    if (!kernel)
        return scaleBilinearIndexed(dstWidth, dstHeight, palette);
    checkSize(dstWidth, dstHeight);
    checkSize(width, height);
    const QVector<QRgb> pixels = resampled(*this, palette, kernel, dstWidth, dstHeight);
    return mapColours(pixels, dstWidth, dstHeight,
                      [&palette](QRgb c) { return nearestIndex(palette, c); });
}

PaletteBitmap Bitmap::resampleNewPalette(int dstWidth, int dstHeight, const Palette &palette,
                                         const ScalingKernel *kernel, bool dither) const
{
    if (!kernel)
        return scaleBilinearNewPalette(dstWidth, dstHeight, palette, dither);
    checkSize(dstWidth, dstHeight);
    checkSize(width, height);
    const QVector<QRgb> pixels = resampled(*this, palette, kernel, dstWidth, dstHeight);
    QImage image = newArgbImage(dstWidth, dstHeight);
    // Copied row by row from the unpadded vector; a Format_ARGB32 pixel has the same 32-bit layout
    // as a QRgb.
    for (int y = 0; y < dstHeight; ++y)
        std::memcpy(image.scanLine(y), pixels.constData() + qsizetype(y) * dstWidth,
                    size_t(dstWidth) * sizeof(QRgb));
    return quantizeToNewPalette(image, dither);
}

Bitmap Bitmap::resampleLuminance(int dstWidth, int dstHeight, const Palette &palette,
                                 int alphaThreshold, const QVector<int> &luminanceThresholds,
                                 const ScalingKernel *kernel) const
{
    if (!kernel)
        return scaleBilinearLuminance(dstWidth, dstHeight, palette, alphaThreshold,
                                      luminanceThresholds);
    checkSize(dstWidth, dstHeight);
    checkSize(width, height);
    const QVector<QRgb> pixels = resampled(*this, palette, kernel, dstWidth, dstHeight);
    // The luma comes from the resampled colour here, whereas the bilinear path interpolates the
    // palette's own luma values. The pixel's real alpha serves only the threshold test; for the
    // luma the colour is made opaque first.
    return mapColours(pixels, dstWidth, dstHeight, [&](QRgb c) {
        // Always BT.709 luma, whatever matrix the palette uses.
        const int luma = Palette::rgbToYcbcr(c | 0xff000000u, false)[0];
        return luminanceIndex(qAlpha(c), luma, alphaThreshold, luminanceThresholds);
    });
}
