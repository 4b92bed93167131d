#pragma once

#include <QRgb>
#include <QVector>

class Bitmap;
class Palette;
class ScalingKernel;

// Contributors of one direction: those of target pixel i occupy the slots
// from i * stride on, counts[i] of them, in rising source order.
struct ContributionTable
{
    QVector<int> counts;
    QVector<int> indices;
    QVector<float> weights;
    int stride = 0;
};

// Separable scaling of an indexed bitmap through its palette into ARGB
// pixels, in single precision, horizontal pass first.
class Resampler
{
public:
    Resampler();

    // dstWidth x dstHeight ARGB values, row-major, top row first. A pixel value
    // past the palette's end reads as transparent. A direction whose source
    // or target size is 1 takes the first source pixel of that direction; a
    // target size below 1 gives an empty result.
    QVector<QRgb> resample(const Bitmap& source, const Palette& palette, int dstWidth, int dstHeight);

    // Contributors for scaling srcSize pixels to dstSize pixels at the given scale.
    ContributionTable contributions(int srcSize, int dstSize, float scale) const;
    // The same without the per-thread cache of recent tables.
    ContributionTable computeContributions(int srcSize, int dstSize, float scale) const;

    int srcWidth = 0;
    int srcHeight = 0;
    int dstWidth = 0;
    int dstHeight = 0;
    QVector<QRgb> palette;
    ContributionTable horizontalContributions;
    ContributionTable verticalContributions;
    // The filter; not owned (kernels are shared). Mitchell until the caller sets it.
    const ScalingKernel* kernel = nullptr;
};
