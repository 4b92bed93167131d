#include "CommandLineDriver.h"
#include "Console.h"
#include "Karvel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStringList>

int main(int argc, char** argv)
{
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
            int qtArgc = 1;
            QGuiApplication app(qtArgc, argv);
            return driver.run();
        }

        Console::release();
        QApplication app(argc, argv);
        Karvel window;
        window.openCommandLineFile = true;
        window.loadPath = driver.windowFile();
        window.show();
        return app.exec();
    }

    QApplication app(argc, argv);
    Karvel window;
    window.show();
    return app.exec();
}
