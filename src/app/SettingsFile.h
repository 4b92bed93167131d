#pragma once

#include <QDir>
#include <QString>

#include <memory>

class QSettings;

// Opens the program's INI settings file in a directory (the working
// directory by default). A file of the older name found there is moved to
// the current name first, and the drive-letter paths it stores get the
// colon back that the older format left out ("C/x" becomes "C:/x"). Usable
// without any window, so the batch can share the file with the window.
class SettingsFile
{
public:
    static std::unique_ptr<QSettings> open(const QString& directory = QDir::currentPath());

    // "C/x" -> "C:/x"; any other text comes back unchanged.
    static QString restoreDriveColon(const QString& path);
};
