#include "CaptionDecoders.h"
#include "CommandLineRun.h"
#include "ConformanceFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// An export at its limits, through the command line: a conversion that
// fails leaves the targets of an earlier one as they were; captions before
// the start of the stream, times beyond what a stream can hold and captions
// taller than the cropped screen are treated alike by every writer.
class tst_ExportLimits : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    ConformanceFixtures::FixtureSet fixtures;
    QString brokenXml;   // the XML fixture without the image of its third caption
    QString lateXml;     // the XML fixture two hours later

    // Every name in a folder, hidden ones included, with its bytes.
    static QHash<QString, QByteArray> snapshot(const QString& path)
    {
        QHash<QString, QByteArray> files;
        for (const QString& name :
             QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            files.insert(name, TestFiles::readAll(QDir(path).filePath(name)));
        return files;
    }

    // A copy of the XML fixture's folder whose index text went through edit.
    QString xmlVariant(const QString& name, const std::function<void(QString&)>& edit) const
    {
        const QDir from(QFileInfo(fixtures.xml).absolutePath());
        const QString to = dir.filePath(name);
        QDir().mkpath(to);
        for (const QString& f : from.entryList(QDir::Files))
            QFile::copy(from.filePath(f), QDir(to).filePath(f));
        QString xml = QString::fromUtf8(TestFiles::readAll(fixtures.xml));
        edit(xml);
        return TestFiles::writeFile(QDir(to).filePath(QFileInfo(fixtures.xml).fileName()), xml.toUtf8());
    }

    static void addKinds(const char* row, const QString& what, const QStringList& options)
    {
        for (const char* kind : {"idx", "ifo", "sup", "xml"})
            QTest::addRow("%s to %s", row, kind) << QString(kind) << what << options;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        fixtures = ConformanceFixtures::makeAll(dir.path());
        QVERIFY2(fixtures.error.isEmpty(), qPrintable(fixtures.error));
        brokenXml = xmlVariant("broken", [](QString&) {});
        QVERIFY(QFile::remove(QDir(QFileInfo(brokenXml).absolutePath()).filePath("captions_0003.png")));
        lateXml = xmlVariant("late", [](QString& xml) { xml.replace("\"00:00:", "\"02:00:"); });
    }

    void failedExportKeepsTargets_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("what");   // the failure, or "nothing" for a run that succeeds
        QTest::addColumn<QStringList>("options");

        addKinds("image missing", "image missing", {});
        addKinds("disk full", "disk full", {});
        addKinds("crop", "bd", {"--crop-y", "2000"});
        addKinds("delay beyond the tick range", "bd", {"--delay", "23859000"});
        addKinds("no failure", "nothing", {});
    }

    // Targets of every kind written before (from another source, the
    // PGCEdit palette included) stay byte-equal, and nothing else appears.
    void failedExportKeepsTargets()
    {
        QFETCH(QString, kind);
        QFETCH(QString, what);
        QFETCH(QStringList, options);

        QTemporaryDir work;
        const QString target = QDir(work.path()).filePath("out." + kind);
        const CommandLineRun old = CommandLineRun::run({"--export-palette", "-o", target, fixtures.hdSup}, work.path());
        QVERIFY2(old.exitCode == 0, old.err.constData());
        const QHash<QString, QByteArray> before = snapshot(work.path());

        const QString source = what == "image missing" ? brokenXml : fixtures.bdSup;
        const CommandLineRun r =
            CommandLineRun::run(options + QStringList{"--export-palette", "-o", target, source}, work.path(),
                                QStringList(), what == "disk full" ? 100 : 0);
        const QHash<QString, QByteArray> after = snapshot(work.path());
        if (what == "nothing") {
            QVERIFY2(r.exitCode == 0, r.err.constData());
            for (const QString& name : after.keys())
                QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
            const QString stream = QStringLiteral("out.") + (kind == "idx" ? "sub" : kind == "ifo" ? "sup" : kind);
            QVERIFY(after.value(stream) != before.value(stream));
            return;
        }
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith("ERROR: ") && r.err.count('\n') == 1, r.err.constData());
        QVERIFY2(!r.err.contains(".tmp"), r.err.constData());
        QVERIFY(!r.out.contains("finished"));
        QStringList names = after.keys(), expected = before.keys();
        names.sort();
        expected.sort();
        QCOMPARE(names, expected);
        for (const QString& name : expected)
            QVERIFY2(after.value(name) == before.value(name), qPrintable(name + " changed"));
    }

    void timesBeforeZero_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"idx", "ifo", "sup", "xml"})
            QTest::newRow(kind) << QString(kind);
    }

    // With a delay of -4 s the fixture's first caption (1 s to 3 s) ends
    // before the stream starts and is left out, the second (3.6 s to 5 s)
    // starts at 0; every writer says so and writes the same captions.
    void timesBeforeZero()
    {
        QFETCH(QString, kind);
        QTemporaryDir work;
        const QString target = QDir(work.path()).filePath("out." + kind);
        const CommandLineRun r = CommandLineRun::run({"--delay", "-4000", "-o", target, fixtures.xml}, work.path());
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.err, QByteArray());
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(out.contains("WARNING: Caption 1 ends at -00:00:01.000, before the start of the stream, and is "
                              "skipped.\n"),
                 qPrintable(out));
        QVERIFY2(out.contains("WARNING: Caption 2 starts at -00:00:00.400, before the start of the stream; it is "
                              "written to start at 00:00:00.000.\n"),
                 qPrintable(out));
        QVERIFY(out.contains("Decoding frame 3/3"));

        QVector<CaptionDecoders::Decoded> captions;
        QString failure;
        if (kind == "xml") {
            // Images keep the numbers of their captions.
            QVERIFY(!QFile::exists(QDir(work.path()).filePath("out_0001.png")));
            QVERIFY(QFile::exists(QDir(work.path()).filePath("out_0004.png")));
            failure = CaptionDecoders::bdnXmlCaptions(target, captions);
        } else if (kind == "ifo") {
            failure = CaptionDecoders::ownReaderCaptions(target, captions);
        } else {
            if (!CaptionDecoders::haveTool("ffprobe"))
                QSKIP("ffprobe is not installed");
            failure = CaptionDecoders::ffprobeCaptions(kind == "idx" ? QDir(work.path()).filePath("out.idx") : target,
                                                       false, captions);
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVector<double> starts;
        for (const auto& c : captions)
            starts << c.startMs;
        QCOMPARE(starts, (QVector<double>{0, 1200, 2000}));
        // DVD streams count display times in units of 1024 ticks.
        QVERIFY2(qAbs(captions.first().endMs - 1000.0) < 12.0, qPrintable(QString::number(captions.first().endMs)));
    }

    void timesBeyondTheTickRange_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("err");

        const QString range = QStringLiteral(" lies outside the times a stream can hold (-06:37:40.929 to 06:37:40.929).\n");
        for (const char* kind : {"idx", "ifo", "sup", "xml"}) {
            QTest::addRow("delay to %s", kind) << QString(kind) << "short" << QStringList{"--delay", "23859000"}
                                               << "ERROR: Caption 1: the time 06:37:42.000" + range;
            QTest::addRow("frame rate to %s", kind) << QString(kind) << "late" << QStringList{"--fps-target", "1"}
                                                    << "ERROR: Caption 1: the time 50:00:25.000" + range;
        }
    }

    // A time that no 32-bit tick count holds stops the conversion before
    // anything is written: no collapsed captions, no "fixed" warnings.
    void timesBeyondTheTickRange()
    {
        QFETCH(QString, kind);
        QFETCH(QString, what);
        QFETCH(QStringList, options);
        QFETCH(QString, err);
        QTemporaryDir work;
        const CommandLineRun r = CommandLineRun::run(
            options + QStringList{"-o", QDir(work.path()).filePath("out." + kind), what == "late" ? lateXml : fixtures.xml},
            work.path());
        QCOMPARE(QString::fromUtf8(r.err), err);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(!r.out.contains("fixed") && !r.out.contains("Writing"), r.out.constData());
        QCOMPARE(snapshot(work.path()), (QHash<QString, QByteArray>()));
    }

    void cropWithinTheScreen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("crop");
        QTest::addColumn<QString>("err");   // empty: converted

        for (const char* kind : {"idx", "ifo", "sup", "xml"}) {
            QTest::addRow("%s, half the screen", kind)
                << QString(kind) << 288 << "ERROR: Caption at 00:00:01.000: image of 300x60 does not fit the screen of 720x0\n";
            QTest::addRow("%s, beyond the screen", kind)
                << QString(kind) << 300 << "ERROR: Caption at 00:00:01.000: image of 300x60 does not fit the screen of 720x-24\n";
            QTest::addRow("%s, one line too many", kind)
                << QString(kind) << 259 << "ERROR: Caption at 00:00:01.000: image of 300x60 does not fit the screen of 720x58\n";
            QTest::addRow("%s, room left", kind) << QString(kind) << 258 << QString();
        }
    }

    // Every writer refuses a caption taller than the screen less the lines
    // cropped at its top and bottom (the tallest caption is 60 lines).
    void cropWithinTheScreen()
    {
        QFETCH(QString, kind);
        QFETCH(int, crop);
        QFETCH(QString, err);
        QTemporaryDir work;
        const QString target = QDir(work.path()).filePath("out." + kind);
        const CommandLineRun r =
            CommandLineRun::run({"--crop-y", QString::number(crop), "-o", target, fixtures.bdSup}, work.path());
        QCOMPARE(QString::fromUtf8(r.err), err);
        if (!err.isEmpty()) {
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(snapshot(work.path()), (QHash<QString, QByteArray>()));
            return;
        }
        QCOMPARE(r.exitCode, 0);
        if (kind == "idx")
            QVERIFY(TestFiles::readAll(QDir(work.path()).filePath("out.idx")).contains("\nsize: 720x60\n"));
        if (kind == "sup" || kind == "idx") {
            if (!CaptionDecoders::haveTool("ffprobe"))
                QSKIP("ffprobe is not installed");
            QVector<CaptionDecoders::Decoded> captions;
            QString warnings;
            const QString failure = CaptionDecoders::ffprobeCaptions(
                kind == "idx" ? QDir(work.path()).filePath("out.idx") : target, false, captions, &warnings);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(captions.size(), 4);
        }
    }
};

QTEST_GUILESS_MAIN(tst_ExportLimits)
#include "tst_ExportLimits.moc"
