#pragma once

#include <QImage>
#include <QString>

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

// True when the image holds more than one colour.
bool hasSeveralColours(const QImage& image);

// Drags the file onto the widget and drops it there, as a file manager
// would: a drag-enter event, then, when that was accepted, a drop event,
// both with the file's URL. True when the drop was accepted.
bool dropFile(QWidget* widget, const QString& path);

} // namespace GuiTestSupport
