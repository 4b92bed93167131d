/*
 * Feeds source captions from a FakeSubstream to a SubtitleProcessor and checks the target captions
 * it derives. The usual path is to add captions to the source, set the conversion fields, call
 * buildTargetCaptions and read the list. Tests of rebuildTargetCaptions go on to change fields and
 * pass the previous settings as arguments, so that the existing list can be carried over to the
 * new ones. Times are 90 kHz ticks snapped to the frame grid of the target rate, and the repair of
 * overlaps, missing ends and short durations is visible both in the times and in the log.
 */
#include <QSignalSpy>
#include <QTest>

#include <limits>

#include "FakeSubstream.h"
#include "SubtitleProcessor.h"

// Building and rebuilding the target caption list, and the time repair.
class TestTargetCaptions : public QObject
{
    Q_OBJECT

    // A quiet processor (log to a window object) with a fake source.
    struct Fixture {
        // Members are constructed in order of declaration, so the window exists before the
        // processor takes its address, and it is destroyed after the processor.
        QObject window;
        SubtitleProcessor p{&window};
        QSharedPointer<FakeSubstream> src = QSharedPointer<FakeSubstream>::create();
        Fixture()
        {
            src->useDefaultColours();
            // The processor and the fixture share this source, so captions a test adds later
            // through src are seen by the next build.
            p.substream = src;
            p.inputMode = InputMode::BluRaySup;
        }
        Subpicture* t(int i) { return p.targetCaption(i); }
    };

private slots:
    void frameRateConversion();
    void delayAndSnap();
    void forcedFlags_data();
    void forcedFlags();
    void resolutionFromSource_data();
    void resolutionFromSource();
    void sizeAndPosition_data();
    void sizeAndPosition();
    void recordSizeMatchesBitmapAfterConversion();
    void zeroScreenSize();
    void tickOverflowIsRefused_data();
    void tickOverflowIsRefused();
    void emptySource();
    void repair_data();
    void repair();
    void pictureStateRuns_data();
    void pictureStateRuns();
    void snappedTwiceStaysPut_data();
    void snappedTwiceStaysPut();
    void rebuildDelayOnly();
    void rebuildTimes_data();
    void rebuildTimes();
    void rebuildResolutionScalesPositionsAndPatches();
    void resolutionHelpers();
    void infoTexts();
};

void TestTargetCaptions::frameRateConversion()
{
    Fixture f;
    f.src->add(90000, 180000, 10, 10, 100, 20);
    f.p.convertFPS = true;
    f.p.fpsSrc = 25.0;
    f.p.fpsTrg = 30000.0 / 1001.0;
    f.p.buildTargetCaptions();
    // The frame number is kept while the rate changes, so times scale by source rate over target
    // rate: 90000 * 25 / 29.97 = 75075, which is frame 25 at 3003 ticks a frame.
    QCOMPARE(f.t(0)->startTime, 75075);
    QCOMPARE(f.t(0)->endTime, 150150);
}

void TestTargetCaptions::delayAndSnap()
{
    Fixture f;
    f.src->add(90000, 180000, 10, 10, 100, 20);
    f.p.delayPTS = 1801;  // 25 fps: a frame is 3600 ticks, so this rounds up to one frame
    f.p.buildTargetCaptions();
    // The delay is added before snapping: 90000 + 1801 = 91801 is just over 25.5 frames and goes
    // to frame 26, at 93600. The end moves from 181801 to frame 51 in the same way.
    QCOMPARE(f.t(0)->startTime, 93600);
    QCOMPARE(f.t(0)->endTime, 183600);
}

void TestTargetCaptions::forcedFlags_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("second");
    QTest::newRow("keep") << int(ForceAllMode::Keep) << true << false;
    QTest::newRow("set") << int(ForceAllMode::Set) << true << true;
    QTest::newRow("clear") << int(ForceAllMode::Clear) << false << false;
}

