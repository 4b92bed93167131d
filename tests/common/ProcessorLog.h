#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "engine/SubtitleProcessor.h"

// A processor whose log lines are collected instead of printed: every text
// sent through print (verbatim on), printX, printWarning and printError lands
// in `lines`, with the "WARNING: " / "ERROR: " prefixes the processor adds.
struct ProcessorLog {
    QObject owner;
    SubtitleProcessor processor{&owner};
    QStringList lines;

    ProcessorLog()
    {
        processor.verbatim = true;
        QObject::connect(&processor, &SubtitleProcessor::printText, &owner,
                         [this](const QString& text) { lines.append(text); });
    }

    bool contains(const QString& text) const { return lines.contains(text); }
    QString all() const { return lines.join(QString()); }
    int count(const QString& text) const { return int(lines.count(text)); }
};
