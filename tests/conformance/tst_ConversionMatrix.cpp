// Every input format converted to every output format by the program, with
// the options that change times, sizes, positions and colours; each output
// read back by decoders we did not write (and by our own readers) and
// compared caption by caption with what the options should give.

#include <QtTest>

#include <cmath>

#include "CaptionDecoders.h"
#include "CommandLineRun.h"
#include "ConformanceCheck.h"
#include "ConformanceFixtures.h"
#include "TestPaths.h"

using namespace CaptionDecoders;
using namespace ConformanceCheck;
namespace CF = ConformanceFixtures;

// Runs the converter as a separate process for a table of input kinds, output suffixes and option
// lists, and judges its files from the outside. initTestCase() makes the inputs in a temporary
// folder, and inputPath() turns a row's short input name into one of those files. matrix()
// converts one row in a folder of its own and hands the result to checkOutput(), which works out
// the expected captions from the same options. checkOutput() gathers mismatches as text instead of
// stopping, and matrix() turns the lists into a verdict. The counters and decoder names grow over
// the rows until cleanupTestCase() prints them.
class tst_ConversionMatrix : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    CF::FixtureSet fixtures;
    QString ffVobSub;          // made by FFmpeg's dvdsub encoder from our Blu-ray SUP
    // Says why ffVobSub is empty. Once initTestCase() has got through, exactly one of the two is
    // filled, and this one becomes the skip message of the "ffvob" rows.
    QString ffVobSubProblem;
    // Counts comparisons, not distinct captions: a caption read by four decoders adds four.
    int comparedCaptions = 0;
    int comparedFiles = 0;
    // Gets one entry per successful read, so it is full of repeats until cleanupTestCase() thins
    // it out.
    QStringList decodersUsed;

    QString inputPath(const QString& kind) const;
    // Reads the output with every decoder that knows its format.
    void checkOutput(const QString& target, const QString& input, const QStringList& args, QStringList& diffs,
                     QStringList& screenDiffs, QStringList& counts);

private slots:
    // Qt Test calls this slot first and cleanupTestCase() last, and finds the rows of a test in
    // the slot of the same name ending in _data. Renaming one of such a pair without the other
    // cuts the test off from its rows.
    void initTestCase();
    void cleanupTestCase();
    void fixturesReadBack_data();
    void fixturesReadBack();
    void matrix_data();
    void matrix();
    void noForcedCaption_data();
    void noForcedCaption();
};

// A name that matches none of the tests falls through to the FFmpeg-made VobSub, so a misspelled
// kind is not noticed here. That path is empty when the file could not be made, and
// fixturesReadBack() and matrix() turn an empty path into a skip.
QString tst_ConversionMatrix::inputPath(const QString& kind) const
{
    if (kind == QLatin1String("xml"))
        return fixtures.xml;
    if (kind == QLatin1String("bd"))
        return fixtures.bdSup;
    if (kind == QLatin1String("idx"))
        return fixtures.idx;
    if (kind == QLatin1String("dvd"))
        return fixtures.dvdSup;
    if (kind == QLatin1String("hd"))
        return fixtures.hdSup;
    return ffVobSub;
}

void tst_ConversionMatrix::initTestCase()
{
    QVERIFY(dir.isValid());
    // The conversions go to subfolders of the same temporary folder, so this setting keeps the
    // outputs for inspection as well as the inputs.
    if (qEnvironmentVariableIsSet("KARVEL_KEEP_FIXTURES")) {
        dir.setAutoRemove(false);
        qInfo() << "fixtures in" << dir.path();
    }
    // A failed check in this slot makes Qt Test pass over the test functions, so a missing program
    // gives one clear message and not a failure in every row.
    QVERIFY2(QFileInfo(TestPaths::binary()).isExecutable(), qPrintable(TestPaths::binary()));
    fixtures = CF::makeAll(dir.path());
    QVERIFY2(fixtures.error.isEmpty(), qPrintable(fixtures.error));

    // A VobSub that FFmpeg's encoder made from our Blu-ray SUP, times kept.
    if (!haveTool(QStringLiteral("ffmpeg")) || !haveTool(QStringLiteral("mkvextract"))) {
        // Missing tools are no failure: the other inputs do not depend on them, so the slot
        // returns early and just the "ffvob" rows are skipped.
        ffVobSubProblem = QStringLiteral("ffmpeg or mkvextract not installed");
        return;
    }
    QDir(dir.path()).mkpath(QStringLiteral("ffvob"));
    const QString mks = dir.filePath(QStringLiteral("ffvob/captions.mks"));
    QByteArray err;
    // FFmpeg writes the DVD subtitles into a Matroska file first, and mkvextract then takes track
    // 0 out as an IDX with its SUB beside it. Without -copyts FFmpeg may shift the timestamps, and
    // the captions could no longer be compared with the fixture's times.
    int rc = runTool(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-copyts"), QStringLiteral("-i"),
                      fixtures.bdSup, QStringLiteral("-c:s"), QStringLiteral("dvdsub"), QStringLiteral("-f"),
                      QStringLiteral("matroska"), mks},
                     nullptr, &err);
    if (rc == 0)
        rc = runTool(QStringLiteral("mkvextract"),
                     {mks, QStringLiteral("tracks"), QStringLiteral("0:") + dir.filePath(QStringLiteral("ffvob/captions.idx"))},
                     nullptr, &err);
    // A failed encoding is also kept as a reason to skip, since it says nothing about the
    // converter under test.
    if (rc != 0)
        ffVobSubProblem = QStringLiteral("FFmpeg could not make a VobSub from our Blu-ray SUP: ") + QString::fromLocal8Bit(err);
    else
        ffVobSub = dir.filePath(QStringLiteral("ffvob/captions.idx"));
}