void TestTargetCaptions::forcedFlags()
{
    QFETCH(int, mode);
    QFETCH(bool, first);
    QFETCH(bool, second);
    Fixture f;
    // The last three arguments are the screen size and the forced flag. Only this caption is
    // forced in the source, so Keep, Set and Clear give three different pairs.
    f.src->add(0, 90000, 10, 10, 100, 20, 720, 576, true);
    f.src->add(180000, 270000, 10, 10, 100, 20);
    f.p.forceAllMode = ForceAllMode(mode);
    f.p.buildTargetCaptions();
    QCOMPARE(f.t(0)->forced, first);
    QCOMPARE(f.t(1)->forced, second);
}

void TestTargetCaptions::resolutionFromSource_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("expected");
    QTest::newRow("1080p") << 1920 << 1080 << int(Hd1080);
    QTest::newRow("pal") << 720 << 576 << int(Pal);
    QTest::newRow("ntsc") << 720 << 480 << int(Ntsc);
    QTest::newRow("720p") << 1280 << 720 << int(Hd720);
    // A size that matches none of the known resolutions still gets one assigned, but the caption
    // keeps its own 1000x1000 screen.
    QTest::newRow("1000x1000") << 1000 << 1000 << int(Hd1440x1080);
}

void TestTargetCaptions::resolutionFromSource()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, expected);
    Fixture f;
    f.src->add(0, 90000, 0, 0, 50, 20, w, h);
    // Without convertResolution the target resolution is taken from the source, so this preset
    // value must be overwritten by the build.
    f.p.resolutionTrg = Ntsc;
    f.p.buildTargetCaptions();
    QCOMPARE(int(f.p.resolutionTrg), expected);
    QCOMPARE(f.t(0)->screenWidth, w);
    QCOMPARE(f.t(0)->screenHeight, h);
}

void TestTargetCaptions::sizeAndPosition_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("resolution");   // -1: no resolution change
    QTest::addColumn<double>("scale");
    QTest::addColumn<QRect>("expected");

    // Too small to rescale in either direction: kept as it is.
    QTest::newRow("5x3 kept") << 100 << 100 << 5 << 3 << int(Hd1080) << 1.0 << QRect(271, 189, 5, 3);
    // A caption as wide as the screen, scaled by 1.5, is limited to the screen.
    QTest::newRow("limited to screen") << 0 << 500 << 720 << 40 << -1 << 1.5 << QRect(0, 490, 720, 60);
    // Scaled wider at the right edge: moved left to end at the edge.
    QTest::newRow("right edge") << 700 << 100 << 20 << 20 << -1 << 2.0 << QRect(680, 90, 40, 40);
    // Near the top, scaled up: stays at y 0.
    QTest::newRow("top edge") << 100 << 0 << 100 << 20 << -1 << 2.0 << QRect(50, 0, 200, 40);
    // PAL to 1080: position and size scaled.
    QTest::newRow("pal to 1080") << 100 << 480 << 520 << 60 << int(Hd1080) << 1.0 << QRect(267, 900, 1387, 113);
    // One dimension too small to scale: the caption keeps its whole source
    // size (the bitmap is not scaled at all), and stays on the screen.
    QTest::newRow("6 high to 1080") << 700 << 570 << 20 << 6 << int(Hd1080) << 1.0 << QRect(1883, 1071, 20, 6);
}

void TestTargetCaptions::sizeAndPosition()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, resolution);
    QFETCH(double, scale);
    QFETCH(QRect, expected);
    Fixture f;
    f.src->add(0, 90000, x, y, w, h);
    if (resolution >= 0) {
        f.p.convertResolution = true;
        f.p.resolutionTrg = Resolution(resolution);
    }
    if (scale != 1.0) {
        f.p.applyFreeScale = true;
        f.p.freeScaleX = f.p.freeScaleY = scale;
    }
    f.p.buildTargetCaptions();
    const Subpicture* t = f.t(0);
    QCOMPARE(QRect(t->x, t->y, t->width, t->height), expected);
    // Whatever the scaling does, the caption has to lie completely inside its screen.
    QVERIFY(t->x >= 0 && t->x + t->width <= t->screenWidth);
    QVERIFY(t->y >= 0 && t->y + t->height <= t->screenHeight);
}

