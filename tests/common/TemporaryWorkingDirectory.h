#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A fresh empty folder made the working directory for as long as the object
// lives; the earlier working directory comes back when it goes.
class TemporaryWorkingDirectory
{
public:
    TemporaryWorkingDirectory()
        : previous(QDir::currentPath())
    {
        entered = dir.isValid() && QDir::setCurrent(dir.path());
    }
    ~TemporaryWorkingDirectory() { QDir::setCurrent(previous); }

    TemporaryWorkingDirectory(const TemporaryWorkingDirectory&) = delete;
    TemporaryWorkingDirectory& operator=(const TemporaryWorkingDirectory&) = delete;

    bool isValid() const { return entered; }
    QString path() const { return dir.path(); }

private:
    QString previous;
    QTemporaryDir dir;
    bool entered = false;
};
