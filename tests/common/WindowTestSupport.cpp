#include "WindowTestSupport.h"

#include "GuiTestSupport.h"
#include "Karvel.h"
#include "ModalDriver.h"
#include "ProgressDialog.h"

#include <QApplication>
#include <QEvent>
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
    return QTest::qWaitFor(
        [&]() { return !window.isJobRunning() && driver.stepsLeft() == 0 && !QApplication::activeModalWidget(); },
        timeoutMs);
}

bool dropAndSettle(Karvel& window, const ModalDriver& driver, const QString& path)
{
    return GuiTestSupport::dropFile(&window, path) && settle(window, driver);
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
    return QObject::eventFilter(watched, event);
}
