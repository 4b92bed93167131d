#include "CommandLineDriver.h"
#include "Console.h"
#include "InterruptSignal.h"
#include "Karvel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Without a display (and with no platform chosen) Qt would print its plugin
// message and abort; the window then says what it needs instead.
// Only X11 and Wayland systems tell this through the environment.
bool displayAvailable()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

int reportNoDisplay()
{
    std::fputs("karvel: the window needs a display; for a batch conversion give options, see karvel --help\n", stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QString commandLineFile;
    if (argc > 1) {
        Console::attach();
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));

        CommandLineDriver driver;
        if (!driver.parse(arguments)) {
            // The batch shows no window, so it needs no display: it runs on
            // the offscreen platform (unless one was chosen explicitly), also
            // where a display is set but cannot be reached. Qt sees none of
            // the arguments, which are all the driver's.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            Console::silenceSessionNotes();
            // SIGINT and SIGTERM stop the batch cleanly: the export in
            // progress removes its temporary files and the settings are
            // written; then the process ends by the signal, as a shell expects.
            InterruptSignal::install();
            int status = 1;
            {
                int qtArgc = 1;
                QGuiApplication app(qtArgc, argv);
                status = driver.run();
            }
            InterruptSignal::endProcess();
            return status;
        }
        if (!displayAvailable())
            return reportNoDisplay();
        Console::release();
        commandLineFile = driver.windowFile();
    } else if (!displayAvailable()) {
        return reportNoDisplay();
    }

    QApplication app(argc, argv);
    Karvel window;
    if (argc > 1) {
        window.openCommandLineFile = true;
        window.loadPath = commandLineFile;
    }
    window.show();
    return app.exec();
}
