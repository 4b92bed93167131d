/*
 * Checks how a file's type is recognised from its first bytes and what a SubtitleProcessor holds
 * after readStream has loaded it. Test input is mostly made on the spot: writeFixture exports
 * three captions with one processor, the test may rename, patch or delete the result, and load
 * reads it back with another. An empty string from load means success, any other text is the
 * failure message. Each test works in its own temporary folder, so the tests share no files. The
 * samples test instead reads real files and is skipped where they are absent.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "FakeSubstream.h"
#include "ProcessorLog.h"
#include "SupBD.h"
#include "SubtitleProcessor.h"
#include "TestPaths.h"

// Detecting a file's stream type and loading it through the window's job.
class TestStreamLoading : public QObject
{
    Q_OBJECT

    // Writes three captions in the given format to name (a 720 x 576 source,
    // or 720 x 480 when ntsc).
    static void writeFixture(OutputMode mode, const QString& name, bool ntsc = false, int bodyLuma = -1,
                             double fps = 25.0)
    {
        // Declared before the processor, so that it outlives it.
        QObject window;
        SubtitleProcessor p(&window);
        auto src = QSharedPointer<FakeSubstream>::create();
        src->useDefaultColours();
        // With the default of -1 the palette stays as it is. Otherwise entry 1 becomes a neutral
        // grey (both chroma values 128), so that only its luma differs between callers.
        if (bodyLuma >= 0)
            src->pal.setEntryYCbCr(1, bodyLuma, 128, 128);
        const int h = ntsc ? 480 : 576;
        src->captions.reserve(3);
        src->add(90000, 180000, 100, 400, 200, 40, 720, h);
        src->add(270000, 360000, 50, 400, 300, 30, 720, h);
        src->add(450000, 540000, 10, 20, 100, 24, 720, h);
        // The source is put in place by hand instead of through readStream, so the input mode has
        // to be set as well. Source, rates and mode come first, then the target captions are
        // built, and the export writes those.
        p.substream = src;
        p.inputMode = InputMode::BluRaySup;
        p.fpsTrg = fps;
        p.outputMode = mode;
        p.buildTargetCaptions();
        p.exportStream(name);
    }

    // Returns readStream's message. The printed texts are appended to log, which is not emptied
    // first, so a caller that uses one list for two loads has to clear it in between.
    static QString load(SubtitleProcessor& p, const QString& name, QStringList* log = nullptr)
    {
        // The spy has to exist before readStream runs, as it records only what is emitted after it
        // is connected.
        QSignalSpy text(&p, &SubtitleProcessor::printText);
        const QString result = readStream(p, name);
        if (log)
            for (const auto& args : text)
                *log << args.at(0).toString();
        return result;
    }

    // Replaces a file that is already there, since WriteOnly truncates. A failed QVERIFY returns
    // from this helper only: the failure is recorded, but the calling test goes on.
    static void writeBytes(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Gives an empty array both for an empty file and for one that cannot be opened.
    static QByteArray readBytes(const QString& name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void detect_data();
    void detect();
    void fileStart();
    void dispatch_data();
    void dispatch();
    void dvdSupWithoutIfo();
    void staleIfoNameIsCleared();
    void failedLoadKeepsPreviousStream();
    void screenSizeOutOfRange_data();
    void screenSizeOutOfRange();
    void languageFromFileName_data();
    void languageFromFileName();
    void thresholdsFromPrimaryColour_data();
    void thresholdsFromPrimaryColour();
    void frameRates();
    void samples_data();
    void samples();
};

void TestStreamLoading::detect_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("type");
    QTest::newRow("PG") << QByteArray("PG\x01\x02") << int(StreamType::BluRaySup);
    // Two bytes are enough for the Blu-ray magic, while the pack start code below needs all four.
    QTest::newRow("PG short") << QByteArray("PG") << int(StreamType::BluRaySup);
    // Rows with zero bytes pass the length explicitly. Without it the array would end at the first
    // zero: "SP" here, and nothing at all for the pack rows.
    QTest::newRow("SP") << QByteArray("SP\0\0", 4) << int(StreamType::SpSup);
    QTest::newRow("pack") << QByteArray("\x00\x00\x01\xba", 4) << int(StreamType::Sub);
    QTest::newRow("pack short") << QByteArray("\x00\x00\x01", 3) << int(StreamType::Unsupported);
    QTest::newRow("idx") << QByteArray("# Vo") << int(StreamType::Idx);
    QTest::newRow("xml") << QByteArray("<?xm") << int(StreamType::Xml);
    QTest::newRow("xml after BOM") << QByteArray("\xef\xbb\xbf<") << int(StreamType::Xml);
    QTest::newRow("xml after BOM and white space") << QByteArray("\xef\xbb\xbf\r\n \t<BDN") << int(StreamType::Xml);
    // After a byte-order mark only "<" counts, so a "PG" there is not taken for a Blu-ray stream.
    QTest::newRow("text after BOM") << QByteArray("\xef\xbb\xbf \nPG") << int(StreamType::Unsupported);
    QTest::newRow("ifo") << QByteArray("DVDV") << int(StreamType::Ifo);
    QTest::newRow("empty") << QByteArray() << int(StreamType::Unsupported);
    QTest::newRow("P") << QByteArray("P") << int(StreamType::Unsupported);
}

void TestStreamLoading::detect()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, type);
    // Compared as int, so the enum needs no meta-type declaration to travel through the data
    // table.
    QCOMPARE(int(detectStreamType(bytes)), type);
}

void TestStreamLoading::fileStart()
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.sup"));
    const QString two = dir.filePath(QStringLiteral("two.sup"));
    const QString many = dir.filePath(QStringLiteral("many.sup"));
    writeBytes(empty, QByteArray());
    writeBytes(two, QByteArray("PG"));
    writeBytes(many, QByteArray("SP0123456789"));
    QCOMPARE(readFileStart(empty, 4), QByteArray());
    // A file shorter than the requested length gives nothing, not the part that is there.
    QCOMPARE(readFileStart(two, 4), QByteArray());
    QCOMPARE(readFileStart(two, 2), QByteArray("PG"));
    QCOMPARE(readFileStart(many, 4), QByteArray("SP01"));
    QCOMPARE(readFileStart(dir.filePath(QStringLiteral("missing")), 0), QByteArray());
    // Past a byte-order mark the white space is read up to the first "<".
    const QString marked = dir.filePath(QStringLiteral("movie.en.xml"));
    const QByteArray markedStart("\xef\xbb\xbf\r\n\r\n    <BDN Version=\"0.93\">");
    writeBytes(marked, markedStart);
    // All 31 bytes come back although four were asked for. The first four are just the mark and a
    // carriage return, in which detectStreamType would find no "<".
    QCOMPARE(readFileStart(marked, 4), markedStart);
    QCOMPARE(int(detectStreamType(readFileStart(marked, 4))), int(StreamType::Xml));
}

void TestStreamLoading::dispatch_data()
{
    QTest::addColumn<int>("format");      // output mode of the fixture
    QTest::addColumn<QString>("name");    // name the fixture is loaded under
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<bool>("loads");
    // The InputMode expected after loading. It is -1 where loads is false, as dispatch returns
    // before comparing it.
    QTest::addColumn<int>("input");

    QTest::newRow("Blu-ray") << int(BluRaySup) << "a.sup" << QByteArray() << true << int(InputMode::BluRaySup);
    // The suffix test comes before the Blu-ray magic.
    QTest::newRow("PG named idx") << int(BluRaySup) << "a.idx" << QByteArray() << false << -1;
    QTest::newRow("Blu-ray upper case") << int(BluRaySup) << "A.SUP" << QByteArray() << true << int(InputMode::BluRaySup);
    QTest::newRow("xml after BOM") << int(XmlPng) << "a.xml" << QByteArray("\xef\xbb\xbf") << true << int(InputMode::Xml);
    QTest::newRow("xml upper case") << int(XmlPng) << "a.XML" << QByteArray("\xef\xbb\xbf") << true << int(InputMode::Xml);
    QTest::newRow("VobSub idx") << int(SubIdx) << "a.idx" << QByteArray() << true << int(InputMode::VobSub);
    QTest::newRow("VobSub sub") << int(SubIdx) << "a.sub" << QByteArray() << true << int(InputMode::VobSub);
    QTest::newRow("DVD SUP with IFO") << int(SupIfo) << "a.sup" << QByteArray() << true << int(InputMode::SupIfo);
    QTest::newRow("IFO") << int(SupIfo) << "a.ifo" << QByteArray() << true << int(InputMode::SupIfo);
    // The fixture's a.sup and a.ifo both get upper-case names. The IFO must be found as A.IFO,
    // because a load without it counts a warning and dispatch expects none.
    QTest::newRow("upper-case pair") << int(SupIfo) << "A.SUP" << QByteArray() << true << int(InputMode::SupIfo);
}

// Writes a fixture, gives its files the base name and suffix case of the row, and loads it under
// the row's name.
void TestStreamLoading::dispatch()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    QFETCH(QByteArray, prefix);
    QFETCH(bool, loads);
    QFETCH(int, input);
    QTemporaryDir dir;
    // Indexed by the numeric value of OutputMode, so the order must follow that enum.
    static const char* suffixes[] = {".idx", ".sup", ".sup", ".xml"};
    const QString written = dir.filePath(QStringLiteral("a") + QLatin1String(suffixes[format]));
    writeFixture(OutputMode(format), written);
    const QString base = QFileInfo(name).completeBaseName();
    const QString suffix = QFileInfo(name).suffix();
    // Rename every file of the fixture to the wanted base and suffix case.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    for (const QString& f : files) {
        QFileInfo fi(f);
        QString s = fi.suffix();
        if (s == QLatin1String("png"))
            continue;   // named by the index
        if (s.compare(QString::fromLatin1(suffixes[format] + 1), Qt::CaseInsensitive) == 0)
            s = QString::fromLatin1(suffixes[format] + 1);
        // The case of the wanted suffix applies to the companion files too: with "A.SUP" wanted,
        // a.ifo becomes A.IFO.
        const bool upper = suffix.at(0).isUpper();
        const QString target = (fi.completeBaseName() == QLatin1String("a") ? base : fi.completeBaseName()) + '.'
            + (upper ? s.toUpper() : s);
        if (target != f)
            QVERIFY(QDir(dir.path()).rename(f, target));
    }
    QString loadName = dir.filePath(name);
    if (!QFile::exists(loadName)) {
        // Loading a file that the fixture holds under another suffix.
        QVERIFY(QFile::copy(dir.filePath(base + '.' + QString::fromLatin1(suffixes[format] + 1)), loadName));
    }
    // The argument is evaluated first, so the old bytes are in memory before writeBytes truncates
    // the same file.
    if (!prefix.isEmpty())
        writeBytes(loadName, prefix + readBytes(loadName));

    QObject window;
    SubtitleProcessor p(&window);
    const QString result = load(p, loadName);
    if (!loads) {
        QVERIFY(!result.isEmpty());
        QCOMPARE(p.frameCount(), 0);
        return;
    }
    QCOMPARE(result, QString());
    QCOMPARE(int(p.inputMode), input);
    QCOMPARE(p.frameCount(), 3);
    QCOMPARE(p.warningCount, 0);
}

// Without its IFO a DVD stream still loads, with default values and one warning.
void TestStreamLoading::dvdSupWithoutIfo()
{
    QTemporaryDir dir;
    const QString sup = dir.filePath(QStringLiteral("d.sup"));
    writeFixture(SupIfo, sup);
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("d.ifo"))));
    QObject window;
    SubtitleProcessor p(&window);
    QStringList log;
    QCOMPARE(load(p, sup, &log), QString());
    QCOMPARE(int(p.inputMode), int(InputMode::SupIfo));
    QVERIFY(log.contains(QStringLiteral("WARNING: No IFO file specified.  Assuming 720x576 and 25fps.\n")));
    QCOMPARE(p.warningCount, 1);
    QCOMPARE(p.sourceCaption(0)->screenHeight, 576);

    // A zero-length file: the DVD attempt fails, then the HD-DVD retry.
    const QString empty = dir.filePath(QStringLiteral("empty.sup"));
    writeBytes(empty, QByteArray());
    // A new processor, so that the frame count checked below cannot come from the first load.
    SubtitleProcessor q(&window);
    log.clear();
    QVERIFY(!load(q, empty, &log).isEmpty());
    QVERIFY(log.contains(QStringLiteral("SUP file was not a valid DVD SUP file. Attempting to load as HD DVD SUP.\n")));
    QCOMPARE(q.frameCount(), 0);
}

// The IFO name and the requested language apply to one load only; left set, they would carry over
// to the next file.
void TestStreamLoading::staleIfoNameIsCleared()
{
    QTemporaryDir dir;
    const QString dvd = dir.filePath(QStringLiteral("dvd.sup"));
    const QString bd = dir.filePath(QStringLiteral("bd.sup"));
    writeFixture(SupIfo, dvd, true);
    writeFixture(BluRaySup, bd);
    QObject window;
    SubtitleProcessor p(&window);
    p.ifoFileName = dir.filePath(QStringLiteral("dvd.ifo"));
    p.requestedIdxLanguage = 3;
    QCOMPARE(load(p, dvd), QString());
    // 480 lines shows that the named IFO was used, since the fallback without one is 576.
    QCOMPARE(p.sourceCaption(0)->screenHeight, 480);
    QVERIFY(p.ifoFileName.isEmpty());
    QCOMPARE(p.requestedIdxLanguage, -1);
    QCOMPARE(load(p, bd), QString());
    QCOMPARE(int(p.inputMode), int(InputMode::BluRaySup));
}

void TestStreamLoading::failedLoadKeepsPreviousStream()
{
    QTemporaryDir dir;
    const QString bd = dir.filePath(QStringLiteral("bd.sup"));
    writeFixture(BluRaySup, bd);
    const QString bad = dir.filePath(QStringLiteral("bad.sup"));
    // The first two bytes pass as Blu-ray, so the failure comes from the reader and not from type
    // detection.
    writeBytes(bad, QByteArray("PG") + QByteArray(40, '\xff'));
    QObject window;
    SubtitleProcessor p(&window);
    QCOMPARE(load(p, bd), QString());
    p.buildTargetCaptions();
    // Kept as a plain pointer, to check that the very same object is still in place and not an
    // equal copy.
    Substream* before = p.substream.data();
    const double fps = p.fpsSrc;
    QVERIFY(!load(p, bad).isEmpty());
    QCOMPARE(p.substream.data(), before);
    QCOMPARE(static_cast<Substream*>(p.supBD.data()), before);
    QCOMPARE(int(p.inputMode), int(InputMode::BluRaySup));
    QCOMPARE(p.fpsSrc, fps);
    QCOMPARE(p.frameCount(), 3);
    // Converting a caption shows that the kept stream can still be decoded, which equal pointers
    // alone would not.
    p.convertSup(2, 3, 3);
    QVERIFY(p.targetBitmap);
}

void TestStreamLoading::screenSizeOutOfRange_data()
{
    QTest::addColumn<QByteArray>("size");   // width and height of every composition
    QTest::addColumn<bool>("named");        // the message names the screen size (else the reader refuses first)
    QTest::newRow("65535 x 65535") << QByteArray::fromHex("ffffffff") << true;
    QTest::newRow("0 x 576") << QByteArray::fromHex("00000240") << false;
    // Two big-endian 16-bit numbers, width before height: 0x1001 is 4097 and 0x0240 is 576.
    QTest::newRow("4097 x 576") << QByteArray::fromHex("10010240") << true;
}

// A screen that no caption can be placed on is refused at load.
void TestStreamLoading::screenSizeOutOfRange()
{
    QFETCH(QByteArray, size);
    QFETCH(bool, named);
    QTemporaryDir dir;
    const QString bd = dir.filePath(QStringLiteral("s.sup"));
    writeFixture(BluRaySup, bd);
    QByteArray bytes = readBytes(bd);
    // Every composition segment (type 0x16) names the screen in its first four bytes.
    int compositions = 0;
    // Each segment has a 13-byte header with the type at offset 10 and the big-endian payload
    // length at 11 and 12. A payload of 19 bytes thus puts the next header 32 bytes further on.
    for (int at = 0; at + 13 <= bytes.size();) {
        const int length = (quint8(bytes[at + 11]) << 8) | quint8(bytes[at + 12]);
        if (quint8(bytes[at + 10]) == 0x16 && length >= 4) {
            // Four bytes replace four, so the lengths and the positions of later segments stay
            // valid.
            bytes.replace(at + 13, 4, size);
            ++compositions;
        }
        at += 13 + length;
    }
    // Two compositions per caption, one to show it and one to clear it. The count also proves that
    // the patch reached the file.
    QCOMPARE(compositions, 6);
    writeBytes(bd, bytes);
    QObject window;
    SubtitleProcessor p(&window);
    const QString result = load(p, bd);
    QVERIFY(!result.isEmpty());
    if (named)
        QVERIFY2(result.contains(QLatin1String("screen size")), qPrintable(result));
    QCOMPARE(p.frameCount(), 0);
}

void TestStreamLoading::languageFromFileName_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("language");
    // The folder is in lower case and the table name is not, so the match must ignore case.
    QTest::newRow("french folder") << "Film/french" << "French";
    // Both names occur and English stands first, yet German is expected: the position in the path
    // does not decide.
    QTest::newRow("table order") << "English German" << "German";
}

void TestStreamLoading::languageFromFileName()
{
    QFETCH(QString, folder);
    QFETCH(QString, language);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(folder));
    const QString bd = dir.filePath(folder + QStringLiteral("/x.sup"));
    writeFixture(BluRaySup, bd);
    QObject window;
    SubtitleProcessor p(&window);
    p.languageIndex = 5;
    QStringList log;
    QCOMPARE(load(p, bd, &log), QString());
    // Looked up by name, so the test holds wherever the language stands in the table. A row must
    // name a language of the table, because this index also picks the code in the log line below.
    int expected = -1;
    for (int i = 0; i < languageTable.size(); ++i)
        if (languageTable[i][0] == language)
            expected = i;
    QCOMPARE(p.languageIndex, expected);
    QVERIFY(log.contains(QStringLiteral("Selected language '%1 (%2)' by filename\n").arg(language, languageTable[expected][1])));
}

void TestStreamLoading::thresholdsFromPrimaryColour_data()
{
    QTest::addColumn<int>("luma");
    QTest::addColumn<QVector<int>>("expected");
    // A luma of 30 is still too dark to derive thresholds from, so the fixed pair is expected.
    // From 31 on they are two thirds and one third of the luma, rounded down: 31 gives 20 and 10,
    // 200 gives 133 and 66.
    QTest::newRow("Y 30") << 30 << QVector<int>{210, 160};
    QTest::newRow("Y 31") << 31 << QVector<int>{20, 10};
    QTest::newRow("Y 200") << 200 << QVector<int>{133, 66};
}

void TestStreamLoading::thresholdsFromPrimaryColour()
{
    QFETCH(int, luma);
    QFETCH(QVector<int>, expected);
    QTemporaryDir dir;
    const QString bd = dir.filePath(QStringLiteral("t.sup"));
    writeFixture(BluRaySup, bd, false, luma);
    QObject window;
    SubtitleProcessor p(&window);
    QCOMPARE(load(p, bd), QString());
    QCOMPARE(p.luminanceThresholdCopy(), expected);
}

void TestStreamLoading::frameRates()
{
    QTemporaryDir dir;
    const QString bd = dir.filePath(QStringLiteral("bd.sup"));
    const QString dvd = dir.filePath(QStringLiteral("dvd.sup"));
    writeFixture(BluRaySup, bd, false, -1, 25.0);
    writeFixture(SupIfo, dvd, true);
    QObject window;
    SubtitleProcessor p(&window);
    // A frame at 25 fps lasts 3600 ticks (90000 / 25), so 1000 ticks are nearer to frame 0 than to
    // frame 1 and the delay becomes 0.
    p.delayPTS = 1000;
    QCOMPARE(load(p, bd), QString());
    QCOMPARE(p.fpsSrc, 25.0);
    QCOMPARE(p.fpsTrg, 25.0);
    QVERIFY(p.fpsSrcKnown);
    QCOMPARE(p.delayPTS, 0);   // moved onto the 25 fps grid
    // A target rate set by hand must survive the next load, while the source rate follows the new
    // file.
    p.fpsTrg = 50.0;
    QCOMPARE(load(p, dvd), QString());
    QCOMPARE(p.fpsSrc, 30000.0 / 1001.0);
    QCOMPARE(p.fpsTrg, 50.0);
    QVERIFY(p.bdPaletteBT601);

    SubtitleProcessor fixed(&window);
    // With the source rate fixed, the 25 fps of the Blu-ray file must not replace the 50 set here.
    fixed.fpsSrcFixed = true;
    fixed.fpsSrc = 50.0;
    QCOMPARE(load(fixed, bd), QString());
    QCOMPARE(fixed.fpsSrc, 50.0);
    QCOMPARE(fixed.fpsTrg, 25.0);
    QCOMPARE(load(fixed, dvd), QString());
    // The same DVD file set this flag in the processor above, whose source rate was free to
    // change.
    QVERIFY(!fixed.bdPaletteBT601);
}

void TestStreamLoading::samples_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("firstStart");   // ticks, or -1 when not checked
    QTest::addColumn<int>("count");        // captions, or -1 when not checked
    // 9652500 ticks at 90 kHz are 107.25 seconds.
    QTest::newRow("bluray") << "bluray/sintel-en.sup" << int(InputMode::BluRaySup) << 9652500 << -1;
    QTest::newRow("vobsub") << "vobsub/sintel-ffmpeg.idx" << int(InputMode::VobSub) << -1 << -1;
    // A folder, not a file: samples loads the first XML file in it by name.
    QTest::newRow("bdn") << "bdn/karaoke" << int(InputMode::Xml) << -1 << 251;
}

// Real files made by other tools load, convert and export.
void TestStreamLoading::samples()
{
    QFETCH(QString, file);
    QFETCH(int, input);
    QFETCH(int, firstStart);
    QFETCH(int, count);
    if (!TestPaths::haveSamples())
        QSKIP("the shared samples folder is absent");
    QString path = TestPaths::samples(file);
    if (QFileInfo(path).isDir()) {
        const QStringList xml = QDir(path).entryList({QStringLiteral("*.xml")}, QDir::Files);
        if (xml.isEmpty())
            QSKIP("no BDN XML index in the sample folder");
        path = QDir(path).filePath(xml.first());
    }
    if (!QFile::exists(path))
        QSKIP("sample file missing");
    QObject window;
    SubtitleProcessor p(&window);
    QCOMPARE(load(p, path), QString());
    QCOMPARE(int(p.inputMode), input);
    QVERIFY(p.frameCount() > 0);
    if (firstStart >= 0)
        QCOMPARE(p.sourceCaption(0)->startTime, firstStart);
    if (count >= 0)
        QCOMPARE(p.frameCount(), count);
    if (input == int(InputMode::Xml))
        QCOMPARE(p.fpsSrc, 24000.0 / 1001.0);
    p.buildTargetCaptions();
    QCOMPARE(p.targetCaptions.size(), p.frameCount());
    // Target captions must be in time order without overlap, so each one is compared with its
    // predecessor.
    for (int i = 0; i < p.frameCount(); ++i) {
        const Subpicture* t = p.targetCaption(i);
        QVERIFY(t->endTime >= t->startTime);
        if (i > 0)
            QVERIFY(t->startTime >= p.targetCaption(i - 1)->endTime);
    }
    // Export the first few captions as SUB/IDX and read them back.
    for (int i = 5; i < p.targetCaptions.size(); ++i)
        p.targetCaption(i)->excluded = true;
    p.outputMode = SubIdx;
    p.convertResolution = true;
    p.resolutionTrg = Pal;
    // The target was just set to Pal, so the first argument is Hd1080, a resolution that differs
    // from it. The exclusions set above have to survive this rebuild, or more than five captions
    // would be read back.
    p.rebuildTargetCaptions(p.resolutionTrg == Pal ? Hd1080 : Pal, p.fpsTrg, p.delayPTS, p.convertFPS, 1.0, 1.0);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("sample.idx"));
    p.exportStream(out);
    // Read back with a fresh processor, so that no setting of the exporting one can influence the
    // result.
    SubtitleProcessor back(&window);
    QCOMPARE(load(back, out), QString());
    QCOMPARE(back.frameCount(), qMin(5, p.frameCount()));
    QCOMPARE(back.sourceCaption(0)->screenWidth, 720);
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included after it because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestStreamLoading)
#include "tst_StreamLoading.moc"