// After a conversion the record describes the bitmap the writers get.
void TestTargetCaptions::recordSizeMatchesBitmapAfterConversion()
{
    Fixture f;
    // Six lines are too few to scale, so this caption keeps 40x6 in the record and in the bitmap,
    // while the second one is really scaled.
    f.src->add(0, 90000, 100, 560, 40, 6);
    f.src->add(180000, 270000, 100, 400, 40, 30);
    f.p.convertResolution = true;
    f.p.resolutionTrg = Hd1080;
    f.p.outputMode = BluRaySup;
    f.p.buildTargetCaptions();
    for (int i = 0; i < 2; ++i) {
        // convertSup renders caption i into targetBitmap, which is replaced by the next call, so
        // it must be compared inside the loop.
        f.p.convertSup(i, i + 1, 2);
        const Subpicture* t = f.t(i);
        QCOMPARE(t->width, f.p.targetBitmap->width);
        QCOMPARE(t->height, f.p.targetBitmap->height);
        QVERIFY(t->y + t->height <= t->screenHeight);
        QVERIFY(t->wasDecoded);
    }
    // The bitmap left over is that of the second caption: 40 * 1920 / 720 = 106.7 and 30 * 1080 /
    // 576 = 56.25.
    QCOMPARE(f.p.targetBitmap->width, 107);
    QCOMPARE(f.p.targetBitmap->height, 56);
}

void TestTargetCaptions::zeroScreenSize()
{
    Fixture f;
    // A source screen of 0x0 gives no usable scale ratio. The build must still end with a sane
    // size inside the 720 pixels of the target screen.
    f.src->add(0, 90000, 10, 10, 100, 20, 0, 0);
    f.p.convertResolution = true;
    f.p.resolutionTrg = Pal;
    f.p.buildTargetCaptions();
    const Subpicture* t = f.t(0);
    QCOMPARE(t->screenWidth, 720);
    QVERIFY(t->width > 0 && t->width <= 720);
    QVERIFY(t->x >= 0 && t->x + t->width <= 720);
}

void TestTargetCaptions::tickOverflowIsRefused_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");

    // The end is top - 1000, and the delay of 630000 ticks adds 7 s to it. The message shows the
    // time before snapping, hence .918 here and .920 in the rebuild row, which starts from times
    // already snapped.
    QTest::newRow("delay") << "delay" << QStringLiteral("Caption 2: the time 06:37:47.918 lies outside");
    QTest::newRow("frame rate") << "fps" << QStringLiteral("Caption 2: the time 11:02:48.197 lies outside");
    // The start top - 1000 is first snapped to 2147482800, which still fits. Adding 450000 ticks
    // for the missing end gives 2147932800, or 06:37:45.920.
    QTest::newRow("missing end + 5 s") << "no end" << QStringLiteral("Caption 2: the time 06:37:45.920 lies outside");
    // The start snaps to 2147475600 and the end to 2147482800, a duration of 7200. Extending it to
    // the minimum of 45000 gives 2147520600, or 06:37:41.340.
    QTest::newRow("start + minimum time") << "short" << QStringLiteral("Caption 2: the time 06:37:41.340 lies outside");
    QTest::newRow("rebuild with a delay") << "rebuild" << QStringLiteral("Caption 2: the time 06:37:47.920 lies outside");
}

// A time that would not fit in 32-bit ticks stops the build with a message
// naming the caption and the time, and leaves the list as it was.
void TestTargetCaptions::tickOverflowIsRefused()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    Fixture f;
    const int top = std::numeric_limits<int>::max();
    f.p.fpsTrg = 25.0;
    f.src->add(90000, 180000, 10, 10, 100, 20);
    if (change == "no end")
        f.src->add(top - 1000, 0, 10, 10, 100, 20);
    else if (change == "short")
        f.src->add(top - 8000, top - 1000, 10, 10, 100, 20);
    else
        f.src->add(top / 5 * 3, top - 1000, 10, 10, 100, 20);
    f.p.fixShortFrames = true;
    if (change == "rebuild") {
        f.p.buildTargetCaptions();
        QCOMPARE(f.p.targetCaptions.size(), 2);
    }
    // The copy holds shared pointers, and comparing it later compares pointers: after the failure
    // the list must contain the very same objects. It is empty except in the rebuild row.
    const QVector<QSharedPointer<Subpicture>> before = f.p.targetCaptions;
    QString thrown;
    try {
        if (change == "delay") {
            f.p.delayPTS = 630000;
            f.p.buildTargetCaptions();
        } else if (change == "fps") {
            f.p.convertFPS = true;
            f.p.fpsSrc = 25.0;
            f.p.fpsTrg = 15.0;
            f.p.buildTargetCaptions();
        } else if (change == "rebuild") {
            f.p.delayPTS = 630000;
            f.p.rebuildTargetCaptions(f.p.resolutionTrg, 25.0, 0, false, 1.0, 1.0);
        } else {
            f.p.buildTargetCaptions();
        }
    } catch (const QString& m) {
        // The error travels as a thrown QString, so the message can be checked directly.
        thrown = m;
    }
    QVERIFY2(thrown.startsWith(message), qPrintable(thrown));
    // The range printed is that of a signed 32-bit tick count: 2147483647 / 90000 is 23860.929 s.
    QVERIFY2(thrown.endsWith(QStringLiteral(" (-06:37:40.929 to 06:37:40.929).")), qPrintable(thrown));
    QCOMPARE(f.p.targetCaptions, before);
}

