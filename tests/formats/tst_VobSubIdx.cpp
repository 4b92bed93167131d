// Reading and writing the VobSub IDX index.

#include "Constants.h"
#include "DvdFixtures.h"
#include "DvdSubpicture.h"
#include "Palette.h"
#include "SubDVD.h"
#include "TestFiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace DvdFixtures;

namespace {

// Index text with two language blocks of unequal length, so the caption count alone shows which
// block was read. German holds two timestamps, English three, and langidx selects English. One
// English timestamp writes its milliseconds after a dot (00:00:04.250), so the reader has to take
// that separator as well as the colon.
const char* twoLanguages =
    "# VobSub index file, v7 (do not modify this line!)\n"
    "size: 720x576\n"
    "palette: 000000, ffffff, 808080, 101010, 000000, 000000, 000000, 000000, "
    "000000, 000000, 000000, 000000, 000000, 000000, 000000, 000000\n"
    "langidx: 1\n"
    "\n"
    "# German\n"
    "id: de, index: 0\n"
    "timestamp: 00:00:01:000, filepos: 000000000\n"
    "timestamp: 00:00:02:000, filepos: 000000800\n"
    "# English\n"
    "id: en, index: 1\n"
    "timestamp: 00:00:03:500, filepos: 000001000\n"
    "timestamp: 00:00:04.250, filepos: 000001800\n"
    "timestamp: 00:00:05:000, filepos: 000002000\n";

// Finds the row of languageTable whose second column equals the code, by linear search. The result
// is the number that languageIndex() is compared with, so the expectations follow the table if its
// rows are reordered.
int languagePosition(const QString& code)
{
    for (int i = 0; i < languageTable.size(); ++i)
        if (languageTable[i][1] == code)
            return i;
    // A code that is not in the table gives -1, which differs from row 0, the value the tests
    // expect when the reader meets an unknown code.
    return -1;
}

} // namespace

// Each reading test writes a small index to a temporary file, runs SubDVD::readIdxFile on it and
// compares captions, signals and log lines with the expected ones. The writing tests call
// writeIdxFile instead. Qt Test calls the private slots in the order of their declaration and
// pairs a test with its table through the _data suffix, so the two names must change together.
class tst_VobSubIdx : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Stores the text under a fresh name and returns what TestFiles::writeFile gives back, which
    // the tests pass to SubDVD as the index path. The files stay in the shared directory until the
    // test object is destroyed.
    QString writeIdx(const QByteArray& text)
    {
        return TestFiles::writeFile(dir, QStringLiteral("t%1.idx").arg(counter++), text);
    }
    // Grows with each file written and is not reset between data rows, so a row does not overwrite
    // the index of an earlier one.
    int counter = 0;

private slots:
    void languageBlocks_data();
    void languageBlocks();
    void deprecatedAndUnknownCodes_data();
    void deprecatedAndUnknownCodes();
    void malformedIdDoesNotLeak_data();
    void malformedIdDoesNotLeak();
    void timeOffsetAndOrigin_data();
    void timeOffsetAndOrigin();
    void delayLinesIgnored_data();
    void delayLinesIgnored();
    void errors_data();
    void errors();
    void loggedProblems_data();
    void loggedProblems();
    void paletteEntries();
    void writeGolden();
    void writeFailure();
};

