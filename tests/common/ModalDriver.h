#pragma once

#include <QColor>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

class QFileDialog;

// What a scripted step saw of a message box before it answered it.
struct MessageBoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// What a scripted step saw of a file dialog before it answered it.
struct FileDialogSeen {
    QString title;
    QString directory;
    QStringList nameFilters;
    QString selectedNameFilter;
};

// Answers modal widgets for a test. Every 10 ms it looks at the
// application's active modal widget; each new one gets the next scripted
// step. A modal widget that turns up when no step is left is recorded and
// rejected, so the test can fail naming it instead of hanging.
//
// Steps run from a queued call, not from inside the polling timer, so a
// step may itself open the next modal widget (click a button that runs
// exec()): the driver keeps polling inside that nested event loop, and when
// that widget has gone the first one, modal again, is not taken for a new one.
class ModalDriver : public QObject
{
    Q_OBJECT

public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalDriver(QObject* parent = nullptr);
    ~ModalDriver() override;

    // A step of its own: gets the modal widget.
    void add(Step step);
    // A step for one of our dialogs (or any widget class): fails the run
    // (recorded in problems()) when the modal widget is of another class.
    template <class T>
    void on(std::function<void(T*)> step)
    {
        add([this, step](QWidget* w) {
            if (T* t = qobject_cast<T*>(w))
                step(t);
            else
                wrongWidget(w, T::staticMetaObject.className());
        });
    }

    // Reads the message box into boxes() and clicks the given button.
    void answer(QMessageBox::StandardButton button);
    // Selects the file in a QFileDialog (the name may not exist yet, for a
    // save dialog) and accepts it; records what the dialog offered.
    void chooseFile(const QString& path);
    // Records the file dialog and cancels it.
    void cancelFileDialog();
    // Sets the colour of a QColorDialog and accepts it, or rejects it when
    // the colour is invalid.
    void chooseColor(const QColor& colour);
    // The conversion dialog: setFields (when given) fills in its fields,
    // then its OK or its Cancel button is clicked.
    void acceptConversionDialog(const std::function<void(QDialog*)>& setFields = {});
    void cancelConversionDialog();

    // Widgets that were modal before the driver was asked about them (a
    // dialog a test shows itself): never treated as new.
    void ignore(QWidget* widget);

    // True when every step ran and no modal widget came unexpected.
    bool done() const;
    // Steps left, widgets that came with no step left, wrong classes.
    QString report() const;
    int stepsLeft() const { return steps.size(); }

    const QList<MessageBoxSeen>& boxes() const { return seenBoxes; }
    const QList<FileDialogSeen>& fileDialogs() const { return seenFileDialogs; }
    // Class names (and titles) of the modal widgets the steps acted on.
    const QStringList& visited() const { return visitedWidgets; }

private:
    void recordFileDialog(const QFileDialog* dialog);
    void conversionDialogStep(const char* button, const std::function<void(QDialog*)>& setFields);
    void poll();
    void wrongWidget(QWidget* w, const char* expected);
    static QString describe(QWidget* w);

    QTimer timer;
    QList<Step> steps;
    QPointer<QWidget> last;
    QList<QPointer<QWidget>> ignored;
    // The widgets whose steps are running, the innermost last.
    QList<QPointer<QWidget>> running;
    bool pending = false;
    QStringList problems;
    QStringList visitedWidgets;
    QList<MessageBoxSeen> seenBoxes;
    QList<FileDialogSeen> seenFileDialogs;
};
