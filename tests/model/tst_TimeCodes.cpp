/*
 * Pins down the conversions between text and time in 90 kHz ticks, where one millisecond is 90
 * ticks. Tables cover parsing, splitting and formatting one function at a time, with most rows at
 * the edges of the int range, at rounding limits or on malformed input. Two round trips then check
 * that parser and formatter undo each other, for BDN frame timecodes and for the
 * hour:minute:second.millisecond form. The slots carry the names of the free functions they test,
 * so calls need the :: prefix to reach the latter.
 */
#include <QtTest>

#include <climits>
#include <cmath>
#include <limits>

#include "TimeCodes.h"

namespace {
// Kept as exact fractions: a frame lasts 1001 / 24 = 41.708 ms here, and a rounded rate would
// shift that.
constexpr double fps23976 = 24000.0 / 1001.0;
constexpr double fps2997 = 30000.0 / 1001.0;
}

class TestTimeCodes : public QObject
{
    Q_OBJECT
private slots:
    void parseTimeString_data();
    void parseTimeString();
    void parseBdnTimecode_data();
    void parseBdnTimecode();
    void splitMilliseconds_data();
    void splitMilliseconds();
    void formatTime_data();
    void formatTime();
    void formatLongTime_data();
    void formatLongTime();
    void formatBdnTimecode_data();
    void formatBdnTimecode();
    void bdnFramesRoundTrip_data();
    void bdnFramesRoundTrip();
    void editingFormRoundTrip();
};

// A successful result is a multiple of 90, so the -1 returned on failure cannot be mistaken for a
// time.
void TestTimeCodes::parseTimeString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("ok");

    // The last group is a count of milliseconds, not a decimal fraction: 1.5 means 1005 ms, and
    // 1005 * 90 = 90450.
    QTest::newRow("last group is literal ms") << "0:00:01.5" << 90450 << true;
    QTest::newRow("three-digit ms") << "0:00:01.500" << 135000 << true;
    QTest::newRow("colon before ms") << "0:00:01:500" << 135000 << true;
    QTest::newRow("negative") << "-0:00:01.000" << -90000 << true;
    QTest::newRow("negative zero") << "-0:00:00.000" << 0 << true;
    QTest::newRow("minutes above 59") << "0:75:00.000" << 75 * 5400000 << true;
    QTest::newRow("one hour") << "1:00:00.000" << 324000000 << true;
    // 6:37:40.929 is 23860929 ms, or 2147483610 ticks. One more millisecond would need 2147483700,
    // which is above INT_MAX.
    QTest::newRow("largest time") << "6:37:40.929" << 2147483610 << true;
    QTest::newRow("largest negative") << "-6:37:40.929" << -2147483610 << true;
    QTest::newRow("one ms too far") << "6:37:40.930" << -1 << false;
    QTest::newRow("huge group") << "99999999999999999999:00:00.000" << -1 << false;
    // 2147483648 is INT_MAX + 1, so the group must be refused before its value is used.
    QTest::newRow("group just over int") << "0:0:0.2147483648" << -1 << false;
    QTest::newRow("three groups") << "1:2:3" << -1 << false;
    QTest::newRow("leading blank") << " 0:00:01.000" << -1 << false;
    QTest::newRow("trailing blank") << "0:00:01.000 " << -1 << false;
    QTest::newRow("trailing text") << "0:00:01.000x" << -1 << false;
    QTest::newRow("double minus") << "--0:00:01.000" << -1 << false;
    QTest::newRow("plus sign") << "+0:00:01.000" << -1 << false;
    QTest::newRow("minus only") << "-" << -1 << false;
    QTest::newRow("empty") << "" << -1 << false;
    QTest::newRow("comma before ms") << "0:00:01,000" << -1 << false;
    // These characters are digits in Unicode, but only 0 to 9 in ASCII are accepted.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0660:\u0660\u0660:\u0660\u0661.\u0660\u0660\u0660")
                                         << -1 << false;
}

void TestTimeCodes::parseTimeString()
{
    QFETCH(QString, text);
    QFETCH(int, ticks);
    QFETCH(bool, ok);
    // Starts as the opposite of the expected flag, so the test fails if the parser does not write
    // it.
    bool parsed = !ok;
    QCOMPARE(::parseTimeString(text, &parsed), ticks);
    QCOMPARE(parsed, ok);
    // The flag is optional: null is accepted and the result stays the same.
    QCOMPARE(::parseTimeString(text, nullptr), ticks);
}

