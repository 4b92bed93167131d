#pragma once

#include <QString>
#include <QDir>
#include <QWidget>

#include "ConformanceFixtures.h"
#include "TemporaryWorkingDirectory.h"

// Small pieces shared by the tests of the dialogs.
namespace DialogTestSupport {

// The named child widget of the given class; ends the run when it is
// missing, since every later step would only crash on it.
template <class T>
T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return w;
}

// What a widget shows as its text: a button's or label's text, a group
// box's title, a combo box's current text, a line edit's text.
QString shownText(const QWidget* w);

// A temporary folder made current, holding the conformance fixtures; the
// previous current folder is restored when the object goes.
class FixtureFolder
{
public:
    // Empty on success, else what went wrong.
    QString make();
    QString filePath(const QString& name) const { return QDir(dir.path()).filePath(name); }

    ConformanceFixtures::FixtureSet fixtures;

private:
    TemporaryWorkingDirectory dir;
};

} // namespace DialogTestSupport