void tst_VobSubIdx::languageBlocks_data()
{
    // The language index passed to readIdxFile. With -1 the langidx line of the file decides; a
    // value of 0 or more wins over that line.
    QTest::addColumn<int>("requested");
    QTest::addColumn<QByteArray>("text");
    // Expected start times in ticks of 90 kHz: 00:00:03:500 is 3.5 * 90000 = 315000.
    QTest::addColumn<QVector<int>>("starts");
    // The filepos digits are hexadecimal, so 000001000 is expected as 0x1000 and not as one
    // thousand.
    QTest::addColumn<QVector<qint64>>("offsets");
    QTest::addColumn<int>("streamIndex");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("inactiveWarning");

    const QByteArray two(twoLanguages);
    QTest::newRow("langidx 1") << -1 << two << QVector<int>{315000, 382500, 450000}
                               << QVector<qint64>{0x1000, 0x1800, 0x2000} << 1 << "en"
                               << "WARNING: Language id de(index:0) inactive -> ignored\n";
    // The file still says langidx: 1, so getting the German block here proves that the requested
    // index takes precedence.
    QTest::newRow("requested 0") << 0 << two << QVector<int>{90000, 180000} << QVector<qint64>{0, 0x800}
                                 << 0 << "de" << "WARNING: Language id en(index:1) inactive -> ignored\n";
    // Changing this copy leaves the original bytes alone, because QByteArray detaches on write.
    // Without the langidx line, only the argument can select English.
    QByteArray noLangidx = two;
    noLangidx.replace("langidx: 1\n", "");
    QTest::newRow("requested 1, no langidx line") << 1 << noLangidx << QVector<int>{315000, 382500, 450000}
                                                  << QVector<qint64>{0x1000, 0x1800, 0x2000} << 1 << "en"
                                                  << "WARNING: Language id de(index:0) inactive -> ignored\n";
    // A langidx line that follows the blocks names the other language. The requested index must
    // hold to the end of the file, so the expectations equal those of the row before.
    QByteArray langidxLast = noLangidx + "langidx: 0\n";
    QTest::newRow("requested 1, langidx after the blocks") << 1 << langidxLast << QVector<int>{315000, 382500, 450000}
                                                           << QVector<qint64>{0x1000, 0x1800, 0x2000} << 1 << "en"
                                                           << "WARNING: Language id de(index:0) inactive -> ignored\n";
}

void tst_VobSubIdx::languageBlocks()
{
    QFETCH(int, requested);
    QFETCH(QByteArray, text);
    QFETCH(QVector<int>, starts);
    QFETCH(QVector<qint64>, offsets);
    QFETCH(int, streamIndex);
    QFETCH(QString, language);
    QFETCH(QString, inactiveWarning);

    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD s(QString(), writeIdx(text), &lp.processor);
    // The spies have to be connected before readIdxFile runs, since the signals are emitted during
    // the call and a later spy would miss them.
    QSignalSpy languages(&s, &SubDVD::addLanguage);
    QSignalSpy maxProgress(&s, &SubDVD::maxProgressChanged);
    s.readIdxFile(requested);
    // Comparing the counts first protects the loop: a failed QCOMPARE leaves the function, so
    // startTime and dvdSubpicture are not asked for captions that were not read.
    QCOMPARE(s.frameCount(), starts.size());
    for (int i = 0; i < starts.size(); ++i) {
        QCOMPARE(s.startTime(i), starts[i]);
        QCOMPARE(s.dvdSubpicture(i)->fileOffset, offsets[i]);
        QCOMPARE(s.dvdSubpicture(i)->screenWidth, 720);
        QCOMPARE(s.dvdSubpicture(i)->screenHeight, 576);
    }
    // Two numberings meet here: streamIndex and loadedLanguageIndex hold the index number from the
    // file, while languageIndex() is a row of languageTable. For English that is 1 against the row
    // found for "en".
    QCOMPARE(s.streamIndex, streamIndex);
    QCOMPARE(s.loadedLanguageIndex, streamIndex);
    QCOMPARE(s.languageIndex(), languagePosition(language));
    // Both languages are announced, the inactive one included, although only the active block
    // delivers captions.
    QCOMPARE(languages.size(), 2);
    QCOMPARE(languages[0][0].toString(), QStringLiteral("00 - German"));
    QCOMPARE(languages[1][0].toString(), QStringLiteral("01 - English"));
    QCOMPARE(lp.count(inactiveWarning), 1);
    // The total of one shows that skipping the other language is the sole warning; its two or
    // three timestamps add none of their own.
    QCOMPARE(lp.processor.warningCount, 1);
    QCOMPARE(maxProgress.size(), 1);
    QCOMPARE(maxProgress[0][0].toInt(), starts.size());
    // The comparison covers all 32 bits, so it also fixes the top byte at zero: ffffff in the file
    // becomes 0x00FFFFFF.
    QCOMPARE(s.sourcePalette()->argbAt(1), QRgb(0x00FFFFFF));
}

