// Real files made by other tools, converted by the program and compared with
// what independent decoders read from the input: same captions, same times
// (to the frame), same visible positions. Skips when the samples are absent.

#include <QtTest>

#include <cmath>

#include "CaptionDecoders.h"
#include "CommandLineRun.h"
#include "ConformanceCheck.h"
#include "TestPaths.h"

using namespace CaptionDecoders;
using namespace ConformanceCheck;

class tst_SampleConversions : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    int compared = 0;

    // The captions of a file as FFmpeg decodes them: times from ffprobe,
    // visible positions from spuunmux (after FFmpeg's re-encoding to DVD
    // subtitles for a Blu-ray SUP).
    QString independentCaptions(const QString& file, const QString& work, QVector<Decoded>& out);

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sample_data();
    void sample();
    void karaokeEvents();
};

void tst_SampleConversions::initTestCase()
{
    if (!TestPaths::haveSamples())
        QSKIP("the shared samples folder is absent");
    for (const char* tool : {"ffprobe", "ffmpeg", "mkvextract", "spuunmux"})
        if (!haveTool(QString::fromLatin1(tool)))
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    QVERIFY(dir.isValid());
}

void tst_SampleConversions::cleanupTestCase()
{
    qInfo().noquote() << QStringLiteral("compared %1 captions of the shared samples").arg(compared);
}

QString tst_SampleConversions::independentCaptions(const QString& file, const QString& work, QVector<Decoded>& out)
{
    QString e = ffprobeCaptions(file, false, out);
    if (!e.isEmpty())
        return e;
    QString sub = file;
    if (file.endsWith(QLatin1String(".sup"))) {
        const QString mks = QDir(work).filePath(QFileInfo(file).completeBaseName() + QStringLiteral("-ff.mks"));
        const QString idx = QDir(work).filePath(QFileInfo(file).completeBaseName() + QStringLiteral("-ff.idx"));
        QByteArray err;
        int rc = runTool(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-copyts"),
                          QStringLiteral("-i"), file, QStringLiteral("-c:s"), QStringLiteral("dvdsub"), QStringLiteral("-f"),
                          QStringLiteral("matroska"), mks},
                         nullptr, &err);
        if (rc == 0)
            rc = runTool(QStringLiteral("mkvextract"), {mks, QStringLiteral("tracks"), QStringLiteral("0:") + idx}, nullptr, &err);
        if (rc != 0)
            return QStringLiteral("re-encoding %1 failed: %2").arg(file, QString::fromLocal8Bit(err));
        sub = idx;
    }
    sub = sub.left(sub.size() - 3) + QStringLiteral("sub");
    QVector<Decoded> images;
    if (!(e = spuunmuxCaptions(sub, images)).isEmpty())
        return e;
    if (images.size() != out.size())
        return QStringLiteral("%1: ffprobe sees %2 captions, spuunmux %3").arg(file).arg(out.size()).arg(images.size());
    for (int i = 0; i < out.size(); ++i) {
        out[i].image = images[i].image;
        out[i].rect = images[i].rect;
    }
    return QString();
}

void tst_SampleConversions::sample_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("Blu-ray SUP to VobSub") << QStringLiteral("bluray/sintel-en.sup") << QStringLiteral("idx") << QStringList();
    QTest::newRow("FFmpeg VobSub to Blu-ray SUP") << QStringLiteral("vobsub/sintel-ffmpeg.idx") << QStringLiteral("sup")
                                                  << QStringList();
}

