#include "CommandLineRun.h"
#include "ConformanceFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Every file of a batch converts as it would alone: nothing that one load
// derives from its stream (colour matrix, language, frame rate, delay on its
// frame grid) reaches the next file.
class tst_BatchIndependence : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    ConformanceFixtures::FixtureSet fixtures;
    QString bd24;   // a Blu-ray SUP at 23.976 fps

    // Puts a fixture of the given kind into folder as <name>.sup (every kind
    // is told by its first bytes) with its companion files.
    void place(const QString& kind, const QDir& folder, const QString& name) const
    {
        auto copy = [](const QString& from, const QString& to) {
            QFile::remove(to);
            QVERIFY2(QFile::copy(from, to), qPrintable(to));
        };
        auto sibling = [](const QString& file, const char* suffix) {
            const QFileInfo info(file);
            return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(suffix);
        };
        const QString entry = folder.filePath(name + ".sup");
        if (kind == "Blu-ray") {
            copy(fixtures.bdSup, entry);
        } else if (kind == "Blu-ray 24p") {
            copy(bd24, entry);
        } else if (kind == "HD-DVD") {
            copy(fixtures.hdSup, entry);
        } else if (kind == "DVD SUP") {
            copy(fixtures.dvdSup, entry);
            copy(sibling(fixtures.dvdSup, ".ifo"), folder.filePath(name + ".ifo"));
        } else if (kind == "VobSub") {
            copy(sibling(fixtures.idx, ".sub"), entry);
            copy(fixtures.idx, folder.filePath(name + ".idx"));
        } else {
            copy(fixtures.xml, entry);
            const QDir images(QFileInfo(fixtures.xml).absolutePath());
            for (const QString& png : images.entryList({"*.png"}, QDir::Files))
                copy(images.filePath(png), folder.filePath(png));
        }
    }

    // The files a conversion wrote for the second source, with their bytes.
    static QHash<QString, QByteArray> outputsOf(const QDir& folder, const QString& base)
    {
        QHash<QString, QByteArray> files;
        for (const QString& name : folder.entryList({base + "*"}, QDir::Files))
            files.insert(name, TestFiles::readAll(folder.filePath(name)));
        return files;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        fixtures = ConformanceFixtures::makeAll(dir.path());
        QVERIFY2(fixtures.error.isEmpty(), qPrintable(fixtures.error));
        bd24 = dir.filePath("captions24.sup");
        const CommandLineRun r = CommandLineRun::run({"--fps-target", "24p", "-o", bd24, fixtures.xml}, dir.path());
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }

    void secondFileAsAlone_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("options");

        const QStringList kinds{"Blu-ray", "HD-DVD", "DVD SUP", "VobSub", "BDN XML"};
        for (const QString& a : kinds)
            for (const QString& b : kinds)
                if (a != b)
                    for (const char* suffix : {"idx", "xml"})
                        QTest::addRow("%s, %s to %s", qPrintable(a), qPrintable(b), suffix)
                            << a << b << QString(suffix) << QStringList();
        // A target rate taken from one stream, and the delay snapped to it,
        // must not stay for the next.
        QTest::newRow("Blu-ray 24p, Blu-ray with a delay") << "Blu-ray 24p" << "Blu-ray" << "sup"
                                                           << QStringList{"--delay", "460"};
        QTest::newRow("Blu-ray 24p, HD-DVD") << "Blu-ray 24p" << "HD-DVD" << "sup" << QStringList();
    }

    // A batch of two files writes for the second one exactly what converting
    // it alone writes.
    void secondFileAsAlone()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, suffix);
        QFETCH(QStringList, options);

        QTemporaryDir work;
        const QDir batch(work.filePath("batch/same")), alone(work.filePath("alone/same"));
        QVERIFY(batch.mkpath(".") && alone.mkpath("."));
        place(first, batch, "in1");
        place(second, batch, "in2");
        place(second, alone, "in2");

        const QStringList arguments = options + QStringList{"-o", "out_*." + suffix, "in*.sup"};
        const CommandLineRun both = CommandLineRun::run(arguments, batch.path());
        QVERIFY2(both.exitCode == 0, both.err.constData());
        QVERIFY(both.out.contains("Conversion of 2 file(s) finished"));
        const CommandLineRun one = CommandLineRun::run(arguments, alone.path());
        QVERIFY2(one.exitCode == 0, one.err.constData());

        const QHash<QString, QByteArray> got = outputsOf(batch, "out_in2"), want = outputsOf(alone, "out_in2");
        QVERIFY(!want.isEmpty());
        QStringList names = got.keys(), expected = want.keys();
        names.sort();
        expected.sort();
        QCOMPARE(names, expected);
        for (const QString& name : expected)
            QVERIFY2(got.value(name) == want.value(name), qPrintable(name + " differs from the file converted alone"));
    }
};

QTEST_GUILESS_MAIN(tst_BatchIndependence)
#include "tst_BatchIndependence.moc"