void tst_ConversionMatrix::cleanupTestCase()
{
    decodersUsed.removeDuplicates();
    qInfo().noquote() << QStringLiteral("compared %1 captions in %2 output files (decoders: %3)")
                             .arg(comparedCaptions)
                             .arg(comparedFiles)
                             .arg(decodersUsed.join(QStringLiteral(", ")));
}

// The inputs themselves, read by decoders we did not write where one exists,
// so a fault in a fixture is not mistaken for a fault of the conversion.
void tst_ConversionMatrix::fixturesReadBack_data()
{
    QTest::addColumn<QString>("kind");
    // The "ffvob" row is listed even when that file was not made, so that the log shows it as
    // skipped and it does not vanish silently.
    for (const char* k : {"xml", "bd", "idx", "dvd", "hd", "ffvob"})
        QTest::newRow(k) << QString::fromLatin1(k);
}

void tst_ConversionMatrix::fixturesReadBack()
{
    QFETCH(QString, kind);
    const QString path = inputPath(kind);
    if (path.isEmpty())
        QSKIP(qPrintable(ffVobSubProblem));
    const bool hd = kind == QLatin1String("hd");
    // An empty option list gives the captions as the source holds them. Pictures, positions and
    // flags are taken from here, while the times are replaced below.
    const QVector<Expected> expected = expectedCaptions(hd ? CF::hdCaptions() : CF::captions(),
                                                        settingsFor(kind, {}));
    // the fixture's own times, not on a frame grid
    QVector<Expected> raw = expected;
    const auto& src = hd ? CF::hdCaptions() : CF::captions();
    // The fixture's times are ticks of a 90 kHz clock, so 90 ticks are 1 ms: a start of 90045
    // becomes 1000.5 ms. The index pairs both lists, which must therefore hold the same captions
    // in the same order.
    for (int i = 0; i < raw.size(); ++i)
        raw[i].startMs = src[i].start / 90.0, raw[i].endMs = src[i].end / 90.0;
    QStringList diffs;
    Tolerance tol;
    const bool dvd = kind == QLatin1String("idx") || kind == QLatin1String("dvd") || kind == QLatin1String("ffvob");
    // 1024 ticks are about 11.4 ms, so an end time stored in such steps can be off by nearly that
    // much. 13 ms leaves a little room for rounding on top.
    tol.endMs = dvd ? 13 : 1;
    tol.checkEnd = kind != QLatin1String("ffvob");   // FFmpeg keeps no end time of its own
    // Off for the DVD kinds, whose captions have four colours with sixteen contrast levels and so
    // cannot carry every part-transparent shade of the source.
    tol.semiTransparent = !dvd;
    QVector<Decoded> d;
    QString e = ownReaderCaptions(path, d);
    // A file that a decoder cannot read ends the row at once, while captions that merely differ
    // are collected in diffs, so that one run shows what each decoder disagrees with.
    QVERIFY2(e.isEmpty(), qPrintable(e));
    compare(kind + QStringLiteral(" (own reader)"), d, raw, tol, diffs);
    if (kind == QLatin1String("xml")) {
        QVERIFY2((e = bdnXmlCaptions(path, d)).isEmpty(), qPrintable(e));
        compare(kind + QStringLiteral(" (BDN parse)"), d, raw, tol, diffs);
    }
    if (kind == QLatin1String("bd") && haveTool(QStringLiteral("ffprobe"))) {
        QVERIFY2((e = ffprobeCaptions(path, false, d)).isEmpty(), qPrintable(e));
        Tolerance t = tol;
        // ffprobe serves here as a witness for the timing, so its captions are not held to a
        // position or a picture.
        t.checkRect = t.checkPixels = false;
        compare(kind + QStringLiteral(" (ffprobe)"), d, raw, t, diffs);
    }
    if ((kind == QLatin1String("idx") || kind == QLatin1String("ffvob")) && haveTool(QStringLiteral("spuunmux"))) {
        // spuunmux reads the SUB and not the IDX, so the path is built from the folder of the IDX
        // and a fixed name. Both VobSub inputs must therefore be called "captions".
        QVERIFY2((e = spuunmuxCaptions(QFileInfo(path).path() + QStringLiteral("/captions.sub"), d)).isEmpty(),
                 qPrintable(e));
        Tolerance t = tol;
        // spuunmux gives its times in hundredths of a second, so up to 10 ms are lost. The 24 ms
        // for the end are the 13 ms of the DVD format plus the same 11.
        t.startMs = 11;
        t.endMs = 24;
        t.checkEnd = kind != QLatin1String("ffvob");   // FFmpeg keeps no end time of its own
        compare(kind + QStringLiteral(" (spuunmux)"), d, raw, t, diffs);
    }
    QVERIFY2(diffs.isEmpty(), qPrintable(diffs.join(QLatin1Char('\n'))));
}

