#pragma once

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>

#include "engine/SubtitleProcessor.h"

// A processor as the window holds it: with a parent object (log text goes
// out as printText, not to standard output) and a settings object on an INI
// file of its own. The file is written from iniText before the processor
// reads it, so a test can start from any stored settings.
struct LoadedProcessor {
    explicit LoadedProcessor(const QString& iniPath, const QByteArray& iniText = QByteArray());

    // Loads a stream in this thread, as the window's load job does; returns
    // the job's result (empty on success).
    QString load(const QString& path);

    QString iniPath;
    QObject owner;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<SubtitleProcessor> processor;
};
