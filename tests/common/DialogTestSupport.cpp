/*
 * Helps dialog tests by reading the text a widget shows and by filling a temporary folder with the
 * conversion fixtures.
 */
#include "DialogTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace DialogTestSupport {

// A null pointer or a widget of another kind gives an empty text.
QString shownText(const QWidget* w)
{
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    return QString();
}

// Returns an empty text on success; otherwise fixtures should not be used.
QString FixtureFolder::make()
{
    if (!dir.isValid())
        return QStringLiteral("no temporary working folder");
    fixtures = ConformanceFixtures::makeAll(dir.path());
    return fixtures.error;
}

} // namespace DialogTestSupport
