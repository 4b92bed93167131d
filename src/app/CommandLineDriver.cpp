/*
 * Turns a parsed command line into a batch of subtitle conversions, or leaves a lone file to the
 * window. parse() must come first. run() then chooses between usage text, hand-over and convert(),
 * and maps the outcome to an exit code. convert() creates the processor, derives the output mode
 * and the source/target pairs, applies the options and rules out overwrites. It then takes a
 * snapshot of the settings, from which each pair is converted. Checks report through error() and
 * return false, while deeper failures arrive as thrown QString messages. The count of finished
 * pairs is shared with the interrupt report, which uses it to name the file that was cut short.
 */
#include "CommandLineDriver.h"

#include "Console.h"
#include "FrameRates.h"
#include "InterruptSignal.h"
#include "Palette.h"
#include "PaletteFile.h"
#include "SettingsFile.h"
#include "SubtitleProcessor.h"
#include "SupXML.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>

namespace {

// Frame rates above this are refused: a frame would be shorter than 90 ticks.
constexpr double maxFrameRate = 1000.0;
// Pixel offsets and cropped lines beyond this cannot describe any screen.
constexpr int maxPixelOffset = 10000;
// The largest palette file the command line reads.
constexpr qint64 maxPaletteFileSize = 64 * 1024;

// The whole text must be a decimal number. The explicit base 10 refuses "0x10" and reads "010" as
// ten. On failure `value` is overwritten with 0, so callers must test the result before they use
// it.
bool toInt(const QString& text, int& value)
{
    bool ok = false;
    value = text.toInt(&ok, 10);
    return ok;
}

bool toFiniteDouble(const QString& text, double& value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

// Milliseconds to ticks, truncated toward zero, with one frame of room on
// either side of the 32-bit range for the snap to the frame grid.
bool msToTicks(double ms, double rounding, int& ticks)
{
    // A tick is 1/90 ms, so 500 ms gives 45000. With `rounding` 0.5 a value that is not negative
    // goes to the nearest tick: 33.333 ms is 2999.97, plus 0.5 is 3000.47, which becomes 3000.
    // With 0.0 it would be cut to 2999.
    const double t = std::trunc(ms * 90.0 + rounding);
    // The range is tested while the value is still a double, because converting a double that does
    // not fit into an int is undefined. The margin of 90000 ticks is one second, the length of a
    // frame at 1 fps, which is the lowest rate the options accept.
    if (!std::isfinite(t) || t > double(INT_MAX - 90000) || t < double(INT_MIN + 90000))
        return false;
    ticks = int(t);
    return true;
}

// Six significant digits for messages: 24000/1001 prints as "23.976" and 1.0 as "1".
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// Anchored, case-insensitive file-name pattern: "*" is any run of
// characters, "?" one character, everything else literal.
QRegularExpression wildcardPattern(const QString& pattern)
{
    // Characters are translated one at a time, so that a dot or bracket in a file name stays
    // literal. "a?.sup" becomes `a.\.sup`, which matches "ab.sup" but neither "a.sup" nor
    // "abxsup".
    QString expression;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            expression += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            expression += QLatin1Char('.');
        else
            expression += QRegularExpression::escape(QString(c));
    }
    // Without the anchors a pattern would also match inside longer names, and "a.sup" would pick
    // up "aa.sup.bak". The dot option lets "*" and "?" cover a line break in a file name as well.
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::CaseInsensitiveOption
                                  | QRegularExpression::DotMatchesEverythingOption);
}

// Swaps only the last extension and makes the path absolute: "movie.en.sup" in /d with "ifo" gives
// "/d/movie.en.ifo". The result is just a name; whether such a file exists is for the caller to
// test.
QString withSuffix(const QString& path, const char* suffix)
{
    const QFileInfo info(path);
    return QStringLiteral("%1/%2.%3").arg(info.absolutePath(), info.completeBaseName(), QLatin1String(suffix));
}

// A path in a form in which two names of one file compare equal, also for
// files that do not exist yet.
QString canonicalPath(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist, which is normal for a target.
    // Its directory is resolved instead and the name appended, so a target reached through a
    // linked folder still compares equal to the direct path. If the directory is missing too, the
    // plain absolute path has to do.
    const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    return dir.isEmpty() ? info.absoluteFilePath() : dir + QLatin1Char('/') + info.fileName();
}

// The files that a source is read from: itself and, for the two-file DVD
// formats, its partner of the same base name.
QStringList sourceFiles(const QString& source)
{
    // The partners are listed whether or not they exist, and the source itself can appear twice:
    // "/d/movie.idx" yields itself, then "/d/movie.idx" and "/d/movie.sub". checkOverlaps()
    // collects the names in a set, so repeats do no harm.
    QStringList files{source};
    const QString suffix = QFileInfo(source).suffix().toLower();
    if (suffix == QLatin1String("idx") || suffix == QLatin1String("sub"))
        files << withSuffix(source, "idx") << withSuffix(source, "sub");
    else if (suffix == QLatin1String("sup") || suffix == QLatin1String("ifo"))
        files << withSuffix(source, "sup") << withSuffix(source, "ifo");
    return files;
}

} // namespace

// The option table is built here, so parse() can be called straight after construction, and again
// later with other arguments. The processor is not created before convert().
CommandLineDriver::CommandLineDriver(FILE* outStream, FILE* errStream)
    : out(outStream), err(errStream)
{
    Console::prepare(out);
    Console::prepare(err);
    buildCommandOptions();
}

// convert() registers the address of the processor's cancel flag with InterruptSignal. It has to
// be withdrawn while the processor still exists, otherwise a late signal would write into freed
// memory. Members are destroyed only after this body has run, so the pointer is still good here.
CommandLineDriver::~CommandLineDriver()
{
    if (processor)
        InterruptSignal::forgetCancelFlag(&processor->cancelRequested);
}

