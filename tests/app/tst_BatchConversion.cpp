/*
 * Runs conversions from command line to finished files and judges them by exit code, exact output
 * text, the files left behind and, where it is installed, ffprobe's reading of the result.
 * initTestCase() goes first and fills one shared folder with drawn images, two XML indexes and
 * streams converted from them. Later tests read that folder but send their results to temporary
 * folders of their own, because the wildcard rows of refusals() depend on what lies in the shared
 * one. Most tests go through CommandLineRun; those that must look at lists, counters or thresholds
 * afterwards use CommandLineDriver or SubtitleProcessor directly.
 */
#include "CommandLineDriver.h"
#include "CommandLineRun.h"
#include "ConformanceFixtures.h"
#include "SubtitleProcessor.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The batch loop: the file lists, the refusals before anything is written,
// and whole conversions checked by decoders we did not write.
class tst_BatchConversion : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;     // fixtures
    // Stays empty when setup succeeds. Tests that need the drawn images or the streams made from
    // them skip with this text; the others run regardless, so a machine without ImageMagick still
    // covers the list and summary rules.
    QString fixtureError;  // why the fixtures could not be made

    // What the batch makes of a source file.
    enum SourceOutcome { Unsupported, ReaderRefuses, Converted };

    // The checks in here return from this helper and not from its caller: a failure is recorded
    // for the running test, but the caller carries on with its next statement.
    static void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(name);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
        // A short write, or the -1 of a failed one, differs from the full size and fails the test.
        // The file is closed when the function returns, so a program started afterwards sees all
        // the bytes.
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

    // A file that cannot be opened reads as empty, the same as an empty file. Callers compare with
    // known content or count matches, so a missing result shows up as a failed comparison.
    static QByteArray readFile(const QString& name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The captions' images beside an index in another folder.
    void copyImages(const QDir& to) const
    {
        // The names must match what bdnXml("hello", ...) writes into the index: hello_0001.png to
        // hello_0003.png. QFile::copy does not replace an existing file, so the target folder must
        // not hold them yet.
        for (int i = 1; i <= 3; ++i) {
            const QString name = QString("hello_000%1.png").arg(i);
            QVERIFY(QFile::copy(dir.filePath(name), to.filePath(name)));
        }
    }

    // Gives the full path, or an empty string when the program is not on the search path; callers
    // test for that to decide on a skip.
    static QString tool(const char* name) { return QStandardPaths::findExecutable(QLatin1String(name)); }

    // A BDN XML index of three captions at 25 fps (the second one forced),
    // with images drawn by ImageMagick.
    static QByteArray bdnXml(const QString& pngPrefix, bool secondForced)
    {
        QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<BDN Version=\"0.93\">\n"
            "  <Description>\n"
            "    <Name Title=\"hello\" Content=\"\"/>\n"
            "    <Language Code=\"eng\"/>\n"
            "    <Format VideoFormat=\"1080p\" FrameRate=\"25\" DropFrame=\"False\"/>\n"
            "    <Events Type=\"Graphic\" FirstEventInTC=\"00:00:01:00\" LastEventOutTC=\"00:00:09:00\" NumberofEvents=\"3\"/>\n"
            "  </Description>\n"
            "  <Events>\n";
        // Caption i runs from second 3i - 2 to second 3i: 1 to 3, 4 to 6 and 7 to 9, with a second
        // of nothing between them. The event times expected from ffprobe further down come from
        // these numbers. The literal 0 before the digit leaves room for one digit, so a fourth
        // caption, ending at 12, would need another format.
        for (int i = 1; i <= 3; ++i) {
            const bool forced = secondForced && i == 2;
            // Each arg() call fills the lowest markers still open, so the order of the chain
            // matters: start, end, then flag and prefix together, then the image number. For i = 2
            // with secondForced this gives 00:00:04:00, 00:00:06:00, True and hello_0002.png.
            xml += QStringLiteral("    <Event InTC=\"00:00:0%1:00\" OutTC=\"00:00:0%2:00\" Forced=\"%3\">\n"
                                  "      <Graphic Width=\"200\" Height=\"40\" X=\"860\" Y=\"900\">%4_000%5.png</Graphic>\n"
                                  "    </Event>\n")
                       .arg(3 * i - 2)
                       .arg(3 * i)
                       .arg(forced ? "True" : "False", pngPrefix)
                       .arg(i)
                       .toUtf8();
        }
        return xml + "  </Events>\n</BDN>\n";
    }

    // Without a working directory the program starts in the fixture folder, which is why tests can
    // pass bare names such as "hello.xml" or "bd.sup".
    CommandLineRun run(const QStringList& arguments, const QString& workingDirectory = QString()) const
    {
        return CommandLineRun::run(arguments, workingDirectory.isEmpty() ? dir.path() : workingDirectory);
    }

    // Subtitle events as FFmpeg decodes them: "pts:rects" per event.
    static QStringList ffprobeEvents(const QString& file, QString* warnings)
    {
        QProcess p;
        p.start(tool("ffprobe"), {"-v", "warning", "-show_frames", file});
        // Waits without a time limit; both output channels are read only after the process has
        // ended.
        p.waitForFinished(-1);
        *warnings = QString::fromUtf8(p.readAllStandardError());
        // ffprobe prints a frame as key=value lines with the time ahead of the rectangle count.
        // The time is therefore kept until the count arrives and completes the event:
        // pts_time=4.000000 followed by num_rects=1 becomes "4.00:1". Two fixed decimals keep the
        // comparison free of differences in how the time is printed.
        QStringList events;
        QString pts;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            if (line.startsWith("pts_time="))
                pts = QString::number(line.mid(9).toDouble(), 'f', 2);
            else if (line.startsWith("num_rects="))
                events << pts + QLatin1Char(':') + QString::fromLatin1(line.mid(10));
        }
        return events;
    }

