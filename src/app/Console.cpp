/*
 * Binds standard output and error to a console on Windows, makes both unbuffered, and filters one
 * family of Qt messages.
 */
#include "Console.h"

#include <QString>
#include <QStringConverter>
#include <QTextStream>

#include <QtGlobal>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

void Console::attach()
{
#ifdef Q_OS_WIN
    AllocConsole();  // a process that already has a console keeps it
    // Point the C streams at the console's output and error handles.
    FILE* reopened = nullptr;
    freopen_s(&reopened, "CONOUT$", "w", stdout);
    freopen_s(&reopened, "CONOUT$", "w", stderr);
#endif
    // The C standard allows setvbuf only before other operations on an open stream, so this
    // follows the reopening and precedes any output.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void Console::release()
{
#ifdef Q_OS_WIN
    FreeConsole();
#endif
}

namespace {
QtMessageHandler previousHandler = nullptr;

void sessionNoteFilter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: ")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

void Console::silenceSessionNotes()
{
    QtMessageHandler old = qInstallMessageHandler(sessionNoteFilter);
    // On a second call the handler returned is the filter itself; storing it would make the filter
    // call itself without end.
    if (old != sessionNoteFilter)
        previousHandler = old;
}

void Console::prepare(QTextStream& stream)
{
    stream.setEncoding(QStringConverter::System);
}

void Console::writeLine(QTextStream& stream, const QString& text)
{
    stream << text << '\n';
    stream.flush();
}