// The names registered here are the same strings that evaluateOptions(), targetAndOutputMode() and
// run() ask for, so a renamed option must be changed in both places. A new option needs an entry
// here for the parser and the usage text, and a block in evaluateOptions() to take effect.
void CommandLineDriver::buildCommandOptions()
{
    // Starting from an empty table keeps a repeated call from registering every option twice.
    options = CommandOptions();
    using P = CommandOptions::ParamType;
    const P none = CommandOptions::NoValue;
    const P value = CommandOptions::ValueRequired;
    const QString offsetHelp = QStringLiteral("\tSet optional +/- offset to move captions by.");

    options.addSection(QStringLiteral("Options"));
    options.add(QStringLiteral("h"), QStringLiteral("\tList options"), none);
    options.alias(QStringLiteral("h"), QStringLiteral("help"));
    options.add(QStringLiteral("load-settings"), QStringLiteral("\tSet to load settings stored in INI file."), none);
    options.add(QStringLiteral("resolution"),
                QStringLiteral("\tSet resolution to 480, 576, 720 or 1080. Default: 576. "
                               "\tSupported values: keep, ntsc=480, pal=576, 1440x1080."), value);
    options.add(QStringLiteral("fps-source"),
                QStringLiteral("\tSynchronize source frame rate to <x>. Default: auto. "
                               "\tSupported values: 24p=23.976, 25p=25, 30p=29.967."), value);
    options.add(QStringLiteral("fps-target"),
                QStringLiteral("\tConvert the target frame rate to <x>. Default: keep. "
                               "\tSupported values: 24p=23.976, 25p=25, 30p=29.967."), value);
    options.add(QStringLiteral("delay"), QStringLiteral("\tSet delay in ms. Default: 0.0. "), value);
    options.add(QStringLiteral("filter"),
                QStringLiteral("\tSet the filter to use for scaling. Default: bilinear. "
                               "\tSupported values: bilinear, triangle, bicubic, bell, "
                               "\tb-spline, hermite, lanczos3, mitchell."), value);
    options.add(QStringLiteral("palette-mode"), QStringLiteral("\tPalette mode: keep, create, dither. Default: create. "), value);
    options.add(QStringLiteral("minimum-time"), QStringLiteral("\tSet the minimum display time in ms. Default: 500."), value);
    options.add(QStringLiteral("merge-time"), QStringLiteral("\tSet max time diff to merge subs in ms. Default: 200."), value);
    // The trailing 1 is given to the two ratio options alone and ties them together as
    // alternatives: a parse is expected to report at most one of them. evaluateOptions() relies on
    // that and looks at move-in-ratio first.
    options.add(QStringLiteral("move-in-ratio"), QStringLiteral("\tMove captions from inside screen ratio <x>."), value, 1);
    options.add(QStringLiteral("move-out-ratio"), QStringLiteral("\tMove captions from outside screen ratio <x>."), value, 1);
    options.add(QStringLiteral("move-y-offset"), offsetHelp, value);
    options.add(QStringLiteral("move-x"),
                QStringLiteral("\tMove captions horizontally from specified position. "
                               "\tSupported values: left, right, center, origin."), value);
    options.add(QStringLiteral("move-x-offset"), offsetHelp, value);
    options.add(QStringLiteral("crop-y"), QStringLiteral("\tCrop the upper/lower n lines. Default: 0"), value);
    options.add(QStringLiteral("alpha-crop"), QStringLiteral("\tSet the alpha cropping threshold. Default: 10"), value);
    options.add(QStringLiteral("scale-x"), QStringLiteral("\tScale captions horizontally by factor. Default 1.0."), value);
    options.add(QStringLiteral("scale-y"), QStringLiteral("\tScale captions vertically by factor. Default 1.0."), value);
    options.add(QStringLiteral("no-export-palette"), QStringLiteral("\tDo not export palette file."), none);
    options.add(QStringLiteral("export-palette"), QStringLiteral("\tExport target palette in PGCEdit format."), none);
    options.add(QStringLiteral("forced-only"), QStringLiteral("\tExport only forced subtitles."), none);
    options.add(QStringLiteral("force-all"),
                QStringLiteral("\tSet or clear the forced flag for all subpictures. "
                               "\tSupported values: set/clear."), value);
    options.add(QStringLiteral("swap"), QStringLiteral("\tSwap Cr/Cb components."), none);
    options.add(QStringLiteral("no-fix-invisible"), QStringLiteral("\tDo not fix zero alpha frame palette."), none);
    options.add(QStringLiteral("fix-invisible"), QStringLiteral("\tFix zero alpha frame palette."), none);
    options.add(QStringLiteral("no-verbatim"), QStringLiteral("\tSwitch off verbatim console output mode."), none);
    options.add(QStringLiteral("verbatim"), QStringLiteral("\tSwitch on verbatim console output mode."), none);

    options.addSection(QStringLiteral("Options only for SUB/IDX or SUP/IFO as target"));
    options.add(QStringLiteral("alpha-thr"), QStringLiteral("\tSet alpha threshold 0..255. Default 80."), value);
    options.add(QStringLiteral("med-low-thr"), QStringLiteral("\tSet luminance low/med threshold 0..255."), value);
    options.add(QStringLiteral("med-hi-thr"), QStringLiteral("\tSet luminance med/hi threshold 0..255."), value);
    options.add(QStringLiteral("language"), QStringLiteral("\tSet language to <n>. Default: de (Vobsub Only)."), value);
    options.add(QStringLiteral("palette-file"), QStringLiteral("\tLoad palette file <n>. Overrides default palette."), value);

    options.addSection(QStringLiteral("Output"));
    options.add(QStringLiteral("o"), QStringLiteral("\tSpecify output file."), value);
    options.alias(QStringLiteral("o"), QStringLiteral("output"));
}

void CommandLineDriver::printUsage(QTextStream& stream) const
{
    Console::writeLine(stream, programTitle + QLatin1Char(' ') + programCredit);
    Console::writeLine(stream, QStringLiteral("Syntax:"));
    Console::writeLine(stream, programName.toLower() + QStringLiteral(" [options] -o outfile infile"));
    options.showUsage(stream);
    Console::writeLine(stream, QString());
    Console::writeLine(stream, QStringLiteral("Wildcard support:"));
    Console::writeLine(stream, QStringLiteral("Use \"*\" for any character and \"?\" for one character in the source name"));
    Console::writeLine(stream, QStringLiteral("Use exactly one \"*\" in the target file name."));
    Console::writeLine(stream, QStringLiteral("Example:"));
    Console::writeLine(stream, QStringLiteral("karvel++ --resolution 720 --fps-target 25p -o dvd_*.sub 'movie* 1?.sup'"));
}