void tst_VobSubIdx::deprecatedAndUnknownCodes_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("emitted");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("languageIdx");
    // The old code is replaced before the lookup, so both the announced name and the table row
    // belong to the new code. The text has no "# Hebrew" comment line, so the name cannot come
    // from the file.
    QTest::newRow("iw") << QByteArray("iw, index: 0") << "00 - Hebrew"
                        << "WARNING: IDX file uses deprecated language code: 'iw'. Changing to 'he'.\n"
                        << languagePosition("he");
    QTest::newRow("ji") << QByteArray("ji, index: 0") << "00 - Yiddish"
                        << "WARNING: IDX file uses deprecated language code: 'ji'. Changing to 'yi'.\n"
                        << languagePosition("yi");
    // An unknown code is no reason to stop: the language is announced as "?", the table row falls
    // back to 0 and the caption is still read.
    QTest::newRow("unknown xx") << QByteArray("xx, index: 0") << "00 - ?"
                                << "WARNING: Illegal language id: xx\n" << 0;
    QTest::newRow("three letters") << QByteArray("und, index: 0") << "00 - ?"
                                   << "WARNING: Illegal language id: und\n" << 0;
}

void tst_VobSubIdx::deprecatedAndUnknownCodes()
{
    QFETCH(QByteArray, id);
    QFETCH(QString, emitted);
    QFETCH(QString, warning);
    QFETCH(int, languageIdx);
    ProcessorLog lp(ProcessorLog::Terse);
    // There is no langidx line and the request is -1, so this also covers the default: the block
    // with index 0 is the one loaded.
    SubDVD s(QString(), writeIdx("id: " + id + "\ntimestamp: 00:00:01:000, filepos: 000000000\n"), &lp.processor);
    QSignalSpy languages(&s, &SubDVD::addLanguage);
    s.readIdxFile(-1);
    QCOMPARE(s.frameCount(), 1);
    QCOMPARE(languages.size(), 1);
    QCOMPARE(languages[0][0].toString(), emitted);
    QCOMPARE(lp.count(warning), 1);
    QCOMPARE(s.languageIndex(), languageIdx);
}

void tst_VobSubIdx::malformedIdDoesNotLeak_data()
{
    QTest::addColumn<QByteArray>("badId");
    QTest::addColumn<QString>("logged");
    // Two ways for an id line to fail: without the index part it is logged as an error, with a
    // code that is too short as a warning. In both cases the block before it must end there.
    QTest::newRow("missing index key") << QByteArray("id: fr") << "ERROR: Missing index key: fr\n";
    QTest::newRow("code of one letter") << QByteArray("id: f, index: 2") << "WARNING: Illegal language id: f\n";
}

void tst_VobSubIdx::malformedIdDoesNotLeak()
{
    QFETCH(QByteArray, badId);
    QFETCH(QString, logged);
    // The active block is followed by a malformed one: its timestamps must not
    // join the active language.
    const QByteArray text = "langidx: 0\n"
                            "id: en, index: 0\n"
                            "timestamp: 00:00:01:000, filepos: 000000000\n"
                            + badId + "\n"
                            "timestamp: 00:00:09:000, filepos: 000004000\n"
                            "id: de, index: 1\n"
                            "timestamp: 00:00:02:000, filepos: 000000800\n";
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD s(QString(), writeIdx(text), &lp.processor);
    s.readIdxFile(-1);
    // One caption at 1 s (90000 ticks) means that the 9 s line after the bad id and the 2 s line
    // of the inactive German block were both dropped. A leak would give a count of 2.
    QCOMPARE(s.frameCount(), 1);
    QCOMPARE(s.startTime(0), 90000);
    QCOMPARE(lp.count(logged), 1);
}

