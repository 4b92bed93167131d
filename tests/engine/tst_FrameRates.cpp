/*
 * Checks three free functions from FrameRates.h: one turns text into a frame rate, one moves a
 * time in ticks onto a frame boundary, and one gives the default rate for a resolution. Qt Test
 * runs a test slot once per row added by the slot of the same name plus _data, so each pair of
 * names has to stay in step. The expected times imply 90000 ticks per second, which makes a frame
 * 3600 ticks at 25 fps. The idempotence test has only rates as rows and sweeps ranges of times for
 * each.
 */
#include <QtTest>

#include <climits>
#include <cmath>
#include <limits>

#include "FrameRates.h"

namespace {
// The .0 keeps the division in floating point; 24000 / 1001 on integers would give 23.
constexpr double fps23976 = 24000.0 / 1001.0;
constexpr double fps2997 = 30000.0 / 1001.0;
constexpr double fps5994 = 60000.0 / 1001.0;
}

class TestFrameRates : public QObject
{
    Q_OBJECT
private slots:
    void parseFrameRate_data();
    void parseFrameRate();
    void snapToFrameGrid_data();
    void snapToFrameGrid();
    void snapIsIdempotent_data();
    void snapIsIdempotent();
    void defaultFrameRate_data();
    void defaultFrameRate();
};

void TestFrameRates::parseFrameRate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("fps");

    QTest::newRow("pal, trimmed, any case") << " PAL " << 25.0;
    QTest::newRow("25p") << "25p" << 25.0;
    QTest::newRow("25") << "25" << 25.0;
    QTest::newRow("ntsc") << "ntsc" << fps2997;
    QTest::newRow("30p") << "30p" << fps2997;
    QTest::newRow("29.97") << "29.97" << fps2997;
    QTest::newRow("29.970") << "29.970" << fps2997;
    // The suffix matters: 24p means 24000/1001 and 30p means 30000/1001, while the bare numbers 24
    // and 30 stay whole.
    QTest::newRow("24p is 23.976") << "24p" << fps23976;
    QTest::newRow("23.976") << "23.976" << fps23976;
    QTest::newRow("23.975 kept apart") << "23.975" << 23.975;
    QTest::newRow("24 is 24") << "24" << 24.0;
    QTest::newRow("50i") << "50i" << 50.0;
    QTest::newRow("50") << "50" << 50.0;
    QTest::newRow("60i") << "60i" << fps5994;
    QTest::newRow("59.94") << "59.94" << fps5994;
    // This text is within 0.001 of two known rates, 0.0005 from 23.975 and about 0.000524 from
    // 24000/1001, and the nearer one is expected.
    QTest::newRow("23.9755 snaps to 23.975") << "23.9755" << 23.975;
    QTest::newRow("23.9763 snaps to 23.976") << "23.9763" << fps23976;
    QTest::newRow("24.0") << "24.0" << 24.0;
    QTest::newRow("24.0005") << "24.0005" << 24.0;
    QTest::newRow("25.0009") << "25.0009" << 25.0;
    // Snapping ends just short of a distance of 0.001: 25.0009 becomes 25, but 25.001 stays as
    // typed.
    QTest::newRow("25.001 is not close enough") << "25.001" << 25.001;
    QTest::newRow("29.9705") << "29.9705" << fps2997;
    QTest::newRow("59.9405") << "59.9405" << fps5994;
    QTest::newRow("49.9995") << "49.9995" << 50.0;
    QTest::newRow("30 has no snap") << "30" << 30.0;
    QTest::newRow("plain number") << "12.5" << 12.5;
    // A negative result alone does not prove that parsing failed, since -3 comes back as a number
    // while refused text gives -1.
    QTest::newRow("negative number kept") << "-3" << -3.0;
    QTest::newRow("C locale only") << "23,976" << -1.0;
    QTest::newRow("not a number") << "abc" << -1.0;
    QTest::newRow("empty") << "" << -1.0;
    QTest::newRow("infinity refused") << "inf" << -1.0;
    QTest::newRow("NaN refused") << "nan" << -1.0;
}

void TestFrameRates::parseFrameRate()
{
    QFETCH(QString, text);
    QFETCH(double, fps);
    // The :: is needed because the slot has the same name and would hide the free function inside
    // the class.
    QCOMPARE(::parseFrameRate(text), fps);   // exact: the known rates are the same doubles
}

