#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class ExportDialog;
class Karvel;
class ModalDriver;
class QWidget;

// Steps shared by the tests that drive the main window through its jobs.
namespace WindowTestSupport {

// Shows the window and waits until its first show has set it up; the
// driver (when given) then leaves the window's progress dialog alone, as
// a user would watch it.
bool start(Karvel& window, ModalDriver* driver = nullptr);

// Waits until no job runs, every scripted step of the driver has run and
// no modal widget is left open. False after the timeout.
bool settle(const Karvel& window, const ModalDriver& driver, int timeoutMs = 30000);

// Drops the file on the window and waits as settle() does; false when the
// drop was refused or the window did not settle.
bool dropAndSettle(Karvel& window, const ModalDriver& driver, const QString& path);

// Fails the running test, with the driver's report, unless the window
// settles and every scripted step of the driver has run.
void settled(const Karvel& window, const ModalDriver& driver);

// Drops the file on the window and checks as settled() does.
void dropped(Karvel& window, const ModalDriver& driver, const QString& path);

// Loads the file as a user would: a drop, with the conversion dialog
// accepted. Empty when it settled with every step run and captions
// loaded, else what went wrong.
QString loadByDrop(Karvel& window, ModalDriver& driver, const QString& path);

// The export dialog's step: records the proposal, lets `setFields` change
// the dialog, then presses Save (or Cancel).
void exportStep(ModalDriver& driver, QString* proposal, const std::function<void(ExportDialog*)>& setFields = {},
                bool save = true);

// The log pane's text.
QString logText(Karvel& window);

// The files of the recent-files menu, in its order.
QStringList recentEntries(Karvel& window);

// The views show caption `index` as the processor converted it last: both
// pictures and both info lines.
void checkShown(Karvel& window, int index);

} // namespace WindowTestSupport

// Records the window title of a dialog each time it is shown: the jobs'
// progress dialog, which a job shows and hides itself.
class ShownTitles : public QObject
{
    Q_OBJECT

public:
    explicit ShownTitles(QWidget* dialog);
    QStringList titles;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