// Returns true when the command line is nothing but one existing file, which is then kept in
// `handOverFile` for the window. In all other cases `handOverFile` is emptied, so nothing is left
// over from an earlier parse, and the caller goes on to run().
bool CommandLineDriver::parse(const QStringList& args)
{
    arguments = args;
    // The search starts at index 1 because entry 0 is the program name. Only the first "-o" is
    // rewritten to the long form, before the parser sees the list.
    const int o = arguments.indexOf(QStringLiteral("-o"), 1);
    if (o > 0)
        arguments[o] = QStringLiteral("--output");
    options.parse(arguments);
    handOverFile = isHandOver() ? options.positional().first() : QString();
    return !handOverFile.isEmpty();
}

bool CommandLineDriver::isHandOver() const
{
    return options.positional().size() == 1 && options.count(QStringLiteral("h")) == 0
           && options.unrecognized().isEmpty() && options.missingParameters().isEmpty()
           && options.parameters().isEmpty() && QFileInfo::exists(options.positional().first());
}

// Always returns false, so that a bool method can report and fail in one statement with `return
// error(...)`.
bool CommandLineDriver::error(const QString& text)
{
    Console::writeLine(err, text);
    return false;
}

void CommandLineDriver::output(const QString& text)
{
    Console::writeLine(out, text);
}

// Returns 0 only when every pair was converted. Usage errors and failures give 1, a lone existing
// file gives HandOverToWindow, and a signal gives its own exit status. The number of positional
// arguments is tested first, so a help request without a file prints the usage through that
// branch.
int CommandLineDriver::run()
{
    if (options.positional().size() != 1) {
        printUsage(out);
        return 1;
    }
    if (options.count(QStringLiteral("h")) > 0) {
        printUsage(out);
        return 1;
    }
    if (options.showUnrecognizedWarning(err)) {
        printUsage(out);
        return 1;
    }
    if (options.parameters().isEmpty()) {
        const QString file = options.positional().first();
        if (QFileInfo::exists(file))
            return HandOverToWindow;
        error(QStringLiteral("ERROR: File '%1' does not exist.").arg(file));
        return 1;
    }

    // convertPair() catches its own exceptions, so what arrives here was thrown during the
    // preparation, for example while the settings or a palette file were read. Both kinds end as
    // one error line and exit code 1.
    int exitCode = 1;
    try {
        exitCode = convert();
    } catch (const QString& message) {
        error(QStringLiteral("ERROR: ") + message);
        exitCode = 1;
    } catch (const std::exception& e) {
        error(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(e.what()));
        exitCode = 1;
    }
    // Asked after convert() has returned or thrown, and it overrides the code found so far. A
    // signal that comes in once the last file is complete therefore still decides the exit status.
    if (const int signal = InterruptSignal::settle()) {
        reportInterrupt(signal);
        exitCode = InterruptSignal::exitStatus(signal);
    }
    syncSettings();
    return exitCode;
}

bool CommandLineDriver::interrupted()
{
    return InterruptSignal::received() != 0;
}

// `converted` doubles as an index: it grows only after a pair has succeeded, so `pairs[converted]`
// is the file that was cut short. With five pairs and a signal during the third, it is 2: the
// third source is named and the 2 files before it are reported complete. An empty list means that
// the signal came before any pairs were built.
void CommandLineDriver::reportInterrupt(int signal)
{
    const QString by = QStringLiteral("interrupted by signal ") + InterruptSignal::name(signal);
    if (converted < pairs.size()) {
        // The file in progress, or the next one: its export had not been put
        // in place, so its targets are as they were.
        QString line = QStringLiteral("karvel: conversion of '%1' %2; nothing of it was written")
                           .arg(QDir::toNativeSeparators(pairs[converted].source), by);
        if (converted > 0)
            line += QStringLiteral(", the %1 file(s) before it are complete").arg(converted);
        error(line);
    } else if (!pairs.isEmpty()) {
        error(QStringLiteral("karvel: conversion %1 after its last file; all %2 file(s) are complete")
                  .arg(by)
                  .arg(pairs.size()));
    } else {
        error(QStringLiteral("karvel: conversion %1; nothing was written").arg(by));
    }
}

void CommandLineDriver::syncSettings()
{
    if (!settings)
        return;
    // This runs after every converted file and once more at the end of run(), so the flag keeps an
    // unwritable settings file from producing the same warning again and again. Without
    // --load-settings there is no settings object and nothing to do.
    settings->sync();
    // Only a failed write counts: a comment line in the file reads as a
    // format error although every key was read.
    if (settings->status() == QSettings::AccessError && !settingsWarningShown) {
        settingsWarningShown = true;
        output(QStringLiteral("WARNING: The settings file '%1' can not be written.")
                   .arg(QDir::toNativeSeparators(settings->fileName())));
    }
}

int CommandLineDriver::convert()
{
    // The assignments below destroy the processor of an earlier run, so its cancel flag must be
    // unregistered first.
    if (processor)
        InterruptSignal::forgetCancelFlag(&processor->cancelRequested);
    if (options.count(QStringLiteral("load-settings")) > 0) {
        // The processor receives a bare pointer to the settings object, which stays owned by the
        // driver. It must therefore be opened before the processor is made and must not be
        // replaced while that processor is in use.
        settings = SettingsFile::open();
        processor = std::make_unique<SubtitleProcessor>(nullptr, settings.get());
    } else {
        processor = std::make_unique<SubtitleProcessor>(nullptr, nullptr);
    }
    // SIGINT or SIGTERM cancels the processor's work like the window's
    // Cancel button: the export stops at the next caption and removes its
    // temporary files.
    InterruptSignal::cancelOnSignal(&processor->cancelRequested);
    converted = 0;

    QString target;
    // The order matters. The output mode is set on the processor first, then the pairs are listed
    // and the options applied. checkOverlaps() comes last because it asks the processor which
    // files it would write, and by then the processor is configured. The first step that fails has
    // already printed its reason and the rest are skipped.
    if (!targetAndOutputMode(target) || !buildLists(target) || !evaluateOptions() || !checkOverlaps())
        return 1;
    // What a load derives from its stream must not reach the next file.
    batchSettings = processor->saveSettings();

    // The batch ends at the first pair that fails: later sources are not touched, and files
    // already finished stay. Testing for a signal before each pair keeps a new conversion from
    // starting after a cancel.
    for (const Pair& pair : pairs) {
        if (interrupted() || !convertPair(pair))
            return 1;
        ++converted;
    }
    if (interrupted())
        return 1;
    output(QStringLiteral("\nConversion of %1 file(s) finished\n").arg(pairs.size()));
    return 0;
}

