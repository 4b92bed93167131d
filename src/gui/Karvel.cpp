#include "Karvel.h"

#include "CommandLineDriver.h"
#include "SettingsFile.h"
#include "SubtitleProcessor.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

Karvel::Karvel()
    : QMainWindow(nullptr)
{
    setObjectName(QStringLiteral("Karvel"));
}

Karvel::~Karvel() = default;

void Karvel::loadSettings()
{
    settings = SettingsFile::open();

    const int w = settings->value(QStringLiteral("frameWidth"), 784).toInt();
    const int h = settings->value(QStringLiteral("frameHeight"), 560).toInt();
    int cx = 0;
    int cy = 0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        cx = (r.left() + r.right()) / 2;
        cy = (r.top() + r.bottom()) / 2;
    }
    const int x = settings->value(QStringLiteral("framePosX"), cx - w / 2).toInt();
    const int y = settings->value(QStringLiteral("framePosY"), cy - h / 2).toInt();
    setGeometry(x, y, w, h);

    colorPath = settings->value(QStringLiteral("colorPath"), QString()).toString();
    if (!openCommandLineFile)
        loadPath = settings->value(QStringLiteral("loadPath"), QString()).toString();
}

QString Karvel::warningSummaryText()
{
    return processor ? CommandLineDriver::warningSummaryText(*processor) : QString();
}
