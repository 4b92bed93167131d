/*
 * Starts the built program as a child process with chosen arguments and compares its exit code,
 * standard output and standard error with expected text. initTestCase runs first and fills the
 * shared folder, usage text and fixtures that the tests then read; the tests that change input
 * files work on copies in a folder of their own. The expected texts of the malformed rows hold
 * placeholders, which expand() fills in just before the comparison, because the folder name is
 * known only at run time.
 */
#include "CommandLineRun.h"
#include "ConformanceFixtures.h"
#include "TestFiles.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The program started from a script, with no display: what a malformed
// command line prints and which exit code it ends with.
class tst_CommandLine : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Filled once in initTestCase; expand() and usageText() compare against it, so an empty value
    // would make the "@usage" rows expect no output.
    QByteArray usage;
    ConformanceFixtures::FixtureSet fixtures;

    // Returns an empty array when the file can't be opened, so a missing file and an empty one
    // look alike; the caller has to check for emptiness.
    static QByteArray readFile(const QString& name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // "@usage" stands for the whole usage text, "@dir" for the working
    // directory.
    QByteArray expand(const QString& text) const
    {
        // The folder goes in first, as text, and the usage last, as raw bytes. The golden text is
        // thus neither decoded and encoded again nor searched for "@dir" itself.
        QString t = text;
        t.replace("@dir", dir.path());
        QByteArray bytes = t.toUtf8();
        bytes.replace("@usage", usage);
        return bytes;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        usage = readFile(TestPaths::data("app/usage.txt"));
        QVERIFY2(!usage.isEmpty(), "golden usage text missing");
        // Two bytes make a file that exists but is refused as a stream. Rows with in.sup therefore
        // get past the existence check and end with an error about the target or the content.
        QFile in(dir.filePath("in.sup"));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write("PG");
        in.close();
        // A subfolder keeps the fixtures apart from in.sup and from the relative names that the
        // malformed rows use in the main folder.
        fixtures = ConformanceFixtures::makeAll(dir.filePath("fixtures"));
        QVERIFY2(fixtures.error.isEmpty(), qPrintable(fixtures.error));
    }

    void diagnosticStreams_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("err");          // all of standard error
        QTest::addColumn<QString>("outContains");  // "@" stands for the work folder

        // The reader's error does not stop the conversion: the message appears on standard error,
        // the summary on standard output, and the exit code is still 0.
        QTest::newRow("reader error during a load") << "bad idx line" << "ERROR: Illegal key: bogus\n"
                                                    << "There was 1 error\n";
        // The empty second column is compared with the whole of standard error, so a warning that
        // strayed there would fail the row.
        QTest::newRow("warning") << "screen beyond the IFO" << ""
                                 << "WARNING: The IFO file describes a 720x576 screen";
        QTest::newRow("settings file not writable") << "settings folder" << ""
                                                    << "WARNING: The settings file '@/karvel++.ini' can not be written.\n";
    }

    // Every "ERROR: " line goes to standard error, where scripts look, also
    // the ones a reader logs while the load goes on; warnings and progress
    // stay on standard output.
    void diagnosticStreams()
    {
        QFETCH(QString, setup);
        QFETCH(QString, err);
        QFETCH(QString, outContains);

        QTemporaryDir work;
        const QDir w(work.path());
        QStringList arguments;
        // The pair is copied under a common base name and the bad line is appended to the copy, so
        // the shared fixture stays intact for other rows. Closing the file before the run makes
        // sure the line is on disk when the program reads it.
        if (setup == "bad idx line") {
            QFile::copy(fixtures.idx, w.filePath("a.idx"));
            QFile::copy(QFileInfo(fixtures.idx).path() + "/captions.sub", w.filePath("a.sub"));
            QFile idx(w.filePath("a.idx"));
            QVERIFY(idx.open(QIODevice::Append));
            idx.write("bogus\n");
            idx.close();
            arguments = QStringList{"-o", "out.sup", "a.idx"};
        } else if (setup == "screen beyond the IFO") {
            arguments = QStringList{"-o", "out.ifo", fixtures.hdSup};
        } else {
            // A folder with the name of the settings file can't be opened for writing, not even by
            // a user whom file permissions would not stop.
            QVERIFY(w.mkdir("karvel++.ini"));
            arguments = QStringList{"--load-settings", "-o", "out.sup", fixtures.bdSup};
        }
        const CommandLineRun r = CommandLineRun::run(arguments, work.path());
        // Compared before the exit code, so that a failing run shows its message rather than just
        // a number.
        QCOMPARE(QString::fromUtf8(r.err), err);
        QCOMPARE(r.exitCode, 0);
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(out.contains(outContains.replace("@", work.path())), qPrintable(out));
        // The search is case-sensitive: the summary "There was 1 error" passes, while a line
        // starting with "ERROR: " does not.
        QVERIFY2(!out.contains("ERROR"), qPrintable(out));
        QVERIFY(out.endsWith("\nConversion of 1 file(s) finished\n\n"));
    }

    void usageText()
    {
        const CommandLineRun r = CommandLineRun::run({"--help"}, dir.path());
        QVERIFY(r.finished);
        // Asking for help ends with 1, not 0, although nothing is written to standard error.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray());
        // Line by line first, so that a difference is easy to find.
        const QList<QByteArray> got = r.out.split('\n');
        const QList<QByteArray> want = usage.split('\n');
        // Stops at the shorter of the two lists, so missing or surplus lines at the end go
        // unnoticed here; the comparison of the whole text below catches them.
        for (int i = 0; i < qMin(got.size(), want.size()); ++i)
            QCOMPARE(got[i], want[i]);
        QCOMPARE(r.out, usage);
    }

    void malformed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        QTest::newRow("--help") << QStringList{"--help"} << 1 << "@usage" << "";
        QTest::newRow("-h") << QStringList{"-h"} << 1 << "@usage" << "";
        QTest::newRow("--h") << QStringList{"--h"} << 1 << "@usage" << "";
        QTest::newRow("help with file") << QStringList{"--help", "in.sup"} << 1 << "@usage" << "";
        // Help silences the complaint about the unknown option: compare the row "unknown option",
        // where the same word without --help is reported.
        QTest::newRow("help beats unknown") << QStringList{"--help", "--bogus", "in.sup"} << 1 << "@usage" << "";
        QTest::newRow("two positional") << QStringList{"in.sup", "out.sub"} << 1 << "@usage" << "";
        QTest::newRow("no positional") << QStringList{"--verbatim"} << 1 << "@usage" << "";
        // Without a file the usage appears alone; with in.sup added, as in the next row, the
        // unknown word is also named on standard error.
        QTest::newRow("unknown alone") << QStringList{"--bogus"} << 1 << "@usage" << "";
        QTest::newRow("unknown option") << QStringList{"--bogus", "in.sup"} << 1 << "@usage"
                                        << "karvel: unrecognized parameters: --bogus\n";
        QTest::newRow("value missing") << QStringList{"in.sup", "--delay"} << 1 << "@usage"
                                       << "karvel: --delay requires a parameter\n";
        // The short form is not split into option and value, so the whole word counts as unknown.
        QTest::newRow("-o glued") << QStringList{"-oout.sub", "in.sup"} << 1 << "@usage"
                                  << "karvel: unrecognized parameters: -oout.sub\n";
        QTest::newRow("single dash word") << QStringList{"-x", "in.sup"} << 1 << "@usage"
                                          << "karvel: unrecognized parameters: -x\n";
        // Without an output option the message repeats the name as typed; in the row "batch source
        // missing" it carries the full path instead.
        QTest::newRow("missing single file") << QStringList{"missing.sup"} << 1 << ""
                                             << "ERROR: File 'missing.sup' does not exist.\n";
        QTest::newRow("missing file in folder") << QStringList{"sub dir/m ü.sup"} << 1 << ""
                                                << "ERROR: File 'sub dir/m ü.sup' does not exist.\n";
        QTest::newRow("option without -o") << QStringList{"--verbatim", "in.sup"} << 1 << ""
                                           << "ERROR: No output file specified.\n";
        QTest::newRow("target without suffix") << QStringList{"-o", "out", "in.sup"} << 1 << ""
                                               << "ERROR: No extension given for target out\n";
        // A dot with nothing after it counts as no extension, and the message keeps the dot as
        // part of the target's name.
        QTest::newRow("target ends in dot") << QStringList{"-o", "out.", "in.sup"} << 1 << ""
                                            << "ERROR: No extension given for target out.\n";
        // The upper-case suffix is accepted: the run gets as far as the conversion headline and
        // fails only on the content of in.sup.
        QTest::newRow("target suffix case") << QStringList{"-o", "out.SUP", "in.sup"} << 1 << "\nConverting SUP(BD)\n\n"
                                            << "File '@dir/in.sup' is not a supported subtitle stream.\n";
        QTest::newRow("target unknown suffix") << QStringList{"--output", "out.txt", "in.sup"} << 1 << ""
                                               << "ERROR: Unknown extension of target out.txt\n";
        // The headline is already on standard output when the source turns out to be missing, so
        // both streams carry text.
        QTest::newRow("batch source missing") << QStringList{"-o", "out.sub", "gone.sup"} << 1
                                              << "\nConverting SUB/IDX\n\n"
                                              << "ERROR: File '@dir/gone.sup' does not exist.\n";
    }

    void malformed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        const CommandLineRun r = CommandLineRun::run(arguments, dir.path());
        QVERIFY(r.finished);
        QCOMPARE(QString::fromUtf8(r.err), QString::fromUtf8(expand(err)));
        QCOMPARE(r.out, expand(out));
        QCOMPARE(r.exitCode, exitCode);
    }

    // Both streams captured together keep the order in which the lines
    // were written.
    void streamsKeepTheirOrder()
    {
        // Started directly because CommandLineRun hands back the two streams separately, which
        // loses their relative order.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these two variables the child has neither an X display nor a preselected Qt
        // platform, whatever the environment of the test is.
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        // Has to be set before the start. Both streams then share one channel, so text held back
        // in an output buffer would show up after the error line and fail the comparison.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(TestPaths::binary(), {"--swap", "-o", "out.sub", "gone.sup"});
        // -1 waits without a time limit; the output and the exit code are complete only once the
        // process has ended.
        p.waitForFinished(-1);
        QCOMPARE(QString::fromUtf8(p.readAll()),
                 QStringLiteral("OPTION: Swapping Cr/Cb components.\n\nConverting SUB/IDX\n\n"
                                "ERROR: File '%1' does not exist.\n").arg(dir.filePath("gone.sup")));
        QCOMPARE(p.exitCode(), 1);
    }

    void shortOutputOption_data()
    {
        QTest::addColumn<QStringList>("shortForm");
        QTest::addColumn<QStringList>("longForm");

        QTest::newRow("missing source") << QStringList{"-o", "out.sub", "gone.sup"} << QStringList{"--output", "out.sub", "gone.sup"};
        QTest::newRow("bad suffix") << QStringList{"-o", "out.xyz", "in.sup"} << QStringList{"--output", "out.xyz", "in.sup"};
        QTest::newRow("after source") << QStringList{"gone.sup", "-o", "out.idx"} << QStringList{"gone.sup", "--output", "out.idx"};
        // 1e400 is beyond the range of a double, whose maximum is about 1.8e308, so the two
        // spellings must also agree on how such a value is handled.
        QTest::newRow("with options") << QStringList{"--swap", "-o", "x.sub", "--delay", "1e400", "in.sup"}
                                      << QStringList{"--swap", "--output", "x.sub", "--delay", "1e400", "in.sup"};
    }

    void shortOutputOption()
    {
        QFETCH(QStringList, shortForm);
        QFETCH(QStringList, longForm);

        const CommandLineRun a = CommandLineRun::run(shortForm, dir.path());
        const CommandLineRun b = CommandLineRun::run(longForm, dir.path());
        QVERIFY(a.finished && b.finished);
        // Guards against a hollow match: two runs that both printed no error would otherwise
        // compare as equal.
        QVERIFY(!a.err.isEmpty());
        QCOMPARE(a.exitCode, 1);
        QCOMPARE(a.out, b.out);
        QCOMPARE(a.err, b.err);
        QCOMPARE(a.exitCode, b.exitCode);
    }
};

// Creates a QCoreApplication without the GUI part, so the test itself needs no display either.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
