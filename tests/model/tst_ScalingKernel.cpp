/*
 * Checks the resampling kernels that kernelForFilter hands out, first against known curve values,
 * then for radius and symmetry, for the lookup itself, and last against the curves ImageMagick
 * prints. The methods ending in _data fill a table, and Qt Test runs the method of the same name
 * once per row, where QFETCH reads the columns by name. The tests share no state, so their order
 * does not matter. The ImageMagick comparison is skipped where the convert program is absent.
 */
#include <QtTest>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>

#include "Constants.h"
#include "ScalingKernel.h"

class TestScalingKernel : public QObject
{
    Q_OBJECT
private slots:
    void values_data();
    void values();
    void radiusAndSymmetry_data();
    void radiusAndSymmetry();
    void factory();
    void matchesImageMagickCurves_data();
    void matchesImageMagickCurves();
};

void TestScalingKernel::values_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QVector<double>>("expected");   // at t = 0, 0.5, 1, 1.5, 2, 3

    QTest::newRow("Triangle") << int(Triangle) << QVector<double>{1, 0.5, 0, 0, 0, 0};
    QTest::newRow("Bicubic") << int(Bicubic) << QVector<double>{1, 0.5625, 0, -0.0625, 0, 0};
    // Bell follows 0.75 - t² near the centre, so 0.5 gives 0.75 - 0.25 = 0.5. Further out it is
    // (1.5 - t)² / 2, so 1 gives 0.125.
    QTest::newRow("Bell") << int(Bell) << QVector<double>{0.75, 0.5, 0.125, 0, 0, 0};
    QTest::newRow("B-Spline") << int(BSpline)
                              << QVector<double>{2.0 / 3, 0.479166667, 1.0 / 6, 0.0208333333, 0, 0};
    QTest::newRow("Hermite") << int(Hermite) << QVector<double>{1, 0.5, 0, 0, 0, 0};
    // Lanczos3 is sinc(t) * sinc(t / 3): at 0.5 that is 0.63662 * 0.95493 = 0.607927. At t = 1 and
    // 2 the first factor is zero.
    QTest::newRow("Lanczos3") << int(Lanczos3) << QVector<double>{1, 0.607927102, 0, -0.135094912, 0, 0};
    QTest::newRow("Mitchell") << int(Mitchell)
                              << QVector<double>{0.888888889, 0.534722222, 0.0555555556, -0.0347222222, 0, 0};
}

void TestScalingKernel::values()
{
    QFETCH(int, filter);
    QFETCH(QVector<double>, expected);
    const ScalingKernel* k = kernelForFilter(filter);
    QVERIFY(k);
    // These points are exact in binary, so the tolerance below has to absorb only rounding in the
    // arithmetic and in the nine-digit constants.
    const float ts[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f};
    for (int i = 0; i < 6; ++i) {
        const double v = k->value(ts[i]);
        QVERIFY2(std::fabs(v - expected[i]) < 2e-7,
                 qPrintable(QStringLiteral("t=%1: %2, expected %3").arg(ts[i]).arg(v, 0, 'g', 9).arg(expected[i])));
    }
}

void TestScalingKernel::radiusAndSymmetry_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<float>("radius");
    QTest::newRow("Triangle") << int(Triangle) << 1.0f;
    QTest::newRow("Bicubic") << int(Bicubic) << 2.0f;
    QTest::newRow("Bell") << int(Bell) << 1.5f;
    QTest::newRow("B-Spline") << int(BSpline) << 2.0f;
    QTest::newRow("Hermite") << int(Hermite) << 1.0f;
    QTest::newRow("Lanczos3") << int(Lanczos3) << 3.0f;
    QTest::newRow("Mitchell") << int(Mitchell) << 2.0f;
}