void TestTargetCaptions::emptySource()
{
    Fixture f;
    f.p.resolutionTrg = Hd720;
    f.p.buildTargetCaptions();
    QCOMPARE(f.p.targetCaptions.size(), 0);
    // With no caption to take a screen size from, the chosen resolution stays as it was.
    QCOMPARE(int(f.p.resolutionTrg), int(Hd720));
}

void TestTargetCaptions::repair_data()
{
    QTest::addColumn<QVector<int>>("times");      // start, end pairs
    QTest::addColumn<bool>("fixShort");
    QTest::addColumn<QVector<int>>("expected");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("clean") << QVector<int>{0, 90000, 180000, 270000} << true << QVector<int>{0, 90000, 180000, 270000}
                           << QStringList();
    // A following start of 0 sets no limit, so the overlap is fixed on the second caption.
    QTest::newRow("overlap") << QVector<int>{0, 90000, 0, 180000} << false
                             << QVector<int>{0, 90000, 90000, 180000}
                             << QStringList{"WARNING: start time of frame 2 < end of last frame -> fixed\n"};
    // A missing end becomes start + 450000 ticks, which is 5 s. The next caption starts at 900000
    // and does not limit it.
    QTest::newRow("missing end") << QVector<int>{0, 0, 900000, 990000} << false << QVector<int>{0, 450000, 900000, 990000}
                                 << QStringList{"WARNING: missing end time of frame 1 -> fixed\n"};
    // Here 5 s would run past the next start, so the end is set to that start, 180000.
    QTest::newRow("missing end, next earlier") << QVector<int>{0, 0, 180000, 270000} << false
                                               << QVector<int>{0, 180000, 180000, 270000}
                                               << QStringList{"WARNING: missing end time of frame 1 -> fixed\n"};
    // An end before the start is treated like a missing one: 90000 + 450000 = 540000.
    QTest::newRow("inverted") << QVector<int>{90000, 36000} << false << QVector<int>{90000, 540000}
                              << QStringList{"WARNING: end time of frame 1 <= start time -> fixed\n"};
    QTest::newRow("into next") << QVector<int>{0, 200000, 180000, 270000} << false
                               << QVector<int>{0, 180000, 180000, 270000}
                               << QStringList{"WARNING: end time of frame 1 > start time of next frame -> fixed\n"};
    // The minimum would ask for 45000, but the next caption starts at 18000 and wins. The result
    // is still short, yet it is logged once, as fixed.
    QTest::newRow("short, fixed up to next") << QVector<int>{0, 7200, 18000, 108000} << true
                                             << QVector<int>{0, 18000, 18000, 108000}
                                             << QStringList{"WARNING: duration of frame 1 was shorter than 500ms -> fixed\n"};
    // 45000 is 12.5 frames of 3600 ticks, and the end goes up to frame 13 at 46800, so the
    // duration does not fall below the minimum again.
    QTest::newRow("short last, fixed") << QVector<int>{0, 7200} << true << QVector<int>{0, 46800}
                                       << QStringList{"WARNING: duration of frame 1 was shorter than 500ms -> fixed\n"};
    QTest::newRow("short, warned") << QVector<int>{0, 7200} << false << QVector<int>{0, 7200}
                                   << QStringList{"WARNING: duration of frame 1 is shorter than 500ms\n"};
    // The next caption starts before this one: the end is not pulled before the start.
    QTest::newRow("next starts earlier") << QVector<int>{180000, 0, 90000, 360000} << false
                                         << QVector<int>{180000, 630000, 630000, 1080000}
                                         << QStringList{"WARNING: missing end time of frame 1 -> fixed\n",
                                                        "WARNING: start time of frame 2 < end of last frame -> fixed\n",
                                                        "WARNING: end time of frame 2 <= start time -> fixed\n"};
}

