/*
 * Checks how SubtitleProcessor repositions captions, from a single rectangle up to a whole stream.
 * The table test calls moveCaptionToBounds directly and compares the resulting corner, and a
 * second test covers captions that fit neither half of the screen. The log test runs
 * moveAllCaptions without a source to compare the printed summary. The last test puts a fake
 * stream through moveAll and reads the target positions back. Each test builds its own processor,
 * so warnings and settings do not carry over.
 */
#include <QSignalSpy>
#include <QTest>

#include "FakeSubstream.h"
#include "SubtitleProcessor.h"
#include "Subpicture.h"

// Moving captions inside or outside cinemascope bars and horizontally.
class TestMoveCaptions : public QObject
{
    Q_OBJECT

private slots:
    void move_data();
    void move();
    void crossingCaptionWarnsButMovesHorizontally();
    void logLine_data();
    void logLine();
    void moveAllDecodesFirst();
};

void TestMoveCaptions::move_data()
{
    QTest::addColumn<QRect>("caption");    // x, y, w, h on the screen below
    QTest::addColumn<QSize>("screen");
    // Both modes are stored as ints and cast back to their enums in move().
    QTest::addColumn<int>("modeY");
    QTest::addColumn<int>("modeX");
    QTest::addColumn<int>("xOffset");
    QTest::addColumn<int>("yOffset");
    QTest::addColumn<int>("crop");
    QTest::addColumn<QPoint>("expected");

    const QSize hd(1920, 1080), pal(720, 576);
    const int in = int(MoveModeY::Inside), out = int(MoveModeY::Outside), offY = int(MoveModeY::Offset);
    const int keepY = int(MoveModeY::Keep);
    const int keepX = int(MoveModeX::Keep);
    // The bar ratio passed by move() is 5/42, so a bar on 1080 lines is 128.57, rounded to 129.
    // Inside the lower bar edge this gives 1080 - 129 - 10 - 100 = 841, and the upper case below
    // gives 129 + 10 = 139.
    QTest::newRow("lower inside") << QRect(300, 950, 800, 100) << hd << in << keepX << 10 << 10 << 0 << QPoint(300, 841);
    QTest::newRow("lower outside") << QRect(300, 950, 800, 100) << hd << out << keepX << 10 << 10 << 0 << QPoint(300, 970);
    // Crop and offset are not added together; the larger one counts. Here 1080 - 129 - 100 = 851,
    // and in the upper crop row 50 wins over 10.
    QTest::newRow("lower outside, crop") << QRect(300, 950, 800, 100) << hd << out << keepX << 10 << 10 << 129 << QPoint(300, 851);
    QTest::newRow("upper inside") << QRect(300, 20, 800, 100) << hd << in << keepX << 10 << 10 << 0 << QPoint(300, 139);
    QTest::newRow("upper outside") << QRect(300, 20, 800, 100) << hd << out << keepX << 10 << 10 << 0 << QPoint(300, 10);
    QTest::newRow("upper outside, crop") << QRect(300, 20, 800, 100) << hd << out << keepX << 10 << 10 << 50 << QPoint(300, 50);
    QTest::newRow("offset down") << QRect(300, 900, 800, 100) << hd << offY << keepX << 10 << 30 << 0 << QPoint(300, 930);
    // The offset would put the top at 1400, so it is limited to 1080 - 100 = 980, the last
    // position with the caption fully on screen.
    QTest::newRow("offset off screen") << QRect(300, 900, 800, 100) << hd << offY << keepX << 10 << 500 << 0 << QPoint(300, 980);
    QTest::newRow("offset above screen") << QRect(300, 100, 800, 100) << hd << offY << keepX << 10 << -500 << 0 << QPoint(300, 0);
    QTest::newRow("crop larger than room") << QRect(0, 600, 720, 500) << hd << out << keepX << 10 << 10 << 400 << QPoint(0, 180);
    // 500 + 100 = 600 would run past the edge, so x stops at 720 - 200 = 520.
    QTest::newRow("x offset to right edge") << QRect(500, 100, 200, 50) << pal << keepY << int(MoveModeX::Offset) << 100 << 0 << 0 << QPoint(520, 100);
    QTest::newRow("x offset to left edge") << QRect(50, 100, 200, 50) << pal << keepY << int(MoveModeX::Offset) << -100 << 0 << 0 << QPoint(0, 100);
    // The odd width leaves 519 free columns, and half of that, 259.5, is cut to 259.
    QTest::newRow("centre") << QRect(0, 100, 201, 50) << pal << keepY << int(MoveModeX::Center) << 10 << 0 << 0 << QPoint(259, 100);
    QTest::newRow("left") << QRect(300, 100, 200, 50) << pal << keepY << int(MoveModeX::Left) << 10 << 0 << 0 << QPoint(10, 100);
    // No column is free, so the margin of 10 gives way and the caption stays at 0 instead of
    // running off the right edge.
    QTest::newRow("left, full width") << QRect(0, 100, 720, 50) << pal << keepY << int(MoveModeX::Left) << 10 << 0 << 0 << QPoint(0, 100);
    QTest::newRow("left, negative offset") << QRect(300, 100, 200, 50) << pal << keepY << int(MoveModeX::Left) << -20 << 0 << 0 << QPoint(0, 100);
    QTest::newRow("right") << QRect(0, 100, 200, 50) << pal << keepY << int(MoveModeX::Right) << 10 << 0 << 0 << QPoint(510, 100);
    QTest::newRow("right, negative offset") << QRect(0, 100, 200, 50) << pal << keepY << int(MoveModeX::Right) << -20 << 0 << 0 << QPoint(520, 100);
    // Only 5 columns are free, fewer than the margin of 10. A plain 720 - 715 - 10 would give -5;
    // the expected 2 is half the free space, 5 / 2 in whole numbers.
    QTest::newRow("right, too wide") << QRect(0, 100, 715, 50) << pal << keepY << int(MoveModeX::Right) << 10 << 0 << 0 << QPoint(2, 100);
}

