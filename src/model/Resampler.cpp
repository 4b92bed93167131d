#include "Resampler.h"

#include "Bitmap.h"
#include "Palette.h"
#include "ScalingKernel.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

inline int toChannel(float sum)
{
    const int v = int(sum);               // truncation toward zero
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The sums below add the contributors of each target pixel in rising
// order, one channel at a time, in single precision: the passes differ only
// in the order the targets are visited.

// Four channels side by side (alpha, red, green, blue); each lane is an
// ordinary float, added and multiplied on its own.
typedef float Channels __attribute__((vector_size(16)));

// Horizontal pass over rows rows (1 to 4) of the source at once: the rows'
// pixel values index the palette's colours. The rows share the weights and
// their sums are independent, which keeps the processor busy.
//
// A target whose contributors all have the colour 0 in every row of the
// group sums only zeros and becomes 0: inked[x + 1] - inked[lo] counts the
// columns lo..x where one of the rows holds another colour, first[i] and
// last[i] are the lowest and highest contributor of target i.
template <int rows>
void horizontalPass(const ContributionTable& table, int targets, const uchar* const* lines,
                    const Channels* colours, const int* inked, const int* first, const int* last,
                    QRgb* const* out)
{
    const int* counts = table.counts.constData();
    const int* indices = table.indices.constData();
    const float* weights = table.weights.constData();
    const int stride = table.stride;
    for (int i = 0; i < targets; ++i) {
        if (inked[last[i] + 1] == inked[first[i]]) {
            for (int r = 0; r < rows; ++r)
                out[r][i] = 0u;
            continue;
        }
        Channels sum[rows];
        for (int r = 0; r < rows; ++r)
            sum[r] = Channels{0.0f, 0.0f, 0.0f, 0.0f};
        const int* idx = indices + qptrdiff(i) * stride;
        const float* wt = weights + qptrdiff(i) * stride;
        const int n = counts[i];
        for (int k = 0; k < n; ++k) {
            const float w = wt[k];
            const Channels weight = {w, w, w, w};
            const int at = idx[k];
            for (int r = 0; r < rows; ++r)
                sum[r] += weight * colours[lines[r][at]];
        }
        for (int r = 0; r < rows; ++r)
            out[r][i] = qRgba(toChannel(sum[r][1]), toChannel(sum[r][2]), toChannel(sum[r][3]),
                              toChannel(sum[r][0]));
    }
}

// Vertical pass: each target row accumulates its contributing rows of the
// horizontal result into one float sum per channel and pixel. Only the
// columns between the first and the last non-zero pixel of those rows can
// sum to anything but 0.
void verticalPass(const ContributionTable& table, int targets, int width, int lines, const QRgb* in,
                  QRgb* out)
{
    const int* counts = table.counts.constData();
    const int* indices = table.indices.constData();
    const float* weights = table.weights.constData();
    const int stride = table.stride;
    std::vector<int> inkFirst(size_t(lines), width), inkLast(size_t(lines), -1);
    for (int l = 0; l < lines; ++l) {
        const QRgb* row = in + qptrdiff(l) * width;
        int x0 = 0, x1 = width - 1;
        while (x0 < width && row[x0] == 0u)
            ++x0;
        while (x1 >= x0 && row[x1] == 0u)
            --x1;
        inkFirst[size_t(l)] = x0;
        inkLast[size_t(l)] = x1;
    }
    std::vector<float> rowSums(size_t(width) * 4);
    float* acc = rowSums.data();
    for (int i = 0; i < targets; ++i) {
        const int* idx = indices + qptrdiff(i) * stride;
        const float* wt = weights + qptrdiff(i) * stride;
        const int n = counts[i];
        int from = width, to = -1;
        for (int k = 0; k < n; ++k) {
            from = std::min(from, inkFirst[size_t(idx[k])]);
            to = std::max(to, inkLast[size_t(idx[k])]);
        }
        QRgb* dst = out + qptrdiff(i) * width;
        if (to < from) {
            std::fill(dst, dst + width, 0u);
            continue;
        }
        std::fill(acc + 4 * qptrdiff(from), acc + 4 * (qptrdiff(to) + 1), 0.0f);
        for (int k = 0; k < n; ++k) {
            const float w = wt[k];
            const QRgb* src = in + qptrdiff(idx[k]) * width;
            for (int x = from; x <= to; ++x) {
                const QRgb c = src[x];
                acc[4 * x + 0] += w * float(qAlpha(c));
                acc[4 * x + 1] += w * float(qRed(c));
                acc[4 * x + 2] += w * float(qGreen(c));
                acc[4 * x + 3] += w * float(qBlue(c));
            }
        }
        std::fill(dst, dst + from, 0u);
        for (int x = from; x <= to; ++x)
            dst[x] = qRgba(toChannel(acc[4 * x + 1]), toChannel(acc[4 * x + 2]), toChannel(acc[4 * x + 3]),
                           toChannel(acc[4 * x + 0]));
        std::fill(dst + to + 1, dst + width, 0u);
    }
}

// A direction with a single source or target pixel: every target takes source pixel 0.
ContributionTable firstPixelTable(int dstSize)
{
    ContributionTable t;
    t.stride = 1;
    t.counts.fill(1, dstSize);
    t.indices.fill(0, dstSize);
    t.weights.fill(1.0f, dstSize);
    return t;
}

} // namespace

