#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

class EditPane;
class QDialog;
class QLineEdit;
class QWidget;

namespace GuiTestSupport {

// Makes the running test fail on the Qt warnings that betray broken
// wiring: a misspelt on_<object>_<signal> slot, a connect to a missing
// signal, threads destroyed while running, objects moved between threads
// wrongly. Call it in every window test's initTestCase().
void failOnQtWarnings();

// Grabs the widget and saves it as <name>.png in $KARVEL_SCREENSHOTS (by
// default screenshots/ beside the test binary); prints the path and
// returns the picture.
QImage saveScreenshot(QWidget* widget, const QString& name);
// Saves a picture made otherwise (several windows in one) the same way.
void saveScreenshot(const QImage& image, const QString& name);

// True when the image holds more than one colour.
bool hasSeveralColours(const QImage& image);

// Drags the file onto the widget and drops it there, as a file manager
// would: a drag-enter event, then, when that was accepted, a drop event,
// both with the file's URL. True when the drop was accepted.
bool dropFile(QWidget* widget, const QString& path);

// Shows the widget and waits until its window is active, so that its
// fields can take the keyboard focus.
bool showActive(QWidget* widget);
// Replaces a field's text key by key, through its validator.
void typeInto(QLineEdit* edit, const QString& text);

// Checks a widget of a form: the text it shows (as
// DialogTestSupport::shownText reads it) and its tool tip and, for a push
// button, that it is not auto-default and is the default button exactly
// when it is the one named.
void checkFormWidget(QWidget* form, const QString& name, const QString& text, const QString& toolTip,
                     const QString& defaultButton);
// Checks an editing dialog's window: modal, a title bar, neither a system
// menu nor a close button.
void checkEditingDialogWindow(QDialog* dialog);

// Drags a selection with the left button on a pane that fills its widget
// with the screen (no 16:9 frame), between two points of a screen of the
// given size.
void dragSelection(EditPane* pane, const QSize& screen, const QPoint& from, const QPoint& to);

} // namespace GuiTestSupport