void tst_ConversionMatrix::matrix_data()
{
    // The row names also serve as folder names in matrix(), where each run of other characters
    // than letters and digits becomes one underscore. Two names that differ in punctuation alone
    // would share a folder.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("args");

    // every cell with no option
    for (const char* in : {"xml", "bd", "idx", "dvd", "hd"})
        for (const char* out : {"idx", "ifo", "sup", "xml"})
            QTest::addRow("%s>%s", in, out) << QString::fromLatin1(in) << QString::fromLatin1(out) << QStringList();
    // FFmpeg-made VobSub into every output
    for (const char* out : {"idx", "ifo", "sup", "xml"})
        QTest::addRow("ffvob>%s", out) << QStringLiteral("ffvob") << QString::fromLatin1(out) << QStringList();

    // The options reach the program and settingsFor() as the same list, so an option added to a
    // row here must also be understood by settingsFor(), or the expected captions will not follow
    // it.
    auto row = [](const char* name, const char* in, const char* out, const QStringList& args) {
        QTest::newRow(name) << QString::fromLatin1(in) << QString::fromLatin1(out) << args;
    };
    // a resolution change with each filter
    row("xml>sup 1080 Lanczos3", "xml", "sup", {"--resolution", "1080", "--filter", "Lanczos3"});
    row("xml>xml ntsc Bicubic", "xml", "xml", {"--resolution", "ntsc", "--filter", "Bicubic"});
    row("bd>idx 1440x1080 Hermite", "bd", "idx", {"--resolution", "1440x1080", "--filter", "Hermite"});
    row("bd>sup 720 Mitchell", "bd", "sup", {"--resolution", "720", "--filter", "Mitchell"});
    row("idx>xml 1080p B-Spline", "idx", "xml", {"--resolution", "1080p", "--filter", "B-Spline"});
    row("dvd>sup 720p Triangle", "dvd", "sup", {"--resolution", "720p", "--filter", "Triangle"});
    row("hd>idx pal Bilinear", "hd", "idx", {"--resolution", "pal", "--filter", "Bilinear"});
    row("hd>ifo 480 Bell", "hd", "ifo", {"--resolution", "480", "--filter", "Bell"});
    row("idx>ifo ntsc Lanczos3", "idx", "ifo", {"--resolution", "ntsc", "--filter", "Lanczos3"});
    // frame rates, delay, minimum time
    row("xml>sup fps 25p->24p", "xml", "sup", {"--fps-source", "25p", "--fps-target", "24p"});
    // Given a target rate of 30, checkOutput() adds a frame to the end tolerance because the
    // source is a DVD format: int(1000 / 30) + 1 = 34 ms on top of 13, so 47 ms.
    row("idx>idx fps ->30p", "idx", "idx", {"--fps-target", "30p"});
    row("hd>xml fps 24p->25p", "hd", "xml", {"--fps-source", "24p", "--fps-target", "25p"});
    row("bd>xml delay 1000", "bd", "xml", {"--delay", "1000"});
    row("dvd>idx delay -1000", "dvd", "idx", {"--delay", "-1000"});
    row("xml>idx minimum-time 500", "xml", "idx", {"--minimum-time", "500"});
    row("hd>sup minimum-time 3000", "hd", "sup", {"--minimum-time", "3000"});
    row("idx>sup resolution 720 delay 1000", "idx", "sup", {"--resolution", "720", "--delay", "1000"});
    // forced flags
    row("xml>sup forced-only", "xml", "sup", {"--forced-only"});
    row("idx>idx forced-only", "idx", "idx", {"--forced-only"});
    row("dvd>ifo forced-only", "dvd", "ifo", {"--forced-only"});
    // The override acts before the filter, so each caption counts as forced and is exported. With
    // "clear" in place of "set" none would be left, which is the case noForcedCaption() tests.
    row("bd>idx force-all set, forced-only", "bd", "idx", {"--force-all", "set", "--forced-only"});
    row("xml>xml force-all clear", "xml", "xml", {"--force-all", "clear"});
    row("hd>sup force-all set", "hd", "sup", {"--force-all", "set"});
    // moves
    row("bd>sup move-in-ratio 2.35", "bd", "sup", {"--move-in-ratio", "2.35"});
    row("idx>xml move-out-ratio 2.35 offset 20", "idx", "xml", {"--move-out-ratio", "2.35", "--move-y-offset", "20"});
    row("dvd>sup move-x left", "dvd", "sup", {"--move-x", "left"});
    row("xml>ifo move-x right offset 30", "xml", "ifo", {"--move-x", "right", "--move-x-offset", "30"});
    // The crop counts twice for DVD output, at the top and at the bottom: checkOutput() expects a
    // screen 2 x 40 = 80 lines shorter than the uncropped one.
    row("hd>idx move-x center, move-out crop-y 40", "hd", "idx",
        {"--move-x", "center", "--move-out-ratio", "2.4", "--crop-y", "40"});
    row("xml>sup resolution 1080 move-in-ratio 2.35", "xml", "sup", {"--resolution", "1080", "--move-in-ratio", "2.35"});
    // palette modes
    row("bd>sup palette-mode keep", "bd", "sup", {"--palette-mode", "keep"});
    row("xml>sup 720 palette-mode dither", "xml", "sup", {"--resolution", "720", "--palette-mode", "dither"});
    row("idx>idx palette-mode create", "idx", "idx", {"--palette-mode", "create"});
    row("idx>idx palette-mode keep", "idx", "idx", {"--palette-mode", "keep"});
    row("dvd>xml palette-mode keep 1080 Bicubic", "dvd", "xml",
        {"--palette-mode", "keep", "--resolution", "1080", "--filter", "Bicubic"});
}