void TestTargetCaptions::repair()
{
    QFETCH(QVector<int>, times);
    QFETCH(bool, fixShort);
    QFETCH(QVector<int>, expected);
    QFETCH(QStringList, warnings);
    Fixture f;
    for (int i = 0; i < times.size(); i += 2)
        f.src->add(times[i], times[i + 1], 10, 10, 100, 20);
    f.p.fixShortFrames = fixShort;
    QSignalSpy log(&f.p, &SubtitleProcessor::printText);
    f.p.buildTargetCaptions();
    QVector<int> got;
    for (int i = 0; i < f.p.targetCaptions.size(); ++i) {
        got << f.t(i)->startTime << f.t(i)->endTime;
        QVERIFY(f.t(i)->endTime >= f.t(i)->startTime);
    }
    QStringList lines;
    for (const auto& args : log)
        lines << args.at(0).toString();
    QCOMPARE(got, expected);
    QCOMPARE(lines, warnings);
    // The counter has to match the number of logged lines, so a repair may neither warn silently
    // nor count twice.
    QCOMPARE(f.p.warningCount, warnings.size());
}

void TestTargetCaptions::pictureStateRuns_data()
{
    QTest::addColumn<QVector<int>>("times");       // start, end pairs at 25 fps
    QTest::addColumn<QVector<bool>>("continues");  // caption i continues caption i - 1
    QTest::addColumn<bool>("fixShort");
    QTest::addColumn<QVector<int>>("expected");
    QTest::addColumn<QVector<bool>>("excluded");
    QTest::addColumn<QStringList>("warnings");

    const QVector<int> run{0, 3600, 3600, 7200, 7200, 10800};
    QTest::newRow("states of one run: only the last is short")
        << run << QVector<bool>{false, true, true} << false << run << QVector<bool>(3, false)
        << QStringList{"WARNING: duration of frame 3 is shorter than 500ms\n"};
    // The earlier states are followed at once and stay as they are. The last one is extended from
    // its own start: 7200 + 45000 = 52200, rounded up to the frame at 54000.
    QTest::newRow("states of one run, fixed: the last gets the time")
        << run << QVector<bool>{false, true, true} << true << QVector<int>{0, 3600, 3600, 7200, 7200, 54000}
        << QVector<bool>(3, false) << QStringList{"WARNING: duration of frame 3 was shorter than 500ms -> fixed\n"};
    // Same times as above, but without the continuation flag each caption has to meet the minimum
    // on its own.
    QTest::newRow("separate captions back to back") << run << QVector<bool>(3, false) << false << run
                                                    << QVector<bool>(3, false)
                                                    << QStringList{"WARNING: duration of frame 1 is shorter than 500ms\n",
                                                                   "WARNING: duration of frame 2 is shorter than 500ms\n",
                                                                   "WARNING: duration of frame 3 is shorter than 500ms\n"};
    // 3700 lies on the frame of 3600: the second state takes no time.
    QTest::newRow("state the frame grid reduces to nothing")
        << QVector<int>{0, 3600, 3600, 3700, 3700, 90000} << QVector<bool>{false, true, true} << false
        << QVector<int>{0, 3600, 3600, 3600, 3600, 90000} << QVector<bool>{false, true, false} << QStringList();
    // The end at 100 snaps to 0, so the first state has no duration and is excluded. The second
    // then starts at 0 and carries the run.
    QTest::newRow("first state of a run reduced to nothing")
        << QVector<int>{0, 100, 100, 90000} << QVector<bool>{false, true} << false
        << QVector<int>{0, 0, 0, 90000} << QVector<bool>{true, false} << QStringList();
}

