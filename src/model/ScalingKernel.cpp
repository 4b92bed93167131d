/*
 * Evaluates the filter curves that weight source pixels by their distance from a target pixel's
 * centre. The curves are symmetric, so each works on the absolute distance and returns 0 beyond
 * its support. kernelForFilter maps a filter number to one shared, stateless-in-use instance,
 * which Resampler samples and then normalises to a weight sum of 1.
 */
#include "ScalingKernel.h"

#include <cmath>

namespace {

// sin(x) / x in double precision on a float argument, rounded to float.
float sinc(float x)
{
    // A zero x would divide 0 by 0, so the caller has to handle that distance itself.
    const double d = x;
    return float(std::sin(d) / d);
}

} // namespace

float TriangleKernel::value(float t) const
{
    t = std::fabs(t);
    return t < 1.0f ? 1.0f - t : 0.0f;
}

// Both cubic pieces are 0 at distance 1, and the outer one is 0 again at 2, whatever a is, so the
// curve has no jump where the pieces meet.
float BicubicKernel::value(float t) const
{
    if (t == 0.0f)
        return 1.0f;
    t = std::fabs(t);
    const float t2 = t * t;
    const float t3 = t2 * t;
    if (t < 1.0f)
        return (a + 2.0f) * t3 - (a + 3.0f) * t2 + 1.0f;
    if (t < 2.0f)
        return a * t3 - 5.0f * a * t2 + 8.0f * a * t - 4.0f * a;
    return 0.0f;
}

float BellKernel::value(float t) const
{
    t = std::fabs(t);
    if (t < 0.5f)
        return 0.75f - t * t;
    if (t < 1.5f) {
        const float u = t - 1.5f;
        return 0.5f * (u * u);
    }
    return 0.0f;
}

// The centre value is about 2/3 and the value at distance 1 about 1/6, so neighbours contribute
// even when a target falls exactly on a source pixel.
float BSplineKernel::value(float t) const
{
    t = std::fabs(t);
    if (t < 1.0f) {
        const float t2 = t * t;
        return 0.5f * t2 * t - t2 + 0.6666667f;
    }
    if (t < 2.0f) {
        const float u = 2.0f - t;
        return u * u * u * 0.16666667f;
    }
    return 0.0f;
}

float HermiteKernel::value(float t) const
{
    t = std::fabs(t);
    return t < 1.0f ? (2.0f * t - 3.0f) * t * t + 1.0f : 0.0f;
}

float Lanczos3Kernel::value(float t) const
{
    if (t == 0.0f)
        return 1.0f;
    t = std::fabs(t);
    if (t < 3.0f) {
        const float x = t * pi;
        return sinc(x) * sinc(x / 3.0f);
    }
    return 0.0f;
}

// Both pieces give b / 6 at distance 1, so changes to the coefficients must keep them equal there.
float MitchellKernel::value(float t) const
{
    t = std::fabs(t);
    const float t2 = t * t;
    const float t3 = t2 * t;
    if (t < 1.0f)
        return ((12.0f - 9.0f * b - 6.0f * c) * t3 + (-18.0f + 12.0f * b + 6.0f * c) * t2 + (6.0f - 2.0f * b))
            / 6.0f;
    if (t < 2.0f)
        return ((-b - 6.0f * c) * t3 + (6.0f * b + 30.0f * c) * t2 + (-12.0f * b - 48.0f * c) * t
                + (8.0f * b + 24.0f * c))
            / 6.0f;
    return 0.0f;
}

// Repeated calls return the same pointer for an id, which Resampler relies on when it compares
// kernels to find cached tables. Other ids give null.
const ScalingKernel* kernelForFilter(int id)
{
    // Built once, thread-safely, on the first request; never freed before exit.
    static const TriangleKernel triangle;
    static const BicubicKernel bicubic;
    static const BellKernel bell;
    static const BSplineKernel bspline;
    static const HermiteKernel hermite;
    static const Lanczos3Kernel lanczos3;
    static const MitchellKernel mitchell;
    static const ScalingKernel* const kernels[] = {nullptr, &triangle, &bicubic, &bell,
                                                   &bspline, &hermite, &lanczos3, &mitchell};
    return id >= 1 && id <= 7 ? kernels[id] : nullptr;
}
