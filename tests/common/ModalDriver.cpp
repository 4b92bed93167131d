/*
 * Answers modal widgets from a queue of scripted steps. The timer calls poll(), which pairs a
 * newly modal widget with the oldest step and queues the call that runs it. The answer, file,
 * colour and conversion helpers only append steps through on(), so they must be called before the
 * widget they are meant for opens, in the order the widgets will appear. Whatever goes wrong is
 * collected in problems, which done() and report() read at the end.
 */
#include "ModalDriver.h"

#include "ConversionDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

ModalDriver::ModalDriver(QObject* parent)
    : QObject(parent)
{
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, &ModalDriver::poll);
    timer.start();
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::add(Step step)
{
    steps.append(std::move(step));
}

void ModalDriver::ignore(QWidget* widget)
{
    // Held as a QPointer, which turns null when the widget is destroyed, so a later widget at the
    // same address is not ignored by mistake.
    ignored.append(widget);
}

QString ModalDriver::describe(QWidget* w)
{
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle());
}

void ModalDriver::poll()
{
    // A step has been taken but has not started; taking another now would hand out two steps for
    // one moment.
    if (pending)
        return;
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == last)
        return;
    for (const QPointer<QWidget>& i : ignored)
        if (i == w)
            return;
    // A widget whose step still runs is modal again once the widget that
    // step opened has gone: it is no new widget.
    for (const QPointer<QWidget>& i : running)
        if (i == w)
            return;
    // Keeps later polls from giving the same widget a second step while it stays open.
    last = w;
    if (steps.isEmpty()) {
        problems.append(QStringLiteral("unexpected modal widget %1").arg(describe(w)));
        // Queued, so the dialog closes from the event loop and not inside the timer's slot.
        if (QDialog* d = qobject_cast<QDialog*>(w))
            QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
        else
            w->close();
        return;
    }
    Step step = steps.takeFirst();
    visitedWidgets.append(describe(w));
    pending = true;
    // The widget may be deleted before the queued call arrives; the QPointer is then null, and the
    // step is used up and reported.
    QPointer<QWidget> target(w);
    // Queued, so that a step which opens another modal widget runs its
    // nested event loop outside the polling timer's own delivery.
    QMetaObject::invokeMethod(
        this,
        [this, step, target]() {
            // Cleared before the step runs, since a step that opens another modal widget does not
            // return until that one closes, and poll() has to serve it meanwhile.
            pending = false;
            if (!target) {
                problems.append(QStringLiteral("a modal widget vanished before its step ran"));
                return;
            }
            // Steps nest like calls, so removeLast() takes off this step's own entry. If a step on
            // A opens B, the list is [A], then [A, B] while B's step runs, then [A] again, and
            // poll() still recognises A.
            running.append(target);
            step(target.data());
            running.removeLast();
        },
        Qt::QueuedConnection);
}

void ModalDriver::wrongWidget(QWidget* w, const char* expected)
{
    problems.append(QStringLiteral("expected a %1, got %2").arg(QString::fromLatin1(expected), describe(w)));
    // Closing the widget lets the code waiting in its exec() go on, so the test can end and show
    // the report.
    if (QDialog* d = qobject_cast<QDialog*>(w))
        d->reject();
    else
        w->close();
}

void ModalDriver::answer(QMessageBox::StandardButton button)
{
    on<QMessageBox>([this, button](QMessageBox* box) {
        MessageBoxSeen seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        if (QPushButton* d = box->defaultButton())
            seen.defaultButton = box->standardButton(d);
        // Recorded before the click, which closes the box, and also when the wanted button turns
        // out to be missing.
        seenBoxes.append(seen);
        if (QAbstractButton* b = box->button(button)) {
            b->click();
        } else {
            problems.append(QStringLiteral("message box \"%1\" has no button %2").arg(seen.text).arg(int(button)));
            box->reject();
        }
    });
}

void ModalDriver::recordFileDialog(const QFileDialog* dialog)
{
    FileDialogSeen seen;
    seen.title = dialog->windowTitle();
    seen.directory = dialog->directory().absolutePath();
    seen.nameFilters = dialog->nameFilters();
    seen.selectedNameFilter = dialog->selectedNameFilter();
    seenFileDialogs.append(seen);
}

void ModalDriver::chooseFile(const QString& path)
{
    on<QFileDialog>([this, path](QFileDialog* dialog) {
        recordFileDialog(dialog);
        // Qt's own dialog: the name goes into its file name field, which is
        // what accept() reads (selectFile() alone may not have reached the
        // field while the directory is still being read).
        dialog->selectFile(path);
        if (QLineEdit* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(path);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object
        // system.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

void ModalDriver::cancelFileDialog()
{
    on<QFileDialog>([this](QFileDialog* dialog) {
        recordFileDialog(dialog);
        dialog->reject();
    });
}

void ModalDriver::chooseColor(const QColor& colour)
{
    on<QColorDialog>([colour](QColorDialog* dialog) {
        if (colour.isValid()) {
            dialog->setCurrentColor(colour);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
    });
}

void ModalDriver::conversionDialogStep(const char* button, const std::function<void(QDialog*)>& setFields)
{
    on<ConversionDialog>([this, button, setFields](ConversionDialog* dialog) {
        // An empty function tests false, which is what cancelConversionDialog() passes. Fields are
        // filled in before the click because the click may close the dialog.
        if (setFields)
            setFields(dialog);
        if (QAbstractButton* b = dialog->findChild<QAbstractButton*>(QString::fromLatin1(button))) {
            b->click();
        } else {
            problems.append(QStringLiteral("the conversion dialog has no %1").arg(QString::fromLatin1(button)));
            dialog->reject();
        }
    });
}

void ModalDriver::acceptConversionDialog(const std::function<void(QDialog*)>& setFields)
{
    conversionDialogStep("okButton", setFields);
}

void ModalDriver::cancelConversionDialog()
{
    conversionDialogStep("cancelButton", {});
}

bool ModalDriver::done() const
{
    // A step leaves the list when it is queued, so without the pending test the last one would
    // count as done before it had started.
    return steps.isEmpty() && problems.isEmpty() && !pending;
}

QString ModalDriver::report() const
{
    // Visited widgets are listed after a successful run too, so text in the report does not by
    // itself mean failure; done() decides that.
    QStringList lines = problems;
    if (!steps.isEmpty())
        lines.append(QStringLiteral("%1 scripted step(s) never ran").arg(steps.size()));
    if (!visitedWidgets.isEmpty())
        lines.append(QStringLiteral("visited: ") + visitedWidgets.join(QStringLiteral(", ")));
    return lines.join(QStringLiteral("; "));
}
