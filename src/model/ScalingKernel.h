#pragma once

// Filter kernels for the separable resampler. All arithmetic is single
// precision; value(t) is symmetric and exactly 0 for |t| at or beyond radius().
class ScalingKernel
{
public:
    virtual ~ScalingKernel() = default;
    virtual float radius() const = 0;
    virtual float value(float t) const = 0;
};

class TriangleKernel : public ScalingKernel
{
public:
    float radius() const override { return 1.0f; }
    float value(float t) const override;
};

class BicubicKernel : public ScalingKernel
{
public:
    float radius() const override { return 2.0f; }
    float value(float t) const override;
    const float a = -0.5f;
};

class BellKernel : public ScalingKernel
{
public:
    float radius() const override { return 1.5f; }
    float value(float t) const override;
};

class BSplineKernel : public ScalingKernel
{
public:
    float radius() const override { return 2.0f; }
    float value(float t) const override;
};

class HermiteKernel : public ScalingKernel
{
public:
    float radius() const override { return 1.0f; }
    float value(float t) const override;
};

class Lanczos3Kernel : public ScalingKernel
{
public:
    float radius() const override { return 3.0f; }
    float value(float t) const override;
    const float pi = 3.1415927f;
};

class MitchellKernel : public ScalingKernel
{
public:
    float radius() const override { return 2.0f; }
    float value(float t) const override;
    const float b = 0.33333334f;
    const float c = 0.33333334f;
};

// The shared kernel of ScalingFilter ids 1..7 (Triangle .. Mitchell); null
// for 0 (bilinear, no kernel) and any other value. The objects live until the
// process ends; the same object is returned for every request of an id.
const ScalingKernel* kernelForFilter(int id);