// Picture states that follow each other at once are one run on the screen:
// the minimum display time counts for the run, and a state that the frame
// grid reduces to nothing is dropped without a word.
void TestTargetCaptions::pictureStateRuns()
{
    QFETCH(QVector<int>, times);
    QFETCH(QVector<bool>, continues);
    QFETCH(bool, fixShort);
    QFETCH(QVector<int>, expected);
    QFETCH(QVector<bool>, excluded);
    QFETCH(QStringList, warnings);
    Fixture f;
    for (int i = 0; i < times.size(); i += 2)
        f.src->add(times[i], times[i + 1], 10, 10, 100, 20).continuesPrevious = continues[i / 2];
    f.p.fixShortFrames = fixShort;
    QSignalSpy log(&f.p, &SubtitleProcessor::printText);
    f.p.buildTargetCaptions();
    QVector<int> got;
    QVector<bool> gotExcluded;
    for (int i = 0; i < f.p.targetCaptions.size(); ++i) {
        got << f.t(i)->startTime << f.t(i)->endTime;
        gotExcluded << f.t(i)->excluded;
    }
    QStringList lines;
    for (const auto& args : log)
        lines << args.at(0).toString();
    QCOMPARE(got, expected);
    QCOMPARE(gotExcluded, excluded);
    QCOMPARE(lines, warnings);
    // A rebuild with nothing changed keeps all of it.
    log.clear();
    f.p.rebuildTargetCaptions(f.p.resolutionTrg, f.p.fpsTrg, 0, false, 1.0, 1.0);
    got.clear();
    for (int i = 0; i < f.p.targetCaptions.size(); ++i)
        got << f.t(i)->startTime << f.t(i)->endTime;
    QCOMPARE(got, expected);
    for (const auto& args : log)
        QVERIFY2(warnings.contains(args.at(0).toString()), qPrintable(args.at(0).toString()));
}

void TestTargetCaptions::snappedTwiceStaysPut_data()
{
    QTest::addColumn<double>("fps");
    // A frame at this rate lasts 90000 / 23.975 = 3753.9 ticks. A snapped time is rounded to a
    // whole tick and so lies slightly off the exact grid; snapping it again must find the same
    // frame.
    QTest::newRow("23.975") << 23.975;
    QTest::newRow("23.976") << 24000.0 / 1001.0;
    QTest::newRow("24") << 24.0;
    QTest::newRow("25") << 25.0;
    QTest::newRow("29.97") << 30000.0 / 1001.0;
    QTest::newRow("50") << 50.0;
    QTest::newRow("59.94") << 60000.0 / 1001.0;
}

// Rebuilding with nothing changed must not move any time.
void TestTargetCaptions::snappedTwiceStaysPut()
{
    QFETCH(double, fps);
    Fixture f;
    for (int i = 0; i < 50; ++i)
        f.src->add(i * 100003 + 17, i * 100003 + 60000, 10, 10, 100, 20);
    f.p.fpsTrg = fps;
    f.p.buildTargetCaptions();
    QVector<int> before;
    for (int i = 0; i < 50; ++i)
        before << f.t(i)->startTime << f.t(i)->endTime;
    f.p.rebuildTargetCaptions(f.p.resolutionTrg, fps, 0, false, 1.0, 1.0);
    QVector<int> after;
    for (int i = 0; i < 50; ++i)
        after << f.t(i)->startTime << f.t(i)->endTime;
    QCOMPARE(after, before);
}