void tst_VobSubIdx::timeOffsetAndOrigin_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("start");
    QTest::addColumn<QSize>("screen");
    // A plain number is taken as milliseconds: 500 ms * 90 = 45000 ticks, added to the 90000 of
    // the timestamp.
    QTest::newRow("time offset 500") << QByteArray("time offset: 500\n") << 90000 + 45000 << QSize(720, 576);
    QTest::newRow("time offset as time code") << QByteArray("time offset: 0:00:01.000\n") << 180000 << QSize(720, 576);
    // The sign applies to the whole time code: 90000 - 45000 = 45000.
    QTest::newRow("negative time code") << QByteArray("time offset: -0:00:00.500\n") << 45000 << QSize(720, 576);
    // Keys match regardless of case and may have a blank before the colon.
    QTest::newRow("size and upper-case key") << QByteArray("SIZE : 1920x1080\n") << 90000 << QSize(1920, 1080);
    QTest::newRow("size after the timestamp is not used") << QByteArray() << 90000 << QSize(720, 576);
}

void tst_VobSubIdx::timeOffsetAndOrigin()
{
    QFETCH(QByteArray, header);
    QFETCH(int, start);
    QFETCH(QSize, screen);
    ProcessorLog lp(ProcessorLog::Terse);
    // The closing size line stands after the timestamp in every row. A caption takes the screen
    // size known when its timestamp is read, so 100x100 must not show up in the result.
    SubDVD s(QString(),
             writeIdx(header + "org: 10, 20\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 0\nsize: 100x100\n"),
             &lp.processor);
    s.readIdxFile(-1);
    QCOMPARE(s.startTime(0), start);
    QCOMPARE(QSize(s.dvdSubpicture(0)->screenWidth, s.dvdSubpicture(0)->screenHeight), screen);
    QCOMPARE(s.originX, 10);
    QCOMPARE(s.originY, 20);
}

// "delay:" lines inside a language block are not part of the index format we
// read: they neither move the captions nor count as a problem.
void tst_VobSubIdx::delayLinesIgnored_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::newRow("before the timestamps")
        << QByteArray("id: en, index: 0\ndelay: 00:00:05:000\ntimestamp: 00:00:01:000, filepos: 0\n"
                      "timestamp: 00:00:02:000, filepos: 800\n");
    QTest::newRow("between the timestamps")
        << QByteArray("id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 0\ndelay: -00:00:00:500\n"
                      "timestamp: 00:00:02:000, filepos: 800\n");
}

void tst_VobSubIdx::delayLinesIgnored()
{
    QFETCH(QByteArray, block);
    ProcessorLog lp(ProcessorLog::Terse);
    // The time offset of 500 ms makes the check stricter: the delay lines must neither add to the
    // offset nor replace it. The starts are 90000 + 45000 and 180000 + 45000 in both rows.
    SubDVD s(QString(), writeIdx("time offset: 500\n" + block), &lp.processor);
    s.readIdxFile(-1);
    QCOMPARE(s.frameCount(), 2);
    QCOMPARE(s.startTime(0), 90000 + 45000);
    QCOMPARE(s.startTime(1), 180000 + 45000);
    // An empty log shows that the delay line is passed over silently and not reported as an
    // illegal key.
    QCOMPARE(lp.lines, QStringList());
}

