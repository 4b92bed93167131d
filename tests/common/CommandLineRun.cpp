/*
 * Starts the built program in a controlled environment, waits for it and returns its exit state
 * and output. run and runUnprivileged both end in runProgram, which uses prepare for the
 * environment, folder and input; a test that drives its own QProcess calls prepare before starting
 * it.
 */
#include "CommandLineRun.h"

#include "FileSizeLimit.h"
#include "TestPaths.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <unistd.h>

namespace {

CommandLineRun runProgram(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                          const QStringList& extraEnvironment, qint64 fileSizeLimit)
{
    QProcess process;
    CommandLineRun::prepare(process, workingDirectory, extraEnvironment);
    // The modifier runs in the child before the program starts, so the limit does not touch the
    // test process.
    if (fileSizeLimit > 0)
        process.setChildProcessModifier([fileSizeLimit] { FileSizeLimit::applyHere(rlim_t(fileSizeLimit)); });
    process.start(program, arguments);

    CommandLineRun result;
    // No time limit of our own: a hang is caught by the test runner.
    process.waitForFinished(-1);
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace

void CommandLineRun::prepare(QProcess& process, const QString& workingDirectory,
                             const QStringList& extraEnvironment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Splits at the first '=' only: "A=b=c" sets A to "b=c". Coming after the removals, an entry
    // can put DISPLAY or QT_QPA_PLATFORM back.
    for (const QString& entry : extraEnvironment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
}

CommandLineRun CommandLineRun::run(const QStringList& arguments, const QString& workingDirectory,
                                   const QStringList& extraEnvironment, qint64 fileSizeLimit)
{
    return runProgram(TestPaths::binary(), arguments, workingDirectory, extraEnvironment, fileSizeLimit);
}

CommandLineRun CommandLineRun::runUnprivileged(const QStringList& arguments, const QString& workingDirectory,
                                               QString* skipReason, bool* dropped)
{
    skipReason->clear();
    *dropped = geteuid() == 0;
    // Without root there is nothing to drop, so this is a plain run.
    if (!*dropped)
        return run(arguments, workingDirectory);
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        *skipReason = QStringLiteral("running as root and setpriv is not installed");
        // The default result has finished false, but callers should look at skipReason first.
        return CommandLineRun();
    }
    // Clearing the groups keeps root's memberships from still granting access; "--" ends setpriv's
    // own options.
    return runProgram(setpriv,
                      QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", TestPaths::binary()}
                          + arguments,
                      workingDirectory, QStringList(), 0);
}