void TestMoveCaptions::move()
{
    QFETCH(QRect, caption);
    QFETCH(QSize, screen);
    QFETCH(int, modeY);
    QFETCH(int, modeX);
    QFETCH(int, xOffset);
    QFETCH(int, yOffset);
    QFETCH(int, crop);
    QFETCH(QPoint, expected);
    // Declared before the processor, so it is destroyed after it and the pointer handed over stays
    // valid for the processor's whole life.
    QObject window;
    SubtitleProcessor p(&window);
    Subpicture s;
    s.screenWidth = screen.width();
    s.screenHeight = screen.height();
    s.x = caption.x();
    s.y = caption.y();
    s.width = caption.width();
    s.height = caption.height();
    p.moveCaptionToBounds(&s, 1, 5.0 / 42.0, xOffset, yOffset, MoveModeX(modeX), MoveModeY(modeY), crop);
    QCOMPARE(QPoint(s.x, s.y), expected);
    // Rows with an inside or outside mode must therefore keep their caption wholly in one half of
    // the screen, as a caption across the middle adds a warning.
    QCOMPARE(p.warningCount, 0);
}

void TestMoveCaptions::crossingCaptionWarnsButMovesHorizontally()
{
    QObject window;
    SubtitleProcessor p(&window);
    QSignalSpy log(&p, &SubtitleProcessor::printText);
    for (int y : {200, 540 - 100, 540}) {
        Subpicture s;
        s.screenWidth = 1920;
        s.screenHeight = 1080;
        s.x = 0;
        s.y = y;
        s.width = 800;
        s.height = y == 200 ? 700 : 100;
        p.moveCaptionToBounds(&s, 7, 5.0 / 42.0, 10, 10, MoveModeX::Center, MoveModeY::Inside, 0);
        QCOMPARE(s.y, y);
        // The horizontal move still happens after the vertical one is refused: (1920 - 800) / 2 =
        // 560.
        QCOMPARE(s.x, 560);
    }
    QCOMPARE(p.warningCount, 3);
    QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("WARNING: Caption 7 not moved (too large)\n"));
}