void tst_VobSubIdx::errors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("requested");
    QTest::addColumn<QString>("message");
    // A valid block that follows the bad header line in many rows, so the expected message can
    // only stem from that header line and not from an index without captions.
    const QByteArray ok = "id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n";
    QTest::newRow("requested 2") << QByteArray(twoLanguages) << 2
                                 << "langidx: 2 does not match an index in the IDX file. Unable to read any subpictures.";
    QTest::newRow("no captions") << QByteArray("id: en, index: 0\n") << -1 << "No subpictures were detected in IDX file.";
    // Letters give -1 as the parsed value, and the message prints that number instead of the text.
    // The langidx and language index rows with letters behave the same way.
    QTest::newRow("time offset letters") << "time offset: abc\n" + ok << -1 << "Illegal time offset: -1";
    // The value exceeds 32 bits, yet the message has to show it in full and not wrapped or as -1.
    QTest::newRow("time offset overflow") << "time offset: 99999999999\n" + ok << -1 << "Illegal time offset: 99999999999";
    QTest::newRow("size with width only") << "size: 720\n" + ok << -1 << "Illegal size: 720";
    QTest::newRow("width 1") << "size: 1x576\n" + ok << -1 << "Illegal screen width: 1";
    QTest::newRow("height letters") << "size: 720xabc\n" + ok << -1 << "Illegal screen height: abc";
    QTest::newRow("huge width") << "size: 100000x576\n" + ok << -1 << "Illegal screen width: 100000";
    QTest::newRow("origin one part") << "org: 5\n" + ok << -1 << "Illegal origin: 5";
    // The two blanks before -1 are intended: one belongs to the message, the other is the blank
    // after the comma, as the part is quoted untrimmed. The blank palette entry below is quoted in
    // the same way.
    QTest::newRow("negative y origin") << "org: 5, -1\n" + ok << -1 << "Illegal y origin:  -1";
    QTest::newRow("17 palette entries") << "palette: 0,1,2,3,4,5,6,7,8,9,a,b,c,d,e,f,10\n" + ok << -1
                                        << "Illegal palette definition: 0,1,2,3,4,5,6,7,8,9,a,b,c,d,e,f,10";
    QTest::newRow("blank palette entry") << "palette: 000000, , ffffff\n" + ok << -1 << "Illegal palette entry:  ";
    QTest::newRow("palette -1") << "palette: 000000,-1\n" + ok << -1 << "Illegal palette entry: -1";
    QTest::newRow("langidx letters") << "langidx: x\n" + ok << -1 << "Illegal language idx: -1";
    QTest::newRow("langidx negative") << "langidx: -3\n" + ok << -1 << "Illegal language idx: -3";
    QTest::newRow("language index letters") << QByteArray("id: en, index: q\n") << -1 << "Illegal language index: -1";
    QTest::newRow("language index negative") << QByteArray("id: en, index: -2\n") << -1 << "Illegal language index: -2";
    QTest::newRow("timestamp one part") << QByteArray("id: en, index: 0\ntimestamp: 00:00:01:000\n") << -1
                                        << "Illegal timestamp entry: 00:00:01:000";
    QTest::newRow("bad time") << QByteArray("id: en, index: 0\ntimestamp: 1:2:3, filepos: 0\n") << -1
                              << "Illegal timestamp: 1:2:3";
    QTest::newRow("missing filepos") << QByteArray("id: en, index: 0\ntimestamp: 00:00:01:000, filepos 0\n") << -1
                                     << "Missing filepos: 00:00:01:000, filepos 0";
    QTest::newRow("bad filepos") << QByteArray("id: en, index: 0\ntimestamp: 00:00:01:000, filepos: xyz\n") << -1
                                 << "Illegal filepos: xyz";
    // Read as hexadecimal, 100000000 is 2^32, the first value that no longer fits in 32 bits.
    QTest::newRow("filepos over 32 bits") << QByteArray("id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 100000000\n")
                                          << -1 << "Illegal filepos: 100000000";
    // Each part fits in a signed 32-bit number, but the sum does not: 20000 s * 90000 = 1800000000
    // and 6 h = 21600 s * 90000 = 1944000000, together 3744000000 against a limit of 2147483647.
    // The range check must therefore cover the sum.
    QTest::newRow("start plus offset past 32 bits")
        << QByteArray("time offset: 20000000\nid: en, index: 0\ntimestamp: 06:00:00:000, filepos: 0\n") << -1
        << "Illegal timestamp: 06:00:00:000";
}

