#include "LoadedProcessor.h"

#include <QFile>
#include <QSignalSpy>

LoadedProcessor::LoadedProcessor(const QString& iniPath, const QByteArray& iniText)
    : iniPath(iniPath)
{
    QFile::remove(iniPath);
    if (!iniText.isEmpty()) {
        QFile f(iniPath);
        if (f.open(QIODevice::WriteOnly))
            f.write(iniText);
    }
    settings = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
    processor = std::make_unique<SubtitleProcessor>(&owner, settings.get());
}

QString LoadedProcessor::load(const QString& path)
{
    QSignalSpy done(processor.get(), &SubtitleProcessor::loadingSubtitleFinished);
    processor->fileName = path;
    processor->readSubtitleStream();
    return done.isEmpty() ? QStringLiteral("no result from the load") : done.at(0).at(0).toString();
}
