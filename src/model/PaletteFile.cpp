/*
 * Saves a list of colours as INI text and loads it back, without alpha. Writing builds the whole
 * text before it opens the file and throws a QString on failure, while reading reports no error
 * and falls back to black. The size of the caller's vector decides how many keys are looked up, so
 * it must be set before the call.
 */
#include "PaletteFile.h"

#include "Constants.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace PaletteFile {

void write(const QString& fileName, const QVector<QColor>& colours)
{
    QByteArray text = QStringLiteral("#COL - created by %1\n").arg(programTitle).toUtf8();
    for (int i = colours.size() - 1; i >= 0; --i) {
        const QColor& c = colours[i];
        text += QStringLiteral("Color_%1=%2,%3,%4\n").arg(i).arg(c.red()).arg(c.green()).arg(c.blue()).toUtf8();
    }

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw QStringLiteral("Palette file '%1' can not be opened for writing.").arg(fileName);
    // The flush pushes buffered bytes out, so that a failure such as a full disk is noticed before
    // success is reported.
    const bool written = file.write(text) == text.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError)
        throw QStringLiteral("File: '%1' could not be written.").arg(fileName);
}

void read(const QString& fileName, QVector<QColor>& colours)
{
    const QFileInfo info(fileName);
    // Checked before QSettings is created, so an oversized file is not parsed at all. The fill
    // keeps the vector's size.
    if (!info.isFile() || info.size() > maxFileSize) {
        colours.fill(QColor(0, 0, 0));
        return;
    }
    // The "#COL" comment line makes QSettings report a format error although
    // every key is read, so its status says nothing here.
    const QSettings file(fileName, QSettings::IniFormat);
    for (int i = 0; i < colours.size(); ++i) {
        const QVariant value = file.value(QStringLiteral("Color_%1").arg(i));
        if (!value.isValid()) {
            colours[i] = QColor(0, 0, 0);
            continue;
        }
        // The INI reader hands a value with commas over as a list.
        const QStringList items = value.typeId() == QMetaType::QStringList
                                      ? value.toStringList()
                                      : value.toString().split(QLatin1Char(','));
        if (items.size() < 3)
            continue;
        int rgb[3];
        for (int c = 0; c < 3; ++c) {
            bool ok = false;
            const int n = items[c].trimmed().toInt(&ok, 10);
            // The mask wraps and does not clamp: 300 becomes 44 and -1 becomes 255.
            rgb[c] = ok ? n & 0xff : 0;
        }
        colours[i] = QColor(rgb[0], rgb[1], rgb[2]);
    }
}

} // namespace PaletteFile