// The last extension of the target alone selects the output format, ignoring case: "dvd_*.SUB" and
// "dvd_*.idx" both give SUB/IDX, ".sup" means Blu-ray SUP, and ".ifo" means SUP/IFO. The processor
// must already exist. A repeated output option is refused rather than letting one of them win.
bool CommandLineDriver::targetAndOutputMode(QString& target)
{
    if (options.count(QStringLiteral("o")) == 0)
        return error(QStringLiteral("ERROR: No output file specified."));
    if (options.count(QStringLiteral("o")) > 1)
        return error(QStringLiteral("ERROR: More than one output file given."));
    target = options.value(QStringLiteral("o")).toString();
    const QString suffix = QFileInfo(target).suffix().toLower();
    if (suffix.isEmpty())
        return error(QStringLiteral("ERROR: No extension given for target %1").arg(target));
    if (suffix == QLatin1String("sup"))
        outputMode = BluRaySup;
    else if (suffix == QLatin1String("sub") || suffix == QLatin1String("idx"))
        outputMode = SubIdx;
    else if (suffix == QLatin1String("xml"))
        outputMode = XmlPng;
    else if (suffix == QLatin1String("ifo"))
        outputMode = SupIfo;
    else
        return error(QStringLiteral("ERROR: Unknown extension of target %1").arg(target));
    processor->setOutputMode(outputMode);
    return true;
}

bool CommandLineDriver::buildLists(const QString& target)
{
    const QString source = options.positional().first();
    const QString star = QStringLiteral("*");
    pairs.clear();
    // Without a star in the source there is exactly one pair and no directory is read. Whether the
    // file exists is tested later by convertPair(). A star in the target is still filled in:
    // "movie.sup" with "dvd_*.sub" gives "dvd_movie.sub".
    if (!source.contains(star)) {
        const QFileInfo info(source);
        QString name = target;
        name.replace(star, info.completeBaseName());
        pairs.append({info.absoluteFilePath(), QFileInfo(name).absoluteFilePath()});
        return true;
    }

    // Only the file-name part holds wildcards; the directory is taken as written.
    const QFileInfo pattern(source);
    const QDir dir(pattern.absolutePath());
    const QRegularExpression match = wildcardPattern(pattern.fileName());
    QFileInfoList files;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (entry.isFile() && !entry.isHidden() && match.match(entry.fileName()).hasMatch())
            files.append(entry);
    }
    // The directory was read unsorted, so the batch order is fixed here. Names that differ only in
    // case compare equal at first, and the case-sensitive comparison then decides, so the order
    // does not depend on the file system: "A.sup", "a.sup", "B.sup".
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const int c = a.fileName().compare(b.fileName(), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.fileName() < b.fileName();
    });
    if (files.isEmpty())
        return error(QStringLiteral("ERROR: No match found for '%1'").arg(source));
    if (!target.contains(star))
        return error(QStringLiteral("ERROR: No wildcards in target string!"));
    // The star in the target stands for the whole base name of the source, not just the part that
    // the source's star matched. "movie* 1?.sup" with "dvd_*.sub" turns "movie x 12.sup" into
    // "dvd_movie x 12.sub".
    for (const QFileInfo& file : files) {
        QString name = target;
        name.replace(star, file.completeBaseName());
        pairs.append({file.absoluteFilePath(), QFileInfo(name).absoluteFilePath()});
    }
    return true;
}

// Runs once for the whole batch before anything is written. The files of all sources are collected
// first, so a target of the first pair that would destroy the source of the third is found in
// time.
bool CommandLineDriver::checkOverlaps()
{
    // Nothing may be written over a file that a source is read from, and no
    // two sources may write the same file.
    QSet<QString> readFrom;  // canonical paths
    for (const Pair& pair : pairs)
        for (const QString& file : sourceFiles(pair.source))
            readFrom.insert(canonicalPath(file));
    QHash<QString, QString> writtenBy;
    for (const Pair& pair : pairs) {
        // One target can stand for several files, so every name the processor would write is
        // tested. Sources "a.sup" and "a.idx" with the target "x_*.sub" both lead to "x_a.sub" and
        // are refused. A path that turns up again for the same source is no conflict.
        for (const QString& file : processor->exportFileNames(pair.target)) {
            const QString path = canonicalPath(file);
            if (readFrom.contains(path))
                return error(QStringLiteral("ERROR: Target file '%1' would overwrite a source file.").arg(file));
            if (writtenBy.contains(path) && writtenBy.value(path) != pair.source)
                return error(QStringLiteral("ERROR: Target file '%1' would be written for both '%2' and '%3'.")
                                 .arg(file, writtenBy.value(path), pair.source));
            writtenBy.insert(path, pair.source);
        }
    }
    return true;
}

// convertPair() calls this twice: before the load, so that a hopeless target is refused early, and
// again before the export, when the list of files is complete. Files that do not exist yet pass,
// while a directory or other non-file under a target's name is refused. A target directory that
// does not exist also passes this check.
bool CommandLineDriver::checkWritable(const QString& target)
{
    // The files are written beside their targets and renamed over them,
    // which would replace a read-only file: refuse one before that.
    const QStringList files = processor->exportFileNames(target);
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (info.exists() && (!info.isFile() || !info.isWritable()))
            return error(QStringLiteral("Target file '%1' is write protected.").arg(file));
    }
    const QFileInfo dir(QFileInfo(target).absolutePath());
    if (dir.isDir() && !dir.isWritable())
        return error(QStringLiteral("Target file '%1' is write protected.").arg(dir.filePath()));
    return true;
}

