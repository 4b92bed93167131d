#include "GuiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QRegularExpression>
#include <QWidget>
#include <QtTest>

namespace GuiTestSupport {

void failOnQtWarnings()
{
    for (const char* pattern : {"connectSlotsByName", "QObject::connect", "QThread", "moveToThread", "different thread"})
        QTest::failOnWarning(QRegularExpression(QRegularExpression::escape(QString::fromLatin1(pattern))));
}

QImage saveScreenshot(QWidget* widget, const QString& name)
{
    QString dir = qEnvironmentVariable("KARVEL_SCREENSHOTS");
    if (dir.isEmpty())
        dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    const QImage image = widget->grab().toImage();
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (image.save(path))
        qInfo("screenshot: %s", qPrintable(QDir::toNativeSeparators(path)));
    else
        qWarning("screenshot could not be saved: %s", qPrintable(path));
    return image;
}

bool hasSeveralColours(const QImage& image)
{
    if (image.isNull())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = argb.pixel(0, 0);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (line[x] != first)
                return true;
    }
    return false;
}

} // namespace GuiTestSupport
