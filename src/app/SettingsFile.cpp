/*
 * Opens the INI file after first renaming one with the older name, and repairs the stored paths
 * only when that rename succeeded, so later openings leave the values alone.
 */
#include "SettingsFile.h"

#include "Constants.h"

#include <QFile>
#include <QSettings>

QString SettingsFile::restoreDriveColon(const QString& path)
{
    if (path.size() < 2)
        return path;
    const QChar drive = path[0];
    const bool isDriveLetter = (drive >= QLatin1Char('A') && drive <= QLatin1Char('Z'))
                               || (drive >= QLatin1Char('a') && drive <= QLatin1Char('z'));
    // A path that already has its colon, such as "C:/x", fails the separator test and comes back
    // unchanged, so repairing twice is harmless.
    if (!isDriveLetter || (path[1] != QLatin1Char('/') && path[1] != QLatin1Char('\\')))
        return path;
    QString fixed = path;
    fixed.insert(1, QLatin1Char(':'));
    return fixed;
}

std::unique_ptr<QSettings> SettingsFile::open(const QString& directory)
{
    const QString legacyName = QStringLiteral("%1/%2").arg(directory, legacySettingsFileName);
    const QString currentName = QStringLiteral("%1/%2").arg(directory, settingsFileName);

    // QFile::rename never overwrites: with a current file present the older
    // one stays where it is and nothing is rewritten.
    const bool migrated = QFile::exists(legacyName) && QFile::rename(legacyName, currentName);
    // Created after the rename, so that it reads the moved file's values.
    auto settings = std::make_unique<QSettings>(currentName, QSettings::IniFormat);
    if (migrated) {
        const QStringList keys = settings->allKeys();
        for (const QString& key : keys) {
            // Only loadPath and keys containing "recent" are treated as paths; other values stay
            // untouched.
            if (key != QLatin1String("loadPath") && !key.contains(QLatin1String("recent")))
                continue;
            const QString value = settings->value(key).toString();
            const QString fixed = restoreDriveColon(value);
            if (fixed != value)
                settings->setValue(key, fixed);
        }
        settings->sync();
    }
    return settings;
}
