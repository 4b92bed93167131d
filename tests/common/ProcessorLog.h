#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "engine/SubtitleProcessor.h"

// Loads a file with the window's load job, run in this thread; the job's
// message, empty when it succeeded.
inline QString readStream(SubtitleProcessor& processor, const QString& file)
{
    QString result = QStringLiteral("no result from the load");
    QObject context;
    QObject::connect(&processor, &SubtitleProcessor::loadingSubtitleFinished, &context,
                     [&result](const QString& r) { result = r; });
    processor.fileName = file;
    processor.readSubtitleStream();
    return result;
}

// A processor whose log lines are collected instead of printed: every text
// sent through printX, printWarning and printError (and print, unless the log
// is terse) lands in `lines`, with the "WARNING: " / "ERROR: " prefixes the
// processor adds. The processor has a parent object, so nothing reaches
// standard output.
struct ProcessorLog {
    enum Verbosity {
        Verbose,  // verbatim on: print() lines are kept too
        Terse     // the processor's default: only printX, warnings and errors
    };

    QObject owner;
    SubtitleProcessor processor{&owner};
    QStringList lines;

    explicit ProcessorLog(Verbosity verbosity = Verbose)
    {
        processor.verbatim = verbosity == Verbose;
        QObject::connect(&processor, &SubtitleProcessor::printText, &owner,
                         [this](const QString& text) { lines.append(text); });
    }

    // Loads a file as readStream() does and builds the target list; the
    // load's message, empty when it succeeded.
    QString load(const QString& file)
    {
        const QString result = readStream(processor, file);
        if (result.isEmpty())
            processor.buildTargetCaptions();
        return result;
    }

    bool contains(const QString& text) const { return lines.contains(text); }
    QString all() const { return lines.join(QString()); }
    int count(const QString& text) const { return int(lines.count(text)); }
};