void TestMoveCaptions::logLine_data()
{
    QTest::addColumn<int>("modeY");
    QTest::addColumn<int>("modeX");
    QTest::addColumn<QString>("expected");
    QTest::newRow("both") << int(MoveModeY::Inside) << int(MoveModeX::Center)
                          << QStringLiteral("Moving captions inside cinemascope bars and to the center vertically.\n");
    QTest::newRow("vertical") << int(MoveModeY::Outside) << int(MoveModeX::Keep)
                              << QStringLiteral("Moving captions outside cinemascope bars.\n");
    QTest::newRow("horizontal") << int(MoveModeY::Keep) << int(MoveModeX::Right)
                                << QStringLiteral("Moving captions to the right.\n");
    QTest::newRow("offsets") << int(MoveModeY::Offset) << int(MoveModeX::Offset)
                             << QStringLiteral("Moving captions from the original Y position and from the original X position.\n");
    // With both modes on Keep no line at all may be printed, which the test tells apart from
    // printing an empty one.
    QTest::newRow("none") << int(MoveModeY::Keep) << int(MoveModeX::Keep) << QString();
}

void TestMoveCaptions::logLine()
{
    QFETCH(int, modeY);
    QFETCH(int, modeX);
    QFETCH(QString, expected);
    QObject window;
    SubtitleProcessor p(&window);
    p.verbatim = true;
    p.batchMode = true;
    p.moveModeX = MoveModeX(modeX);
    p.moveModeY = MoveModeY(modeY);
    QSignalSpy log(&p, &SubtitleProcessor::printText);
    p.moveAllCaptions();
    QStringList lines;
    for (const auto& args : log)
        lines << args.at(0).toString();
    // Comparing the whole list also catches extra lines, not just a wrong text.
    QCOMPARE(lines, expected.isEmpty() ? QStringList() : QStringList{expected});
}

// Outside batch mode every caption not yet converted is decoded first, then moved.
void TestMoveCaptions::moveAllDecodesFirst()
{
    QObject window;
    SubtitleProcessor p(&window);
    // Kept as a FakeSubstream pointer so that its decode counter can still be read after the
    // processor has been given the stream.
    auto src = QSharedPointer<FakeSubstream>::create();
    src->useDefaultColours();
    src->add(0, 90000, 100, 500, 200, 40);
    src->add(180000, 270000, 100, 10, 200, 40);
    p.substream = src;
    p.inputMode = InputMode::BluRaySup;
    // A different enum from the one on the line above: the input mode is scoped, the output mode
    // is not, so the same name can serve both.
    p.outputMode = BluRaySup;
    p.buildTargetCaptions();
    p.moveModeY = MoveModeY::Outside;
    p.moveModeX = MoveModeX::Left;
    QSignalSpy finished(&p, &SubtitleProcessor::moveAllFinished);
    p.moveAll();
    // Nothing here waits or runs an event loop, so moveAll has to emit the signal before it
    // returns.
    QCOMPARE(finished.at(0).at(0).toString(), QString());
    // Two captions and two decodes: each may be decoded once, not again when it is moved.
    QCOMPARE(src->decodes, 2);
    // The caption at y 500 goes to the bottom: 526 + 40 leaves 10 lines free on a 576-line screen.
    // The test sets no offsets, so the margins of 10 are the processor's own starting values.
    QCOMPARE(QPoint(p.targetXOffset(0), p.targetYOffset(0)), QPoint(10, 526));
    QCOMPARE(QPoint(p.targetXOffset(1), p.targetYOffset(1)), QPoint(10, 10));
    QVERIFY(p.targetCaption(0)->wasDecoded);
}

// No test needs a window, so a main without GUI support is enough. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMoveCaptions)
#include "tst_MoveCaptions.moc"