void tst_VobSubIdx::errors()
{
    QFETCH(QByteArray, text);
    QFETCH(int, requested);
    QFETCH(QString, message);
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD s(QString(), writeIdx(text), &lp.processor);
    // Failures arrive as a thrown QString. If the call returns normally, QFAIL marks the row as
    // failed, so a reader that accepts the bad text cannot pass.
    try {
        s.readIdxFile(requested);
        QFAIL("no error");
    } catch (const QString& e) {
        QCOMPARE(e, message);
    }
    // The path is only composed and no file is created, so opening it fails. This part does not
    // depend on the data row and runs again with each one.
    SubDVD missing(QString(), dir.filePath("none.idx"), &lp.processor);
    try {
        missing.readIdxFile(-1);
        QFAIL("no error");
    } catch (const QString& e) {
        QCOMPARE(e, QStringLiteral("Idx file '%1' can not be opened for reading.").arg(dir.filePath("none.idx")));
    }
}

void tst_VobSubIdx::loggedProblems_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("logged");
    QTest::newRow("no colon") << QByteArray("forced subs OFF") << "ERROR: Illegal key: forced subs OFF\n";
    // The log shows the line with its outer blanks removed, so "  alpha:   " is reported as
    // "alpha:".
    QTest::newRow("nothing after the colon") << QByteArray("  alpha:   ") << "ERROR: Illegal key: alpha:\n";
}

void tst_VobSubIdx::loggedProblems()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, logged);
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD s(QString(), writeIdx(line + "\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 0\n"), &lp.processor);
    // These problems are logged and not thrown: reading goes on, and the valid block after the bad
    // line still yields its caption.
    s.readIdxFile(-1);
    QCOMPARE(s.frameCount(), 1);
    QCOMPARE(lp.lines, QStringList{logged});
    QCOMPARE(lp.processor.errorCount, 1);
}

void tst_VobSubIdx::paletteEntries()
{
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD s(QString(), writeIdx("palette: 123456,abcdef, 00ff00 \nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 0\n"),
             &lp.processor);
    // Remembered before reading, because the file gives only three colours. Entry 3 must keep its
    // earlier value and the palette its 16 entries.
    const QRgb before = s.sourcePalette()->argbAt(3);
    s.readIdxFile(-1);
    QCOMPARE(s.sourcePalette()->argbAt(0), QRgb(0x123456));
    QCOMPARE(s.sourcePalette()->argbAt(1), QRgb(0xABCDEF));
    QCOMPARE(s.sourcePalette()->argbAt(2), QRgb(0x00FF00));
    QCOMPARE(s.sourcePalette()->argbAt(3), before);
    QCOMPARE(s.sourcePalette()->size, 16);
}