void TestTimeCodes::parseBdnTimecode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("ticks");

    QTest::newRow("25 fps") << "00:00:01:12" << 25.0 << 133200;
    // One frame is 41.708 ms, rounded to 42 ms, hence 42 * 90 = 3780 ticks.
    QTest::newRow("23.976 one frame") << "00:00:00:01" << fps23976 << 3780;
    QTest::newRow("23.976 one hour") << "01:00:00:00" << fps23976 << 324000000;
    // Hours, minutes and seconds count as real time, and only the last group depends on the rate:
    // 23 frames are 959.29 ms, rounded to 959.
    QTest::newRow("23.976 one hour and frames") << "01:00:00:23" << fps23976 << (3600000 + 959) * 90;
    // 29 frames at 29.97 are 967.63 ms, which rounds up to 968.
    QTest::newRow("29.97 five hours") << "05:59:59:29" << fps2997 << (21599000 + 968) * 90;
    QTest::newRow("full stop accepted") << "00:00:01.12" << 25.0 << 133200;
    QTest::newRow("past the tick range") << "06:37:41:00" << 25.0 << -1;
    QTest::newRow("huge frame number") << "00:00:00:2147483647" << 25.0 << -1;
    // One frame would last about 1e303 ms. The range has to be checked while the value is a
    // double, as converting it to int is undefined.
    QTest::newRow("tiny rate") << "00:00:00:01" << 1e-300 << -1;
    QTest::newRow("sign refused") << "-00:00:01:12" << 25.0 << -1;
    QTest::newRow("three groups") << "00:01:12" << 25.0 << -1;
    // A rate must be finite and above zero; this row and the next three each break that rule and
    // get -1.
    QTest::newRow("rate 0") << "00:00:01:12" << 0.0 << -1;
    QTest::newRow("negative rate") << "00:00:01:12" << -1.0 << -1;
    QTest::newRow("NaN rate") << "00:00:01:12" << std::numeric_limits<double>::quiet_NaN() << -1;
    QTest::newRow("infinite rate") << "00:00:01:12" << std::numeric_limits<double>::infinity() << -1;
}

void TestTimeCodes::parseBdnTimecode()
{
    QFETCH(QString, text);
    QFETCH(double, fps);
    QFETCH(int, ticks);
    QCOMPARE(::parseBdnTimecode(text, fps), ticks);
}

void TestTimeCodes::splitMilliseconds_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<QVector<int>>("parts");
    QTest::newRow("mixed") << 3723004 << QVector<int>{1, 2, 3, 4};
    QTest::newRow("zero") << 0 << QVector<int>{0, 0, 0, 0};
    // Integer division in C++ truncates towards zero, so each part carries the sign.
    QTest::newRow("negative") << -3723004 << QVector<int>{-1, -2, -3, -4};
    // The hours are not wrapped at 24: 2147483647 ms is 596 h, 31 min, 23 s and 647 ms.
    QTest::newRow("largest") << INT_MAX << QVector<int>{596, 31, 23, 647};
}

void TestTimeCodes::splitMilliseconds()
{
    QFETCH(int, ms);
    QFETCH(QVector<int>, parts);
    QCOMPARE(::splitMilliseconds(ms), parts);
}

void TestTimeCodes::formatTime_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("text");
    QTest::newRow("minus one second") << -90000 << "-00:00:01.000";
    QTest::newRow("44 rounds down") << 44 << "00:00:00.000";
    // 45 ticks are exactly half a millisecond, and halves round away from zero on both sides.
    QTest::newRow("45 rounds up") << 45 << "00:00:00.001";
    QTest::newRow("-45 rounds away") << -45 << "-00:00:00.001";
    QTest::newRow("1.48 s") << 133200 << "00:00:01.480";
    QTest::newRow("hours") << 324000000 * 5 + 5400000 * 4 + 90000 * 3 + 90 * 21 << "05:04:03.021";
    // Adding 45 to INT_MAX in int arithmetic to round it would overflow, as would negating INT_MIN
    // in the next row.
    QTest::newRow("int max") << INT_MAX << "06:37:40.929";
    QTest::newRow("int min") << INT_MIN << "-06:37:40.929";
}

void TestTimeCodes::formatTime()
{
    QFETCH(int, ticks);
    QFETCH(QString, text);
    QCOMPARE(::formatTime(ticks), text);
    // Within the int range both formatters must give the same text.
    QCOMPARE(::formatLongTime(ticks), text);
}

