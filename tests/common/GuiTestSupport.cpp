/*
 * Drives widgets with synthetic drag, key and mouse events, compares what forms and dialogs show
 * with expected values, saves pictures, and turns certain Qt warnings into test failures.
 * failOnQtWarnings() puts failingHandler() in front of the message handler installed before it,
 * and the two share previousHandler. The form and window checks use QtTest macros, which record a
 * failure and return from the helper, so the calling test function carries on unless it looks at
 * QTest::currentTestFailed().
 */
#include "GuiTestSupport.h"

#include "DialogTestSupport.h"
#include "EditPane.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QWidget>
#include <QtTest>

namespace GuiTestSupport {

namespace {

// The handler that failingHandler() passes every message on to; null until failOnQtWarnings() has
// installed the chain.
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
    // The message has been passed on first, so it is logged even when it fails the test. Qt may
    // leave context.file null, as builds without message context do; the failure is then reported
    // at this place instead.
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
    // A second installation would return failingHandler itself as the previous handler, and the
    // next message would recurse without end.
    installed = true;
    previousHandler = qInstallMessageHandler(failingHandler);
}

QImage saveScreenshot(QWidget* widget, const QString& name)
{
    const QImage image = widget->grab().toImage();
    saveScreenshot(image, name);
    return image;
}

void saveScreenshot(const QImage& image, const QString& name)
{
    // A variable that is unset and one that is set but empty both lead to the default folder.
    QString dir = qEnvironmentVariable("KARVEL_SCREENSHOTS");
    if (dir.isEmpty())
        dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (image.save(path))
        qInfo("screenshot: %s", qPrintable(QDir::toNativeSeparators(path)));
    else
        qWarning("screenshot could not be saved: %s", qPrintable(path));
}

bool hasSeveralColours(const QImage& image)
{
    if (image.isNull())
        return false;
    // Gives every pixel the 32-bit QRgb layout that the scan line cast below relies on. Alpha is
    // part of the comparison, so two pixels that differ only in opacity count as two colours.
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
    // A widget that refuses the drag gets no drop event, as in a real drag.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    return drop.isAccepted();
}

bool showActive(QWidget* widget)
{
    widget->show();
    QApplication::setActiveWindow(widget);
    return QTest::qWaitForWindowActive(widget);
}

void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    // With the old text selected, the first key typed replaces it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void checkFormWidget(QWidget* form, const QString& name, const QString& text, const QString& toolTip,
                     const QString& defaultButton)
{
    QWidget* w = form->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(DialogTestSupport::shownText(w), text);
    QCOMPARE(w->toolTip(), toolTip);
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        QVERIFY2(!b->autoDefault(), qPrintable(name));
        QCOMPARE(b->isDefault(), name == defaultButton);
    }
}

void checkEditingDialogWindow(QDialog* dialog)
{
    QVERIFY(dialog->isModal());
    const Qt::WindowFlags flags = dialog->windowFlags();
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)));
}

void dragSelection(EditPane* pane, const QSize& screen, const QPoint& from, const QPoint& to)
{
    const double sx = double(pane->width()) / screen.width(), sy = double(pane->height()) / screen.height();
    // Scales screen coordinates to pane pixels, cutting off fractions: on a 360 x 288 pane showing
    // a 720 x 576 screen both factors are 0.5, so (101, 50) becomes (50, 25).
    auto at = [&](const QPoint& p) { return QPoint(int(p.x() * sx), int(p.y() * sy)); };
    QTest::mousePress(pane, Qt::LeftButton, {}, at(from));
    QTest::mouseMove(pane, at((from + to) / 2));
    QTest::mouseRelease(pane, Qt::LeftButton, {}, at(to));
}

} // namespace GuiTestSupport
