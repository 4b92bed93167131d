#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

// Runs the built program the way a script would: no display, no Qt
// platform chosen, the given working directory. Captures both streams.
struct CommandLineRun {
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;

    // extraEnvironment: "NAME=value" entries set on top. fileSizeLimit
    // above 0: no file the program writes can grow past that many bytes, as
    // on a full disk (FileSizeLimit.h).
    static CommandLineRun run(const QStringList& arguments, const QString& workingDirectory,
                              const QStringList& extraEnvironment = QStringList(), qint64 fileSizeLimit = 0);

    // Sets up process for a run of that kind (TestPaths::binary() is the
    // program), for a test that starts it itself and watches it run.
    static void prepare(QProcess& process, const QString& workingDirectory,
                        const QStringList& extraEnvironment = QStringList());

    // The same as a user without privileges when the tests run as root, for
    // whom every file is readable and writable (dropped tells). skipReason
    // is set, and nothing runs, when that is not possible here. The folder
    // must be open to that user.
    static CommandLineRun runUnprivileged(const QStringList& arguments, const QString& workingDirectory,
                                          QString* skipReason, bool* dropped);
};
