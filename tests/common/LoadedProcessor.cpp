/*
 * Builds a processor on fresh settings: the old INI file goes, the given text is written, then
 * QSettings and the processor follow.
 */
#include "LoadedProcessor.h"
#include "ProcessorLog.h"

#include <QFile>

LoadedProcessor::LoadedProcessor(const QString& iniPath, const QByteArray& iniText)
    : iniPath(iniPath)
{
    QFile::remove(iniPath);
    if (!iniText.isEmpty()) {
        // Closed at the block's end, before QSettings reads it.
        QFile f(iniPath);
        if (f.open(QIODevice::WriteOnly))
            f.write(iniText);
    }
    settings = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
    processor = std::make_unique<SubtitleProcessor>(&owner, settings.get());
}

QString LoadedProcessor::load(const QString& path)
{
    return readStream(*processor, path);
}
