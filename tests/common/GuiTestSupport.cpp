#include "GuiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QPixmap>
#include <QWidget>
#include <QtTest>

namespace GuiTestSupport {

namespace {

QtMessageHandler previousHandler = nullptr;

bool betraysBrokenWiring(const QString& text)
{
    for (const char* pattern : {"connectSlotsByName", "QObject::connect", "QThread", "moveToThread", "different thread"})
        if (text.contains(QLatin1String(pattern)))
            return true;
    return false;
}

void failingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (previousHandler)
        previousHandler(type, context, text);
    if (type == QtWarningMsg && betraysBrokenWiring(text))
        QTest::qFail(qPrintable(QStringLiteral("Qt warning: ") + text), context.file ? context.file : __FILE__,
                     context.file ? context.line : __LINE__);
}

} // namespace

// QTest::failOnWarning patterns last only until the end of the test function
// that set them, so one call in initTestCase() would guard nothing after it.
// A message handler chained before the test library's own lasts for the run.
void failOnQtWarnings()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    previousHandler = qInstallMessageHandler(failingHandler);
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

bool dropFile(QWidget* widget, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())});
    const QPoint at = widget->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    return drop.isAccepted();
}

} // namespace GuiTestSupport