void tst_SampleConversions::sample()
{
    QFETCH(QString, input);
    QFETCH(QString, suffix);
    QFETCH(QStringList, args);
    const QString source = TestPaths::samples(input);
    if (!QFileInfo::exists(source))
        QSKIP(qPrintable(source + QStringLiteral(" is absent")));
    const QString work = dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QVERIFY(QDir().mkpath(work));
    const QString target = QDir(work).filePath(QStringLiteral("out.") + suffix);

    const CommandLineRun r = CommandLineRun::run(args + QStringList{QStringLiteral("-o"), target, source}, work);
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(QString::fromLocal8Bit(r.err + r.out.right(1500))));

    QVector<Decoded> in, out;
    QString e = independentCaptions(source, work, in);
    QVERIFY2(e.isEmpty(), qPrintable(e));
    e = independentCaptions(target, work, out);
    QVERIFY2(e.isEmpty(), qPrintable(e));

    // The input as the expectation: its times on the frame grid of the run
    // are within a frame; its visible pixels keep their place.
    QVector<Expected> expected;
    for (const Decoded& d : in) {
        const QRect vis = visibleBounds(d.image).translated(d.rect.topLeft());
        expected << Expected{d.startMs, d.endMs, false, vis, vis.size()};
    }
    Tolerance t;
    t.startMs = 1000.0 / 23.976 / 2 + 1;   // half a frame, plus the decoders' rounding
    t.endMs = t.startMs + 12;              // DVD end times are kept to 1024 ticks
    t.checkEnd = !input.contains(QLatin1String("ffmpeg"));   // FFmpeg's VobSub ends where the next caption begins
    t.checkForced = false;
    t.checkPixels = false;
    t.position = 1;
    QStringList diffs;
    compared += compare(QFileInfo(target).fileName() + QStringLiteral(" from ") + input, out, expected, t, diffs);
    QVERIFY2(diffs.isEmpty(), qPrintable(QStringLiteral("%1 difference(s):\n").arg(diffs.size()) + diffs.join(QLatin1Char('\n'))));
}

// A BDN XML of one event per frame: what the program writes covers the same
// time as the events, and FFmpeg decodes it without a warning.
void tst_SampleConversions::karaokeEvents()
{
    const QString folder = TestPaths::samples(QStringLiteral("bdn/karaoke"));
    const QStringList xmls = QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files);
    if (xmls.isEmpty())
        QSKIP("the karaoke BDN sample is absent");
    const QString source = QDir(folder).filePath(xmls.first());
    const QString work = dir.filePath(QStringLiteral("karaoke"));
    QVERIFY(QDir().mkpath(work));
    const QString target = QDir(work).filePath(QStringLiteral("out.sup"));
    const CommandLineRun r = CommandLineRun::run({QStringLiteral("-o"), target, source}, work);
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(QString::fromLocal8Bit(r.err + r.out.right(1500))));

    QVector<Decoded> events, out;
    QString e = bdnXmlCaptions(source, events);
    QVERIFY2(e.isEmpty(), qPrintable(e));
    QString warnings;
    e = ffprobeCaptions(target, false, out, &warnings);
    QVERIFY2(e.isEmpty(), qPrintable(e));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
    QVERIFY(!out.isEmpty());
    QVERIFY2(out.size() <= events.size(), qPrintable(QStringLiteral("%1 captions from %2 events").arg(out.size()).arg(events.size())));

    const double frame = 1000.0 / 23.976 + 1;
    QStringList diffs;
    if (std::fabs(out.first().startMs - events.first().startMs) > frame)
        diffs << QStringLiteral("first caption starts at %1 ms, the first event at %2 ms").arg(out.first().startMs).arg(events.first().startMs);
    if (std::fabs(out.last().endMs - events.last().endMs) > frame)
        diffs << QStringLiteral("last caption ends at %1 ms, the last event at %2 ms").arg(out.last().endMs).arg(events.last().endMs);
    // every caption shows while some event does
    for (int i = 0; i < out.size(); ++i) {
        const double mid = (out[i].startMs + out[i].endMs) / 2;
        bool covered = false;
        for (const Decoded& ev : events)
            covered = covered || (ev.startMs - frame <= mid && mid <= ev.endMs + frame);
        if (!covered)
            diffs << QStringLiteral("caption %1 (%2 - %3 ms) shows when no event does").arg(i + 1).arg(out[i].startMs).arg(out[i].endMs);
    }
    compared += int(out.size());
    qInfo().noquote() << QStringLiteral("karaoke: %1 events became %2 captions").arg(events.size()).arg(out.size());
    QVERIFY2(diffs.isEmpty(), qPrintable(diffs.join(QLatin1Char('\n'))));

    // Read back, every event is a caption again: different images close
    // together are not merged.
    QVector<Decoded> ours;
    e = ownReaderCaptions(target, ours);
    QVERIFY2(e.isEmpty(), qPrintable(e));
    QCOMPARE(ours.size(), events.size());
}

QTEST_GUILESS_MAIN(tst_SampleConversions)
#include "tst_SampleConversions.moc"