// Runs the decoders that suit the suffix one after another; a decoder that fails adds its message
// to diffs and the next one still runs. Screen sizes seen by our own reader go to screenDiffs
// instead, because for an IFO a different size can be the right outcome and the caller has to
// decide.
void tst_ConversionMatrix::checkOutput(const QString& target, const QString& input, const QStringList& args,
                                       QStringList& diffs, QStringList& screenDiffs, QStringList& counts)
{
    const QString suffix = QFileInfo(target).suffix();
    // The target's path without its suffix, from which the companion files are reached: the SUB of
    // an IDX and the SUP of an IFO.
    const QString base = QFileInfo(target).absolutePath() + QLatin1Char('/') + QFileInfo(target).completeBaseName();
    const bool hd = input == QLatin1String("hd");
    const bool dvdIn = input == QLatin1String("idx") || input == QLatin1String("dvd") || input == QLatin1String("ffvob");
    const bool dvdOut = suffix == QLatin1String("idx") || suffix == QLatin1String("ifo");
    // The options do not tell the output format, so the DVD flag has to be set by hand, and before
    // expectedCaptions() reads the settings.
    Settings s = settingsFor(input, args);
    s.dvdOutput = dvdOut;
    const QVector<Expected> expected = expectedCaptions(hd ? CF::hdCaptions() : CF::captions(), s);
    // An empty target screen means that no new resolution was asked for, and the source's screen
    // stays.
    QSize screen = s.targetScreen.isEmpty() ? s.sourceScreen : s.targetScreen;
    // This must be worked out before the crop shortens the screen below. Otherwise a crop alone
    // would pass for scaling and loosen the position check.
    const bool scaled = screen != s.sourceScreen || s.scaleX != 1.0 || s.scaleY != 1.0;
    if (dvdOut)
        screen.rheight() -= 2 * s.cropY;
    // The length of a frame rounded up to whole milliseconds: 25 frames per second give 40 + 1 =
    // 41.
    const int frameMs = int(1000.0 / s.fpsTrg) + 1;

    Tolerance base_;
    // Scaling rounds positions and sizes, so two pixels of play are allowed then; unscaled
    // captions must sit exactly where expected.
    base_.position = scaled ? 2 : 0;
    // One DVD side is enough to lose the finer shades, whether it is the source or the output.
    base_.semiTransparent = !dvdIn && !dvdOut;
    base_.endMs = dvdOut ? 13 : 1;
    // DVD sources hold end times only to 1024 ticks; the target grid puts them
    // back on the frame unless the rate changes
    if (dvdIn && (s.fpsTrg != 25.0 || s.convertFps))
        base_.endMs += frameMs;
    // FFmpeg's encoder ends each caption where the next begins (Blu-ray SUP
    // gives it no end of its own): those ends are not the fixture's
    if (input == QLatin1String("ffvob"))
        base_.checkEnd = false;

    // Compares one decoder's captions with the expected ones and books the result in the row's log
    // and in the totals. The tolerance is passed as a copy, so each decoder can relax its own
    // without affecting the next.
    auto run = [&](const QString& decoder, const QVector<Decoded>& d, Tolerance tol) {
        const int n = compare(QStringLiteral("%1 [%2]").arg(QFileInfo(target).fileName(), decoder), d, expected, tol, diffs);
        comparedCaptions += n;
        counts << QStringLiteral("%1 %2").arg(decoder).arg(n);
        decodersUsed << decoder;
    };
    // FFmpeg draws every caption over black and over white, at the middle of
    // its display time; the alpha comes back from the two.
    auto ffmpegRendered = [&](const QString& decoder, const QString& file, const QStringList& extra) {
        // The middle of the display time is the point furthest from both ends, so a small timing
        // error cannot make the picture miss its caption: one shown from 1000 to 3000 ms is drawn
        // at 2000.
        QVector<double> times;
        for (const Expected& x : expected)
            times << (x.startMs + x.endMs) / 2;
        QVector<QImage> black, white;
        QString error;
        // The second rendering is left out when the first one fails, so error holds the message of
        // the one that went wrong.
        if (!(error = ffmpegRender(file, screen, times, false, black, extra)).isEmpty()
            || !(error = ffmpegRender(file, screen, times, true, white, extra)).isEmpty()) {
            diffs << error;
            return;
        }
        QVector<Decoded> ds;
        for (int i = 0; i < black.size(); ++i) {
            Decoded x;
            // The times are copied from the expected captions, since a still picture has none.
            // Comparing them would prove nothing, which is why the time check is off below, as is
            // the forced flag, which a picture does not show either.
            x.startMs = expected[i].startMs;
            x.endMs = expected[i].endMs;
            // A channel that reads 100 over black and 227 over white lets 127 of 255 of the
            // background through, so the caption is about half opaque there.
            x.image = unblend(black[i], white[i]);
            x.rect = QRect(QPoint(0, 0), x.image.size());
            ds << x;
        }
        Tolerance t = base_;
        t.checkTimes = t.checkForced = false;
        t.position = qMax(t.position, 1);   // FFmpeg's YUV rounding blurs edges by one pixel
        run(decoder, ds, t);
    };
    QVector<Decoded> d;
    QString e;

    // our own reader, every format
    QSize readScreen;
    // An IFO holds no captions of its own, so the reader is given the SUP written beside it.
    if (!(e = ownReaderCaptions(suffix == QLatin1String("ifo") ? base + QStringLiteral(".sup") : target, d, &readScreen))
             .isEmpty())
        diffs << e;
    else {
        run(QStringLiteral("own reader"), d, base_);
        if (readScreen != screen)
            screenDiffs << QStringLiteral("%1: our reader sees a %2x%3 screen, expected %4x%5")
                         .arg(target)
                         .arg(readScreen.width())
                         .arg(readScreen.height())
                         .arg(screen.width())
                         .arg(screen.height());
    }

    if (suffix == QLatin1String("idx") || suffix == QLatin1String("sup")) {
        if (haveTool(QStringLiteral("ffprobe"))) {
            QString warnings;
            if (!(e = ffprobeCaptions(target, false, d, &warnings)).isEmpty())
                diffs << e;
            else {
                Tolerance t = base_;
                // The forced flag is left to the second pass below, which asks the decoder for the
                // forced captions alone.
                t.checkRect = t.checkPixels = t.checkForced = false;
                run(QStringLiteral("ffprobe"), d, t);
                // A warning counts as a difference even when the captions match, because it means
                // the decoder found the stream irregular.
                if (!warnings.isEmpty())
                    diffs << QStringLiteral("%1: ffprobe warns: %2").arg(target, warnings);
            }
            // forced captions only, through the decoder's own option
            QVector<Decoded> forced;
            if (suffix == QLatin1String("idx")) {
                if ((e = ffprobeCaptions(target, true, forced)).isEmpty()) {
                    // A wrongly set or missing flag shows up here as one caption too many or too
                    // few.
                    QVector<Expected> onlyForced;
                    for (const Expected& x : expected)
                        if (x.forced)
                            onlyForced << x;
                    Tolerance t = base_;
                    t.checkRect = t.checkPixels = false;
                    // Called directly and not through run(), so this pass adds to the total but
                    // does not appear in the row's list of counts.
                    comparedCaptions += compare(QFileInfo(target).fileName() + QStringLiteral(" [ffprobe forced_subs_only]"),
                                                forced, onlyForced, t, diffs);
                } else
                    diffs << e;
            }
        }
        if (haveTool(QStringLiteral("mkvmerge")) && haveTool(QStringLiteral("mkvextract"))) {
            QString codec, language;
            // The checks form a chain, so a file that is not identified gives one message and not
            // three. The language is compared just for an IDX made from the BDN XML.
            if (!(e = mkvIdentify(target, codec, language)).isEmpty())
                diffs << e;
            else if (codec != (suffix == QLatin1String("idx") ? QLatin1String("VobSub") : QLatin1String("HDMV PGS")))
                diffs << QStringLiteral("%1: mkvmerge sees codec '%2'").arg(target, codec);
            else if (suffix == QLatin1String("idx") && input == QLatin1String("xml") && language != QLatin1String("eng"))
                diffs << QStringLiteral("%1: mkvmerge sees language '%2', the BDN XML says eng").arg(target, language);
            QVector<double> starts;
            if (!(e = mkvTimestamps(target, QFileInfo(target).absolutePath(), starts)).isEmpty())
                diffs << e;
            else {
                // Matroska keeps the start times; a PGS track also has a block
                // for each display set that clears the screen.
                QVector<PgsComposition> sets;
                // For an IDX the list stays empty on purpose, as every block there is a caption.
                // For a SUP, block i belongs to display set i, so the two counts have to agree.
                if (suffix != QLatin1String("idx")) {
                    QFile f(target);
                    if (f.open(QIODevice::ReadOnly))
                        sets = pgsCompositions(f.readAll());
                    if (sets.size() != starts.size())
                        diffs << QStringLiteral("%1 [mkvmerge]: %2 blocks for %3 display sets")
                                     .arg(target).arg(starts.size()).arg(sets.size());
                }
                QVector<Decoded> ds;
                // Blocks whose display set has no objects clear the screen and are dropped. With
                // object counts 1, 0, 1, 0 the starts of blocks 0 and 2 remain. The bound on i
                // matters when the counts disagreed above.
                for (int i = 0; i < starts.size(); ++i)
                    if (suffix == QLatin1String("idx") || (i < sets.size() && sets[i].objects > 0))
                        ds << Decoded{starts[i], -1, -1, QRect(), QImage()};
                // Starts from the default tolerance and not from base_, because the start time is
                // the one thing compared; the -1 values above are mere fillers for the end and the
                // forced flag.
                Tolerance t;
                t.checkEnd = t.checkForced = t.checkRect = t.checkPixels = false;
                run(QStringLiteral("mkvmerge"), ds, t);
            }
        }
    }
    if (suffix == QLatin1String("idx") && haveTool(QStringLiteral("spuunmux"))) {
        if (!(e = spuunmuxCaptions(base + QStringLiteral(".sub"), d)).isEmpty())
            diffs << e;
        else {
            Tolerance t = base_;
            t.startMs = 11;
            // Added and not set, so that a frame already allowed for a DVD source stays in: 13 +
            // 41 + 11 = 65 ms at a changed rate with 41 ms frames.
            t.endMs += 11;
            run(QStringLiteral("spuunmux"), d, t);
        }
    }
    // Without expected captions there is no time at which to draw a picture.
    if (suffix == QLatin1String("idx") && haveTool(QStringLiteral("ffmpeg")) && !expected.isEmpty())
        ffmpegRendered(QStringLiteral("ffmpeg render"), target, {});
    if (suffix == QLatin1String("sup") && haveTool(QStringLiteral("ffmpeg")) && haveTool(QStringLiteral("mkvextract"))
        && haveTool(QStringLiteral("spuunmux"))) {
        // pixels, positions and the forced flag through FFmpeg's PGS decoder:
        // re-encoded as DVD subtitles, extracted, and unpacked by spuunmux
        const QString mks = base + QStringLiteral("-ff.mks"), idx = base + QStringLiteral("-ff.idx");
        QByteArray err;
        // spuunmux cannot read a PGS stream, so FFmpeg decodes it and encodes it again as DVD
        // subtitles, the same route that made the FFmpeg fixture.
        int rc = runTool(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-copyts"), QStringLiteral("-i"), target,
                          QStringLiteral("-c:s"), QStringLiteral("dvdsub"), QStringLiteral("-f"), QStringLiteral("matroska"), mks},
                         nullptr, &err);
        if (rc == 0)
            rc = runTool(QStringLiteral("mkvextract"), {mks, QStringLiteral("tracks"), QStringLiteral("0:") + idx}, nullptr, &err);
        if (rc != 0)
            diffs << QStringLiteral("%1: FFmpeg re-encoding failed: %2").arg(target, QString::fromLocal8Bit(err));
        else if (!(e = spuunmuxCaptions(base + QStringLiteral("-ff.sub"), d)).isEmpty())
            diffs << e;
        else {
            Tolerance t = base_;
            t.startMs = 11;
            // The end times come from FFmpeg's encoder here and not from the program's file, so
            // they are not compared. The forced flag still is.
            t.checkEnd = false;
            t.semiTransparent = false;   // the DVD encoder keeps four colours
            run(QStringLiteral("ffmpeg pgssub>dvdsub>spuunmux"), d, t);
        }
    }
    if (suffix == QLatin1String("ifo") && haveTool(QStringLiteral("ffprobe")) && haveTool(QStringLiteral("ffmpeg"))
        && haveTool(QStringLiteral("spuunmux"))) {
        // the subpicture units of the DVD SUP, put into program-stream packs
        // by the test: times and positions by FFmpeg and spuunmux, colours by
        // FFmpeg with the palette it reads from the IFO itself
        const QString wrap = base + QStringLiteral("-wrapped");
        // A DVD SUP is no program stream, and the tools used here expect packs, so the units are
        // wrapped first. The wrapped files have their own name and leave the program's output
        // alone.
        if (!(e = wrapDvdSup(base + QStringLiteral(".sup"), screen, wrap)).isEmpty())
            diffs << e;
        else {
            QVector<Decoded> w;
            if (!(e = ffprobeCaptions(wrap + QStringLiteral(".idx"), false, w)).isEmpty())
                diffs << e;
            else {
                Tolerance t = base_;
                t.checkRect = t.checkPixels = t.checkForced = false;
                run(QStringLiteral("ffprobe (SPUs in packs)"), w, t);
            }
            if (!(e = spuunmuxCaptions(wrap + QStringLiteral(".sub"), w)).isEmpty())
                diffs << e;
            else {
                Tolerance t = base_;
                t.startMs = 11;
                t.endMs += 11;
                t.checkPixels = false;   // spuunmux has no palette here
                run(QStringLiteral("spuunmux (SPUs in packs)"), w, t);
            }
            // The colours come from the IFO through this decoder option, so a wrong palette in the
            // IFO shows up as wrong pixels.
            ffmpegRendered(QStringLiteral("ffmpeg render with the IFO palette"), wrap + QStringLiteral(".idx"),
                           {QStringLiteral("-ifo_palette"), base + QStringLiteral(".ifo")});
        }
    }
    if (suffix == QLatin1String("xml")) {
        // The tool is asked for twice because the first test is also false when the document is in
        // order. The second branch then notes xmllint as used, and does nothing when it is not
        // installed.
        if (haveTool(QStringLiteral("xmllint")) && !(e = xmllintCheck(target)).isEmpty())
            diffs << e;
        else if (haveTool(QStringLiteral("xmllint")))
            decodersUsed << QStringLiteral("xmllint");
        double fps = 0;
        QSize xmlScreen;
        if (!(e = bdnXmlCaptions(target, d, &fps, &xmlScreen)).isEmpty())
            diffs << e;
        else {
            // This goes to diffs and not to screenDiffs: the XML can name any screen size, so
            // there is no excuse for a different one.
            if (xmlScreen != screen)
                diffs << QStringLiteral("%1: VideoFormat gives %2x%3, expected %4x%5")
                             .arg(target)
                             .arg(xmlScreen.width())
                             .arg(xmlScreen.height())
                             .arg(screen.width())
                             .arg(screen.height());
            // The limit is tight enough to tell 23.976 from 24, which differ by 0.024.
            if (std::fabs(fps - s.fpsTrg) > 0.001)
                diffs << QStringLiteral("%1: FrameRate %2, expected %3").arg(target).arg(fps).arg(s.fpsTrg);
            run(QStringLiteral("BDN XML + Qt PNG"), d, base_);
        }
    }
    ++comparedFiles;
}