// Options are applied in the fixed order below, whatever their order on the command line, and
// later blocks build on earlier ones. Resolution and fps-target settle the target rate to which
// delay and minimum-time are snapped, and crop-y looks at the chosen resolution. The first illegal
// value ends the method; options before it have been applied by then, but convert() gives up
// without using them.
bool CommandLineDriver::evaluateOptions()
{
    SubtitleProcessor& p = *processor;
    auto given = [this](const char* name) { return options.count(QLatin1String(name)) > 0; };
    auto text = [this](const char* name) { return options.value(QLatin1String(name)).toString(); };
    auto lowered = [&text](const char* name) { return text(name).toLower(); };
    // Shared scratch values. Each parse overwrites them, even when it fails, so they mean
    // something only inside the block that has just filled them.
    int i = 0;
    double d = 0.0;

    if (given("alpha-thr")) {
        const QString v = text("alpha-thr");
        if (!toInt(v, i) || i < 0 || i > 255)
            return error(QStringLiteral("ERROR: Illegal number range for alpha threshold: %1").arg(v));
        p.alphaThreshold = i;
        output(QStringLiteral("OPTION: Set alpha threshold to %1").arg(v));
    }
    if (given("med-low-thr")) {
        const QString v = text("med-low-thr");
        if (!toInt(v, i) || i < 0 || i > 255)
            return error(QStringLiteral("ERROR: Illegal number range for luminance: %1").arg(v));
        // Kept in the driver as well, because a load replaces the processor's thresholds and
        // applyStreamOverrides() has to put this one back. A value of 0 passes the range check but
        // leaves the existing threshold alone, here and there. Entry 1 of the list is the low
        // threshold, entry 0 the high one.
        lumLow = i;
        if (i > 0 && p.luminanceThreshold.size() > 1)
            p.luminanceThreshold[1] = i;
        output(QStringLiteral("OPTION: Set med/low luminance threshold to %1").arg(v));
    }
    if (given("med-hi-thr")) {
        const QString v = text("med-hi-thr");
        // The high threshold must lie above the low one, or the four colours
        // could not be told apart.
        if (!toInt(v, i) || i < 0 || i > 255 || (i > 0 && lumLow > 0 && lumLow >= i))
            return error(QStringLiteral("ERROR: Illegal number range for luminance: %1").arg(v));
        // Equal values are refused too: low 100 with high 100 fails, low 99 with high 100 passes.
        // When only one of the two is given, its partner comes from the stream, so the order can
        // be checked only after the load.
        lumHigh = i;
        if (i > 0 && !p.luminanceThreshold.isEmpty())
            p.luminanceThreshold[0] = i;
        output(QStringLiteral("OPTION: Set med/hi luminance threshold to %1").arg(v));
    }
    if (given("resolution")) {
        const QString v = lowered("resolution");
        if (v == QLatin1String("keep")) {
            p.convertResolution = false;
        } else {
            // `i` counts only when `isNumber` is true, hence the pairing in each test below. `r`
            // and `rate` start without a value: each accepted branch must set both, and the final
            // else returns.
            const bool isNumber = toInt(v, i);
            Resolution r;
            double rate;
            if (v == QLatin1String("pal") || (isNumber && i == 576)) {
                r = Pal;
                rate = 25.0;
            } else if (v == QLatin1String("ntsc") || (isNumber && i == 480)) {
                r = Ntsc;
                rate = 30000.0 / 1001.0;
            } else if (v == QLatin1String("720p") || (isNumber && i == 720)) {
                r = Hd720;
                rate = 24000.0 / 1001.0;
            } else if (v == QLatin1String("1440x1080")) {
                r = Hd1440x1080;
                rate = 24000.0 / 1001.0;
            } else if (v == QLatin1String("1080p") || (isNumber && i == 1080)) {
                r = Hd1080;
                rate = 24000.0 / 1001.0;
            } else {
                return error(QStringLiteral("ERROR: Illegal resolution: %1").arg(v));
            }
            p.convertResolution = true;
            // A resolution brings its customary frame rate along, but only when fps-target is
            // absent. "--resolution 576" alone sets 25 fps. With "--fps-target 24p" the rate is
            // left to that option's block, and with "--fps-target keep" neither block changes it.
            if (!given("fps-target"))
                p.setFpsTrg(rate);
            p.resolutionTrg = r;
            output(QStringLiteral("OPTION: Set resolution to %1").arg(resolutionDisplayNames.value(r)));
        }
    }
    if (given("language")) {
        const QString v = text("language");
        int found = -1;
        // The comparison is with the code in column 1 and is case-sensitive; the search stops at
        // the first match. value() yields an empty string for a row that is too short instead of
        // failing.
        for (int l = 0; l < languageTable.size() && found < 0; ++l)
            if (languageTable[l].value(1) == v)
                found = l;
        if (found < 0) {
            error(QStringLiteral("ERROR: Unknown language %1").arg(v));
            error(QStringLiteral("Use one of the following 2 character codes:"));
            for (const QStringList& entry : languageTable)
                error(QStringLiteral("    %1 - %2").arg(entry.value(1), entry.value(0)));
            return false;
        }
        p.languageIndex = found;
        // Remembered beside the processor's own index, since loading a stream overwrites that one.
        // applyStreamOverrides() restores it for every file.
        language = found;
        output(QStringLiteral("OPTION: Set language to %1 (%2)").arg(languageTable[found].value(0), v));
    }
    if (given("palette-file")) {
        const QString v = text("palette-file");
        const QFileInfo info(v);
        if (!info.exists() || !info.isFile())
            return error(QStringLiteral("ERROR: No palette file found at: %1").arg(v));
        // The size is tested before QSettings parses the file, so a large file given by mistake is
        // never read in. After that, the presence of the first colour key decides whether it
        // counts as a palette file.
        if (info.size() > maxPaletteFileSize)
            return error(QStringLiteral("ERROR: Not a valid palette file"));
        QSettings file(v, QSettings::IniFormat);
        if (!file.allKeys().contains(QStringLiteral("Color_0")))
            return error(QStringLiteral("ERROR: Not a valid palette file"));
        // The list starts with the present palette, so colours that the file does not change keep
        // their values. Only entries that differ after the read are written back to the palette.
        QVector<QColor> colours(16);
        for (int e = 0; e < 16; ++e)
            colours[e] = p.currentDvdPalette->entryColor(e);
        const QVector<QColor> before = colours;
        PaletteFile::read(v, colours);
        for (int e = 0; e < 16; ++e)
            if (colours[e] != before[e])
                p.currentDvdPalette->setEntryColor(e, colours[e]);
        output(QStringLiteral("OPTION: Loaded palette from %1").arg(v));
    }
    if (given("forced-only")) {
        p.exportForcedOnly = true;
        output(QStringLiteral("OPTION: Exporting only forced subtitles."));
    }
    if (given("swap")) {
        p.swapCrCb = true;
        output(QStringLiteral("OPTION: Swapping Cr/Cb components."));
    }
    if (given("fps-source")) {
        const QString v = lowered("fps-source");
        if (v != QLatin1String("auto")) {
            // The limits keep a frame between 90 ticks (1000 fps) and 90000 ticks (1 fps). The
            // upper length is the margin that msToTicks() leaves for snapping, so lowering the 1.0
            // here would need a larger margin there. The word "auto" skips all of this and leaves
            // the processor's source rate untouched.
            const double rate = parseFrameRate(v);
            if (!std::isfinite(rate) || rate < 1.0 || rate > maxFrameRate)
                return error(QStringLiteral("ERROR: Invalid source framerate: %1").arg(v));
            p.fpsSrc = rate;
            // A rate given by the user holds for the run, also when the
            // settings file is used.
            p.fpsSrcFixed = true;
            p.fpsSrcKnown = true;
        }
        output(QStringLiteral("OPTION: synchronize target framerate to %1").arg(v));
    }
    if (given("fps-target")) {
        const QString v = lowered("fps-target");
        if (v != QLatin1String("keep")) {
            const double rate = parseFrameRate(v);
            if (!std::isfinite(rate) || rate < 1.0 || rate > maxFrameRate)
                return error(QStringLiteral("ERROR: Invalid target framerate: %1").arg(v));
            // The target rate must stop following the source, or the rate of a loaded stream could
            // take the place of the one given here.
            p.fpsTrgFollowsSrc = false;
            p.convertFPS = true;
            p.setFpsTrg(rate);
            output(QStringLiteral("OPTION: Converting framerate from %1fps to %2fps").arg(number(p.fpsSrc), number(p.fpsTrg)));
        }
    }
    if (given("delay")) {
        const QString v = text("delay");
        int ticks = 0;
        if (!toFiniteDouble(v, d) || !msToTicks(d, 0.0, ticks))
            return error(QStringLiteral("ERROR: Illegal delay value: %1").arg(v));
        // The value is moved onto the frame grid of the target rate, which the blocks above must
        // have settled. At 25 fps a frame is 3600 ticks, so 100 ms, or 9000 ticks, falls between
        // two frames. The message therefore prints the snapped delay, which can differ from the
        // number typed. Negative delays are allowed.
        p.delayPTS = snapToFrameGrid(ticks, p.fpsTrg);
        output(QStringLiteral("OPTION: Set delay to %1").arg(number(p.delayPTS / 90.0)));
    }
    if (given("minimum-time")) {
        const QString v = text("minimum-time");
        int ticks = 0;
        if (!toFiniteDouble(v, d) || d < 0 || !msToTicks(d, 0.0, ticks))
            return error(QStringLiteral("ERROR: Illegal value for minimum display time: %1").arg(v));
        p.minTimePTS = snapToFrameGrid(ticks, p.fpsTrg);
        // Giving a minimum time also switches on the lengthening of short captions; the number
        // alone would not.
        p.fixShortFrames = true;
    }
    if (given("move-in-ratio") || given("move-out-ratio")) {
        const bool inside = given("move-in-ratio");
        const QString v = text(inside ? "move-in-ratio" : "move-out-ratio");
        p.moveModeY = inside ? MoveModeY::Inside : MoveModeY::Outside;
        p.applyMoveAllSettings = true;
        // The ratio must be wider than 16:9, or about 1.778, since otherwise the picture would
        // leave no bars above and below: 2.35 passes and 1.77 is refused. The ratio is only stored
        // here; convertPair() turns it into the bar height. move-y-offset is read only together
        // with a ratio.
        if (!toFiniteDouble(v, d) || d <= 16.0 / 9.0)
            return error(QStringLiteral("ERROR: Invalid screen ratio: %1").arg(v));
        screenRatio = d;
        if (given("move-y-offset")) {
            const QString o = text("move-y-offset");
            if (!toInt(o, i) || i < -maxPixelOffset || i > maxPixelOffset)
                return error(QStringLiteral("ERROR: Invalid pixel offset: %1").arg(o));
            p.moveYOffset = i;
        }
        output(QStringLiteral("OPTION: Moving captions %1 %2:1 plus/minus %3 pixels")
                   .arg(QLatin1String(inside ? "inside" : "outside"), number(screenRatio))
                   .arg(p.moveYOffset));
    }
    if (given("move-x")) {
        const QString v = lowered("move-x");
        MoveModeX mode;
        if (v == QLatin1String("left"))
            mode = MoveModeX::Left;
        else if (v == QLatin1String("right"))
            mode = MoveModeX::Right;
        else if (v == QLatin1String("center"))
            mode = MoveModeX::Center;
        else if (v == QLatin1String("origin"))
            mode = MoveModeX::Offset;
        else
            return error(QStringLiteral("ERROR: Invalid moveX command: %1").arg(v));
        p.moveModeX = mode;
        p.applyMoveAllSettings = true;
        if (given("move-x-offset")) {
            const QString o = text("move-x-offset");
            if (!toInt(o, i) || i < -maxPixelOffset || i > maxPixelOffset)
                return error(QStringLiteral("ERROR: Invalid pixel offset: %1").arg(o));
            p.moveXOffset = i;
        }
        output(QStringLiteral("OPTION: Moving captions to the %1 plus/minus %2 pixels").arg(v).arg(p.moveXOffset));
    }
    if (given("crop-y")) {
        const QString v = text("crop-y");
        // At least one line must be cropped. If a target resolution was chosen, twice the value
        // must also stay below its height: for 480 lines, 239 passes and 240 is refused. With the
        // resolution kept, only the general limits apply.
        if (!toInt(v, i) || i < 1 || i > maxPixelOffset)
            return error(QStringLiteral("ERROR: Invalid crop y value: %1").arg(v));
        // With a target resolution given, the lines cropped at the top and
        // the bottom must leave some of its screen.
        if (given("resolution") && p.convertResolution
            && 2 * qint64(i) >= SubtitleProcessor::resolutionSize(p.resolutionTrg).value(1))
            return error(QStringLiteral("ERROR: Invalid crop y value: %1").arg(v));
        p.cropOffsetY = i;
    }
    if (given("palette-mode")) {
        const QString v = lowered("palette-mode");
        if (v == QLatin1String("keep"))
            p.setPaletteMode(KeepExisting);
        else if (v == QLatin1String("create"))
            p.setPaletteMode(CreateNew);
        else if (v == QLatin1String("dither"))
            p.setPaletteMode(CreateDithered);
        else
            return error(QStringLiteral("ERROR: Invalid palette mode: %1").arg(v));
        output(QStringLiteral("OPTION: Set palette mode to %1").arg(v));
    }
    if (given("verbatim")) {
        p.setVerbatim(true);
        output(QStringLiteral("OPTION: Enabled verbatim output."));
    }
    // Tested after its counterpart, so the "no" form wins when both are given. The same holds for
    // no-export-palette and no-fix-invisible below.
    if (given("no-verbatim")) {
        p.setVerbatim(false);
        output(QStringLiteral("OPTION: Disabled verbatim output."));
    }
    if (given("filter")) {
        const QString v = text("filter");
        int f = -1;
        // The position of the name in the list becomes the enum value, so scalingFilterNames and
        // ScalingFilter must keep the same order.
        for (int k = 0; k < scalingFilterNames.size() && f < 0; ++k)
            if (scalingFilterNames[k].compare(v, Qt::CaseInsensitive) == 0)
                f = k;
        if (f < 0)
            return error(QStringLiteral("ERROR: Invalid scaling filter: %1").arg(v));
        p.setScalingFilter(ScalingFilter(f));
        output(QStringLiteral("OPTION: Set scaling filter to: %1").arg(v));
    }
    if (given("merge-time")) {
        const QString v = text("merge-time");
        int ticks = 0;
        if (!toFiniteDouble(v.trimmed(), d) || d < 0 || !msToTicks(d, 0.5, ticks))
            return error(QStringLiteral("ERROR: Illegal value for maximum merge time: %1").arg(v));
        // Unlike delay and minimum-time this is a tolerance, not a position in time. It is rounded
        // to the nearest tick and not snapped to the frame grid: 200 ms is 18000 ticks at any
        // rate.
        p.mergePTSdiff = ticks;
        // With --load-settings the value also goes into the settings object and so into the file
        // at the next sync. Alpha-crop is the only other option stored directly from this method.
        if (settings)
            settings->setValue(QStringLiteral("mergePTSdiff"), ticks);
        output(QStringLiteral("OPTION: Set maximum merge time to %1").arg(number(p.mergePTSdiff / 90.0)));
    }
    if (given("scale-x") || given("scale-y")) {
        // The factors the conversion dialog allows: beyond them a caption
        // could not fit any screen.
        auto factor = [&](const char* name, const char* message, double& f) {
            // A factor that was not given becomes 1.0, so "--scale-x 1.2" alone scales by 1.2 and
            // 1.0 and does not keep an earlier vertical factor. Both factors are checked before
            // either reaches the processor.
            f = 1.0;
            if (!given(name))
                return true;
            const QString v = text(name);
            if (!toFiniteDouble(v, f) || f < p.minFreeScale || f > p.maxFreeScale)
                return error(QString::fromLatin1(message).arg(v));
            return true;
        };
        double x = 1.0;
        double y = 1.0;
        if (!factor("scale-x", "ERROR: Invalid x scaling factor: %1", x)
            || !factor("scale-y", "ERROR: Invalid y scaling factor: %1", y))
            return false;
        p.freeScaleX = x;
        p.freeScaleY = y;
        p.applyFreeScale = true;
        output(QStringLiteral("OPTION: Set free scaling factors to %1, %2").arg(number(x), number(y)));
    }
    if (given("alpha-crop")) {
        const QString v = text("alpha-crop");
        if (!toInt(v, i) || i < 0 || i > 255)
            return error(QStringLiteral("ERROR: Illegal number range for alpha cropping threshold: %1").arg(v));
        p.alphaCrop = i;
        if (settings)
            settings->setValue(QStringLiteral("alphaCrop"), i);
        output(QStringLiteral("OPTION: Set alpha cropping threshold to %1").arg(v));
    }
    if (given("export-palette")) {
        p.setWritePGCEditPal(true);
        output(QStringLiteral("OPTION: Export target palette in PGCEDit text format"));
    }
    if (given("no-export-palette"))
        p.setWritePGCEditPal(false);
    if (given("fix-invisible")) {
        p.setFixZeroAlpha(true);
        output(QStringLiteral("OPTION: Fix zero alpha frame palette for SUB/IDX and SUP/IFO"));
    }
    if (given("no-fix-invisible"))
        p.setFixZeroAlpha(false);
    if (given("force-all")) {
        const QString v = lowered("force-all");
        if (v == QLatin1String("set"))
            p.forceAllMode = ForceAllMode::Set;
        else if (v == QLatin1String("clear"))
            p.forceAllMode = ForceAllMode::Clear;
        else
            return error(QStringLiteral("Invalid set state: %1").arg(v));
        output(QStringLiteral("OPTION: Set forced state of all captions to: %1").arg(v));
    }
    return true;
}