Resampler::Resampler()
    : kernel(kernelForFilter(7))
{
}

namespace {

// Captions of a stream share their widths and heights often: the last few
// tables of the shared kernels (which live as long as the process) are kept
// per thread and handed out again for the same sizes.
struct CachedTable
{
    const ScalingKernel* kernel = nullptr;
    int srcSize = 0;
    int dstSize = 0;
    float scale = 0.0f;
    ContributionTable table;
};

constexpr int cachedTables = 4;
thread_local CachedTable tableCache[cachedTables];
thread_local int nextCachedTable = 0;

bool isSharedKernel(const ScalingKernel* kernel)
{
    for (int id = 1; id <= 7; ++id)
        if (kernel == kernelForFilter(id))
            return true;
    return false;
}

} // namespace

ContributionTable Resampler::contributions(int srcSize, int dstSize, float scale) const
{
    if (dstSize < 1)
        return {};
    if (srcSize < 2 || dstSize < 2 || !(scale > 0.0f) || !std::isfinite(scale))
        return firstPixelTable(dstSize);
    const bool cacheable = isSharedKernel(kernel);
    if (cacheable)
        for (const CachedTable& c : tableCache)
            if (c.kernel == kernel && c.srcSize == srcSize && c.dstSize == dstSize && c.scale == scale)
                return c.table;
    ContributionTable t = computeContributions(srcSize, dstSize, scale);
    if (cacheable) {
        CachedTable& c = tableCache[nextCachedTable];
        nextCachedTable = (nextCachedTable + 1) % cachedTables;
        c = CachedTable{kernel, srcSize, dstSize, scale, t};
    }
    return t;
}

ContributionTable Resampler::computeContributions(int srcSize, int dstSize, float scale) const
{
    if (dstSize < 1)
        return {};
    if (srcSize < 2 || dstSize < 2 || !(scale > 0.0f) || !std::isfinite(scale))
        return firstPixelTable(dstSize);
    const float r = kernel->radius();
    const bool shrinking = scale < 1.0f;
    const float width = shrinking ? r / scale : r;
    const float f = shrinking ? r / std::ceil(width) : 1.0f;
    // Enough slots for every contributor that can get a non-zero weight in
    // float arithmetic (up to 2 * ceil(width) + 1), and never fewer than the
    // classic 2 * width + 2 (shrinking) or 2 * r + 1 (enlarging).
    const int classic = shrinking ? int(2.0f * width + 2.0f) : int(2.0f * r + 1.0f);
    const int stride = std::max(classic, 2 * int(std::ceil(width)) + 1);

    ContributionTable t;
    t.stride = stride;
    t.counts.fill(0, dstSize);
    t.indices.fill(0, qsizetype(dstSize) * stride);
    t.weights.fill(0.0f, qsizetype(dstSize) * stride);

    for (int i = 0; i < dstSize; ++i) {
        const float center = float(i) / scale;
        const int left = int(std::floor(center - width));
        const int right = int(std::ceil(center + width));
        const int base = i * stride;
        int& count = t.counts[i];
        for (int j = left; j <= right; ++j) {
            const float d = center - float(j);
            float w = shrinking ? kernel->value(d * f) : kernel->value(d);
            if (w == 0.0f)
                continue;
            if (count == stride)      // cannot happen with the slot count above; never write past it
                break;
            int n = j < 0 ? -j : j >= srcSize ? 2 * srcSize - 1 - j : j;
            if (n < 0 || n >= srcSize) {
                // Mirrored index still outside a narrow source: keep the slot, never read the pixel.
                n = qBound(0, n, srcSize - 1);
                w = 0.0f;
            }
            t.indices[base + count] = n;
            t.weights[base + count] = w;
            ++count;
        }
        float sum = 0.0f;
        for (int k = 0; k < count; ++k)
            sum += t.weights[base + k];
        if (sum != 0.0f)
            for (int k = 0; k < count; ++k)
                t.weights[base + k] /= sum;
    }
    return t;
}