void tst_ConversionMatrix::matrix()
{
    QFETCH(QString, input);
    QFETCH(QString, suffix);
    QFETCH(QStringList, args);
    const QString source = inputPath(input);
    if (source.isEmpty())
        QSKIP(qPrintable(ffVobSubProblem));

    QString cell = QString::fromLatin1(QTest::currentDataTag());
    // "bd>sup move-in-ratio 2.35" becomes "bd_sup_move_in_ratio_2_35", which is valid as a folder
    // name on every platform.
    cell.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    const QString work = dir.filePath(QStringLiteral("cells/") + cell);
    QVERIFY(QDir().mkpath(work));
    const QString target = QDir(work).filePath(QStringLiteral("out.") + suffix);

    // No option names the output format; the suffix of the target is all that tells it.
    const CommandLineRun r = CommandLineRun::run(args + QStringList{QStringLiteral("-o"), target, source}, work);
    const QString out = QString::fromLocal8Bit(r.out), err = QString::fromLocal8Bit(r.err);
    QVERIFY2(r.finished, "the program crashed");
    // The exit code alone is not enough: the program must also report that it finished this one
    // file. On failure the last 1500 characters of its output are shown.
    QVERIFY2(r.exitCode == 0 && out.contains(QLatin1String("Conversion of 1 file(s) finished")),
             qPrintable(QStringLiteral("exit %1\n%2\n%3").arg(r.exitCode).arg(err, out.right(1500))));
    QVERIFY2(!err.contains(QLatin1String("ERROR")), qPrintable(err));

    QStringList diffs, screenDiffs, counts;
    checkOutput(target, input, args, diffs, screenDiffs, counts);
    // Printed before the verdict, so a failing row also shows which decoders took part and how
    // much they compared.
    qInfo().noquote() << QStringLiteral("%1: compared captions: %2").arg(QFileInfo(target).fileName(), counts.join(QStringLiteral(", ")));
    QVERIFY2(diffs.isEmpty(), qPrintable(QStringLiteral("%1 difference(s):\n").arg(diffs.size()) + diffs.join(QLatin1Char('\n'))));
    // An IFO only holds a DVD screen: captions made for another one are
    // written as they are, with a warning that names both sizes.
    const bool dvdScreen = screenDiffs.isEmpty();
    // A different screen is accepted here just when the program said so itself. For the other
    // formats the same difference fails the row.
    if (suffix == QLatin1String("ifo") && !dvdScreen)
        QVERIFY2(out.contains(QLatin1String("WARNING: The IFO file describes a 720x576 screen, but the captions were made for ")),
                 qPrintable(screenDiffs.join(QLatin1Char('\n'))));
    else
        QVERIFY2(dvdScreen, qPrintable(screenDiffs.join(QLatin1Char('\n'))));
    QStringList missing;
    for (const char* tool : {"ffprobe", "ffmpeg", "mkvmerge", "mkvextract", "spuunmux", "xmllint"})
        if (!haveTool(QString::fromLatin1(tool)))
            missing << QString::fromLatin1(tool);
    // This stands last because a skip ends the function: real differences have failed the row by
    // now. The list covers all six tools whatever the row's format, so an XML row is marked as
    // skipped even when spuunmux alone is missing.
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("only partly checked, not installed: ") + missing.join(QStringLiteral(", "))));
}

