#include "CaptionDecoders.h"
#include "CommandLineRun.h"
#include "ConformanceFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// How the batch takes a source: by its own signature before the files
// beside it, with a clear word for a file it cannot read or read as what it
// seems to be, the language from whole words of its names, and a caption
// that has nothing to show left out rather than failing the rest.
class tst_SourceFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    ConformanceFixtures::FixtureSet fixtures;

    // Copies a fixture file under another name (a path below the work folder).
    static void place(const QString& from, const QDir& work, const QString& name)
    {
        QVERIFY(work.mkpath(QFileInfo(work.filePath(name)).path()));
        QFile::remove(work.filePath(name));
        QVERIFY2(QFile::copy(from, work.filePath(name)), qPrintable(name));
    }

    static QString sibling(const QString& file, const char* suffix)
    {
        const QFileInfo info(file);
        return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(suffix);
    }

    // The DVD SUP fixture with the display area command of caption `index`
    // turned into no-ops: a subpicture that never sets its area.
    QByteArray dvdSupWithoutArea(int index) const
    {
        QByteArray data = TestFiles::readAll(fixtures.dvdSup);
        qint64 at = 0;
        for (int i = 0; at + 14 <= data.size(); ++i) {
            const uchar* p = reinterpret_cast<const uchar*>(data.constData() + at);
            const int spuSize = (p[10] << 8) | p[11];
            const int controlOffset = (p[12] << 8) | p[13];
            if (i == index) {
                // The first control sequence: delay, next offset, commands.
                qint64 c = at + 10 + controlOffset + 4;
                while (c < at + 10 + spuSize) {
                    const uchar cmd = uchar(data[c]);
                    if (cmd == 0xFF)
                        break;
                    const int len = cmd == 0x03 || cmd == 0x04 ? 3 : cmd == 0x05 ? 7 : cmd == 0x06 ? 5 : 1;
                    if (cmd == 0x05)
                        for (int k = 0; k < 7; ++k)
                            data[c + k] = char(0x01);
                    c += len;
                }
            }
            at += 10 + spuSize;
        }
        return data;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        fixtures = ConformanceFixtures::makeAll(dir.path());
        QVERIFY2(fixtures.error.isEmpty(), qPrintable(fixtures.error));
    }

    void signatureBeforeNeighbours_data()
    {
        QTest::addColumn<QString>("kind");    // what a.sup holds
        QTest::addColumn<bool>("ifoBeside");
        QTest::addColumn<QString>("err");     // empty: converted ("@" stands for the work folder)

        QTest::newRow("Blu-ray SUP beside an IFO") << "bd" << true << QString();
        QTest::newRow("Blu-ray SUP alone") << "bd" << false << QString();
        QTest::newRow("DVD SUP with its IFO") << "dvd" << true << QString();
        QTest::newRow("DVD SUP without its IFO")
            << "dvd" << false << "ERROR: File '@/a.sup' is not a valid HD-DVD SUP; a DVD SUP needs its IFO file '@/a.ifo'\n";
        QTest::newRow("HD-DVD SUP") << "hd" << false << QString();
    }

    // The first bytes decide before a file of the same name beside it; a
    // file that starts like both DVD and HD-DVD SUP and reads as neither
    // gets a word on the missing IFO, not the reader's offset message.
    void signatureBeforeNeighbours()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ifoBeside);
        QFETCH(QString, err);

        QTemporaryDir work;
        const QDir w(work.path());
        place(kind == "bd" ? fixtures.bdSup : kind == "dvd" ? fixtures.dvdSup : fixtures.hdSup, w, "a.sup");
        if (ifoBeside)
            place(sibling(fixtures.dvdSup, ".ifo"), w, "a.ifo");
        const CommandLineRun r = CommandLineRun::run({"-o", "out.idx", "a.sup"}, work.path());
        QCOMPARE(QString::fromUtf8(r.err), err.replace("@", work.path()));
        if (!err.isEmpty()) {
            QCOMPARE(r.exitCode, 1);
            QVERIFY(!QFile::exists(w.filePath("out.idx")));
            return;
        }
        QCOMPARE(r.exitCode, 0);
        QVector<CaptionDecoders::Decoded> captions;
        const QString failure = CaptionDecoders::ownReaderCaptions(w.filePath("out.idx"), captions);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(captions.size(), kind == "hd" ? ConformanceFixtures::hdCaptions().size()
                                               : ConformanceFixtures::captions().size());
    }

    void unreadableSource_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder") << "folder" << "file to open is a directory";
        QTest::newRow("no permission") << "permission" << "Permission denied";
    }

    // A source that exists but cannot be read says why, in the system's words.
    void unreadableSource()
    {
        QFETCH(QString, what);
        QFETCH(QString, reason);

        QTemporaryDir work;
        const QDir w(work.path());
        if (what == "folder") {
            QVERIFY(w.mkdir("a.sup"));
        } else {
            place(fixtures.bdSup, w, "a.sup");
            QVERIFY(QFile::setPermissions(w.filePath("a.sup"), QFileDevice::WriteOwner));
        }
        QFile::setPermissions(work.path(), QFileDevice::Permissions(0x7777));
        QString skip;
        bool dropped = false;
        const CommandLineRun r = CommandLineRun::runUnprivileged({"-o", "out.idx", "a.sup"}, work.path(), &skip, &dropped);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        const QString err = QString::fromUtf8(r.err);
        if (dropped && !err.contains("can not be read") && err.contains("ermission"))
            QSKIP("the unprivileged user cannot reach the program or the folder here");
        QCOMPARE(err, QStringLiteral("ERROR: File '%1' can not be read: %2\n").arg(w.filePath("a.sup"), reason));
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!QFile::exists(w.filePath("out.idx")));
    }

    void languageFromWords_data()
    {
        QTest::addColumn<QString>("path");        // of the Blu-ray source below the work folder
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("selected");    // the log's choice, empty: none
        QTest::addColumn<QString>("code");        // of the IDX written

        QTest::newRow("part of a word") << "plain/Twilight.sup" << QStringList() << "" << "de";
        QTest::newRow("part of a folder's word") << "screeners/movie.sup" << QStringList() << "" << "de";
        QTest::newRow("file name word") << "plain/movie.French.sup" << QStringList() << "French (fr)" << "fr";
        QTest::newRow("between separators") << "plain/movie_italian-forced.sup" << QStringList() << "Italian (it)"
                                            << "it";
        QTest::newRow("whole file name") << "Film/french.sup" << QStringList() << "French (fr)" << "fr";
        QTest::newRow("folder name") << "Film/french/movie.sup" << QStringList() << "French (fr)" << "fr";
        QTest::newRow("folder word with a blank") << "my spanish subs/movie.sup" << QStringList() << "Spanish (es)"
                                                  << "es";
        QTest::newRow("table order") << "plain/english.german.sup" << QStringList() << "German (de)" << "de";
        QTest::newRow("a folder further up") << "french/plain/movie.sup" << QStringList() << "" << "de";
        QTest::newRow("the option wins") << "Film/french.sup" << QStringList{"--language", "it"} << "French (fr)"
                                         << "it";
    }

    // Only whole words of the file's name and of its folder's name name a
    // language; the language option still wins.
    void languageFromWords()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, options);
        QFETCH(QString, selected);
        QFETCH(QString, code);

        QTemporaryDir work;
        const QDir w(work.path());
        place(fixtures.bdSup, w, path);
        const CommandLineRun r = CommandLineRun::run(options + QStringList{"-o", "out.idx", path}, work.path());
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QString out = QString::fromUtf8(r.out);
        if (selected.isEmpty())
            QVERIFY2(!out.contains("by filename"), qPrintable(out));
        else
            QVERIFY2(out.contains(QStringLiteral("Selected language '%1' by filename\n").arg(selected)), qPrintable(out));
        QVERIFY(TestFiles::readAll(w.filePath("out.idx")).contains(QStringLiteral("\nid: %1, index: 0").arg(code).toLatin1()));
    }

    void captionWithoutDisplayArea_data()
    {
        QTest::addColumn<int>("caption");   // 0-based
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"idx", "ifo", "sup", "xml"})
            QTest::addRow("second caption to %s", kind) << 1 << QString(kind);
        QTest::newRow("first caption to idx") << 0 << "idx";
    }

    // A DVD subpicture that never sets its display area is left out with a
    // warning naming it, like an excluded caption; the others convert.
    void captionWithoutDisplayArea()
    {
        QFETCH(int, caption);
        QFETCH(QString, kind);

        QTemporaryDir work;
        const QDir w(work.path());
        TestFiles::writeFile(w.filePath("a.sup"), dvdSupWithoutArea(caption));
        place(sibling(fixtures.dvdSup, ".ifo"), w, "a.ifo");
        const QString target = w.filePath("out." + kind);
        const CommandLineRun r = CommandLineRun::run({"-o", target, "a.ifo"}, work.path());
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.err, QByteArray());
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(out.contains(QStringLiteral("WARNING: Caption %1 has no display area and is skipped.\n").arg(caption + 1)),
                 qPrintable(out));
        QVERIFY(out.contains("Decoding frame 3/3"));

        QVector<CaptionDecoders::Decoded> captions;
        const QString failure = CaptionDecoders::ownReaderCaptions(target, captions);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(captions.size(), 3);
        QVector<double> starts, expected;
        for (const auto& c : captions)
            starts << c.startMs;
        const auto& fixture = ConformanceFixtures::captions();
        for (int i = 0; i < fixture.size(); ++i)
            if (i != caption)
                expected << fixture[i].start / 90.0;
        QCOMPARE(starts, expected);
        if (kind == "xml") {
            // The images keep the numbers of their captions.
            QVERIFY(!QFile::exists(w.filePath(QStringLiteral("out_000%1.png").arg(caption + 1))));
            QVERIFY(QFile::exists(w.filePath("out_0004.png")));
        }
    }
};

QTEST_GUILESS_MAIN(tst_SourceFiles)
#include "tst_SourceFiles.moc"
