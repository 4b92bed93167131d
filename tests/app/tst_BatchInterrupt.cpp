#include "Bitmap.h"
#include "CommandLineRun.h"
#include "Palette.h"
#include "ProcessorLog.h"
#include "Subpicture.h"
#include "SupBD.h"
#include "TestFiles.h"
#include "TestPaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

// SIGINT and SIGTERM during a batch: the export in progress leaves no
// temporary file and no changed target, the program says on standard error
// that it was interrupted, and it ends by the signal.
class tst_BatchInterrupt : public QObject
{
    Q_OBJECT

    QTemporaryDir fixtures;

    // A Blu-ray SUP of large text-like captions on a 1080 screen: scaled to
    // 720 with Lanczos3 its export takes some seconds, long enough to be
    // interrupted in the middle.
    static QByteArray longStream(int captions)
    {
        ProcessorLog log(ProcessorLog::Terse);
        SupBD writer(QString(), &log.processor);
        Palette palette(4, false);
        palette.setEntryArgb(0, 0u);
        palette.setEntryArgb(1, 0xFFF0F0F0u);
        palette.setEntryArgb(2, 0xFF101010u);
        palette.setEntryArgb(3, 0x80808080u);
        quint32 seed = 2024;
        auto random = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 16) % quint32(n));
        };
        QByteArray stream;
        for (int i = 0; i < captions; ++i) {
            Bitmap bitmap(1800, 260);
            for (int line = 0; line < 2; ++line) {
                for (int x = 10; x < bitmap.width - 200;) {
                    const int w = 60 + random(120);
                    const int y = 10 + line * 125;
                    bitmap.fillRect(x, y, w, 110, 2);
                    bitmap.fillRect(x + 3, y + 3, w - 6, 104, 1);
                    bitmap.fillRect(x + 5, y + 20 + random(60), w - 10, 8, 3);
                    x += w + 4 + random(8);
                }
            }
            Subpicture caption;
            caption.screenWidth = 1920;
            caption.screenHeight = 1080;
            caption.width = bitmap.width;
            caption.height = bitmap.height;
            caption.x = 60;
            caption.y = 780;
            caption.startTime = 90000 * (10 + 3 * i);
            caption.endTime = caption.startTime + 2 * 90000;
            caption.compositionNumber = 2 * i;
            stream += writer.encodeCaption(caption, bitmap, palette);
        }
        return stream;
    }

    // Waits until the program has staged a temporary file for target in
    // folder; false when it ends first.
    static bool waitForStaged(QProcess& process, const QString& folder, const QString& target)
    {
        const QString prefix = QLatin1Char('.') + target + QLatin1Char('.');
        const QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired()) {
            for (const QString& name : TestFiles::allEntries(folder))
                if (name.startsWith(prefix) && name.endsWith(QLatin1String(".tmp")))
                    return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForFinished(5);  // between two looks at the folder
        }
        return false;
    }

    // The program's standard output, read by the test at its own pace: while
    // the test reads nothing, the program stops at its next line as soon as
    // the small pipe is full, wherever it is.
    struct OutputPipe {
        int readEnd = -1;
        int writeEnd = -1;
        QByteArray text;  // read so far
        int searchFrom = 0;

        OutputPipe()
        {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0)
                return;
            readEnd = fds[0];
            writeEnd = fds[1];
            ::fcntl(writeEnd, F_SETPIPE_SZ, 4096);
        }
        ~OutputPipe()
        {
            closeWriteEnd();
            if (readEnd >= 0)
                ::close(readEnd);
        }
        void attach(QProcess& process)
        {
            const int fd = writeEnd;
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setChildProcessModifier([fd] { ::dup2(fd, STDOUT_FILENO); });
        }
        // Starts the program in the folder work, its standard output into
        // this pipe.
        void start(QProcess& process, const QString& work, const QStringList& arguments)
        {
            CommandLineRun::prepare(process, work);
            attach(process);
            process.start(TestPaths::binary(), arguments);
            closeWriteEnd();
        }
        void closeWriteEnd()
        {
            if (writeEnd >= 0)
                ::close(writeEnd);
            writeEnd = -1;
        }
        // Reads until line comes, after what an earlier call found; false
        // when the output ends first.
        bool readUntil(const QByteArray& line)
        {
            const QDeadlineTimer deadline(120000);
            while (text.indexOf(line, searchFrom) < 0) {
                if (!readSome(deadline))
                    return false;
            }
            searchFrom = int(text.indexOf(line, searchFrom) + line.size());
            return true;
        }
        void readToEnd()
        {
            const QDeadlineTimer deadline(120000);
            while (readSome(deadline)) {
            }
        }
        bool readSome(const QDeadlineTimer& deadline)
        {
            while (!deadline.hasExpired()) {
                pollfd p{readEnd, POLLIN, 0};
                const int ready = ::poll(&p, 1, 100);
                if (ready < 0 && errno != EINTR)
                    return false;
                if (ready <= 0)
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
                if (n <= 0)
                    return false;
                text.append(buffer, int(n));
                return true;
            }
            return false;
        }
    };

    static QString interruptLine(const QString& source, int signal, int before)
    {
        QString line = QStringLiteral("karvel: conversion of '%1' interrupted by signal %2; nothing of it was written")
                           .arg(QDir::toNativeSeparators(source), QLatin1String(signal == SIGINT ? "SIGINT" : "SIGTERM"));
        if (before > 0)
            line += QStringLiteral(", the %1 file(s) before it are complete").arg(before);
        return line + QLatin1Char('\n');
    }

    // Old files written into out before the run, by name.
    static QHash<QString, QByteArray> writeOldTargets(const QString& out, const QStringList& names)
    {
        QHash<QString, QByteArray> content;
        for (const QString& name : names)
            content.insert(name, TestFiles::readAll(TestFiles::writeFile(
                                     QDir(out).filePath(name), "old " + name.toUtf8() + " of an earlier run\n")));
        return content;
    }

    // What an interrupted run must leave: the process ended by the signal,
    // no temporary or new file in out beside the old ones (unchanged) and
    // the complete ones, the one line on standard error, the settings
    // written before the end.
    static void checkInterrupted(QProcess& process, int signal, const QString& work,
                                 const QHash<QString, QByteArray>& old, const QStringList& complete,
                                 const QString& line)
    {
        QVERIFY(process.waitForFinished(60000));
        // Ended by the signal itself (Qt gives its number as the exit code),
        // so a shell reports 128 + the number and stops a loop over files.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), signal);

        const QString out = QDir(work).filePath(QStringLiteral("out"));
        QStringList expected = old.keys() + complete;
        expected.sort();
        QCOMPARE(TestFiles::allEntries(out), expected);
        for (auto it = old.cbegin(); it != old.cend(); ++it)
            QVERIFY2(TestFiles::readAll(QDir(out).filePath(it.key())) == it.value(), qPrintable(it.key()));
        for (const QString& name : complete)
            QVERIFY2(TestFiles::readAll(QDir(out).filePath(name)).startsWith("PG"), qPrintable(name));

        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), line);
        QSettings ini(QDir(work).filePath(QStringLiteral("karvel++.ini")), QSettings::IniFormat);
        QVERIFY(ini.contains(QStringLiteral("outputMode")));
    }

    QStringList arguments(const QString& target, const QString& source, bool verbatim = false) const
    {
        QStringList list{"--load-settings", "--resolution", "720", "--filter", "Lanczos3", "-o", target,
                         fixtures.filePath(source)};
        if (verbatim)
            list.prepend(QStringLiteral("--verbatim"));
        return list;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        TestFiles::writeFile(fixtures, QStringLiteral("film.sup"), longStream(200));
        QVERIFY(QDir(fixtures.path()).mkpath(QStringLiteral("batch")));
        TestFiles::writeFile(fixtures, QStringLiteral("batch/a.sup"), longStream(3));
        QVERIFY(QFile::copy(fixtures.filePath(QStringLiteral("film.sup")), fixtures.filePath(QStringLiteral("batch/b.sup"))));
    }

    // A real signal sent to the program while it writes a target.
    void signalDuringExport_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("source");        // in the fixtures
        QTest::addColumn<QString>("target");        // the -o argument, in the working folder
        QTest::addColumn<QString>("stagedFor");     // in out/: the signal comes once it is being written
        QTest::addColumn<QStringList>("old");       // in out/ before: must stay as they are
        QTest::addColumn<QStringList>("complete");  // in out/ after: converted before the signal
        QTest::addColumn<QString>("interrupted");   // the source the line names
        QTest::addColumn<int>("before");            // files converted before it

        const QStringList none;
        for (const int signal : {SIGTERM, SIGINT}) {
            const QString name = QLatin1String(signal == SIGINT ? "SIGINT" : "SIGTERM");
            QTest::newRow(qPrintable(name + ", SUP target"))
                << signal << "film.sup" << "out/film.sup" << "film.sup" << QStringList{"film.sup"} << none
                << "film.sup" << 0;
            // The images are written by worker threads.
            QTest::newRow(qPrintable(name + ", XML target"))
                << signal << "film.sup" << "out/film.xml" << "film_0001.png"
                << QStringList{"film.xml", "film_0001.png"} << none << "film.sup" << 0;
        }
        QTest::newRow("SIGTERM, second file of a batch")
            << int(SIGTERM) << "batch/*.sup" << "out/new_*.sup" << "new_b.sup" << QStringList{"new_b.sup"}
            << QStringList{"new_a.sup"} << "batch/b.sup" << 1;
    }

    void signalDuringExport()
    {
        QFETCH(int, signal);
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, stagedFor);
        QFETCH(QStringList, old);
        QFETCH(QStringList, complete);
        QFETCH(QString, interrupted);
        QFETCH(int, before);

        QTemporaryDir work;
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("out")));
        const QString out = work.filePath(QStringLiteral("out"));
        const QHash<QString, QByteArray> oldContent = writeOldTargets(out, old);

        QProcess process;
        CommandLineRun::prepare(process, work.path());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(TestPaths::binary(), arguments(target, source));
        QVERIFY2(waitForStaged(process, out, stagedFor),
                 qPrintable("no temporary file appeared: " + QString::fromLocal8Bit(process.readAllStandardError())));
        QCOMPARE(::kill(process.processId(), signal), 0);
        checkInterrupted(process, signal, work.path(), oldContent, complete,
                         interruptLine(fixtures.filePath(interrupted), signal, before));
    }

    // A signal while a source loads. The Blu-ray reader reads on to the end
    // once it has captions; the batch must then stop before the export.
    void signalWhileLoading_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("interrupted");   // the source loading when the signal comes
        QTest::addColumn<QByteArray>("after");      // the reader's line after which it comes
        QTest::addColumn<QStringList>("complete");  // in out/ after
        QTest::addColumn<int>("before");

        QTest::newRow("SIGINT, captions read") << int(SIGINT) << "film.sup" << "out/film.sup" << "film.sup"
                                               << QByteArray("\n#> 10 (") << QStringList() << 0;
        QTest::newRow("SIGTERM, at the start") << int(SIGTERM) << "film.sup" << "out/film.xml" << "film.sup"
                                               << QByteArray() << QStringList() << 0;
        QTest::newRow("SIGTERM, second file of a batch")
            << int(SIGTERM) << "batch/*.sup" << "out/new_*.sup" << "batch/b.sup" << QByteArray("\n#> 10 (")
            << QStringList{"new_a.sup"} << 1;
    }

    void signalWhileLoading()
    {
        QFETCH(int, signal);
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, interrupted);
        QFETCH(QByteArray, after);
        QFETCH(QStringList, complete);
        QFETCH(int, before);

        QTemporaryDir work;
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("out")));
        OutputPipe output;
        QVERIFY(output.readEnd >= 0);
        QProcess process;
        // The reader writes some lines per caption in verbatim mode.
        output.start(process, work.path(), arguments(target, source, true));
        const QByteArray loading = "Loading " + QFile::encodeName(fixtures.filePath(interrupted)) + '\n';
        QVERIFY2(output.readUntil(loading) && output.readUntil(after), output.text.right(2000).constData());
        QCOMPARE(::kill(process.processId(), signal), 0);
        output.readToEnd();

        checkInterrupted(process, signal, work.path(), {}, complete,
                         interruptLine(fixtures.filePath(interrupted), signal, before));
        QVERIFY2(!output.text.mid(output.text.indexOf(loading)).contains("\nWriting "),
                 "the interrupted file was exported");
    }

    // A signal that comes once the last target is in place and the batch
    // has said it finished: the batch either adds the line that all its
    // files are complete and ends by the signal, or ends normally with 0;
    // never by the signal without a word. Each row runs a few times, the
    // signal at once after the last line or a little later.
    void signalAfterTheLastFile_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("delayUs");  // after the test has read the last line
        for (const int signal : {SIGTERM, SIGINT})
            for (const int delayUs : {0, 300, 1000, 2000})
                QTest::addRow("%s, %d us after the last line", signal == SIGINT ? "SIGINT" : "SIGTERM", delayUs)
                    << signal << delayUs;
    }

    void signalAfterTheLastFile()
    {
        QFETCH(int, signal);
        QFETCH(int, delayUs);
        const QString name = QLatin1String(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const QString complete =
            QStringLiteral("karvel: conversion interrupted by signal %1 after its last file; all 1 file(s) are complete\n")
                .arg(name);
        int byTheSignal = 0;
        for (int run = 0; run < 4; ++run) {
            QTemporaryDir work;
            QVERIFY(QDir(work.path()).mkpath(QStringLiteral("out")));
            OutputPipe output;
            QVERIFY(output.readEnd >= 0);
            QProcess process;
            output.start(process, work.path(), arguments(QStringLiteral("out/a.sup"), QStringLiteral("batch/a.sup")));
            QVERIFY2(output.readUntil("\nConversion of 1 file(s) finished\n"), output.text.right(2000).constData());
            if (delayUs > 0)
                ::usleep(useconds_t(delayUs));
            // It may have ended already.
            QVERIFY(::kill(process.processId(), signal) == 0 || errno == ESRCH);
            output.readToEnd();
            QVERIFY(process.waitForFinished(60000));

            QCOMPARE(TestFiles::allEntries(work.filePath(QStringLiteral("out"))), QStringList{"a.sup"});
            QVERIFY(TestFiles::readAll(work.filePath(QStringLiteral("out/a.sup"))).startsWith("PG"));
            const QString err = QString::fromLocal8Bit(process.readAllStandardError());
            if (process.exitStatus() == QProcess::CrashExit) {
                QCOMPARE(process.exitCode(), signal);
                QCOMPARE(err, complete);
                ++byTheSignal;
            } else {
                QCOMPARE(process.exitCode(), 0);
                QCOMPARE(err, QString());
            }
            QSettings ini(work.filePath(QStringLiteral("karvel++.ini")), QSettings::IniFormat);
            QVERIFY(ini.contains(QStringLiteral("outputMode")));
        }
        qInfo().noquote() << QStringLiteral("%1 of 4 runs ended by the signal, the others normally").arg(byTheSignal);
    }
};

QTEST_GUILESS_MAIN(tst_BatchInterrupt)
#include "tst_BatchInterrupt.moc"