void TestTargetCaptions::rebuildDelayOnly()
{
    Fixture f;
    f.src->add(90000, 180000, 10, 500, 100, 20);
    f.src->add(360000, 450000, 10, 500, 100, 20);
    f.p.buildTargetCaptions();
    // These edits stand for changes made by the user after the build. A rebuild must carry them
    // over instead of starting again from the source.
    f.t(0)->x = 33;
    f.t(0)->excluded = true;
    f.t(1)->erasePatches.append(ErasePatch(1, 2, 3, 4));
    f.p.delayPTS = 3600;
    // The arguments describe the settings the list was built with, here 25 fps and no delay, while
    // the fields of the processor already hold the new ones. The difference of 3600 ticks is what
    // moves the times.
    f.p.rebuildTargetCaptions(f.p.resolutionTrg, 25.0, 0, false, 1.0, 1.0);
    QCOMPARE(f.t(0)->startTime, 93600);
    QCOMPARE(f.t(1)->endTime, 453600);
    QCOMPARE(f.t(0)->x, 33);
    QVERIFY(f.t(0)->excluded);
    QCOMPARE(f.t(1)->erasePatches, (QVector<ErasePatch>{ErasePatch(1, 2, 3, 4)}));
}

void TestTargetCaptions::rebuildTimes_data()
{
    QTest::addColumn<bool>("oldConvert");
    QTest::addColumn<double>("oldSrc");
    QTest::addColumn<double>("oldTrg");
    QTest::addColumn<int>("oldDelay");
    QTest::addColumn<bool>("newConvert");
    QTest::addColumn<double>("newSrc");
    QTest::addColumn<double>("newTrg");
    QTest::addColumn<int>("newDelay");

    const double f24 = 24000.0 / 1001.0, f30 = 30000.0 / 1001.0;
    QTest::newRow("switch on") << false << 25.0 << 25.0 << 0 << true << 25.0 << f30 << 0;
    // The old rate conversion has to be undone, which needs the old source rate and the old target
    // rate.
    QTest::newRow("switch off") << true << f24 << 25.0 << 0 << false << f24 << f24 << 0;
    QTest::newRow("target changed") << true << 25.0 << 25.0 << 0 << true << 25.0 << f30 << 0;
    QTest::newRow("source changed") << true << f24 << 25.0 << 0 << true << f30 << 25.0 << 0;
    // Old delay and old rate must both be taken out: leaving the 7200 ticks in would shift the
    // result by at least 3600, more than the 1801 ticks allowed at 50 fps.
    QTest::newRow("delay and rate") << false << 25.0 << 25.0 << 7200 << true << 25.0 << 50.0 << 3600;
}

// A rebuild gives the same times as a fresh build with the new settings.
void TestTargetCaptions::rebuildTimes()
{
    QFETCH(bool, oldConvert);
    QFETCH(double, oldSrc);
    QFETCH(double, oldTrg);
    QFETCH(int, oldDelay);
    QFETCH(bool, newConvert);
    QFETCH(double, newSrc);
    QFETCH(double, newTrg);
    QFETCH(int, newDelay);

    auto setup = [](Fixture& f) {
        f.src->add(900000, 990000, 10, 500, 100, 20);
        f.src->add(3600000, 3690000, 10, 500, 100, 20);
        // A start of 400 s makes a slightly wrong rate factor add up to far more than one frame.
        f.src->add(36000000, 36090000, 10, 500, 100, 20);
    };
    auto apply = [](SubtitleProcessor& p, bool c, double s, double t, int d) {
        p.convertFPS = c;
        p.fpsSrc = s;
        p.fpsTrg = t;
        p.delayPTS = d;
    };
    Fixture a;
    setup(a);
    apply(a.p, oldConvert, oldSrc, oldTrg, oldDelay);
    a.p.buildTargetCaptions();
    apply(a.p, newConvert, newSrc, newTrg, newDelay);
    // The list was built with the old values, so these are passed in, including the old source
    // rate as the last argument.
    a.p.rebuildTargetCaptions(a.p.resolutionTrg, oldTrg, oldDelay, oldConvert, 1.0, 1.0, oldSrc);

    Fixture b;
    setup(b);
    apply(b.p, newConvert, newSrc, newTrg, newDelay);
    b.p.buildTargetCaptions();
    // One frame of the target rate covers the double rounding on the way.
    const int frame = int(90000.0 / newTrg) + 1;
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(qAbs(a.t(i)->startTime - b.t(i)->startTime) <= frame,
                 qPrintable(QStringLiteral("%1 vs %2").arg(a.t(i)->startTime).arg(b.t(i)->startTime)));
        QVERIFY(qAbs(a.t(i)->endTime - b.t(i)->endTime) <= frame);
    }
}

