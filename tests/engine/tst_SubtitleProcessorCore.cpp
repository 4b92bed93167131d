/*
 * Tests a SubtitleProcessor from outside: a test sets public fields, calls a method and reads the
 * result from a QSignalSpy, a counter or a getter. The constructor argument decides where log text
 * goes: with a window object it is emitted as printText, without one it is written to standard
 * output. Jobs such as readSubtitleStream report through a finished signal, whose text is filled
 * when the job fails. The test methods build their own processors, so no state passes from one to
 * the next.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <unistd.h>

#include "Palette.h"
#include "SubtitleProcessor.h"

// Log protocol, counters, progress rule and job frames of the processor.
class TestSubtitleProcessorCore : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void logRoutedToWindow_data();
    void logRoutedToWindow();
    void logToStandardOutputIsVerbatim();
    void progress_data();
    void progress();
    void progressSilentInBatchMode();
    void jobFrameReportsFailure();
    void jobClearsCancelFlag();
    void jobInWorkerThreadHandsProcessorBack();
    void palettesAreSeparate();
    void closeStreamsWithNothingLoaded();
};

void TestSubtitleProcessorCore::defaults()
{
    SubtitleProcessor p;
    QCOMPARE(int(p.paletteMode), int(CreateNew));
    QCOMPARE(p.alphaCrop, 14);
    QCOMPARE(p.alphaThreshold, 80);
    // PTS values count ticks of 90 kHz, so 45000 is a minimum time of 500 ms and the 18000 below
    // is 200 ms.
    QCOMPARE(p.minTimePTS, 45000);
    QCOMPARE(p.mergePTSdiff, 18000);
    QCOMPARE(p.fpsSrc, 24000.0 / 1001.0);
    QCOMPARE(p.fpsTrg, 25.0);
    QCOMPARE(p.cinemascopeBarFactor, 5.0 / 42.0);
    QCOMPARE(p.luminanceThreshold, (QVector<int>{210, 160}));
    QCOMPARE(p.dvdTargetAlpha, (QVector<int>{0, 15, 15, 15}));
    QCOMPARE(p.requestedIdxLanguage, -1);
    QCOMPARE(int(p.resolutionTrg), int(Pal));
    QVERIFY(p.fpsTrgFollowsSrc);
    QVERIFY(!p.cancelRequested.load());
    QCOMPARE(p.frameCount(), 0);
    QCOMPARE(p.forcedFrameCount(), 0);
}

void TestSubtitleProcessorCore::logRoutedToWindow_data()
{
    QTest::addColumn<int>("slot");      // 0 print, 1 printX, 2 printWarning, 3 printError
    QTest::addColumn<bool>("verbatim");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("errors");

    // Passing this text through a printf format or QString::arg would change it, so an exact match
    // shows that it is forwarded as it stands.
    const QString t = QStringLiteral("50% done %1\n");
    // A quiet print gives no signal at all, while the printX row with the same flag does: verbatim
    // gates print, not printX.
    QTest::newRow("print quiet") << 0 << false << t << QStringList() << 0 << 0;
    QTest::newRow("print verbatim") << 0 << true << t << QStringList{t} << 0 << 0;
    QTest::newRow("printX quiet") << 1 << false << t << QStringList{t} << 0 << 0;
    QTest::newRow("warning quiet") << 2 << false << t << QStringList{"WARNING: " + t} << 1 << 0;
    QTest::newRow("error verbatim") << 3 << true << t << QStringList{"ERROR: " + t} << 0 << 1;
    QTest::newRow("no added line break") << 1 << true << QStringLiteral("abc") << QStringList{"abc"} << 0 << 0;
}

void TestSubtitleProcessorCore::logRoutedToWindow()
{
    QFETCH(int, slot);
    QFETCH(bool, verbatim);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QFETCH(int, warnings);
    QFETCH(int, errors);

    QObject window;
    SubtitleProcessor p(&window);
    p.verbatim = verbatim;
    QSignalSpy spy(&p, &SubtitleProcessor::printText);
    switch (slot) {
    case 0: p.print(text); break;
    case 1: p.printX(text); break;
    case 2: p.printWarning(text); break;
    case 3: p.printError(text); break;
    }
    QStringList got;
    for (const auto& args : spy)
        got << args.at(0).toString();
    QCOMPARE(got, expected);
    QCOMPARE(p.warningCount, warnings);
    QCOMPARE(p.errorCount, errors);
}

// Without a window the text reaches standard output byte for byte: percent
// signs and placeholders are not interpreted, nothing is added.
void TestSubtitleProcessorCore::logToStandardOutputIsVerbatim()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    // Output still buffered for the real stdout must go out before the stream is redirected, or it
    // would end up in the file or be lost.
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    QVERIFY(saved >= 0);
    FILE* f = std::freopen(QFile::encodeName(path).constData(), "w", stdout);
    QVERIFY(f);
    {
        SubtitleProcessor p;
        // The missing line break matters: the expected file content has "WARNING: " directly after
        // "%n", which shows that nothing is appended.
        p.printX(QStringLiteral("100% %s %1 %n"));
        // Verbatim is off by default, so this line must be absent from the file.
        p.print(QStringLiteral("hidden\n"));
        p.printWarning(QStringLiteral("w\n"));
    }
    // The order counts: flush the captured text into the file first, then point the descriptor
    // back at the saved one. Without the flush the text could still sit in the buffer and come out
    // on the real stdout.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("100% %s %1 %nWARNING: w\n"));
}

void TestSubtitleProcessorCore::progress_data()
{
    QTest::addColumn<int>("max");
    QTest::addColumn<QVector<int>>("values");
    QTest::addColumn<QVector<int>>("emitted");
    // Values become whole percentages: 5 of 1000 is 0 and emits nothing, the first 10 gives 1, the
    // second repeats it and is dropped, and 25 is cut down to 2.
    QTest::newRow("only rising") << 1000 << QVector<int>{5, 10, 10, 25} << QVector<int>{1, 2};
    // 30000000 * 100 is 3000000000, above the 32-bit limit of 2147483647, so the percentage needs
    // a 64-bit intermediate value.
    QTest::newRow("64-bit product") << 40000000 << QVector<int>{30000000} << QVector<int>{75};
    // A maximum of 0 leaves nothing to divide by, so no percentage is emitted.
    QTest::newRow("no maximum") << 0 << QVector<int>{5, 50} << QVector<int>{};
    QTest::newRow("never falls") << 100 << QVector<int>{50, 20, 60} << QVector<int>{50, 60};
}

void TestSubtitleProcessorCore::progress()
{
    QFETCH(int, max);
    QFETCH(QVector<int>, values);
    QFETCH(QVector<int>, emitted);
    SubtitleProcessor p;
    QSignalSpy spy(&p, &SubtitleProcessor::progressDialogValueChanged);
    p.setMaxProgress(max);
    for (int v : values)
        p.setCurrentProgress(v);
    QVector<int> got;
    for (const auto& args : spy)
        got << args.at(0).toInt();
    QCOMPARE(got, emitted);
}

void TestSubtitleProcessorCore::progressSilentInBatchMode()
{
    SubtitleProcessor p;
    p.setMaxProgress(100);
    p.batchMode = true;
    // In batch mode a new maximum is ignored as well, so progressMax keeps the 100 set before the
    // switch.
    p.setMaxProgress(1000);
    QCOMPARE(p.progressMax, qint64(100));
    QSignalSpy spy(&p, &SubtitleProcessor::progressDialogValueChanged);
    // With a maximum of 100 this would be 50 percent and would emit outside batch mode.
    p.setCurrentProgress(50);
    QCOMPARE(spy.count(), 0);
}

// A failing job hides the dialog and reports the message instead of throwing.
void TestSubtitleProcessorCore::jobFrameReportsFailure()
{
    QTemporaryDir dir;
    SubtitleProcessor p;
    // The name points into a fresh temporary directory where no such file exists, so the load must
    // fail on every machine.
    p.fileName = dir.filePath(QStringLiteral("missing.sup"));
    QSignalSpy visible(&p, &SubtitleProcessor::progressDialogVisibilityChanged);
    QSignalSpy title(&p, &SubtitleProcessor::progressDialogTitleChanged);
    QSignalSpy finished(&p, &SubtitleProcessor::loadingSubtitleFinished);
    p.readSubtitleStream();
    QCOMPARE(title.count(), 1);
    QCOMPARE(title.at(0).at(0).toString(), QStringLiteral("Loading"));
    // Two visibility signals, true then false, show that the dialog is closed on the failure path
    // too.
    QCOMPARE(visible.count(), 2);
    QCOMPARE(visible.at(0).at(0).toBool(), true);
    QCOMPARE(visible.at(1).at(0).toBool(), false);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!finished.at(0).at(0).toString().isEmpty());

    QSignalSpy written(&p, &SubtitleProcessor::writingSubtitleFinished);
    p.fileName = dir.filePath(QStringLiteral("out.sub"));
    // Nothing was loaded, so there are no captions to write: the job reports a message and leaves
    // no output file behind.
    p.createSubtitleStream();
    QCOMPARE(written.count(), 1);
    QVERIFY(!written.at(0).at(0).toString().isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.sub"))));
}

void TestSubtitleProcessorCore::jobClearsCancelFlag()
{
    SubtitleProcessor p;
    p.requestCancel();
    QVERIFY(p.cancelRequested.load());
    QSignalSpy moved(&p, &SubtitleProcessor::moveAllFinished);
    // The flag is cleared by the job itself, so a cancel left over from before does not stop the
    // next one. With no captions loaded the job still reports exactly once.
    p.moveAll();
    QVERIFY(!p.cancelRequested.load());
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0).at(0).toString(), QString());
}

// The window runs each job with the processor moved into a worker thread;
// when the job reports, the processor is back in the application's thread.
void TestSubtitleProcessorCore::jobInWorkerThreadHandsProcessorBack()
{
    QObject window;
    SubtitleProcessor p(&window);
    QThread worker;
    worker.start();
    // QObject::moveToThread refuses an object that has a parent, so this works only as long as the
    // window passed to the constructor is not made the QObject parent.
    p.moveToThread(&worker);
    QSignalSpy finished(&p, &SubtitleProcessor::moveAllFinished);
    // A queued call runs in the thread the receiver lives in, here the worker's event loop. A
    // direct call would run the job in the test's own thread.
    QMetaObject::invokeMethod(&p, "moveAll", Qt::QueuedConnection);
    QVERIFY(finished.wait(30000));
    QCOMPARE(p.thread(), QCoreApplication::instance()->thread());
    // A QThread must have finished before it is destroyed, so the event loop is ended and waited
    // for before the locals go out of scope.
    worker.quit();
    worker.wait();
}

void TestSubtitleProcessorCore::palettesAreSeparate()
{
    SubtitleProcessor p;
    QVERIFY(p.defaultDvdPalette && p.currentDvdPalette);
    QVERIFY(p.defaultDvdPalette.data() != p.currentDvdPalette.data());
    QCOMPARE(p.defaultDvdPalette->size, 16);
    QVERIFY(p.defaultDvdPalette->useBT601);
    const QRgb before = p.currentDvdPalette->argbAt(1);
    // Different pointers could still lead to shared entries, so one palette is changed and the
    // other is checked to have kept its colour.
    p.defaultDvdPalette->setEntryRgb(1, qRgb(1, 2, 3));
    QCOMPARE(p.currentDvdPalette->argbAt(1), before);
}

void TestSubtitleProcessorCore::closeStreamsWithNothingLoaded()
{
    SubtitleProcessor p;
    p.closeStreams();
    QCOMPARE(p.frameCount(), 0);
    // Index 0 is already out of range here, and the getter answers with a null pointer.
    QVERIFY(p.sourceCaption(0) == nullptr);
    QVERIFY(p.targetImage().isNull());
}

QTEST_GUILESS_MAIN(TestSubtitleProcessorCore)
#include "tst_SubtitleProcessorCore.moc"