// DVD SUP and HD-DVD SUP both start with "SP"; without an IFO beside it the
// file is read as HD-DVD SUP, and a failure then most likely means a DVD SUP
// whose IFO is missing.
void CommandLineDriver::loadHdDvdSup(const QString& source)
{
    try {
        processor->loadSupStream();
    } catch (const QString&) {
        // The reader's own message is replaced by one that names the IFO file expected beside the
        // source. A cancel passes through here as well, but convertPair() tests for a signal first
        // and never prints this text in that case.
        throw QStringLiteral("File '%1' is not a valid HD-DVD SUP; a DVD SUP needs its IFO file '%2'")
            .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(withSuffix(source, "ifo")));
    }
}

// Has to run after every load and before buildTargetCaptions(), so that the target is made with
// the user's values. Suppose only med-low-thr 170 was given and the stream brings a high threshold
// of 160: 170 is not below 160, so this throws, and convertPair() reports the file as failed.
void CommandLineDriver::applyStreamOverrides()
{
    // A load takes the language and the luminance thresholds from the
    // stream; values the user gave take their place.
    if (language >= 0)
        processor->languageIndex = language;
    QVector<int>& t = processor->luminanceThreshold;
    if (lumHigh > 0 && !t.isEmpty())
        t[0] = lumHigh;
    if (lumLow > 0 && t.size() > 1)
        t[1] = lumLow;
    // One threshold given, the other from the stream: they must still order
    // the colours, or one of them would be lost.
    if ((lumHigh > 0 || lumLow > 0) && t.size() > 1 && t[1] >= t[0])
        throw QStringLiteral("Med/low threshold %1 must be below hi/med threshold %2").arg(t[1]).arg(t[0]);
}

