/*
 * Drives the main window through its jobs and waits for the outcome. The steps for dialogs are
 * queued on the driver first, then an action such as a drop starts a job, and settle() keeps the
 * event loop turning until job, steps and modal widgets are gone. The helpers that return a bool
 * or a string leave the verdict to the caller, while settled(), dropped() and checkShown() record
 * a test failure themselves. ShownTitles works apart from these, as an event filter on one dialog.
 */
#include "WindowTestSupport.h"

#include "DialogTestSupport.h"
#include "ExportDialog.h"
#include "GuiTestSupport.h"
#include "Karvel.h"
#include "ModalDriver.h"
#include "ProgressDialog.h"
#include "SubtitleProcessor.h"
#include "ZoomableImageArea.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace WindowTestSupport {

bool start(Karvel& window, ModalDriver* driver)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !window.processor || !window.progressDialog)
        return false;
    if (driver)
        driver->ignore(window.progressDialog);
    return true;
}

bool settle(const Karvel& window, const ModalDriver& driver, int timeoutMs)
{
    // The condition is tested at once, so a running job or a pending step must exist before the
    // call; otherwise this returns true without waiting.
    return QTest::qWaitFor(
        [&]() { return !window.isJobRunning() && driver.stepsLeft() == 0 && !QApplication::activeModalWidget(); },
        timeoutMs);
}

bool dropAndSettle(Karvel& window, const ModalDriver& driver, const QString& path)
{
    return GuiTestSupport::dropFile(&window, path) && settle(window, driver);
}

void settled(const Karvel& window, const ModalDriver& driver)
{
    // A failing QVERIFY2 leaves only this function; the calling test goes on unless it checks
    // QTest::currentTestFailed().
    QVERIFY2(settle(window, driver), qPrintable(driver.report()));
    QVERIFY2(driver.done(), qPrintable(driver.report()));
}

void dropped(Karvel& window, const ModalDriver& driver, const QString& path)
{
    QVERIFY2(dropAndSettle(window, driver, path), qPrintable(driver.report()));
    QVERIFY2(driver.done(), qPrintable(driver.report()));
}

QString loadByDrop(Karvel& window, ModalDriver& driver, const QString& path)
{
    // The step has to be in place before the drop that leads to the dialog.
    driver.acceptConversionDialog();
    if (!dropAndSettle(window, driver, path) || !driver.done())
        return QStringLiteral("the load of %1 did not settle: %2").arg(path, driver.report());
    if (window.processor->frameCount() <= 0)
        return QStringLiteral("nothing was loaded from %1").arg(path);
    return QString();
}

void exportStep(ModalDriver& driver, QString* proposal, const std::function<void(ExportDialog*)>& setFields,
                bool save)
{
    // The step keeps the pointer, not the string, so the string behind proposal must still exist
    // when the dialog opens. It is filled before setFields can alter the name.
    driver.on<ExportDialog>([proposal, setFields, save](ExportDialog* d) {
        if (proposal)
            *proposal = d->fileName();
        if (setFields)
            setFields(d);
        d->findChild<QPushButton*>(QLatin1String(save ? "saveButton" : "cancelButton"))->click();
    });
}

QString logText(Karvel& window)
{
    return window.findChild<QPlainTextEdit*>(QStringLiteral("consoleOutput"))->toPlainText();
}

QStringList recentEntries(Karvel& window)
{
    QStringList entries;
    for (QAction* a : DialogTestSupport::child<QMenu>(&window, "menu_Recent_Files")->actions())
        entries.append(a->data().toString());
    return entries;
}

void checkShown(Karvel& window, int index)
{
    const auto image = [&window](const char* name) {
        return window.findChild<ZoomableImageArea*>(QLatin1String(name))->image();
    };
    const auto label = [&window](const char* name) {
        return window.findChild<QLabel*>(QLatin1String(name))->text();
    };
    // Two null images compare equal, so without this an empty view would match an empty processor.
    QVERIFY(!image("sourceImage").isNull());
    QCOMPARE(image("sourceImage"), window.processor->sourceImage());
    QCOMPARE(image("targetImage"), window.processor->targetImage());
    QCOMPARE(label("sourceInfoLabel"), window.processor->sourceInfoText(index));
    QCOMPARE(label("targetInfoLabel"), window.processor->targetInfoText(index));
}

} // namespace WindowTestSupport

ShownTitles::ShownTitles(QWidget* dialog)
    : QObject(dialog)
{
    dialog->installEventFilter(this);
}

bool ShownTitles::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show)
        titles.append(static_cast<QWidget*>(watched)->windowTitle());
    // The base class returns false, so the event still reaches the dialog.
    return QObject::eventFilter(watched, event);
}