// Forced captions only, when none would be exported: refused before any
// file is written (the count is taken after the forced-flag override).
void tst_ConversionMatrix::noForcedCaption_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("args");
    // This row needs no override, while the next ones clear the flags of inputs that can hold
    // them.
    QTest::newRow("HD-DVD has no forced flag") << QStringLiteral("hd") << QStringLiteral("idx") << QStringList{"--forced-only"};
    QTest::newRow("all cleared") << QStringLiteral("xml") << QStringLiteral("sup")
                                 << QStringList{"--force-all", "clear", "--forced-only"};
    QTest::newRow("VobSub, all cleared") << QStringLiteral("idx") << QStringLiteral("ifo")
                                         << QStringList{"--force-all", "clear", "--forced-only"};
}

void tst_ConversionMatrix::noForcedCaption()
{
    QFETCH(QString, input);
    QFETCH(QString, suffix);
    QFETCH(QStringList, args);
    // The folder is new and empty before the run, since it lies in this run's temporary folder.
    // The last check rests on that.
    const QString work = dir.filePath(QStringLiteral("noforced/") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QVERIFY(QDir().mkpath(work));
    const CommandLineRun r = CommandLineRun::run(
        args + QStringList{QStringLiteral("-o"), QDir(work).filePath(QStringLiteral("out.") + suffix), inputPath(input)}, work);
    QVERIFY(r.finished);
    // Exactly 1 is asked for, so that an end with any other code does not pass for the refusal.
    // The message below then makes sure it was refused for the right reason.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(QString::fromLocal8Bit(r.err).contains(QLatin1String("No forced subtitles found.")), r.err.constData());
    QVERIFY2(QDir(work).isEmpty(), "files were written");
}

// Starts a core application without a window system, so the test also runs where there is no
// display; QImage does not need one.
QTEST_GUILESS_MAIN(tst_ConversionMatrix)
#include "tst_ConversionMatrix.moc"
