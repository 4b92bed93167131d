#pragma once

#include <QDir>
#include <QString>

// Where the tests find the program, their fixtures and the shared samples.
namespace TestPaths {

inline QString binary() { return QStringLiteral(KARVEL_BINARY); }
inline QString data(const QString &name = QString())
{
    return QDir(QStringLiteral(KARVEL_TEST_DATA_DIR)).filePath(name);
}
inline QString samples(const QString &name = QString())
{
    return QDir::cleanPath(QDir(QStringLiteral(KARVEL_SAMPLES_DIR)).filePath(name));
}
inline bool haveSamples() { return QDir(QStringLiteral(KARVEL_SAMPLES_DIR)).exists(); }

} // namespace TestPaths