void TestFrameRates::snapToFrameGrid_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("snapped");

    QTest::newRow("25: half up") << 1801 << 25.0 << 3600;
    QTest::newRow("25: half down") << 1799 << 25.0 << 0;
    // Ties go towards later times: 1800 is half a frame and moves up to 3600, while -1800 moves up
    // to 0 and -45000 (-12.5 frames) to frame -12, which is -43200.
    QTest::newRow("25: exactly half") << 1800 << 25.0 << 3600;
    QTest::newRow("25: small negative") << -1801 << 25.0 << -3600;
    QTest::newRow("25: negative half frame") << -1800 << 25.0 << 0;
    QTest::newRow("25: negative 500 ms") << -45000 << 25.0 << -43200;
    QTest::newRow("25: negative frame kept") << -7200 << 25.0 << -7200;
    QTest::newRow("25: int max") << INT_MAX << 25.0 << 2147482800;
    QTest::newRow("24") << 5626 << 24.0 << 7500;
    QTest::newRow("29.97") << 4505 << fps2997 << 6006;
    QTest::newRow("29.97 below half") << 4504 << fps2997 << 3003;
    // A frame lasts 3753.75 ticks here, so frame 1 is stored as 3753. Snapping 3753 again must
    // still find frame 1, although it lies slightly before the true boundary.
    QTest::newRow("23.976 one frame") << 3753 << fps23976 << 3753;
    QTest::newRow("23.976 four frames") << 15015 << fps23976 << 15015;
    QTest::newRow("23.976 three hours") << 1000000000 << fps23976 << 999999000;
    // The nearest frame is 266401, and 266401 * 3753.75 = 1000002753.75, whose fraction is cut off
    // rather than rounded up.
    QTest::newRow("23.976 fraction truncated") << 1000003000 << fps23976 << 1000002753;
    QTest::newRow("23.976 int max") << INT_MAX << fps23976 << 2147482837;
    QTest::newRow("50: remainder dropped") << 4000 << 50.0 << 3600;
    // At 50 fps the frame is 1800 ticks and the time drops to the frame already begun: 3599 gives
    // 1800, where rounding to the nearest would give 3600.
    QTest::newRow("50: just before a frame") << 3599 << 50.0 << 1800;
    QTest::newRow("23.975 within a frame") << 5000 << 23.975 << 3754;
    QTest::newRow("rate 0 leaves time") << 1234 << 0.0 << 1234;
    QTest::newRow("negative rate leaves time") << 1234 << -25.0 << 1234;
    QTest::newRow("NaN rate leaves time") << 1234 << std::numeric_limits<double>::quiet_NaN() << 1234;
    QTest::newRow("infinite rate leaves time") << 1234 << std::numeric_limits<double>::infinity() << 1234;
    // At this rate a frame would last 0.45 ticks, too short for whole ticks to tell frames apart,
    // so the time is kept.
    QTest::newRow("rate above tick rate") << 1234 << 200000.0 << 1234;
    // 90000 / 1e-310 exceeds the range of a double, so the frame length becomes infinite and the
    // result has to be 0 without an invalid conversion to int.
    QTest::newRow("rate so slow every time is frame 0") << 1234 << 1e-310 << 0;
}

void TestFrameRates::snapToFrameGrid()
{
    QFETCH(int, ticks);
    QFETCH(double, fps);
    QFETCH(int, snapped);
    QCOMPARE(::snapToFrameGrid(ticks, fps), snapped);
}

void TestFrameRates::snapIsIdempotent_data()
{
    QTest::addColumn<double>("fps");
    QTest::newRow("23.975") << 23.975;
    QTest::newRow("23.976") << fps23976;
    QTest::newRow("24") << 24.0;
    QTest::newRow("25") << 25.0;
    QTest::newRow("29.97") << fps2997;
    // The typed value is not exactly 30000/1001, so its frame is slightly longer than 3003 ticks
    // and takes other roundings than the row above.
    QTest::newRow("29.97 as typed") << 29.97;
    QTest::newRow("30") << 30.0;
    QTest::newRow("50") << 50.0;
    QTest::newRow("59.94") << fps5994;
    QTest::newRow("59.94 as typed") << 59.94;
    QTest::newRow("12.5") << 12.5;
    QTest::newRow("7.3") << 7.3;
    QTest::newRow("1000") << 1000.0;
    QTest::newRow("old settings value") << 29.97002997003;
}

// Snapping a snapped time again changes nothing, and snapping never moves a
// later time before an earlier one (otherwise repairs would re-create overlaps).
void TestFrameRates::snapIsIdempotent()
{
    QFETCH(double, fps);
    // Returns bool instead of using QVERIFY inside, because that macro leaves the function without
    // a value on failure. The 64-bit counter lets the loop step past INT_MAX and end; an int would
    // overflow there.
    auto check = [fps](qint64 from, qint64 to, qint64 step) {
        int previous = INT_MIN;
        for (qint64 t = from; t <= to; t += step) {
            const int once = ::snapToFrameGrid(int(t), fps);
            const int twice = ::snapToFrameGrid(once, fps);
            if (twice != once || once < previous) {
                qWarning("fps %.10g ticks %lld -> %d -> %d (previous %d)", fps, t, once, twice, previous);
                return false;
            }
            previous = once;
        }
        return true;
    };
    QVERIFY(check(-100000, 100000, 1));
    QVERIFY(check(999000000, 999100000, 1));
    QVERIFY(check(INT_MAX - 100000LL, INT_MAX, 1));
    QVERIFY(check(INT_MIN, INT_MIN + 100000LL, 1));
    // A coarse pass over the whole int range, about 430,000 times per rate. The odd step makes the
    // samples fall at changing positions within a frame.
    QVERIFY(check(INT_MIN, INT_MAX, 9973));
}

void TestFrameRates::defaultFrameRate_data()
{
    // The enum travels as an int, so the table needs no metatype for Resolution; the test casts it
    // back.
    QTest::addColumn<int>("resolution");
    QTest::addColumn<double>("fps");
    QTest::newRow("ntsc") << int(Ntsc) << fps2997;
    QTest::newRow("pal") << int(Pal) << 25.0;
    QTest::newRow("720p") << int(Hd720) << fps23976;
    QTest::newRow("1440x1080") << int(Hd1440x1080) << fps23976;
    QTest::newRow("1080p") << int(Hd1080) << fps23976;
}

void TestFrameRates::defaultFrameRate()
{
    QFETCH(int, resolution);
    QFETCH(double, fps);
    QCOMPARE(::defaultFrameRate(Resolution(resolution)), fps);
}

QTEST_GUILESS_MAIN(TestFrameRates)
#include "tst_FrameRates.moc"