void tst_VobSubIdx::writeGolden()
{
    ProcessorLog lp(ProcessorLog::Terse);
    // The crop is taken from the top and the bottom, so the written height is 576 - 2 * 10 = 556.
    lp.processor.cropOffsetY = 10;
    lp.processor.languageIndex = languagePosition("en");
    SubDVD s(QString(), QString(), &lp.processor);
    Subpicture first;
    first.screenWidth = 720;
    first.screenHeight = 576;
    Palette p(defaultDVDPalette[0], defaultDVDPalette[1], defaultDVDPalette[2], defaultDVDPalette[3], true);
    const QString name = dir.filePath("out.idx");
    // Offsets and times are parallel lists, one pair for each timestamp line. 133200 ticks / 90 =
    // 1480 ms gives 00:00:01:480. The last time is 1:02:03 plus 45 ticks, which is half a
    // millisecond and is rounded up to 001.
    s.writeIdxFile(name, &first, {0, 0x1E000, 0x7FFFF800LL}, {0, 133200, 90000 * 3723 + 45}, &p);
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QStringList colours;
    // The mask drops the alpha byte, and the padding keeps leading zeros, so black is written as
    // 000000 and not as 0.
    for (int i = 0; i < 16; ++i)
        colours << QString::number(p.argbAt(i) & 0xFFFFFF, 16).rightJustified(6, '0');
    // The whole file is compared byte for byte, so a change to the header text, the blank lines or
    // the line ends in the writer needs the same change here.
    const QByteArray expected =
        "# VobSub index file, v7 (do not modify this line!)\n"
        "# Created by " + programTitle.toLatin1() + "\n"
        "\n"
        "# Frame size\n"
        "size: 720x556\n"
        "\n"
        "# Origin - upper-left corner\n"
        "org: 0, 0\n"
        "\n"
        "# Scaling\n"
        "scale: 100%, 100%\n"
        "\n"
        "# Alpha blending\n"
        "alpha: 100%\n"
        "\n"
        "# Smoothing\n"
        "smooth: OFF\n"
        "\n"
        "# Fade in/out in milliseconds\n"
        "fadein/out: 0, 0\n"
        "\n"
        "# Force subtitle placement relative to (org.x, org.y)\n"
        "align: OFF at LEFT TOP\n"
        "\n"
        "# For correcting non-progressive desync. (in millisecs or hh:mm:ss:ms)\n"
        "time offset: 0\n"
        "\n"
        "# ON: displays only forced subtitles, OFF: shows everything\n"
        "forced subs: OFF\n"
        "\n"
        "# The palette of the generated file\n"
        "palette: " + colours.join(", ").toLatin1() + "\n"
        "\n"
        "# Custom colors (transp idxs and the four colors)\n"
        "custom colors: OFF, tridx: 1000, colors: 000000, 444444, 888888, cccccc\n"
        "\n"
        "# Language index in use\n"
        "langidx: 0\n"
        "\n"
        "# English\n"
        "id: en, index: 0\n"
        "# Decomment next line to activate alternative name in DirectVobSub / Windows Media Player 6.x\n"
        "# alt: English\n"
        "# Vob/Cell ID: 1, 1 (PTS: 0)\n"
        "timestamp: 00:00:00:000, filepos: 000000000\n"
        "timestamp: 00:00:01:480, filepos: 00001e000\n"
        "timestamp: 01:02:03:001, filepos: 07ffff800\n";
    QCOMPARE(text, expected);
    // The expected palette line is computed from the same Palette object, so a wrong colour in it
    // would go unnoticed above. The literal values pin down the first two entries.
    QVERIFY(text.contains("palette: 000000, f0f0f0, "));
    // 44 lines up to the Vob/Cell comment and one for each of the three timestamps, each closed by
    // a newline.
    QCOMPARE(text.count('\n'), 44 + 3);

    // Our reader takes the written index back.
    SubDVD back(QString(), name, &lp.processor);
    back.readIdxFile(-1);
    QCOMPARE(back.frameCount(), 2 + 1);
    QCOMPARE(back.startTime(1), 133200);
    QCOMPARE(back.dvdSubpicture(2)->fileOffset, qint64(0x7FFFF800));
    // The round trip is exact only to the millisecond: the 45 odd ticks were written as 1 ms and
    // come back as 90.
    QCOMPARE(back.startTime(2), 90000 * 3723 + 90);
}

void tst_VobSubIdx::writeFailure()
{
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD s(QString(), QString(), &lp.processor);
    Subpicture first;
    Palette p(16, true);
    // The parent directories do not exist, so the file cannot be opened and the error comes before
    // a byte is written.
    const QString name = dir.filePath("no/such/dir/out.idx");
    try {
        s.writeIdxFile(name, &first, {0}, {0}, &p);
        QFAIL("no error");
    } catch (const QString& e) {
        QCOMPARE(e, QStringLiteral("File: '%1' can not be opened for writing.").arg(name));
    }
    // On Linux this device can be opened, but writes to it fail as if the disk were full. That
    // reaches the error after a successful open, which has a message of its own. Where the device
    // does not exist, this part is skipped.
    if (QFile::exists("/dev/full")) {
        try {
            s.writeIdxFile("/dev/full", &first, {0}, {0}, &p);
            QFAIL("no error for a full device");
        } catch (const QString& e) {
            QCOMPARE(e, QStringLiteral("File: '/dev/full' could not be written."));
        }
    }
}

// Generates a main function with a QCoreApplication, so the test runs without a display. The moc
// include after it is needed because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(tst_VobSubIdx)
#include "tst_VobSubIdx.moc"
