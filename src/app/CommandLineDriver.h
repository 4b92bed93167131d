#pragma once

#include "CommandOptions.h"
#include "Constants.h"
#include "SubtitleProcessor.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <memory>

class QSettings;

// The batch converter behind the command line. It needs no window and no
// display: main parses the arguments first and opens the window only when
// they name a single existing file and no option; everything else runs
// here, and run() returns the process's exit code.
class CommandLineDriver
{
public:
    // What run() returns when the arguments are for the window.
    static constexpr int HandOverToWindow = -1;

    // The driver's own lines go to the two streams (the process's standard
    // output and standard error unless told otherwise).
    explicit CommandLineDriver(FILE* outStream = stdout, FILE* errStream = stderr);
    ~CommandLineDriver();
    CommandLineDriver(const CommandLineDriver&) = delete;
    CommandLineDriver& operator=(const CommandLineDriver&) = delete;

    // Parses a full argument list (program path first). The first argument
    // that is exactly "-o" is read as "--output". Returns true when the
    // arguments are one existing file and no option: windowFile() names it
    // exactly as given, and the window opens it.
    bool parse(const QStringList& arguments);
    QString windowFile() const { return handOverFile; }

    // Runs the command line parsed last: the usage text, the checks of the
    // options, the conversion of every file. Returns the exit code (0 after
    // the last file, 1 after any error, the usage text or the help). After
    // SIGINT or SIGTERM (when main has installed InterruptSignal) the file in
    // progress is left unwritten and no further file is started; run() then
    // says so on standard error and returns the signal's exit status,
    // 128 + its number, and main ends the process by the signal.
    int run();

    // The option table (built by the constructor) and the usage text.
    void buildCommandOptions();
    void printUsage(QTextStream& stream) const;
    const CommandOptions& commandOptions() const { return options; }

    // The sentence summing up the processor's warning and error counters,
    // which it resets; empty when both were 0.
    static QString warningSummaryText(SubtitleProcessor& processor);
    // Prints a non-empty summary sentence to standard output.
    void printWarningSummary();

    SubtitleProcessor* subtitleProcessor() const { return processor.get(); }
    // The absolute source and target paths of the batch, in conversion order.
    QStringList sourceList() const;
    QStringList targetList() const;

private:
    struct Pair {
        QString source;
        QString target;
    };

    bool isHandOver() const;
    int convert();
    bool targetAndOutputMode(QString& target);
    bool buildLists(const QString& target);
    bool evaluateOptions();
    bool checkOverlaps();
    bool checkWritable(const QString& target);
    bool convertPair(const Pair& pair);
    void loadHdDvdSup(const QString& source);
    void applyStreamOverrides();
    void syncSettings();
    static bool interrupted();
    void reportInterrupt(int signal);
    bool error(const QString& text);
    void output(const QString& text);

    CommandOptions options;
    QStringList arguments;
    QString handOverFile;
    QTextStream out;
    QTextStream err;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<SubtitleProcessor> processor;
    OutputMode outputMode = SubIdx;
    QVector<Pair> pairs;
    int converted = 0;         // pairs done in this run
    double screenRatio = 0.0;  // 0: no ratio given
    int lumHigh = 0;           // command-line luminance thresholds, 0: none
    int lumLow = 0;
    int language = -1;         // the language option's index, -1: none
    SubtitleProcessor::SettingsSnapshot batchSettings;  // as the options left them
    bool settingsWarningShown = false;
};