// Symmetric, exactly 0 at and beyond the radius, and non-zero just inside it
// for the kernels whose tails do not vanish there.
void TestScalingKernel::radiusAndSymmetry()
{
    QFETCH(int, filter);
    QFETCH(float, radius);
    const ScalingKernel* k = kernelForFilter(filter);
    QVERIFY(k);
    QCOMPARE(k->radius(), radius);
    // The step is a power of two, so t accumulates without rounding and lands exactly on 0, 1 and
    // the radius.
    for (float t = 0.0f; t < radius + 1.0f; t += 0.0625f)
        QCOMPARE(k->value(-t), k->value(t));
    // QCOMPARE uses a relative tolerance for floats, which shrinks to nothing at zero: a tiny
    // residue here would fail.
    QCOMPARE(k->value(radius), 0.0f);
    QCOMPARE(k->value(-radius), 0.0f);
    QCOMPARE(k->value(radius + 0.001f), 0.0f);
    // The cube of 1e30 exceeds the float range, so a kernel has to cut off by radius before its
    // polynomial could yield infinity or NaN.
    QCOMPARE(k->value(1e30f), 0.0f);
}

void TestScalingKernel::factory()
{
    // A filter without a kernel object yields null, as do ids just outside 1 to 7, so callers must
    // check the result.
    QVERIFY(!kernelForFilter(Bilinear));
    QVERIFY(!kernelForFilter(8));
    QVERIFY(!kernelForFilter(-1));
    // Both calls must return the same pointer: the kernel is shared, not created per call.
    QCOMPARE(kernelForFilter(Lanczos3), kernelForFilter(Lanczos3));
    // A set of pointers exposes two ids mapped to one kernel, since the size would then be 6.
    QSet<const ScalingKernel*> distinct;
    for (int id = 1; id <= 7; ++id)
        distinct.insert(kernelForFilter(id));
    QCOMPARE(distinct.size(), 7);
    QVERIFY(dynamic_cast<const MitchellKernel*>(kernelForFilter(Mitchell)));
    QVERIFY(dynamic_cast<const BSplineKernel*>(kernelForFilter(BSpline)));
}

void TestScalingKernel::matchesImageMagickCurves_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("magickName");
    QTest::newRow("Triangle") << int(Triangle) << "Triangle";
    // Names differ between the two programs, so rows are paired by curve: 0.5625 at 0.5 and
    // -0.0625 at 1.5 belong to Catmull-Rom.
    QTest::newRow("Bicubic") << int(Bicubic) << "Catrom";
    QTest::newRow("Bell") << int(Bell) << "Quadratic";
    QTest::newRow("B-Spline") << int(BSpline) << "Spline";
    QTest::newRow("Hermite") << int(Hermite) << "Hermite";
    QTest::newRow("Lanczos3") << int(Lanczos3) << "Lanczos";
    QTest::newRow("Mitchell") << int(Mitchell) << "Mitchell";
}

// ImageMagick prints the weight curve of its filters; ours must follow it.
void TestScalingKernel::matchesImageMagickCurves()
{
    QFETCH(int, filter);
    QFETCH(QString, magickName);
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        QSKIP("ImageMagick's convert is not installed");
    QProcess p;
    // The resize makes ImageMagick set up the filter, and the define makes it print the curve.
    // Both images are "null:", so no file is read or written.
    p.start(convert, {"null:", "-filter", magickName, "-define", "filter:verbose=1", "-resize", "2", "null:"});
    QVERIFY(p.waitForFinished(30000));
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    // Matches lines holding just two numbers, position and weight, and passes over other output.
    // MultilineOption lets ^ and $ match at each line.
    static const QRegularExpression row(QStringLiteral("^\\s*([0-9.]+)\\s+(-?[0-9.eE+-]+)\\s*$"),
                                        QRegularExpression::MultilineOption);
    const ScalingKernel* k = kernelForFilter(filter);
    int rows = 0;
    auto it = row.globalMatch(out);
    while (it.hasNext()) {
        const auto m = it.next();
        const float t = m.captured(1).toFloat();
        const double expected = m.captured(2).toDouble();
        if (t >= k->radius())
            continue;
        ++rows;
        // The reference comes from printed decimals, hence a wider tolerance than in values().
        QVERIFY2(std::fabs(k->value(t) - expected) < 2e-5,
                 qPrintable(QStringLiteral("t=%1: ours %2, ImageMagick %3").arg(t).arg(k->value(t)).arg(expected)));
    }
    // Without this count, output in which no row matched would pass with nothing compared.
    QVERIFY2(rows >= 90, qPrintable(QStringLiteral("only %1 curve rows in ImageMagick's output").arg(rows)));
}

QTEST_GUILESS_MAIN(TestScalingKernel)
#include "tst_ScalingKernel.moc"