private slots:
    // Qt Test calls this once before the other tests. The order inside matters too: the images
    // come first, then the indexes that name them, then the conversions that read both.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // A missing tool is no failure: setup ends here with the reason stored, and no fixture
        // file exists from then on.
        if (tool("convert").isEmpty()) {
            fixtureError = "ImageMagick's convert is not installed";
            return;
        }
        for (int i = 1; i <= 3; ++i) {
            // The box's right edge moves with i, to 60, 120 and 180, so the three captions have
            // different pictures. The colour limit and the PNG8 prefix make the result a palette
            // image of at most 16 colours, drawn on a transparent ground of the size the index
            // states.
            const int code = QProcess::execute(tool("convert"),
                                               {"-size", "200x40", "xc:none", "-fill", "white", "-stroke", "black",
                                                "-draw", QString("rectangle 10,10 %1,30").arg(60 * i), "-colors", "16",
                                                QString("PNG8:%1").arg(dir.filePath(QString("hello_000%1.png").arg(i)))});
            QCOMPARE(code, 0);
        }
        // Both indexes share the same images and differ only in the forced flag of the second
        // caption, which gives forcedOnly() one source with a forced caption and one without.
        writeFile(dir.filePath("hello.xml"), bdnXml("hello", true));
        writeFile(dir.filePath("plain.xml"), bdnXml("hello", false));
        QVERIFY(!ConformanceFixtures::writeHdDvdSup(dir.filePath("hd.sup")).isEmpty());
        // The other source formats, written by this program from the XML.
        for (const char* target : {"bd.sup", "vob.idx", "dvd.ifo"}) {
            // The idx and ifo targets each bring a second file, so the folder also gains vob.sub
            // and dvd.sup. Tests use those partners as sources, and the patterns "vob.*" and
            // "dvd.*" in refusals() count on finding both files of a pair.
            const CommandLineRun r = run({"-o", target, "hello.xml"});
            QVERIFY2(r.exitCode == 0, r.err.constData());
        }
    }

    void summarySentence_data()
    {
        QTest::addColumn<int>("warnings");
        QTest::addColumn<int>("errors");
        QTest::addColumn<QString>("sentence");

        // The verb is singular only when a single message is reported in total: 1/0 gives "was",
        // but 1/1 gives "were". Each noun follows its own count, and a count of zero drops out of
        // the sentence, down to an empty text for 0/0.
        QTest::newRow("1/0") << 1 << 0 << "There was 1 warning";
        QTest::newRow("2/0") << 2 << 0 << "There were 2 warnings";
        QTest::newRow("1/1") << 1 << 1 << "There were 1 warning and 1 error";
        QTest::newRow("0/1") << 0 << 1 << "There was 1 error";
        QTest::newRow("0/3") << 0 << 3 << "There were 3 errors";
        QTest::newRow("12/1000") << 12 << 1000 << "There were 12 warnings and 1000 errors";
        QTest::newRow("0/0") << 0 << 0 << "";
    }

    void summarySentence()
    {
        QFETCH(int, warnings);
        QFETCH(int, errors);
        QFETCH(QString, sentence);

        SubtitleProcessor processor;
        processor.warningCount = warnings;
        processor.errorCount = errors;
        QCOMPARE(CommandLineDriver::warningSummaryText(processor), sentence);
        // Asking for the sentence also resets both counters, so one batch file's messages are not
        // counted again for the next. The second request therefore has nothing to report.
        QCOMPARE(processor.warningCount, 0);
        QCOMPARE(processor.errorCount, 0);
        QCOMPARE(CommandLineDriver::warningSummaryText(processor), QString());
    }

    void lists_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("targets");

        // Sources come in an order that ignores case, a before B, although B sorts first by
        // character code. A star that belongs to the source's own name, as in d*e, is carried into
        // the target as it is and not expanded again.
        QTest::newRow("all .sup, hidden and folders left out")
            << "*.sup" << "out_*.sub" << QStringList{"a.sup", "B.sup", "c[1].sup", "d*e.sup"}
            << QStringList{"out_a.sub", "out_B.sub", "out_c[1].sub", "out_d*e.sub"};
        // The pattern holds a star and so is matched against the folder, yet [1] must not act as a
        // character class: read that way it would look for names starting with c1 and miss this
        // file.
        QTest::newRow("brackets are literal") << "c[1]*" << "*.sub" << QStringList{"c[1].sup"} << QStringList{"c[1].sub"};
        QTest::newRow("case ignored") << "A*.SUP" << "*.idx" << QStringList{"a.sup"} << QStringList{"a.idx"};
        QTest::newRow("question mark is one character") << "?.s*" << "*.sub" << QStringList{"a.sup", "B.sup"}
                                                        << QStringList{"a.sub", "B.sub"};
        // The stars stand for the source name without its suffix, in the folder part as well as in
        // the file part.
        QTest::newRow("every star replaced") << "B*" << "*/*_x.sub" << QStringList{"B.sup"} << QStringList{"B/B_x.sub"};
        // The source's folder is not carried over: sub/z.sup gives z.sub in the working folder,
        // because the star takes the bare name only.
        QTest::newRow("folder part") << "sub/*" << "*.sub" << QStringList{"sub/z.sup"} << QStringList{"z.sub"};
        QTest::newRow("no wildcard") << "a.sup" << "x/*.sub" << QStringList{"a.sup"} << QStringList{"x/a.sub"};
        // A source without a star is taken as one file name and not looked up, so the question
        // mark stays and the list has an entry although no such file exists.
        QTest::newRow("no wildcard, question mark literal") << "?.sup" << "*.sub" << QStringList{"?.sup"}
                                                             << QStringList{"?.sub"};
        // Only the last suffix is dropped, so gone.x.sup keeps "gone.x" as its name.
        QTest::newRow("no wildcard, missing file") << "gone.x.sup" << "*.idx" << QStringList{"gone.x.sup"}
                                                   << QStringList{"gone.x.idx"};
    }

    void lists()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, targets);

        QTemporaryDir work;
        const QDir w(work.path());
        for (const char* name : {"a.sup", "B.sup", "c[1].sup", ".h.sup", "d*e.sup", "readme.txt", "sub/z.sup"}) {
            QVERIFY(w.mkpath(QFileInfo(w.filePath(name)).path()));
            writeFile(w.filePath(name), QByteArray());
        }
        // A folder whose name fits "*.sup" checks that matching takes files only; .h.sup among the
        // files does the same for hidden ones.
        QVERIFY(w.mkdir("x.sup"));

        const QString old = QDir::currentPath();
        // The driver runs inside this process and resolves relative names against the current
        // folder, which is shared by the whole process. The old one is kept so that it can be put
        // back after the run.
        QVERIFY(QDir::setCurrent(work.path()));
        CommandLineDriver driver;
        driver.parse({"karvel", "-o", target, source});
        QCOMPARE(driver.run(), 1);  // the empty files are no subtitle streams
        QDir::setCurrent(old);

        // The driver reports absolute paths, so the short names of the table are completed with
        // the work folder first. The lists stay readable after the run has failed, which is what
        // allows them to be checked here.
        for (QString& s : sources)
            s = w.absoluteFilePath(s);
        for (QString& t : targets)
            t = w.absoluteFilePath(t);
        QCOMPARE(driver.sourceList(), sources);
        QCOMPARE(driver.targetList(), targets);
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("err");

        // In the expected texts "@" stands for the fixture folder, whose path differs from run to
        // run; refusals() puts the real path in before comparing.
        QTest::newRow("no match") << QStringList{"-o", "*.sub", "*.xyz"} << "ERROR: No match found for '*.xyz'\n";
        QTest::newRow("no star in target") << QStringList{"-o", "all.sub", "*.xml"} << "ERROR: No wildcards in target string!\n";
        QTest::newRow("target is the source") << QStringList{"-o", "bd.sup", "bd.sup"}
                                              << "ERROR: Target file '@/bd.sup' would overwrite a source file.\n";
        // A SUB/IDX pair counts as one source: naming vob.idx also protects vob.sub, although the
        // command line never lists that file as a source.
        QTest::newRow("target is the companion") << QStringList{"-o", "vob.sub", "vob.idx"}
                                                 << "ERROR: Target file '@/vob.sub' would overwrite a source file.\n";
        QTest::newRow("index beside the source") << QStringList{"-o", "dvd.ifo", "dvd.sup"}
                                                 << "ERROR: Target file '@/dvd.sup' would overwrite a source file.\n";
        // The pattern picks up vob.idx and vob.sub, and both would lead to vob.sub. The clash with
        // a source is reported rather than the clash of two sources over one target.
        QTest::newRow("source written through its partner") << QStringList{"-o", "*.sub", "vob.*"}
                                                            << "ERROR: Target file '@/vob.sub' would overwrite a source file.\n";
        // dvd.ifo and dvd.sup share the name "dvd", so both turn into outdvd.sup. No source has
        // that name, which leaves the double target as the reason for the refusal.
        QTest::newRow("two sources, fixed part") << QStringList{"-o", "out*.sup", "dvd.*"}
                                                 << "ERROR: Target file '@/outdvd.sup' would be written for both '@/dvd.ifo' and '@/dvd.sup'.\n";
    }

    void refusals()
    {
        if (!fixtureError.isEmpty())
            QSKIP(qPrintable(fixtureError));
        QFETCH(QStringList, arguments);
        QFETCH(QString, err);

        // Name and size of each file, joined in name order, serve as a fingerprint of the folder.
        // A new, removed or resized file changes it; the same text is built again after the run.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        QByteArray sizes;
        for (const QString& f : before)
            sizes += f.toUtf8() + QByteArray::number(QFileInfo(dir.filePath(f)).size()) + ';';
        const CommandLineRun r = run(arguments);
        QCOMPARE(QString::fromUtf8(r.err), err.replace("@", dir.path()));
        // Empty output shows that the refusal comes before the first "Converting" heading, so the
        // whole list is checked before any file of it is started.
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.exitCode, 1);
        // Nothing was written.
        QByteArray after;
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files, QDir::Name))
            after += f.toUtf8() + QByteArray::number(QFileInfo(dir.filePath(f)).size()) + ';';
        QCOMPARE(after, sizes);
    }

    void unsupportedOrNamedSources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("outcome");

        // For a plain .sup name the content decides. With .idx or .xml as the sole suffix, in
        // upper or lower case, the name is enough to pick a reader, even for junk. With a second
        // suffix in the name the content decides again, so junk in movie.en.ifo is unsupported
        // while a VobSub heading still leads to a reader.
        QTest::newRow("empty .sup") << "empty.sup" << QByteArray() << int(Unsupported);
        QTest::newRow("text .sup") << "text.sup" << QByteArray("hello world") << int(Unsupported);
        QTest::newRow("named .idx") << "junk.idx" << QByteArray("junk") << int(ReaderRefuses);
        QTest::newRow("named .XML") << "junk.XML" << QByteArray("junk") << int(ReaderRefuses);
        QTest::newRow("two suffixes, VobSub content") << "movie.en.idx" << QByteArray("# VobSub index file, v7")
                                                      << int(ReaderRefuses);
        QTest::newRow("two suffixes, no content") << "movie.en.ifo" << QByteArray("junk") << int(Unsupported);
        // The three bytes are the UTF-8 byte-order mark. They stand before the XML declaration, so
        // recognition by content has to look past them.
        QTest::newRow("two suffixes, BDN XML after a byte-order mark")
            << "movie.en.xml" << QByteArray("\xef\xbb\xbf") + bdnXml("hello", false) << int(Converted);
    }

    void unsupportedOrNamedSources()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, outcome);

        QTemporaryDir work;
        writeFile(QDir(work.path()).filePath(name), content);
        // Just this outcome needs images, so without ImageMagick the other rows still run.
        if (outcome == Converted) {
            if (!fixtureError.isEmpty())
                QSKIP(qPrintable(fixtureError));
            copyImages(QDir(work.path()));
        }
        const CommandLineRun r = run({"-o", "out.sup", name}, work.path());
        // The message gives the full path although the command line had the bare name.
        const QString unsupported = QStringLiteral("File '%1' is not a supported subtitle stream.\n")
                                        .arg(QDir(work.path()).filePath(name));
        switch (outcome) {
        case Converted:
            QVERIFY2(r.exitCode == 0, r.err.constData());
            QCOMPARE(r.err, QByteArray());
            QVERIFY(r.out.endsWith("\nConversion of 1 file(s) finished\n\n"));
            QVERIFY(QFileInfo(QDir(work.path()).filePath("out.sup")).size() > 0);
            // Leaves before the check at the end, which demands that no target exists and holds
            // for the two failing outcomes alone.
            return;
        case ReaderRefuses:
            // Handed to a reader, which refuses the content with its own message.
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.startsWith("ERROR: "), r.err.constData());
            QVERIFY(r.out.contains("Loading "));
            break;
        default:
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(QString::fromUtf8(r.err), unsupported);
            // The heading is printed before the type of the source is known, but no "Loading" line
            // follows: no reader was ever started.
            QCOMPARE(r.out, QByteArray("\nConverting SUP(BD)\n\n"));
            break;
        }
        QVERIFY(!QFile::exists(QDir(work.path()).filePath("out.sup")));
    }

    void writeProtected_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("readOnly");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("refused");

        QTest::newRow("the named target") << "out.sub" << "out.sub" << QStringList() << true;
        QTest::newRow("the other file of the pair") << "out.idx" << "out.sub" << QStringList() << true;
        // The partner's name comes from replacing the last suffix only, so out.sup.ifo goes with
        // out.sup.sup and not with out.sup.
        QTest::newRow("the IFO of a DVD SUP") << "out.sup.ifo" << "out.sup.sup" << QStringList() << true;
        QTest::newRow("the XML index") << "out.xml" << "out.xml" << QStringList() << true;
        QTest::newRow("an image of the XML target") << "out.xml" << "out_0002.png" << QStringList() << true;
        QTest::newRow("the PGCEdit palette") << "out.ifo" << "out.txt" << QStringList{"--export-palette"} << true;
        // The last three rows are the counterpart: a read-only file that merely shares the
        // target's name must not stop a conversion that has no need to write it.
        QTest::newRow("a palette not asked for") << "out.ifo" << "out.txt" << QStringList() << false;
        QTest::newRow("an IFO a Blu-ray SUP never writes") << "out.sup" << "out.ifo" << QStringList() << false;
        QTest::newRow("an IDX beside an XML target") << "out.xml" << "out.idx" << QStringList() << false;
    }

    void writeProtected()
    {
        if (!fixtureError.isEmpty())
            QSKIP(qPrintable(fixtureError));
        QFETCH(QString, target);
        QFETCH(QString, readOnly);
        QFETCH(QStringList, options);
        QFETCH(bool, refused);

        QTemporaryDir work;
        // Qt's permission values use one hexadecimal digit each for owner, user, group and others,
        // so 0x7777 opens the folder to everyone and 0x4444 below means readable by everyone. A
        // temporary folder is otherwise private to its owner, and an unprivileged user could not
        // enter it.
        QFile::setPermissions(work.path(), QFileDevice::Permissions(0x7777));
        const QDir w(work.path());
        QVERIFY(QFile::copy(dir.filePath("bd.sup"), w.filePath("in.sup")));
        writeFile(w.filePath(readOnly), "keep");
        QFile::setPermissions(w.filePath(readOnly), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QFile::setPermissions(w.filePath("in.sup"), QFileDevice::Permissions(0x4444));

        // Read-only files are writable for root: the run drops to an
        // unprivileged user then.
        QString skip;
        bool dropped = false;
        // A non-empty skip text means the run could not be set up, and its result must not be
        // judged then. The dropped flag tells whether the run took place as another user.
        const CommandLineRun r = CommandLineRun::runUnprivileged(options + QStringList{"-o", target, "in.sup"},
                                                                 work.path(), &skip, &dropped);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        const QString err = QString::fromUtf8(r.err);
        // The other user may be denied access for reasons unrelated to the target. The search text
        // leaves out the first letter to match either spelling of "Permission". A message about
        // write protection is a real answer and goes on to the comparisons.
        if (dropped && r.exitCode != 0 && !err.contains("write protected") && err.contains("ermission"))
            QSKIP("the unprivileged user cannot reach the program or the folder here");
        if (refused) {
            QCOMPARE(err, QStringLiteral("Target file '%1' is write protected.\n").arg(w.filePath(readOnly)));
            QCOMPARE(r.exitCode, 1);
            // The images of an XML target are known once the captions are.
            QCOMPARE(r.out.contains("Loading"), readOnly.endsWith(".png"));
            QVERIFY(!r.out.contains("Writing"));
        } else {
            QCOMPARE(err, QString());
            QCOMPARE(r.exitCode, 0);
        }
        // Holds for both kinds of rows: a refused run must not have touched the file, and an
        // accepted one must have left it alone.
        QCOMPARE(readFile(w.filePath(readOnly)), QByteArray("keep"));
    }

    void everyFormatToEveryFormat_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("suffix");

        // Six sources by four target suffixes make 24 rows. Both files of the VobSub and DVD SUP
        // pairs are listed because either one may be named as the source.
        for (const char* source : {"hello.xml", "bd.sup", "vob.idx", "vob.sub", "dvd.ifo", "dvd.sup"})
            for (const char* suffix : {"sup", "idx", "ifo", "xml"})
                QTest::addRow("%s to %s", source, suffix) << QString(source) << QString(suffix);
    }

    void everyFormatToEveryFormat()
    {
        if (!fixtureError.isEmpty())
            QSKIP(qPrintable(fixtureError));
        QFETCH(QString, source);
        QFETCH(QString, suffix);

        QTemporaryDir out;
        const QString target = QDir(out.path()).filePath("t." + suffix);
        const CommandLineRun r = run({"-o", target, source});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.err, QByteArray());
        QVERIFY(r.out.endsWith("\nConversion of 1 file(s) finished\n\n"));

        // The listing has to be taken before the way back below, which puts back.xml and its
        // images into the same folder.
        const QStringList written = QDir(out.path()).entryList(QDir::Files, QDir::Name);
        const QHash<QString, QStringList> expected{
            {"sup", {"t.sup"}}, {"idx", {"t.idx", "t.sub"}}, {"ifo", {"t.ifo", "t.sup"}},
            {"xml", {"t.xml", "t_0001.png", "t_0002.png", "t_0003.png"}}};
        QCOMPARE(written, expected.value(suffix));

        // Our own readers take the result back: three captions, one forced.
        const CommandLineRun back = run({"-o", QDir(out.path()).filePath("back.xml"), target});
        QVERIFY2(back.exitCode == 0, back.err.constData());
        const QByteArray xml = readFile(QDir(out.path()).filePath("back.xml"));
        // The space after "<Event" keeps the enclosing <Events> element out of the count.
        QCOMPARE(xml.count("<Event "), 3);
        QCOMPARE(xml.count("Forced=\"True\""), 1);

        if (suffix == QLatin1String("sup") || suffix == QLatin1String("idx")) {
            if (tool("ffprobe").isEmpty())
                QSKIP("ffprobe is not installed");
            QString warnings;
            QStringList events = ffprobeEvents(target, &warnings);
            QCOMPARE(warnings, QString());
            // A VobSub event carries its own duration, so three captions give three events. A
            // Blu-ray stream ends a caption with a separate event without rectangles, which adds
            // the entries at 3, 6 and 9 seconds.
            if (suffix == QLatin1String("idx"))
                QCOMPARE(events, (QStringList{"1.00:1", "4.00:1", "7.00:1"}));
            else
                QCOMPARE(events, (QStringList{"1.00:1", "3.00:0", "4.00:1", "6.00:0", "7.00:1", "9.00:0"}));
        }
    }

    void twoFileRun()
    {
        if (!fixtureError.isEmpty())
            QSKIP(qPrintable(fixtureError));
        QTemporaryDir work;
        const QDir w(work.path());
        copyImages(w);
        for (const char* name : {"a.xml", "B.xml"})
            writeFile(w.filePath(name), bdnXml("hello", false));
        const CommandLineRun r = run({"-o", "*.idx", "*.xml"}, work.path());
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QString expected;
        for (const char* base : {"a", "B"}) {
            // The SUB file is written before its index, with one line for each decoded frame. A
            // single arg() call replaces all three uses of %1, and "@" is exchanged for the work
            // folder at the end.
            expected += QStringLiteral("\nConverting SUB/IDX\n\n"
                                       "Loading @/%1.xml\n#1\n#2\n#3\n"
                                       "\nWriting @/%1.sub\nDecoding frame 1/3\nDecoding frame 2/3\nDecoding frame 3/3\n"
                                       "\nWriting @/%1.idx\n")
                            .arg(QLatin1String(base));
        }
        expected += "\nConversion of 2 file(s) finished\n\n";
        QCOMPARE(QString::fromUtf8(r.out), expected.replace("@", work.path()));
        QVERIFY(QFile::exists(w.filePath("a.sub")) && QFile::exists(w.filePath("B.idx")));
    }

    void secondFileCorrupt()
    {
        if (!fixtureError.isEmpty())
            QSKIP(qPrintable(fixtureError));
        QTemporaryDir work;
        const QDir w(work.path());
        copyImages(w);
        writeFile(w.filePath("1.xml"), bdnXml("hello", false));
        // The elements are never closed, so the file is recognised by its name but cannot be read.
        // It sits between two good files to show both what was finished before the error and what
        // is given up after it.
        writeFile(w.filePath("2.xml"), "<BDN><Events>");
        writeFile(w.filePath("3.xml"), bdnXml("hello", false));
        const CommandLineRun r = run({"-o", "*.sup", "*.xml"}, work.path());
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith("ERROR: ") && r.err.count('\n') == 1, r.err.constData());
        QVERIFY(QFileInfo(w.filePath("1.sup")).size() > 0);
        QVERIFY(!QFile::exists(w.filePath("2.sup")));
        QVERIFY(!QFile::exists(w.filePath("3.sup")));
        // One heading each for the first and the second file: the batch stops at the error and
        // does not begin the third.
        QCOMPARE(r.out.count("\nConverting SUP(BD)\n"), 2);
        QVERIFY(!r.out.contains("finished"));
    }

    void forcedOnly_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("captions");  // -1: refused

        QTest::newRow("one forced") << "hello.xml" << QStringList{"--forced-only"} << 1;
        QTest::newRow("none forced") << "plain.xml" << QStringList{"--forced-only"} << -1;
        // Setting or clearing the flag takes effect before the forced captions are picked: with
        // "set" all three of plain.xml pass, and with "clear" even hello.xml has none left.
        QTest::newRow("all set forced") << "plain.xml" << QStringList{"--forced-only", "--force-all", "set"} << 3;
        QTest::newRow("all cleared") << "hello.xml" << QStringList{"--forced-only", "--force-all", "clear"} << -1;
        QTest::newRow("HD-DVD has no forced flag") << "hd.sup" << QStringList{"--forced-only"} << -1;
        QTest::newRow("HD-DVD, all set forced") << "hd.sup" << QStringList{"--forced-only", "--force-all", "set"} << 3;
    }

    void forcedOnly()
    {
        if (!fixtureError.isEmpty())
            QSKIP(qPrintable(fixtureError));
        QFETCH(QString, source);
        QFETCH(QStringList, options);
        QFETCH(int, captions);

        QTemporaryDir out;
        const QString target = QDir(out.path()).filePath("f.xml");
        const CommandLineRun r = run(options + QStringList{"-o", target, source});
        if (captions < 0) {
            QCOMPARE(r.err, QByteArray("No forced subtitles found.\n"));
            QCOMPARE(r.exitCode, 1);
            // An empty selection must not leave an index without captions behind.
            QVERIFY(!QFile::exists(target));
        } else {
            QVERIFY2(r.exitCode == 0, r.err.constData());
            QCOMPARE(readFile(target).count("<Event "), captions);
        }
    }

    void failedWrite()
    {
        if (!fixtureError.isEmpty())
            QSKIP(qPrintable(fixtureError));
        const CommandLineRun r = run({"-o", "no/such/folder/out.idx", "hello.xml"});
        QCOMPARE(r.exitCode, 1);
        // The target named is out.idx, but the error speaks of out.sub, because that file of the
        // pair is written first.
        QVERIFY2(r.err.startsWith("ERROR: ") && r.err.contains("no/such/folder/out.sub"), r.err.constData());
        QVERIFY(!r.out.contains("finished"));
    }

    // A load computes the luminance thresholds from the stream; the
    // command line's values replace them for the conversion.
    void luminanceOptionsSurviveTheLoad_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("high");  // -1: as computed
        QTest::addColumn<int>("low");

        QTest::newRow("both") << QStringList{"--med-hi-thr", "200", "--med-low-thr", "100"} << 200 << 100;
        QTest::newRow("high only") << QStringList{"--med-hi-thr", "201"} << 201 << -1;
        // Zero counts as "not given" here, so the low threshold must come out as it does in a run
        // without options.
        QTest::newRow("low 0 keeps the computed one") << QStringList{"--med-low-thr", "0", "--med-hi-thr", "250"} << 250 << -1;
    }

    void luminanceOptionsSurviveTheLoad()
    {
        if (!fixtureError.isEmpty())
            QSKIP(qPrintable(fixtureError));
        QFETCH(QStringList, options);
        QFETCH(int, high);
        QFETCH(int, low);

        QTemporaryDir out;
        // Runs the driver in this process, since the thresholds cannot be seen from outside. The
        // returned pair holds copies, so it outlives the driver, which is destroyed when the
        // lambda returns. Each call writes the same l.idx again.
        auto convert = [&](const QStringList& extra) {
            auto driver = std::make_unique<CommandLineDriver>();
            driver->parse(QStringList{"karvel"} + extra + QStringList{"-o", QDir(out.path()).filePath("l.idx"), dir.filePath("hello.xml")});
            const int code = driver->run();
            return std::make_pair(code, driver->subtitleProcessor()->luminanceThreshold);
        };
        // The run without options supplies the reference for the rows that expect a computed
        // value, so no threshold of the stream has to be written down here. Entry 0 is the high
        // threshold and entry 1 the low one.
        const auto computed = convert({});
        QCOMPARE(computed.first, 0);
        const auto given = convert(options);
        QCOMPARE(given.first, 0);
        QCOMPARE(given.second.value(0), high < 0 ? computed.second.value(0) : high);
        QCOMPARE(given.second.value(1), low < 0 ? computed.second.value(1) : low);
    }

    // The language option names the language of the output, also when the
    // source names its own.
    void languageOptionWins_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("language");

        QTest::newRow("VobSub source, own language") << "vob.idx" << QStringList() << "en";
        QTest::newRow("VobSub source, option") << "vob.idx" << QStringList{"--language", "de"} << "de";
        QTest::newRow("DVD SUP source, option") << "dvd.ifo" << QStringList{"--language", "it"} << "it";
        QTest::newRow("Blu-ray source, option") << "bd.sup" << QStringList{"--language", "fr"} << "fr";
    }

    void languageOptionWins()
    {
        if (!fixtureError.isEmpty())
            QSKIP(qPrintable(fixtureError));
        QFETCH(QString, source);
        QFETCH(QStringList, options);
        QFETCH(QString, language);

        QTemporaryDir out;
        const QString target = QDir(out.path()).filePath("l.idx");
        const CommandLineRun r = run(options + QStringList{"-o", target, source});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // The leading line break ties the match to the start of a line, and index 0 means the
        // first stream of the file.
        QVERIFY(readFile(target).contains(QStringLiteral("\nid: %1, index: 0").arg(language).toLatin1()));
    }

    // The example the README's first command converts.
    void shippedExample()
    {
        QTemporaryDir out;
        const QString example = QDir(QStringLiteral(KARVEL_SOURCE_DIR)).filePath("examples/hello.sup");
        const CommandLineRun r = run({"-o", "hello.idx", example}, out.path());
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.err, QByteArray());
        QVERIFY(r.out.contains("Detected 1 forced captions."));
        if (tool("ffprobe").isEmpty())
            QSKIP("ffprobe is not installed");
        QString warnings;
        // The example holds two captions, at one and four seconds. It ships with the sources, so
        // this test does not depend on ImageMagick.
        QCOMPARE(ffprobeEvents(QDir(out.path()).filePath("hello.idx"), &warnings), (QStringList{"1.00:1", "4.00:1"}));
        QCOMPARE(warnings, QString());
    }

    // A batch never needs the display, not even one that is set but gone.
    void unreachableDisplay()
    {
        QTemporaryDir out;
        const QString example = QDir(QStringLiteral(KARVEL_SOURCE_DIR)).filePath("examples/hello.sup");
        // Both the X11 and the Wayland variable are set, so an attempt to open a window system
        // would fail whichever one is tried first.
        const CommandLineRun r = CommandLineRun::run({"-o", "h.sup", example}, out.path(),
                                                     {"DISPLAY=:97", "WAYLAND_DISPLAY=gone-97"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.err, QByteArray());
        QVERIFY(QFileInfo(QDir(out.path()).filePath("h.sup")).size() > 0);
    }

    void sharedSamples_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("captions");

        QTest::newRow("Blu-ray to VobSub") << "bluray/sintel-en.sup" << "idx" << 26;
        QTest::newRow("Blu-ray to DVD SUP") << "bluray/sintel-en.sup" << "ifo" << 26;
        QTest::newRow("VobSub to Blu-ray") << "vobsub/sintel-ffmpeg.idx" << "sup" << 26;
        QTest::newRow("VobSub to XML") << "vobsub/sintel-ffmpeg.idx" << "xml" << 26;
    }

    void sharedSamples()
    {
        if (!TestPaths::haveSamples())
            QSKIP("no shared samples folder");
        if (tool("ffprobe").isEmpty())
            QSKIP("ffprobe is not installed");
        QFETCH(QString, sample);
        QFETCH(QString, suffix);
        QFETCH(int, captions);

        QTemporaryDir out;
        const QString target = QDir(out.path()).filePath("s." + suffix);
        const CommandLineRun r = run({"-o", target, TestPaths::samples(sample)}, out.path());
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(r.out.endsWith("\nConversion of 1 file(s) finished\n\n"));
        if (suffix == QLatin1String("xml")) {
            QCOMPARE(readFile(target).count("<Event "), captions);
            return;
        }
        const QString probed = suffix == QLatin1String("ifo") ? QDir(out.path()).filePath("s.sub") : target;
        // The second conversion leaves s.sub and s.idx beside the target, so the caption count
        // covers writing the DVD SUP as well as reading it back.
        if (suffix == QLatin1String("ifo")) {
            // No decoder reads DVD SUP: convert it on to SUB/IDX with our reader.
            const CommandLineRun again = run({"-o", probed, target}, out.path());
            QVERIFY2(again.exitCode == 0, again.err.constData());
        }
        QString warnings;
        // ffprobe is given the index and not the SUB file, because the times are in the index.
        const QStringList events = ffprobeEvents(probed.endsWith(".sub") ? QDir(out.path()).filePath("s.idx") : probed, &warnings);
        QCOMPARE(warnings, QString());
        // Counts the events that show one rectangle. A Blu-ray target also has the empty events
        // that end each caption, and they would roughly double the number.
        QCOMPARE(int(events.filter(QRegularExpression(":1$")).size()), captions);
    }
};

// Starts the tests with a core application and no GUI, so they run on machines without a display.
// The class is declared in this source file, which is why the generated moc code is included
// below.
QTEST_GUILESS_MAIN(tst_BatchConversion)
#include "tst_BatchConversion.moc"