void TestTargetCaptions::rebuildResolutionScalesPositionsAndPatches()
{
    Fixture f;
    f.src->add(0, 90000, 100, 480, 520, 60);
    f.p.convertResolution = true;
    f.p.resolutionTrg = Pal;
    f.p.buildTargetCaptions();
    // The source has x 100, which would give 267. The expected 533 can only come from the edited
    // value.
    f.t(0)->x = 200;  // moved by the user
    f.t(0)->erasePatches.append(ErasePatch(10, 10, 100, 20));
    f.p.resolutionTrg = Hd1080;
    f.p.rebuildTargetCaptions(Pal, 25.0, 0, false, 1.0, 1.0);
    const Subpicture* t = f.t(0);
    QCOMPARE(t->screenWidth, 1920);
    QCOMPARE(t->x, 533);   // 200 * 1920 / 720, rounded
    QCOMPARE(t->y, 900);
    // Patches scale like the caption: 10 and 100 by 1920 / 720 give 27 and 267, and 10 and 20 by
    // 1080 / 576 give 19 and 38.
    QCOMPARE(t->erasePatches.at(0), ErasePatch(27, 19, 267, 38));
}

void TestTargetCaptions::resolutionHelpers()
{
    QCOMPARE(SubtitleProcessor::resolutionFromXmlName(QStringLiteral("480i")), Ntsc);
    QCOMPARE(SubtitleProcessor::resolutionFromXmlName(QStringLiteral("576i")), Pal);
    QCOMPARE(SubtitleProcessor::resolutionFromXmlName(QStringLiteral("720p")), Hd720);
    QCOMPARE(SubtitleProcessor::resolutionFromXmlName(QStringLiteral("1440x1080")), Hd1440x1080);
    // Names are matched with their case, and an unknown or empty name falls back to Hd1080.
    QCOMPARE(SubtitleProcessor::resolutionFromXmlName(QStringLiteral("720P")), Hd1080);
    QCOMPARE(SubtitleProcessor::resolutionFromXmlName(QString()), Hd1080);
    QCOMPARE(SubtitleProcessor::clampedResolutionSize(7), (QVector<int>{1920, 1080}));
    // An index below the range gives the same 1920x1080 as one above it, not the first entry.
    QCOMPARE(SubtitleProcessor::clampedResolutionSize(-1), (QVector<int>{1920, 1080}));
    QCOMPARE(SubtitleProcessor::clampedResolutionSize(3), (QVector<int>{1440, 1080}));
    QCOMPARE(SubtitleProcessor::resolutionSize(Ntsc), (QVector<int>{720, 480}));
}

void TestTargetCaptions::infoTexts()
{
    Fixture f;
    // Both times are multiples of 3600, so snapping at 25 fps leaves them alone and the source and
    // target texts can be equal. 5626800 / 90000 is 62.52 s, and the second corner is position
    // plus size.
    f.src->add(5626800, 5850000, 100, 480, 520, 60);
    f.p.fpsTrg = 25.0;
    f.p.buildTargetCaptions();
    QCOMPARE(f.p.targetInfoText(0),
             QStringLiteral("screen size: 720x576    image size: 520x60    pos: (100,480) - (620,540)    "
                            "start: 00:01:02.520    end: 00:01:05.000    forced: no"));
    QCOMPARE(f.p.sourceInfoText(0), f.p.targetInfoText(0));
    // 90000 ticks are one second, and both printed times move by just that.
    f.p.delayPTS = 90000;
    f.p.forceAllMode = ForceAllMode::Set;
    f.p.rebuildTargetCaptions(f.p.resolutionTrg, 25.0, 0, false, 1.0, 1.0);
    QCOMPARE(f.p.targetInfoText(0),
             QStringLiteral("screen size: 720x576    image size: 520x60    pos: (100,480) - (620,540)    "
                            "start: 00:01:03.520    end: 00:01:06.000    forced: yes"));
    // An index past the end yields an empty text and a width of 0.
    QCOMPARE(f.p.targetInfoText(7), QString());
    QCOMPARE(f.p.targetImageWidth(7), 0);
}

QTEST_GUILESS_MAIN(TestTargetCaptions)
#include "tst_TargetCaptions.moc"