void TestTimeCodes::formatLongTime_data()
{
    QTest::addColumn<qint64>("ticks");
    QTest::addColumn<QString>("text");
    QTest::newRow("just past int max") << qint64(INT_MAX) + 90 << "06:37:40.930";
    // The hour field grows past two digits, and the extra 45 ticks round up to 1 ms.
    QTest::newRow("hundred hours") << qint64(324000000) * 100 + 45 << "100:00:00.001";
    QTest::newRow("far below int min") << -qint64(324000000) * 12 << "-12:00:00.000";
}

void TestTimeCodes::formatLongTime()
{
    QFETCH(qint64, ticks);
    QFETCH(QString, text);
    QCOMPARE(::formatLongTime(ticks), text);
}

void TestTimeCodes::formatBdnTimecode_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<double>("fps");
    QTest::addColumn<QString>("text");
    QTest::newRow("25 fps") << 133200 << 25.0 << "00:00:01:12";
    // 980 ms at 25 fps is 24.5 frames, which rounds to 25. The result stays in the same second
    // although valid frames end at 24.
    QTest::newRow("rounded, not wrapped") << 1980 * 90 << 25.0 << "00:00:01:25";
    QTest::newRow("23.976 one frame") << 3780 << fps23976 << "00:00:00:01";
    QTest::newRow("23.976 one hour") << 324000000 << fps23976 << "01:00:00:00";
    QTest::newRow("23.976 hour and 23 frames") << (3600000 + 959) * 90 << fps23976 << "01:00:00:23";
    QTest::newRow("int max") << INT_MAX << 25.0 << "06:37:40:23";
    // An unusable rate yields frame 0 here, whereas parseBdnTimecode refuses it with -1.
    QTest::newRow("rate 0 gives frame 0") << 133200 << 0.0 << "00:00:01:00";
    QTest::newRow("NaN rate gives frame 0") << 133200 << std::numeric_limits<double>::quiet_NaN() << "00:00:01:00";
    // The frame count is capped at INT_MAX instead of overflowing in the conversion to int.
    QTest::newRow("huge rate stays bounded") << 133200 << 1e300 << "00:00:01:2147483647";
    // Times below zero become zero, as this form carries no sign.
    QTest::newRow("negative time") << -90000 << 25.0 << "00:00:00:00";
}

void TestTimeCodes::formatBdnTimecode()
{
    QFETCH(int, ticks);
    QFETCH(double, fps);
    QFETCH(QString, text);
    QCOMPARE(::formatBdnTimecode(ticks, fps), text);
}

void TestTimeCodes::bdnFramesRoundTrip_data()
{
    QTest::addColumn<double>("fps");
    QTest::newRow("23.976") << fps23976;
    QTest::newRow("24") << 24.0;
    QTest::newRow("25") << 25.0;
    QTest::newRow("29.97") << fps2997;
    QTest::newRow("50") << 50.0;
    QTest::newRow("59.94") << 60000.0 / 1001.0;
}

// Every frame number of a second survives text -> ticks -> text, up to hours.
void TestTimeCodes::bdnFramesRoundTrip()
{
    QFETCH(double, fps);
    // Rounding up covers the last partial frame: 23.976 gives frames 0 to 23, and 59.94 gives 0 to
    // 59.
    const int frames = int(std::ceil(fps));
    const QStringList bases{"00:00:00", "00:00:59", "00:59:59", "01:00:00", "02:13:07", "06:00:00"};
    for (const QString& base : bases) {
        for (int f = 0; f < frames; ++f) {
            const QString text = base + QStringLiteral(":%1").arg(f, 2, 10, QLatin1Char('0'));
            const int ticks = ::parseBdnTimecode(text, fps);
            QVERIFY2(ticks >= 0, qPrintable(text));
            // Parsing rounds to whole milliseconds, an error of at most 0.5 ms. At 59.94 fps that
            // is about 0.03 of a frame, so rounding back finds the same number.
            QCOMPARE(::formatBdnTimecode(ticks, fps), text);
        }
    }
}

void TestTimeCodes::editingFormRoundTrip()
{
    // Whole milliseconds, positive and negative, come back unchanged.
    const int samples[] = {0, 90, 90 * 999, 90 * 1000, 90 * 59999, 90 * 3600000, 90 * 23860929, -90 * 23860929, -90};
    for (int t : samples) {
        bool ok = false;
        // For -90 the text is "-00:00:00.001": the sign must survive although the hours are zero.
        QCOMPARE(::parseTimeString(::formatTime(t), &ok), t);
        QVERIFY(ok);
    }
}

QTEST_GUILESS_MAIN(TestTimeCodes)
#include "tst_TimeCodes.moc"
