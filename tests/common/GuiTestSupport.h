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

} // namespace GuiTestSupport