// Converts one pair in a strict order: reset, check, load, override, build, move, export. Returns
// false after a failure or a signal, and convert() then stops the batch. An error has been printed
// by that time, whereas an interrupt is left for run() to report.
bool CommandLineDriver::convertPair(const Pair& pair)
{
    SubtitleProcessor& p = *processor;
    try {
        // Each file converts as it would alone.
        p.restoreSettings(batchSettings);
        // The readers and captions of the previous pair are dropped along with its settings, so
        // nothing of it can end up in this target.
        p.closeStreams();
        p.targetCaptions.clear();
        p.batchMode = true;
        output(QStringLiteral("\nConverting %1\n").arg(outputModeNames.value(outputMode)));
        const QFileInfo source(pair.source);
        if (!source.exists())
            return error(QStringLiteral("ERROR: File '%1' does not exist.").arg(QDir::toNativeSeparators(pair.source)));
        // Opened only to find out early whether it can be read, and to show the system's reason if
        // not. It is closed again before the loader opens it by name.
        QFile readable(pair.source);
        if (!readable.open(QIODevice::ReadOnly))
            return error(QStringLiteral("ERROR: File '%1' can not be read: %2")
                             .arg(QDir::toNativeSeparators(pair.source), readable.errorString()));
        readable.close();
        const QString completeSuffix = source.completeSuffix().toLower();
        const bool isXml = completeSuffix == QLatin1String("xml");
        const bool isIdx = completeSuffix == QLatin1String("idx");
        const bool isIfo = completeSuffix == QLatin1String("ifo");
        const QByteArray start = readFileStart(pair.source, 4);
        // An empty file has no signature to examine and counts as unsupported. XML, IDX and IFO
        // sources may still go on by their extension alone when their first bytes are not
        // recognised.
        const StreamType type = start.isEmpty() ? StreamType::Unsupported : detectStreamType(start);
        if (!isXml && !isIdx && !isIfo && type == StreamType::Unsupported)
            return error(QStringLiteral("File '%1' is not a supported subtitle stream.").arg(pair.source));
        if (!checkWritable(pair.target))
            return false;

        // The load methods take no path and work from this member, so it must be set before any of
        // them is called.
        p.fileName = pair.source;
        // The order of the tests settles ambiguous cases. Blu-ray SUP is recognised by its
        // signature before the search for an IFO, so an unrelated IFO of the same name does not
        // turn it into a DVD stream. For the remaining SUP files the IFO decides: with one beside
        // it the file is a DVD SUP, without one HD-DVD is tried.
        if (type == StreamType::Xml || isXml)
            p.loadBdnXmlStream();
        else if (type == StreamType::Sub || isIdx || type == StreamType::Idx)
            p.loadDvdStream(type, true);
        else if (type == StreamType::Ifo || isIfo)
            p.loadDvdStream(type, false);
        else if (type == StreamType::BluRaySup)
            p.loadSupStream();  // its own signature, whatever lies beside it
        else if (QFileInfo::exists(withSuffix(pair.source, "ifo")))
            p.loadDvdStream(type, false);
        else
            loadHdDvdSup(pair.source);
        applyStreamOverrides();
        // Prints the warnings of the load and resets the counters, so the summary after the export
        // covers only what happened in between.
        printWarningSummary();

        p.buildTargetCaptions();
        // Captions are moved only when at least one direction has a mode other than Keep. The bar
        // factor is replaced only if a ratio was given, so move-x alone works with the factor the
        // processor already has.
        if (p.moveModeX != MoveModeX::Keep || p.moveModeY != MoveModeY::Keep) {
            if (screenRatio > 0.0)
                p.cinemascopeBarFactor = SubtitleProcessor::barFactorForRatio(screenRatio);
            p.moveAllCaptions();
        }
        // A reader that has captions reads on to the end of its file after a
        // cancel, and nothing since has tested the flag: stop before the export.
        if (interrupted())
            return false;
        // The captions that will be written count, after the forced flags
        // have been set or cleared.
        if (p.exportForcedOnly && p.exportedForcedCount() == 0)
            return error(QStringLiteral("No forced subtitles found."));
        // Now that the captions are known, so are the images of an XML target.
        if (!checkWritable(pair.target))
            return false;
        p.exportStream(pair.target);
        printWarningSummary();
        // Done after each file rather than once per batch, so settings changed by a finished
        // conversion are saved even if a later file fails.
        p.flushSettings();
        syncSettings();
        return true;
    } catch (const QString& message) {
        // A cancel by a signal is no failure of the file: run() reports it.
        return interrupted() ? false : error(QStringLiteral("ERROR: ") + message);
    } catch (const std::exception& e) {
        return error(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(e.what()));
    }
}