QVector<QRgb> Resampler::resample(const Bitmap& source, const Palette& pal, int dstW, int dstH)
{
    srcWidth = source.isNull() ? 0 : source.image().width();
    srcHeight = source.isNull() ? 0 : source.image().height();
    dstWidth = dstW;
    dstHeight = dstH;
    if (dstW < 1 || dstH < 1)
        return {};
    if (srcWidth < 1 || srcHeight < 1)
        return QVector<QRgb>(qsizetype(dstW) * dstH, 0u);

    // Every pixel value has an entry; those past the palette's end are transparent.
    const QVector<QRgb> entries = pal.argbEntries();
    palette.fill(0u, 256);
    std::copy_n(entries.constBegin(), std::min<qsizetype>(entries.size(), 256), palette.begin());

    const float hScale = float(double(dstWidth - 1) / double(srcWidth - 1));
    const float vScale = float(double(dstHeight - 1) / double(srcHeight - 1));
    horizontalContributions = contributions(srcWidth, dstWidth, hScale);
    verticalContributions = contributions(srcHeight, dstHeight, vScale);

    // Horizontal pass (srcHeight rows x dstWidth), then vertical.
    Channels colours[256];
    for (int v = 0; v < 256; ++v) {
        const QRgb c = palette[v];
        colours[v] = Channels{float(qAlpha(c)), float(qRed(c)), float(qGreen(c)), float(qBlue(c))};
    }
    bool blank[256];
    for (int v = 0; v < 256; ++v)
        blank[v] = palette[v] == 0u;
    // Contributor span of every target.
    const ContributionTable& h = horizontalContributions;
    std::vector<int> first(size_t(dstWidth), 0), last(size_t(dstWidth), -1);
    for (int i = 0; i < dstWidth; ++i) {
        const int* idx = h.indices.constData() + qptrdiff(i) * h.stride;
        for (int k = 0; k < h.counts[i]; ++k) {
            if (k == 0 || idx[k] < first[size_t(i)])
                first[size_t(i)] = idx[k];
            if (k == 0 || idx[k] > last[size_t(i)])
                last[size_t(i)] = idx[k];
        }
    }
    std::vector<int> inked(size_t(srcWidth) + 1, 0);
    const QImage& img = source.image();
    QVector<QRgb> mid(qsizetype(srcHeight) * dstWidth);
    int y = 0;
    for (; y < srcHeight; y += 4) {
        const int rows = std::min(4, srcHeight - y);
        const uchar* lines[4];
        QRgb* out[4];
        for (int r = 0; r < rows; ++r) {
            lines[r] = img.constScanLine(y + r);
            out[r] = mid.data() + qsizetype(y + r) * dstWidth;
        }
        for (int x = 0; x < srcWidth; ++x) {
            bool ink = false;
            for (int r = 0; r < rows; ++r)
                ink |= !blank[lines[r][x]];
            inked[size_t(x) + 1] = inked[size_t(x)] + (ink ? 1 : 0);
        }
        if (rows == 4)
            horizontalPass<4>(h, dstWidth, lines, colours, inked.data(), first.data(), last.data(), out);
        else
            for (int r = 0; r < rows; ++r)
                horizontalPass<1>(h, dstWidth, lines + r, colours, inked.data(), first.data(), last.data(),
                                  out + r);
    }
    QVector<QRgb> result(qsizetype(dstHeight) * dstWidth);
    verticalPass(verticalContributions, dstHeight, dstWidth, srcHeight, mid.constData(), result.data());
    return result;
}
