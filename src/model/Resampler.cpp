#include "Resampler.h"

#include "Bitmap.h"
#include "Palette.h"
#include "ScalingKernel.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

inline int toChannel(float sum)
{
    const int v = int(sum);               // truncation toward zero
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// One pass: out[o] = sum of weights times in[idx], per channel. The pixel at
// position k of line l is read at in[l * inLineStep + k * inPixelStep].
void applyPass(const ContributionTable& table, int targets, int lines, const QRgb* in, int inLineStep,
               int inPixelStep, QRgb* out, int outLineStep, int outPixelStep)
{
    for (int l = 0; l < lines; ++l) {
        const QRgb* inLine = in + qptrdiff(l) * inLineStep;
        QRgb* outLine = out + qptrdiff(l) * outLineStep;
        for (int i = 0; i < targets; ++i) {
            float sa = 0.0f, sr = 0.0f, sg = 0.0f, sb = 0.0f;
            const int base = i * table.stride;
            for (int k = 0; k < table.counts[i]; ++k) {
                const float w = table.weights[base + k];
                const QRgb c = inLine[qptrdiff(table.indices[base + k]) * inPixelStep];
                sa += w * float(qAlpha(c));
                sr += w * float(qRed(c));
                sg += w * float(qGreen(c));
                sb += w * float(qBlue(c));
            }
            outLine[qptrdiff(i) * outPixelStep] = qRgba(toChannel(sr), toChannel(sg), toChannel(sb), toChannel(sa));
        }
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

ContributionTable Resampler::contributions(int srcSize, int dstSize, float scale) const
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

    // Source colours, then horizontal pass (srcHeight rows x dstWidth), then vertical.
    QVector<QRgb> colours(qsizetype(srcWidth) * srcHeight);
    const QImage& img = source.image();
    for (int y = 0; y < srcHeight; ++y) {
        const uchar* line = img.constScanLine(y);
        QRgb* out = colours.data() + qsizetype(y) * srcWidth;
        for (int x = 0; x < srcWidth; ++x)
            out[x] = palette[line[x]];
    }
    QVector<QRgb> mid(qsizetype(srcHeight) * dstWidth);
    applyPass(horizontalContributions, dstWidth, srcHeight, colours.constData(), srcWidth, 1, mid.data(), dstWidth, 1);
    QVector<QRgb> result(qsizetype(dstHeight) * dstWidth);
    applyPass(verticalContributions, dstHeight, dstWidth, mid.constData(), 1, dstWidth, result.data(), 1, dstWidth);
    return result;
}