// In batch order; the entry at the same index of targetList() is the target of this source.
QStringList CommandLineDriver::sourceList() const
{
    QStringList list;
    for (const Pair& pair : pairs)
        list.append(pair.source);
    return list;
}

QStringList CommandLineDriver::targetList() const
{
    QStringList list;
    for (const Pair& pair : pairs)
        list.append(pair.target);
    return list;
}

QString CommandLineDriver::warningSummaryText(SubtitleProcessor& processor)
{
    const int w = processor.warningCount;
    const int e = processor.errorCount;
    // The counters are cleared as they are read, so each warning shows up in one summary only and
    // a second call returns an empty string.
    processor.warningCount = 0;
    processor.errorCount = 0;
    if (w + e == 0)
        return QString();
    QString text;
    if (w > 0)
        text = QString::number(w) + QLatin1String(w == 1 ? " warning" : " warnings");
    if (e > 0) {
        if (w > 0)
            text += QStringLiteral(" and ");
        text += QString::number(e) + QLatin1String(e == 1 ? " error" : " errors");
    }
    // The verb follows the sum of both counts, the nouns each their own: one warning alone gives
    // "There was 1 warning", one of each gives "There were 1 warning and 1 error".
    return QLatin1String(w + e >= 2 ? "There were " : "There was ") + text;
}

void CommandLineDriver::printWarningSummary()
{
    const QString text = warningSummaryText(*processor);
    if (!text.isEmpty())
        output(text);
}
