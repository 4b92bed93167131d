/*
 * Feeds option lists to the batch driver and checks either the text it prints or the values it
 * stores. Tests of printed text and of written files start a separate process through
 * CommandLineRun; tests of stored values use runHere(), which runs a CommandLineDriver in this
 * process and keeps it so that its SubtitleProcessor can be read. initTestCase() makes the shared
 * folder current and fills it with the palette files that lines_data() names. A test that changes
 * the current folder has to change it back before its first check, as later tests resolve relative
 * names there.
 */
#include "CommandLineDriver.h"
#include "CommandLineRun.h"
#include "Constants.h"
#include "FrameRates.h"
#include "Palette.h"
#include "SubtitleProcessor.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The options of a batch: what each one confirms or refuses, and what it
// leaves in the processor. The source of every run does not exist, so the
// run stops right after the options, before anything is read.
class tst_OptionValidation : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The current folder from before the tests, put back by cleanupTestCase().
    QString savedCurrent;

    // A failed check in here marks the test as failed but leaves only this helper, so the caller
    // runs on. The file is closed when the helper returns, so its bytes are on disk for whoever
    // reads it next.
    static void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

    // Splits at blanks without any quoting, so an option value in the data rows can't contain a
    // blank. An empty text gives an empty list, not a list with one empty argument.
    static QStringList split(const QString& options)
    {
        return options.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }

    // Runs the driver in this process and returns its processor's state.
    struct InProcess {
        // Owned by the result, so the driver outlives runHere() and p() can be asked after the run
        // has ended. References taken from p() should not be used longer than the InProcess they
        // came from.
        std::unique_ptr<CommandLineDriver> driver;
        int exitCode = -1;
        SubtitleProcessor* p() const { return driver->subtitleProcessor(); }
    };
    // The first argument stands where the program name would be. The tested options come before
    // the fixed target and source, and gone.sup is resolved against the current folder, so that
    // folder must not contain such a file.
    static InProcess runHere(const QStringList& options)
    {
        InProcess r;
        r.driver = std::make_unique<CommandLineDriver>();
        r.driver->parse(QStringList{"karvel"} + options + QStringList{"-o", "out.sub", "gone.sup"});
        r.exitCode = r.driver->run();
        return r;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        savedCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // Color_1 is a proper entry, so the missing Color_0 is what gets this file refused.
        writeFile(dir.filePath("nocolor0.ini"), "[General]\nColor_1=1,2,3\n");
        // Starts with a proper Color_0 line, so the refusal can't come from a missing key. With 14
        // bytes for that line and 71680 for the filler, the file has 71694 bytes.
        QByteArray big = "Color_0=1,2,3\n";
        big += QByteArray(70 * 1024, '#');
        writeFile(dir.filePath("big.ini"), big);
        // A folder with the suffix of a palette file: the name exists, yet it has to be reported
        // like a missing file.
        QVERIFY(QDir(dir.path()).mkdir("folder.ini"));
    }

    void cleanupTestCase()
    {
        QDir::setCurrent(savedCurrent);
    }

    void lines_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        // An accepted row lists only the lines that confirm its options; lines() appends what
        // follows them. An empty text means that the option is taken without a confirmation.
        auto ok = [](const char* name, const char* options, const QString& out) {
            QTest::newRow(name) << QString(options) << true << out << QString();
        };
        // A refused row gives the complete output. The out text holds the confirmations printed
        // before the faulty option was reached, which shows how far the checks had come.
        auto bad = [](const char* name, const char* options, const QString& out, const QString& err) {
            QTest::newRow(name) << QString(options) << false << out << err;
        };
        // At 25 fps a frame lasts 3600 ticks, so -500 ms, or -45000 ticks, is -12.5 frames,
        // halfway between two frames. The expected text takes the rounding from snapToFrameGrid()
        // itself and turns the ticks back into milliseconds by dividing by 90.
        const QString delayLine = QStringLiteral("OPTION: Set delay to %1\n")
                                      .arg(QString::number(snapToFrameGrid(-45000, 25.0) / 90.0, 'g', 6));

        ok("alpha-thr 0", "--alpha-thr 0", "OPTION: Set alpha threshold to 0\n");
        ok("alpha-thr 255", "--alpha-thr 255", "OPTION: Set alpha threshold to 255\n");
        // The low threshold is confirmed first although it was given last: the driver goes through
        // the options in its own order, not in that of the command line.
        ok("luminance", "--med-hi-thr 200 --med-low-thr 50",
           "OPTION: Set med/low luminance threshold to 50\nOPTION: Set med/hi luminance threshold to 200\n");
        ok("resolution PAL", "--resolution PAL", "OPTION: Set resolution to PAL (720x576)\n");
        ok("resolution 576", "--resolution 576", "OPTION: Set resolution to PAL (720x576)\n");
        ok("resolution 0576", "--resolution 0576", "OPTION: Set resolution to PAL (720x576)\n");
        ok("resolution ntsc", "--resolution ntsc", "OPTION: Set resolution to NTSC (720x480)\n");
        ok("resolution 480", "--resolution 480", "OPTION: Set resolution to NTSC (720x480)\n");
        ok("resolution 720p", "--resolution 720P", "OPTION: Set resolution to 720p (1280x720)\n");
        ok("resolution 1440x1080", "--resolution 1440X1080", "OPTION: Set resolution to 1080p- (1440x1080)\n");
        ok("resolution 1080", "--resolution 1080", "OPTION: Set resolution to 1080p (1920x1080)\n");
        ok("resolution keep", "--resolution keep", "");
        // This resolution also sets the film rate of 24000/1001, where a frame lasts 3753.75
        // ticks. The delay of 90000 ticks is 23.976 frames, which rounds to 24 frames, or 90090
        // ticks, or 1001 ms.
        ok("resolution 720 snaps the delay", "--resolution 720 --delay 1000",
           "OPTION: Set resolution to 720p (1280x720)\nOPTION: Set delay to 1001\n");
        // An explicit target rate takes precedence over the one that comes with the resolution. At
        // 25 fps the 90000 ticks are exactly 25 frames, so the delay stays at 1000.
        ok("fps-target keeps the delay", "--delay 1000 --fps-target 25 --resolution 720",
           "OPTION: Set resolution to 720p (1280x720)\nOPTION: Converting framerate from 23.976fps to 25fps\n"
           "OPTION: Set delay to 1000\n");
        ok("delay", "--delay 1000", "OPTION: Set delay to 1000\n");
        ok("negative delay", "--delay -500", delayLine);
        ok("language", "--language en", "OPTION: Set language to English (en)\n");
        ok("language non-ASCII name", "--language vo", QString::fromUtf8("OPTION: Set language to Volapük (vo)\n"));
        ok("forced-only", "--forced-only", "OPTION: Exporting only forced subtitles.\n");
        ok("swap", "--swap", "OPTION: Swapping Cr/Cb components.\n");
        ok("fps-source 24p", "--fps-source 24P", "OPTION: synchronize target framerate to 24p\n");
        ok("fps-source auto", "--fps-source Auto", "OPTION: synchronize target framerate to auto\n");
        ok("fps-target 25p", "--fps-target 25p", "OPTION: Converting framerate from 23.976fps to 25fps\n");
        ok("fps-target keep", "--fps-target keep", "");
        ok("both rates", "--fps-target 30p --fps-source 25",
           "OPTION: synchronize target framerate to 25\nOPTION: Converting framerate from 25fps to 29.97fps\n");
        ok("minimum-time", "--minimum-time 500", "");
        ok("minimum-time 0", "--minimum-time 0", "");
        ok("move inside", "--move-in-ratio 2.35 --move-y-offset -5",
           "OPTION: Moving captions inside 2.35:1 plus/minus -5 pixels\n");
        // Of the two ratio options the one given last decides between inside and outside. Without
        // an offset option the line shows the default of 10 pixels.
        ok("move: in given last", "--move-out-ratio 2 --move-in-ratio 2.35",
           "OPTION: Moving captions inside 2.35:1 plus/minus 10 pixels\n");
        ok("move: out given last", "--move-in-ratio 2.35 --move-out-ratio 2.4",
           "OPTION: Moving captions outside 2.4:1 plus/minus 10 pixels\n");
        // An offset has no effect unless a move option is given with it, so nothing is confirmed;
        // state() checks that the default offset stays in place.
        ok("y offset alone", "--move-y-offset 5", "");
        ok("move-x", "--move-x Center --move-x-offset 3", "OPTION: Moving captions to the center plus/minus 3 pixels\n");
        ok("x offset alone", "--move-x-offset 3", "");
        ok("crop-y", "--crop-y 1", "");
        // The crop applies at the top and the bottom: 576 - 2 * 287 leaves 2 lines, the smallest
        // remainder accepted here. With 288 nothing would be left, which is refused further down.
        ok("crop-y below half the screen", "--resolution pal --crop-y 287", "OPTION: Set resolution to PAL (720x576)\n");
        // Only a target resolution gives the option check a height to compare with. Without one,
        // or with keep, even 2000 passes at this stage.
        ok("crop-y without resolution", "--crop-y 2000", "");
        ok("crop-y, resolution kept", "--resolution keep --crop-y 2000", "");
        ok("palette-mode", "--palette-mode Dither", "OPTION: Set palette mode to dither\n");
        // Both confirmations appear, the one for switching off last, whatever the order on the
        // command line. The value that remains is off, as state() checks.
        ok("verbatim both", "--no-verbatim --verbatim",
           "OPTION: Enabled verbatim output.\nOPTION: Disabled verbatim output.\n");
        ok("filter", "--filter B-Spline", "OPTION: Set scaling filter to: B-Spline\n");
        ok("filter in lower case", "--filter bilinear", "OPTION: Set scaling filter to: bilinear\n");
        ok("filter as the usage lists it", "--filter lanczos3", "OPTION: Set scaling filter to: lanczos3\n");
        ok("filter in upper case", "--filter B-SPLINE", "OPTION: Set scaling filter to: B-SPLINE\n");
        // The value becomes whole ticks before it is printed: 0.004 * 90 = 0.36 rounds to 0.
        ok("merge-time rounds", "--merge-time 0.004", "OPTION: Set maximum merge time to 0\n");
        ok("merge-time", "--merge-time 200", "OPTION: Set maximum merge time to 200\n");
        // One line shows both factors, and the factor that was not given appears as 1.
        ok("scale-x", "--scale-x 1.5", "OPTION: Set free scaling factors to 1.5, 1\n");
        ok("scale-y", "--scale-y 0.5", "OPTION: Set free scaling factors to 1, 0.5\n");
        ok("alpha-crop", "--alpha-crop 14", "OPTION: Set alpha cropping threshold to 14\n");
        ok("export-palette both", "--export-palette --no-export-palette",
           "OPTION: Export target palette in PGCEDit text format\n");
        ok("fix-invisible", "--fix-invisible", "OPTION: Fix zero alpha frame palette for SUB/IDX and SUP/IFO\n");
        ok("no-fix-invisible", "--no-fix-invisible", "");
        ok("force-all", "--force-all SET", "OPTION: Set forced state of all captions to: set\n");
        // Given in exactly the reverse order, the three options are still confirmed in the
        // driver's fixed order.
        ok("fixed order", "--force-all clear --swap --alpha-thr 5",
           "OPTION: Set alpha threshold to 5\nOPTION: Swapping Cr/Cb components.\n"
           "OPTION: Set forced state of all captions to: clear\n");

        bad("alpha-thr 256", "--alpha-thr 256", "", "ERROR: Illegal number range for alpha threshold: 256\n");
        bad("alpha-thr -1", "--alpha-thr -1", "", "ERROR: Illegal number range for alpha threshold: -1\n");
        bad("alpha-thr word", "--alpha-thr x", "", "ERROR: Illegal number range for alpha threshold: x\n");
        bad("luminance range", "--med-low-thr 300", "", "ERROR: Illegal number range for luminance: 300\n");
        // The low threshold is checked and confirmed first, so the error falls on the high one:
        // 100 lies within the range but not above the low value of 200.
        bad("luminance inverted", "--med-low-thr 200 --med-hi-thr 100",
            "OPTION: Set med/low luminance threshold to 200\n", "ERROR: Illegal number range for luminance: 100\n");
        // A width alone does not select a resolution; 1440x1080 has to be written in full, while
        // the heights 480, 576 and 1080 are accepted alone.
        bad("resolution 1440", "--resolution 1440", "", "ERROR: Illegal resolution: 1440\n");
        // Both values are wrong, and the run stops at the first one in the driver's order. The
        // alpha threshold is checked before the resolution, so the resolution is never mentioned.
        bad("first error in order", "--resolution bogus --alpha-thr 300", "",
            "ERROR: Illegal number range for alpha threshold: 300\n");
        bad("palette file missing", "--palette-file nothere.ini", "", "ERROR: No palette file found at: nothere.ini\n");
        bad("palette file a folder", "--palette-file folder.ini", "", "ERROR: No palette file found at: folder.ini\n");
        bad("palette file without Color_0", "--palette-file nocolor0.ini", "", "ERROR: Not a valid palette file\n");
        bad("palette file too big", "--palette-file big.ini", "", "ERROR: Not a valid palette file\n");
        bad("fps-source 0.5", "--fps-source 0.5", "", "ERROR: Invalid source framerate: 0.5\n");
        bad("fps-source word", "--fps-source abc", "", "ERROR: Invalid source framerate: abc\n");
        // The texts nan, inf and 1e308 do parse as floating-point numbers, so a successful
        // conversion is not enough to accept a rate. These rows hold the driver to a range check
        // that NaN fails too.
        bad("fps-source nan", "--fps-source nan", "", "ERROR: Invalid source framerate: nan\n");
        bad("fps-source huge", "--fps-source 1e308", "", "ERROR: Invalid source framerate: 1e308\n");
        bad("fps-target inf", "--fps-target inf", "", "ERROR: Invalid target framerate: inf\n");
        bad("fps-target 5000", "--fps-target 5000", "", "ERROR: Invalid target framerate: 5000\n");
        bad("delay word", "--delay abc", "", "ERROR: Illegal delay value: abc\n");
        bad("delay inf", "--delay inf", "", "ERROR: Illegal delay value: inf\n");
        bad("delay nan", "--delay nan", "", "ERROR: Illegal delay value: nan\n");
        bad("delay beyond ticks", "--delay 1e300", "", "ERROR: Illegal delay value: 1e300\n");
        // At 90 ticks per millisecond this is 2147483610 ticks, 37 below the largest signed 32-bit
        // value, and it is refused all the same. The accepted range therefore ends before that
        // maximum.
        bad("delay just beyond ticks", "--delay 23860929", "", "ERROR: Illegal delay value: 23860929\n");
        bad("minimum-time word", "--minimum-time x", "", "ERROR: Illegal value for minimum display time: x\n");
        bad("minimum-time inf", "--minimum-time -inf", "", "ERROR: Illegal value for minimum display time: -inf\n");
        bad("ratio 1.7", "--move-in-ratio 1.7", "", "ERROR: Invalid screen ratio: 1.7\n");
        // This is 16/9 as a double, and it is refused: the ratio has to be greater than that of
        // the screen, not equal to it.
        bad("ratio 16/9", "--move-out-ratio 1.7777777777777777", "", "ERROR: Invalid screen ratio: 1.7777777777777777\n");
        bad("ratio nan", "--move-out-ratio nan", "", "ERROR: Invalid screen ratio: nan\n");
        bad("y offset not integer", "--move-in-ratio 2.35 --move-y-offset 1.5", "", "ERROR: Invalid pixel offset: 1.5\n");
        // The smallest 32-bit integer does parse, unlike 1.5 in the row before, but its magnitude
        // has no positive counterpart in an int. It is refused for its size.
        bad("y offset huge", "--move-in-ratio 2.35 --move-y-offset -2147483648", "",
            "ERROR: Invalid pixel offset: -2147483648\n");
        bad("move-x word", "--move-x up", "", "ERROR: Invalid moveX command: up\n");
        bad("x offset word", "--move-x left --move-x-offset z", "", "ERROR: Invalid pixel offset: z\n");
        bad("crop-y 0", "--crop-y 0", "", "ERROR: Invalid crop y value: 0\n");
        // The resolution is confirmed before the crop is checked, because the limit depends on it:
        // 576 - 2 * 288 = 0 lines would remain.
        bad("crop-y half the screen", "--resolution pal --crop-y 288", "OPTION: Set resolution to PAL (720x576)\n",
            "ERROR: Invalid crop y value: 288\n");
        // The limit follows the resolution even when that option comes later on the command line.
        // Cropping 600 lines twice from 1080 would leave -120.
        bad("crop-y beyond 1080 lines", "--crop-y 600 --resolution 1080", "OPTION: Set resolution to 1080p (1920x1080)\n",
            "ERROR: Invalid crop y value: 600\n");
        // Each run already ends with a -o of its own, so a single extra target in the row makes
        // two. The long and the short form count as the same option.
        bad("second -o", "-o other.sub", "", "ERROR: More than one output file given.\n");
        bad("--output and -o", "--output other.sub", "", "ERROR: More than one output file given.\n");
        bad("negative minimum-time", "--minimum-time -1", "", "ERROR: Illegal value for minimum display time: -1\n");
        bad("negative merge-time", "--merge-time -200", "", "ERROR: Illegal value for maximum merge time: -200\n");
        bad("palette-mode", "--palette-mode keep-existing", "", "ERROR: Invalid palette mode: keep-existing\n");
        bad("merge-time inf", "--merge-time inf", "", "ERROR: Illegal value for maximum merge time: inf\n");
        // Zero and 3 lie outside the accepted factors, while state_data() has a row in which 2 is
        // accepted.
        bad("scale-x 0", "--scale-x 0", "", "ERROR: Invalid x scaling factor: 0\n");
        bad("scale-x 3", "--scale-x 3", "", "ERROR: Invalid x scaling factor: 3\n");
        // The x factor is valid but stays unconfirmed, since the shared line is printed only after
        // both factors have passed.
        bad("scale-y nan", "--scale-x 1 --scale-y nan", "", "ERROR: Invalid y scaling factor: nan\n");
        bad("alpha-crop", "--alpha-crop 256", "", "ERROR: Illegal number range for alpha cropping threshold: 256\n");
        // The word is turned into lower case before it is compared, so the message shows maybe for
        // Maybe. The text is compared as a whole, including the absence of the ERROR prefix that
        // the other rows have.
        bad("force-all", "--force-all Maybe", "", "Invalid set state: maybe\n");
    }

    void lines()
    {
        QFETCH(QString, options);
        QFETCH(bool, accepted);
        QFETCH(QString, out);
        QFETCH(QString, err);

        // An accepted run gets past the options, prints the heading of the conversion and then
        // fails on the missing source, which it names with its full path. That error is the sign
        // that no option was refused.
        if (accepted) {
            out += "\nConverting SUB/IDX\n\n";
            err = QStringLiteral("ERROR: File '%1' does not exist.\n").arg(dir.filePath("gone.sup"));
        }
        const CommandLineRun r = CommandLineRun::run(split(options) + QStringList{"-o", "out.sub", "gone.sup"}, dir.path());
        QVERIFY(r.finished);
        QCOMPARE(QString::fromUtf8(r.out), out);
        QCOMPARE(QString::fromUtf8(r.err), err);
        // The code is 1 for accepted and refused rows alike, so only the texts compared above tell
        // the two apart.
        QCOMPARE(r.exitCode, 1);
    }

    // An upper-case code is not recognised, and the message repeats it as typed. The list is built
    // from languageTable, whose entries hold the name first and the code second.
    void unknownLanguageListsCodes()
    {
        const CommandLineRun r = CommandLineRun::run({"--language", "DE", "-o", "out.sub", "gone.sup"}, dir.path());
        QString expected = "ERROR: Unknown language DE\nUse one of the following 2 character codes:\n";
        for (const QStringList& entry : languageTable)
            expected += QStringLiteral("    %1 - %2\n").arg(entry[1], entry[0]);
        QCOMPARE(QString::fromUtf8(r.err), expected);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.exitCode, 1);
        // Two heading lines and one line for each language: 182 lines mean a table of 180 entries.
        // Adding or removing a language changes this number.
        QCOMPARE(QString::fromUtf8(r.err).count('\n'), 182);
    }

    // The member text is a key into the table in state(), and every value is held as a double:
    // flags are 0 or 1 and enumerations their numeric value. Reordering one of those enumerations
    // therefore breaks rows here.
    void state_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("member");
        QTest::addColumn<double>("value");

        // Broadcast rates are fractions, not the rounded 29.97 and 23.976. The rows expect exactly
        // these doubles, so storing the decimal that was typed would fail.
        const double ntsc = 30000.0 / 1001.0;
        const double film = 24000.0 / 1001.0;
        QTest::newRow("720 sets the film rate") << "--resolution 720" << "fpsTrg" << film;
        QTest::newRow("ntsc rate") << "--resolution ntsc" << "fpsTrg" << ntsc;
        QTest::newRow("fps-target wins") << "--resolution 720 --fps-target 25" << "fpsTrg" << 25.0;
        // The word keep converts nothing, but it counts as a given target rate and so stops the
        // resolution from bringing its own. The rate stays at 25.
        QTest::newRow("fps-target keep blocks it") << "--resolution 720 --fps-target keep" << "fpsTrg" << 25.0;
        QTest::newRow("resolution stored") << "--resolution 720" << "resolutionTrg" << 2.0;
        QTest::newRow("resolution switched on") << "--resolution 720" << "convertResolution" << 1.0;
        QTest::newRow("keep switches off") << "--resolution keep" << "convertResolution" << 0.0;
        QTest::newRow("23.976 is exact") << "--fps-source 23.976" << "fpsSrc" << film;
        QTest::newRow("24p is exact") << "--fps-source 24p" << "fpsSrc" << film;
        QTest::newRow("source rate fixed") << "--fps-source 25" << "fpsSrcFixed" << 1.0;
        QTest::newRow("source rate known") << "--fps-source 25" << "fpsSrcKnown" << 1.0;
        QTest::newRow("auto fixes nothing") << "--fps-source auto" << "fpsSrcFixed" << 0.0;
        QTest::newRow("fps-target converts") << "--fps-target 25" << "convertFPS" << 1.0;
        QTest::newRow("fps-target stops following") << "--fps-target 25" << "fpsTrgFollowsSrc" << 0.0;
        QTest::newRow("delay ticks") << "--delay 1000" << "delayPTS" << 90000.0;
        // Here 0.0199 * 90 = 1.791 is cut to 1 tick before it is snapped to the grid; the merge
        // time below is rounded instead.
        QTest::newRow("delay truncated") << "--delay 0.0199" << "delayPTS" << double(snapToFrameGrid(1, 25.0));
        // 500 ms are 45000 ticks, or 12.5 frames of 3600 ticks. The time is rounded up to 13
        // frames, which makes 46800 ticks.
        QTest::newRow("minimum-time snapped") << "--minimum-time 500" << "minTimePTS" << 46800.0;
        QTest::newRow("minimum-time fixes frames") << "--minimum-time 500" << "fixShortFrames" << 1.0;
        // The two merge rows lie on either side of half a tick: 0.004 * 90 = 0.36 gives 0, and
        // 0.006 * 90 = 0.54 gives 1.
        QTest::newRow("merge 0.004") << "--merge-time 0.004" << "mergePTSdiff" << 0.0;
        QTest::newRow("merge 0.006") << "--merge-time 0.006" << "mergePTSdiff" << 1.0;
        QTest::newRow("merge 200") << "--merge-time 200" << "mergePTSdiff" << 18000.0;
        QTest::newRow("alpha threshold") << "--alpha-thr 0" << "alphaThreshold" << 0.0;
        QTest::newRow("med-hi is element 0") << "--med-hi-thr 200" << "lum0" << 200.0;
        QTest::newRow("med-low is element 1") << "--med-low-thr 90" << "lum1" << 90.0;
        // Zero passes as a value but is not stored, so the default of 160 stays in element 1.
        QTest::newRow("med-low 0 stores nothing") << "--med-low-thr 0" << "lum1" << 160.0;
        QTest::newRow("inside") << "--move-out-ratio 2 --move-in-ratio 2.35" << "moveModeY" << 2.0;
        QTest::newRow("outside") << "--move-out-ratio 2" << "moveModeY" << 3.0;
        QTest::newRow("move switched on") << "--move-out-ratio 2" << "applyMoveAllSettings" << 1.0;
        QTest::newRow("y offset") << "--move-out-ratio 2 --move-y-offset -7" << "moveYOffset" << -7.0;
        // Without a ratio option the offset is dropped, and the default of 10 remains.
        QTest::newRow("y offset ignored alone") << "--move-y-offset -7" << "moveYOffset" << 10.0;
        QTest::newRow("origin") << "--move-x origin" << "moveModeX" << 1.0;
        QTest::newRow("left") << "--move-x LEFT" << "moveModeX" << 3.0;
        QTest::newRow("right") << "--move-x right" << "moveModeX" << 4.0;
        QTest::newRow("x offset") << "--move-x right --move-x-offset 12" << "moveXOffset" << 12.0;
        QTest::newRow("crop") << "--crop-y 7" << "cropOffsetY" << 7.0;
        // The negative form wins although it comes first here, so the result does not depend on
        // the order. The same holds for the palette pair in the next row.
        QTest::newRow("no-verbatim wins") << "--no-verbatim --verbatim" << "verbatim" << 0.0;
        QTest::newRow("no-export-palette wins") << "--no-export-palette --export-palette" << "writePGCEditPal" << 0.0;
        QTest::newRow("export palette") << "--export-palette" << "writePGCEditPal" << 1.0;
        QTest::newRow("no-fix-invisible wins") << "--fix-invisible --no-fix-invisible" << "fixZeroAlpha" << 0.0;
        QTest::newRow("scale x") << "--scale-x 1.5" << "freeScaleX" << 1.5;
        QTest::newRow("scale y stays 1") << "--scale-x 1.5" << "freeScaleY" << 1.0;
        QTest::newRow("scale switched on") << "--scale-y 2" << "applyFreeScale" << 1.0;
        QTest::newRow("force clear") << "--force-all clear" << "forceAllMode" << 2.0;
        QTest::newRow("force set") << "--force-all set" << "forceAllMode" << 1.0;
        QTest::newRow("language") << "--language fr" << "languageIndex" << 2.0;
        QTest::newRow("filter") << "--filter Mitchell" << "scalingFilter" << 7.0;
        QTest::newRow("filter in any case") << "--filter lanczos3" << "scalingFilter" << 6.0;
        QTest::newRow("palette mode") << "--palette-mode keep" << "paletteMode" << 0.0;
        QTest::newRow("alpha crop") << "--alpha-crop 3" << "alphaCrop" << 3.0;
        QTest::newRow("swap") << "--swap" << "swapCrCb" << 1.0;
        QTest::newRow("forced only") << "--forced-only" << "exportForcedOnly" << 1.0;
        // No option of the row sets the mode; it comes from the .sub suffix of the target that
        // runHere() adds.
        QTest::newRow("output mode from suffix") << "--swap" << "outputMode" << 0.0;
    }

    void state()
    {
        QFETCH(QString, options);
        QFETCH(QString, member);
        QFETCH(double, value);

        // The result is kept in a variable because the reference p below points into the driver
        // that it owns.
        const InProcess r = runHere(split(options));
        QCOMPARE(r.exitCode, 1);  // the source does not exist
        QVERIFY(r.p());
        const SubtitleProcessor& p = *r.p();
        // Turns the processor's members into one table so that a row can choose its member by
        // name. A new row for a member not listed here needs an entry first.
        const QHash<QString, double> members{
            {"fpsTrg", p.fpsTrg}, {"fpsSrc", p.fpsSrc}, {"resolutionTrg", p.resolutionTrg},
            {"convertResolution", p.convertResolution}, {"fpsSrcFixed", p.fpsSrcFixed},
            {"fpsSrcKnown", p.fpsSrcKnown}, {"convertFPS", p.convertFPS},
            {"fpsTrgFollowsSrc", p.fpsTrgFollowsSrc}, {"delayPTS", p.delayPTS}, {"minTimePTS", p.minTimePTS},
            {"fixShortFrames", p.fixShortFrames}, {"mergePTSdiff", p.mergePTSdiff},
            {"alphaThreshold", p.alphaThreshold}, {"lum0", p.luminanceThreshold.value(0)},
            {"lum1", p.luminanceThreshold.value(1)}, {"moveModeY", double(p.moveModeY)},
            {"applyMoveAllSettings", p.applyMoveAllSettings}, {"moveYOffset", p.moveYOffset},
            {"moveModeX", double(p.moveModeX)}, {"moveXOffset", p.moveXOffset}, {"cropOffsetY", p.cropOffsetY},
            {"verbatim", p.verbatim}, {"writePGCEditPal", p.writePGCEditPal}, {"fixZeroAlpha", p.fixZeroAlpha},
            {"freeScaleX", p.freeScaleX}, {"freeScaleY", p.freeScaleY}, {"applyFreeScale", p.applyFreeScale},
            {"forceAllMode", double(p.forceAllMode)}, {"languageIndex", p.languageIndex},
            {"scalingFilter", p.scalingFilter}, {"paletteMode", p.paletteMode}, {"alphaCrop", p.alphaCrop},
            {"swapCrCb", p.swapCrCb}, {"exportForcedOnly", p.exportForcedOnly}, {"outputMode", p.outputMode},
        };
        // Needed because value() returns 0 for an unknown key, which would let a misspelt name
        // pass in each row that expects 0.
        QVERIFY2(members.contains(member), qPrintable(member));
        // Exact comparison: rates must be the exact fractions.
        QVERIFY2(members.value(member) == value,
                 qPrintable(QString("%1 = %2, expected %3").arg(member).arg(members.value(member), 0, 'g', 17).arg(value, 0, 'g', 17)));
    }

    // The thresholds valuesAsTyped counts on.
    void exampleThresholds()
    {
        QTemporaryDir work;
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        // Runs on a real source, unlike runHere(), because the thresholds are computed only when
        // captions are loaded.
        CommandLineDriver driver;
        driver.parse({"karvel", "-o", "t.idx", QDir(QStringLiteral(KARVEL_SOURCE_DIR)).filePath("examples/hello.sup")});
        const int code = driver.run();
        // Comes before the checks, since a failed check returns at once and would leave later
        // tests in a folder that is about to be deleted.
        QDir::setCurrent(old);
        QCOMPARE(code, 0);
        // Element 0 is the med/hi threshold and element 1 the med/low one.
        QCOMPARE(driver.subtitleProcessor()->luminanceThreshold, (QVector<int>{156, 78}));
    }

    void paletteFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("entry");
        QTest::addColumn<uint>("argb");

        // What the colour dialog writes: a comment line, then the colours.
        QByteArray full = "#COL - created by Karvel++ 1.0.0b10\n";
        // Written from 15 down to 0, so a reader that went by line order instead of by key would
        // fail. Entry 15 becomes 150,151,152 and entry 0 becomes 0,1,2.
        for (int i = 15; i >= 0; --i)
            full += QByteArray("Color_") + QByteArray::number(i) + "=" + QByteArray::number(i * 10) + ","
                    + QByteArray::number(i * 10 + 1) + "," + QByteArray::number(i * 10 + 2) + "\n";
        QTest::newRow("full file, entry 0") << full << 0 << uint(qRgba(0, 1, 2, 255));
        QTest::newRow("full file, entry 15") << full << 15 << uint(qRgba(150, 151, 152, 255));
        const QByteArray only0 = "Color_0=17,187,187\n";
        QTest::newRow("Color_0 only") << only0 << 0 << uint(qRgba(17, 187, 187, 255));
        // A key that is missing from an otherwise valid file sets its entry to opaque black; the
        // entry does not keep its earlier colour.
        QTest::newRow("missing key is black") << only0 << 9 << uint(qRgba(0, 0, 0, 255));
        // Each line bends the format in its own way. Color_2 has too few values and is left alone,
        // which shows as the earlier, fully transparent grey. For Color_3 the low 8 bits count:
        // 300 - 256 = 44, and -1 becomes 255. In Color_4 blanks are trimmed, a word counts as 0
        // and a fourth value is ignored. Color_5 has three empty parts, each of which counts as 0.
        const QByteArray odd = "Color_0=1,2,3\nColor_2=10,20\nColor_3=300,-1,20\nColor_4= 7 , x ,9,99\nColor_5=,,\n";
        QTest::newRow("two values keep the entry") << odd << 2 << uint(qRgba(0xCC, 0xCC, 0xCC, 0));
        QTest::newRow("low 8 bits") << odd << 3 << uint(qRgba(44, 255, 20, 255));
        QTest::newRow("blanks and words") << odd << 4 << uint(qRgba(7, 0, 9, 255));
        QTest::newRow("empty parts") << odd << 5 << uint(qRgba(0, 0, 0, 255));
    }

    void paletteFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, entry);
        QFETCH(uint, argb);

        // The name comes from the content, so rows with the same content write the same bytes to
        // the same file, and different contents don't overwrite each other.
        const QString name = dir.filePath(QString("palette_%1.ini").arg(QString::number(qHash(content), 16)));
        writeFile(name, content);
        const InProcess r = runHere({"--palette-file", name});
        QCOMPARE(r.exitCode, 1);
        // Compared as hexadecimal text, so a failure shows the colour channels readably. The
        // palette is already loaded when the run ends at the missing source.
        QCOMPARE(QString::number(r.p()->currentDvdPalette->argbAt(entry), 16), QString::number(argb, 16));
    }

    // With the settings file, the options that store their value write it;
    // all others change only this run.
    void settingsWriteOnlyGivenKeys_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QStringList>("keys");

        // The output mode is stored even though no option names it, as the target's suffix
        // determines it. The three options of this row leave no key behind.
        QTest::newRow("nothing else") << "--swap --delay 100 --resolution 720" << QStringList{"outputMode"};
        QTest::newRow("merge and crop") << "--merge-time 100 --alpha-crop 5"
                                        << QStringList{"alphaCrop", "mergePTSdiff", "outputMode"};
        // The options from --alpha-thr onwards are there to show that they are not stored. The
        // expected keys have to be listed in sorted order, because only the list read from the
        // file is sorted.
        QTest::newRow("every stored option")
            << "--verbatim --palette-mode keep --filter Bell --export-palette --fix-invisible --merge-time 100 "
               "--alpha-crop 5 --alpha-thr 9 --fps-target 25 --move-x left --scale-x 2 --forced-only"
            << QStringList{"alphaCrop", "filter", "fixZeroAlpha", "mergePTSdiff", "outputMode", "paletteMode",
                           "verbatim", "writePGCEditPal"};
    }

    void settingsWriteOnlyGivenKeys()
    {
        QFETCH(QString, options);
        QFETCH(QStringList, keys);

        QTemporaryDir work;
        // The new folder has no settings file, so every key found later comes from this run. The
        // separate process has ended by then and has written its settings out.
        const CommandLineRun r = CommandLineRun::run(QStringList{"--load-settings"} + split(options)
                                                         + QStringList{"-o", "out.sub", "gone.sup"},
                                                     work.path());
        QCOMPARE(r.exitCode, 1);
        QSettings written(QDir(work.path()).filePath("karvel++.ini"), QSettings::IniFormat);
        QStringList all = written.allKeys();
        all.sort();
        QCOMPARE(all, keys);
    }

    // With the settings file the stored values are the run's defaults; a
    // file of the older name is taken over first.
    void storedSettingsAreDefaults_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("paletteMode");

        QTest::newRow("stored values") << "karvel++.ini" << QStringList() << 2 << 2;
        QTest::newRow("older file") << "karvel.ini" << QStringList() << 2 << 2;
        // The option replaces only the stored filter; the palette mode still comes from the file.
        QTest::newRow("options win") << "karvel++.ini" << QStringList{"--filter", "Hermite"} << 5 << 2;
    }

    void storedSettingsAreDefaults()
    {
        QFETCH(QString, fileName);
        QFETCH(QStringList, options);
        QFETCH(int, filter);
        QFETCH(int, paletteMode);

        QTemporaryDir work;
        writeFile(QDir(work.path()).filePath(fileName), "[General]\nfilter=Bicubic\npaletteMode=dithered\n");
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        const InProcess r = runHere(QStringList{"--load-settings"} + options);
        QDir::setCurrent(old);
        QCOMPARE(int(r.p()->scalingFilter), filter);
        QCOMPARE(int(r.p()->paletteMode), paletteMode);
        // Whichever name the row started with, the run leaves only the newer one. In the row for
        // the older file this proves the renaming.
        QVERIFY(QFile::exists(QDir(work.path()).filePath("karvel++.ini")));
        QVERIFY(!QFile::exists(QDir(work.path()).filePath("karvel.ini")));
        // Without the option nothing is read.
        QVERIFY(QDir::setCurrent(work.path()));
        // The folder still holds the stored values at this point, so a palette mode of CreateNew
        // shows that the file was ignored and not that it was missing.
        const InProcess plain = runHere(options);
        QDir::setCurrent(old);
        QVERIFY(!plain.p()->settings);
        QCOMPARE(int(plain.p()->paletteMode), int(CreateNew));
    }

    // Values as users type them, on a real stream: the target's suffix in
    // any case, a luminance threshold that the other one, computed by the
    // load, would swallow.
    void valuesAsTyped_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("written");   // empty: refused with err
        QTest::addColumn<QString>("err");

        QTest::newRow("out.SUP") << QStringList() << "out.SUP" << QStringList{"out.SUP"} << QString();
        // The named file keeps its spelling, while a companion file gets its suffix in lower case:
        // out.Idx is joined by out.sub, and out.SUB by out.idx.
        QTest::newRow("out.Idx") << QStringList() << "out.Idx" << QStringList{"out.Idx", "out.sub"} << QString();
        QTest::newRow("out.SUB") << QStringList() << "out.SUB" << QStringList{"out.SUB", "out.idx"} << QString();
        QTest::newRow("out.IFO") << QStringList{"--export-palette"} << "out.IFO"
                                 << QStringList{"out.IFO", "out.sup", "out.txt"} << QString();
        QTest::newRow("out.Xml") << QStringList() << "out.Xml" << QStringList{"out.Xml", "out_0001.png", "out_0002.png"}
                                 << QString();
        // hello.sup's thresholds from its first caption are 156 and 78.
        QTest::newRow("low above the computed high") << QStringList{"--med-low-thr", "200"} << "out.idx" << QStringList()
                                                     << "ERROR: Med/low threshold 200 must be below hi/med threshold 156\n";
        // Equal thresholds are refused as well, so low has to be strictly below high. The check
        // can only come after loading, when the threshold that was not given is known.
        QTest::newRow("low at the computed high") << QStringList{"--med-low-thr", "156"} << "out.idx" << QStringList()
                                                  << "ERROR: Med/low threshold 156 must be below hi/med threshold 156\n";
        QTest::newRow("high below the computed low") << QStringList{"--med-hi-thr", "50"} << "out.idx" << QStringList()
                                                     << "ERROR: Med/low threshold 78 must be below hi/med threshold 50\n";
        // The smallest high threshold that fits the computed low one: 79 is above 78, so the
        // conversion goes through.
        QTest::newRow("high just above the computed low") << QStringList{"--med-hi-thr", "79"} << "out.idx"
                                                          << QStringList{"out.idx", "out.sub"} << QString();
    }

    void valuesAsTyped()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, target);
        QFETCH(QStringList, written);
        QFETCH(QString, err);

        QTemporaryDir work;
        const QString example = QDir(QStringLiteral(KARVEL_SOURCE_DIR)).filePath("examples/hello.sup");
        const CommandLineRun r = CommandLineRun::run(options + QStringList{"-o", target, example}, work.path());
        QCOMPARE(QString::fromUtf8(r.err), err);
        // A refused row expects no files, so the folder listing below also proves that the run
        // stopped before it wrote anything.
        QCOMPARE(r.exitCode, written.isEmpty() ? 1 : 0);
        // Sorted like the folder listing, so rows may name their files in any order. Hidden files
        // are listed too, and a leftover temporary file would make the comparison fail.
        written.sort();
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), written);
    }

    // A source rate from the command line has to survive the loading of the settings: with both
    // options given, it is still 25 and still marked as fixed. The folder is empty, so no stored
    // rate is involved.
    void fpsSourceFixedWithSettings()
    {
        QTemporaryDir work;
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        const InProcess r = runHere({"--load-settings", "--fps-source", "25"});
        QDir::setCurrent(old);
        QVERIFY(r.p()->settings);
        QCOMPARE(r.p()->fpsSrc, 25.0);
        QVERIFY(r.p()->fpsSrcFixed);
    }
};

// Creates no GUI application, so the drivers that run in this process have to manage without a
// display.
QTEST_GUILESS_MAIN(tst_OptionValidation)
#include "tst_OptionValidation.moc"
