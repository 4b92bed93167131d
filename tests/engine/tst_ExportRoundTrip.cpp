/*
 * Builds a three-caption source in memory, exports it in each of the four output modes and checks
 * the files by reading them with a second processor, by listing the folder, or through ffprobe and
 * ffmpeg. A test sets the options, calls buildTargetCaptions(), adjusts the target captions if
 * need be, and then exports. exportStream() throws its failure as a QString, while
 * createSubtitleStream() takes the target from fileName and reports through
 * writingSubtitleFinished, where an empty text means success. The mode number also indexes the
 * tables of suffixes and file names, so these must keep the order SubIdx, SupIfo, BluRaySup,
 * XmlPng. Tests share no state: each has its own Source and temporary folder.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "FakeSubstream.h"
#include "FileSizeLimit.h"
#include "ProcessorLog.h"
#include "Subpicture.h"
#include "SubtitleProcessor.h"
#include "TestFiles.h"

#include <memory>

// Exporting to every output format and reading the result back, with our
// readers and, where installed, with independent decoders.
class TestExportRoundTrip : public QObject
{
    Q_OBJECT

    struct Source {
        // The order of these members matters: p is built with the address of window, so window
        // must exist before it and is destroyed after it.
        QObject window;
        SubtitleProcessor p{&window};
        QSharedPointer<FakeSubstream> src = QSharedPointer<FakeSubstream>::create();
        Source()
        {
            // With room for three reserved, the adds below do not move captions already stored.
            src->useDefaultColours();
            src->captions.reserve(3);
            // Times are ticks of 90 kHz: the captions run from 1 to 2 s, 3 to 4 s and 5 to 6 s, so
            // none touches the next.
            src->add(90000, 180000, 100, 450, 200, 40, 720, 576, true);
            src->add(270000, 360000, 50, 500, 300, 30);
            src->add(450000, 540000, 10, 20, 100, 24, 720, 576, true);
            p.substream = src;
            p.inputMode = InputMode::BluRaySup;
            // At 25 frames a second a frame lasts 3600 ticks, and the times above are whole
            // multiples of it (90000 = 25 * 3600), so snapping to frames leaves them where they
            // are.
            p.fpsTrg = 25.0;
        }
    };

    // The mode must be 0 to 3, as nothing checks the index. Two modes share ".sup", so the suffix
    // alone does not tell a DVD stream from a Blu-ray one.
    static QString suffixFor(int mode)
    {
        static const char* s[] = {".idx", ".sup", ".sup", ".xml"};
        return QString::fromLatin1(s[mode]);
    }

    // Visible pixels as 0 (transparent), 1 (light) or 2 (dark).
    static QVector<int> classes(const QImage& argb)
    {
        // The list runs row by row and does not hold the width: a 2x3 and a 3x2 image can give
        // equal lists. roundTrip() therefore compares the rectangles before the classes.
        QVector<int> out;
        for (int y = 0; y < argb.height(); ++y)
            for (int x = 0; x < argb.width(); ++x) {
                const QRgb c = argb.pixel(x, y);
                // Coarse classes let colours shift a little in a conversion without failing the
                // comparison. Alpha is tested first, so a pixel of alpha 63 is 0 whatever its
                // colour; a visible grey of exactly 128 counts as dark.
                out << (qAlpha(c) < 64 ? 0 : qGray(c) > 128 ? 1 : 2);
            }
        return out;
    }

private slots:
    void roundTrip_data();
    void roundTrip();
    void exclusionAndNumbering();
    void pgcEditPalette();
    void dvdKeepsItsOwnColours();
    void unwritableTargetFails_data();
    void unwritableTargetFails();
    void targetSameAsSourceIsRefused();
    void xmlTargetOverSourceImages_data();
    void xmlTargetOverSourceImages();
    void cancelStopsExport();
    void exportFileNames_data();
    void exportFileNames();
    void failureKeepsExistingTargets_data();
    void failureKeepsExistingTargets();
    void nothingToExportWritesNothing();
    void longDisplayTimeIsCutForDvd_data();
    void longDisplayTimeIsCutForDvd();
    void ffprobeReadsTimes_data();
    void ffprobeReadsTimes();
    void ffmpegRendersCaptions_data();
    void ffmpegRendersCaptions();
};

void TestExportRoundTrip::roundTrip_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("endUnit");   // the end time is kept in these units of ticks after the start
    QTest::newRow("SUB/IDX") << int(SubIdx) << 1024;
    QTest::newRow("SUP/IFO") << int(SupIfo) << 1024;
    QTest::newRow("SUP(BD)") << int(BluRaySup) << 1;
    QTest::newRow("XML/PNG") << int(XmlPng) << 1;
}

void TestExportRoundTrip::roundTrip()
{
    QFETCH(int, mode);
    QFETCH(int, endUnit);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Source s;
    s.p.outputMode = OutputMode(mode);
    s.p.buildTargetCaptions();
    const QString target = dir.filePath(QStringLiteral("movie.en") + suffixFor(mode));
    // The spy must be there before the export starts, or the signal that carries the result would
    // be missed.
    QSignalSpy written(&s.p, &SubtitleProcessor::writingSubtitleFinished);
    s.p.fileName = target;
    s.p.createSubtitleStream();
    QCOMPARE(written.at(0).at(0).toString(), QString());

    // A second processor does the reading, so that nothing left in the exporting one can stand in
    // for what the file lacks.
    QObject window;
    SubtitleProcessor back(&window);
    QCOMPARE(readStream(back, target), QString());
    QCOMPARE(back.frameCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const Subpicture* o = s.p.targetCaption(i);
        const Subpicture* r = back.sourceCaption(i);
        QCOMPARE(r->startTime, o->startTime);
        // The integer division rounds the duration down to whole units. With 1024, the first
        // caption's 90000 ticks hold 87 units, or 89088 ticks, so its end is expected at 179088
        // instead of 180000. With 1 the end is exact.
        QCOMPARE(r->endTime, o->startTime + (o->endTime - o->startTime) / endUnit * endUnit);
        QCOMPARE(r->forced, o->forced);
        QCOMPARE(r->screenWidth, 720);
        QCOMPARE(r->screenHeight, 576);
        // bitmap() and palette() take no caption number, so decode(i) has to run before they are
        // used below.
        back.substream->decode(i);
        const Subpicture* d = back.sourceCaption(i);
        QCOMPARE(QRect(d->xOffset(), d->yOffset(), d->imageWidth(), d->imageHeight()),
                 QRect(o->xOffset(), o->yOffset(), o->imageWidth(), o->imageHeight()));
        // Each bitmap is turned into colours with its own palette, because the colour indices in
        // the file need not be those of the source.
        const QImage got = back.substream->bitmap()->toArgbImage(*back.substream->palette());
        const QImage want = s.src->bitmaps[size_t(i)].toArgbImage(s.src->pal);
        QCOMPARE(classes(got), classes(want));
    }
}

void TestExportRoundTrip::exclusionAndNumbering()
{
    QTemporaryDir dir;
    Source s;
    s.p.outputMode = XmlPng;
    s.p.buildTargetCaptions();
    // The mark belongs to a target caption, so it is set after buildTargetCaptions() has made
    // them.
    s.p.targetCaption(1)->excluded = true;
    QSignalSpy log(&s.p, &SubtitleProcessor::printText);
    s.p.exportStream(dir.filePath(QStringLiteral("movie.en.xml")));
    // Image names keep the caption's place in the whole list: leaving out the second gives 0001
    // and 0003, with a gap.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("movie.en_0001.png"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("movie.en_0002.png"))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("movie.en_0003.png"))));
    QStringList decoding;
    for (const auto& args : log)
        if (args.at(0).toString().startsWith(QLatin1String("Decoding frame")))
            decoding << args.at(0).toString();
    // The progress lines, unlike the image names, count just the exported captions: the third
    // caption is reported as 2/2.
    QCOMPARE(decoding, (QStringList{"Decoding frame 1/2 at offset 00001a2b\n", "Decoding frame 2/2 at offset 00004e81\n"}));

    // The same list as SUB/IDX: two captions, numbered among the exported ones.
    log.clear();
    // The target captions are not built again, so the exclusion set above holds for this export
    // and for the Blu-ray one below.
    s.p.outputMode = SubIdx;
    s.p.inputMode = InputMode::BluRaySup;
    const QString idx = dir.filePath(QStringLiteral("movie.en.idx"));
    s.p.exportStream(idx);
    QObject window;
    SubtitleProcessor back(&window);
    QCOMPARE(readStream(back, idx), QString());
    QCOMPARE(back.frameCount(), 2);
    // The second caption read back is the source's third, which starts at 5 s.
    QCOMPARE(back.sourceCaption(1)->startTime, 450000);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("movie.en.sub"))));

    // Blu-ray compositions are numbered 0, 2, ... among the exported captions.
    s.p.outputMode = BluRaySup;
    s.p.exportStream(dir.filePath(QStringLiteral("movie.en.sup")));
    QCOMPARE(s.p.targetCaption(0)->compositionNumber, 0);
    // Index 2 is the second caption exported, so its number is 1 * 2 = 2. If the excluded caption
    // were counted it would be 4.
    QCOMPARE(s.p.targetCaption(2)->compositionNumber, 2);
}

void TestExportRoundTrip::pgcEditPalette()
{
    QTemporaryDir dir;
    Source s;
    s.p.outputMode = SupIfo;
    s.p.writePGCEditPal = true;
    s.p.buildTargetCaptions();
    // Components that differ from each other show a swapped order in the file. The entry is
    // changed after the build, and the export has to pick up the change.
    s.p.currentDvdPalette->setEntryRgb(15, qRgb(1, 22, 133));
    s.p.exportStream(dir.filePath(QStringLiteral("out.sup")));
    QFile f(dir.filePath(QStringLiteral("out.txt")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 18);   // header, 16 colours, the empty rest after the last line break
    QCOMPARE(lines[0], QByteArray("# Palette file for PGCEdit - colors given as R,G,B components (0..255)"));
    QCOMPARE(lines[16], QByteArray("Color 15=1, 22, 133"));
    QVERIFY(QRegularExpression(QStringLiteral("^Color 0=[0-9]+, [0-9]+, [0-9]+$")).match(QString::fromLatin1(lines[1])).hasMatch());

    // Blu-ray targets write no palette file.
    QFile::remove(f.fileName());
    // writePGCEditPal is still on here, so it is the output mode that must keep the palette file
    // away.
    s.p.outputMode = BluRaySup;
    s.p.exportStream(dir.filePath(QStringLiteral("bd.sup")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("bd.txt"))));
}

// A VobSub source written as SUB/IDX with "keep existing" keeps each
// caption's colour indices and alpha values, and the imported (edited)
// palette goes into the index and the palette file.
void TestExportRoundTrip::dvdKeepsItsOwnColours()
{
    QTemporaryDir dir;
    Source s;
    s.p.outputMode = SubIdx;
    s.p.buildTargetCaptions();
    // This first export turns the in-memory source into a real VobSub file, which p then reads as
    // its own source; the check of inputMode below confirms it.
    const QString first = dir.filePath(QStringLiteral("first.idx"));
    s.p.exportStream(first);

    QObject window;
    SubtitleProcessor p(&window);
    QCOMPARE(readStream(p, first), QString());
    QCOMPARE(int(p.inputMode), int(InputMode::VobSub));
    *p.dvdFramePalette(1) = QVector<int>{0, 7, 9, 0};
    *p.dvdFrameAlpha(1) = QVector<int>{0, 15, 8, 15};
    // Entry 7 is one of the two palette entries that caption 1 has just been given, so the edited
    // colour is in use. These edits precede buildTargetCaptions(), as does the choice of
    // KeepExisting.
    p.importedDvdPalette->setEntryRgb(7, qRgb(200, 10, 10));
    p.paletteMode = KeepExisting;
    p.writePGCEditPal = true;
    p.buildTargetCaptions();
    const QString second = dir.filePath(QStringLiteral("second.idx"));
    p.exportStream(second);

    SubtitleProcessor back(&window);
    QCOMPARE(readStream(back, second), QString());
    QCOMPARE(*back.dvdFramePalette(1), (QVector<int>{0, 7, 9, 0}));
    QCOMPARE(*back.dvdFrameAlpha(1), (QVector<int>{0, 15, 8, 15}));
    // Caption 0 was not edited: its different indices show that the change to caption 1 stayed
    // with that caption.
    QCOMPARE(*back.dvdFramePalette(0), (QVector<int>{0, 1, 3, 0}));
    const QRgb c = back.importedDvdPalette->argbAt(7);
    // The colour that comes back through the index may be slightly off (red 198 to 202, green and
    // blue up to 12), while the palette file below must hold the exact numbers.
    QVERIFY(qAbs(qRed(c) - 200) <= 2 && qGreen(c) <= 12 && qBlue(c) <= 12);
    QFile txt(dir.filePath(QStringLiteral("second.txt")));
    QVERIFY(txt.open(QIODevice::ReadOnly));
    // The line breaks at both ends make this match a whole line; without the last one, a blue of
    // 101 would pass as 10.
    QVERIFY(txt.readAll().contains("\nColor 7=200, 10, 10\n"));
}

void TestExportRoundTrip::unwritableTargetFails_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("where");   // "missing dir", "dir in the way", "device in the way" or "disk full"
    // The numbers 0 to 3 are the OutputMode values, which the test casts back and uses as table
    // indices.
    for (int m = 0; m < 4; ++m) {
        QTest::addRow("%d missing dir", m) << m << "missing dir";
        QTest::addRow("%d dir in the way", m) << m << "dir in the way";
        QTest::addRow("%d device in the way", m) << m << "device in the way";
        // The Blu-ray export writes a single file and has no index that could be blocked
        // separately, so it gets no such row.
        if (m != BluRaySup)
            QTest::addRow("%d device in the index's way", m) << m << "device in the index's way";
        QTest::addRow("%d disk full", m) << m << "disk full";
    }
}

// A target that cannot be written ends the export with a message, never
// with success, and leaves the folder as it was.
void TestExportRoundTrip::unwritableTargetFails()
{
    QFETCH(int, mode);
    QFETCH(QString, where);
    QTemporaryDir dir;
    Source s;
    s.p.outputMode = OutputMode(mode);
    s.p.buildTargetCaptions();
    QString target = dir.filePath(QStringLiteral("out") + suffixFor(mode));
    // For each mode, the first data file and the index or XML file. Blu-ray has one file, which is
    // named twice to keep the table regular.
    static const char* names[][2] = {{"out.sub", "out.idx"}, {"out.sup", "out.ifo"}, {"out.sup", "out.sup"},
                                     {"out_0001.png", "out.xml"}};
    std::unique_ptr<FileSizeLimit> limit;
    // Both device cases come here. "device in the way" puts a link at both names; "device in the
    // index's way" links just the second, so that the data file meets no obstacle and the index is
    // what fails. Comparing pointers is enough for this, because n is taken from the same table.
    if (where.startsWith("device")) {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full on this system");
        // A link to a device that is always full stands where a file would go.
        for (const char* n : names[mode])
            if (where == "device in the way" || n == names[mode][1])
                QFile::link(QStringLiteral("/dev/full"), dir.filePath(QString::fromLatin1(n)));
    } else if (where == "missing dir") {
        target = dir.filePath(QStringLiteral("nothing/here/out") + suffixFor(mode));
    } else if (where == "dir in the way") {
        // A folder named like every file the export would write.
        QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(names[mode][0])));
        // The result is not checked: for Blu-ray both names are out.sup, so this second mkdir
        // fails because the folder is already there.
        QDir(dir.path()).mkdir(QString::fromLatin1(names[mode][1]));
    } else {
        // Held by a pointer declared outside this block, so that the limit lasts through the
        // export and can be ended right after it.
        limit = std::make_unique<FileSizeLimit>(100);
        QVERIFY(limit->isActive());
    }
    // Taken after the obstacles are in place, so that they belong to the expected state of the
    // folder.
    const QStringList before = TestFiles::allEntries(dir.path());
    QSignalSpy written(&s.p, &SubtitleProcessor::writingSubtitleFinished);
    s.p.fileName = target;
    s.p.createSubtitleStream();
    limit.reset();
    // A failure must be reported once, not once per file or per caption.
    QCOMPARE(written.count(), 1);
    const QString message = written.at(0).at(0).toString();
    QVERIFY2(!message.isEmpty(), "the export reported success");
    // The message has to speak of the user's files and not name a temporary one.
    QVERIFY2(!message.contains(QLatin1String(".tmp")), qPrintable(message));
    QCOMPARE(TestFiles::allEntries(dir.path()), before);
}

void TestExportRoundTrip::targetSameAsSourceIsRefused()
{
    QTemporaryDir dir;
    Source s;
    s.p.outputMode = BluRaySup;
    s.p.buildTargetCaptions();
    const QString sup = dir.filePath(QStringLiteral("a.sup"));
    s.p.exportStream(sup);
    // The whole content is kept, because a size or a name would not show that the source had been
    // rewritten.
    const QByteArray before = [&] { QFile f(sup); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    QObject window;
    SubtitleProcessor p(&window);
    QCOMPARE(readStream(p, sup), QString());
    p.buildTargetCaptions();
    p.outputMode = BluRaySup;
    QSignalSpy written(&p, &SubtitleProcessor::writingSubtitleFinished);
    p.fileName = sup;
    p.createSubtitleStream();
    QVERIFY(!written.at(0).at(0).toString().isEmpty());
    // SUP/IFO to "a.idx" would write a.sup as well.
    p.outputMode = SupIfo;
    p.fileName = dir.filePath(QStringLiteral("a.idx"));
    p.createSubtitleStream();
    // The spy has recorded both attempts, so the result of the second one is at index 1.
    QVERIFY(!written.at(1).at(0).toString().isEmpty());
    QFile f(sup);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestExportRoundTrip::xmlTargetOverSourceImages_data()
{
    QTest::addColumn<QString>("target");   // in the source's folder, "link/" a link to it
    QTest::addColumn<bool>("imagesGone");  // the source's images removed after the load
    QTest::addColumn<QString>("refused");  // the image named in the refusal, or none
    QTest::newRow("same name") << "a.xml" << false << "a_0001.png";
    QTest::newRow("same name through a link") << "link/a.xml" << false << "a_0001.png";
    QTest::newRow("same name, images gone") << "a.xml" << true << "a_0001.png";
    QTest::newRow("other name") << "b.xml" << false << QString();
}

// A BDN XML export from a BDN XML source may not write over the source's
// images, however the target names them; writing beside them is fine.
void TestExportRoundTrip::xmlTargetOverSourceImages()
{
    QFETCH(QString, target);
    QFETCH(bool, imagesGone);
    QFETCH(QString, refused);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(folder));
    // The link gives the same folder a second path, so comparing the paths as text would not find
    // that target and source are the same file.
    QVERIFY(QFile::link(folder, dir.filePath(QStringLiteral("link"))));
    Source s;
    s.p.outputMode = XmlPng;
    s.p.buildTargetCaptions();
    const QString xml = QDir(folder).filePath(QStringLiteral("a.xml"));
    s.p.exportStream(xml);

    QObject window;
    SubtitleProcessor p(&window);
    QCOMPARE(readStream(p, xml), QString());
    p.buildTargetCaptions();
    p.outputMode = XmlPng;
    // The images go after the load, and the export must still be refused: the check has to work
    // from the names the source refers to, not from files it finds on disk.
    if (imagesGone)
        for (int i = 1; i <= 3; ++i)
            QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("a_%1.png").arg(i, 4, 10, QLatin1Char('0')))));
    const QStringList before = TestFiles::allEntries(folder);
    const QString targetPath = target.startsWith(QLatin1String("link/")) ? dir.filePath(target)
                                                                          : QDir(folder).filePath(target);
    // Stays empty when the export succeeds, since exportStream() throws its message.
    QString message;
    try {
        p.exportStream(targetPath);
    } catch (const QString& m) {
        message = m;
    }
    if (refused.isEmpty()) {
        QCOMPARE(message, QString());
        return;
    }
    // absolutePath() does not resolve links. In the link row the message therefore names the
    // target as link/a_0001.png and the source as src/a_0001.png, each as the user would know it.
    const QString image = QFileInfo(targetPath).absolutePath() + QLatin1Char('/') + refused;
    QCOMPARE(message, QStringLiteral("Target file '%1' is the same as the source file '%2'.")
                          .arg(QDir::toNativeSeparators(image),
                               QDir::toNativeSeparators(QDir(folder).filePath(refused))));
    QCOMPARE(TestFiles::allEntries(folder), before);
}

void TestExportRoundTrip::cancelStopsExport()
{
    QTemporaryDir dir;
    Source s;
    s.p.outputMode = SubIdx;
    s.p.buildTargetCaptions();
    // The cancel is requested before the export begins, so starting an export must not clear a
    // pending request.
    s.p.requestCancel();
    bool thrown = false;
    try {
        s.p.exportStream(dir.filePath(QStringLiteral("c.idx")));
    } catch (const QString& m) {
        // The text is compared too, so that an export failing for some other reason does not pass
        // as cancelled.
        thrown = m == QStringLiteral("Cancelled by user!");
    }
    QVERIFY(thrown);
    QCOMPARE(TestFiles::allEntries(dir.path()), QStringList());
}

void TestExportRoundTrip::exportFileNames_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("pgcEdit");
    QTest::addColumn<QStringList>("files");   // in the order they are put in place

    const QStringList png{"m.x_0001.png", "m.x_0003.png"};   // caption 2 is excluded
    // The PGCEdit option adds a .txt file in the two DVD modes, ahead of the index, and changes
    // nothing for Blu-ray and XML.
    QTest::newRow("SUB/IDX") << int(SubIdx) << false << QStringList{"m.x.sub", "m.x.idx"};
    QTest::newRow("SUB/IDX, PGCEdit") << int(SubIdx) << true << QStringList{"m.x.sub", "m.x.txt", "m.x.idx"};
    QTest::newRow("SUP/IFO") << int(SupIfo) << false << QStringList{"m.x.sup", "m.x.ifo"};
    QTest::newRow("SUP/IFO, PGCEdit") << int(SupIfo) << true << QStringList{"m.x.sup", "m.x.txt", "m.x.ifo"};
    QTest::newRow("SUP(BD)") << int(BluRaySup) << false << QStringList{"m.x.sup"};
    QTest::newRow("SUP(BD), PGCEdit") << int(BluRaySup) << true << QStringList{"m.x.sup"};
    QTest::newRow("XML/PNG") << int(XmlPng) << false << png + QStringList{"m.x.xml"};
    QTest::newRow("XML/PNG, PGCEdit") << int(XmlPng) << true << png + QStringList{"m.x.xml"};
}

// The one list of an export's files, whatever the target's own suffix; the
// export writes exactly these files.
void TestExportRoundTrip::exportFileNames()
{
    QFETCH(int, mode);
    QFETCH(bool, pgcEdit);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    Source s;
    s.p.outputMode = OutputMode(mode);
    s.p.writePGCEditPal = pgcEdit;
    s.p.buildTargetCaptions();
    s.p.targetCaption(1)->excluded = true;
    QStringList expected;
    for (const QString& f : files)
        expected << dir.filePath(f);
    // The base name has a dot of its own, so just the last suffix may be cut: "m.x.sup" must give
    // "m.x" and not "m". This comparison also checks the order of the files.
    for (const char* suffix : {".sub", ".idx", ".sup", ".ifo", ".xml", ".png"})
        QCOMPARE(s.p.exportFileNames(dir.filePath(QStringLiteral("m.x") + QLatin1String(suffix))), expected);

    s.p.exportStream(dir.filePath(QStringLiteral("m.x.any")));
    // The expected files are in the order they are put in place, where m.x.sub precedes m.x.idx;
    // the folder listing is compared in sorted order.
    files.sort();
    QCOMPARE(TestFiles::allEntries(dir.path()), files);
}

void TestExportRoundTrip::failureKeepsExistingTargets_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("how");   // "cancel" after the first caption or "decoder" failing on the second
    for (int m = 0; m < 4; ++m) {
        QTest::addRow("%d cancel", m) << m << "cancel";
        QTest::addRow("%d decoder", m) << m << "decoder";
    }
}

// An export that stops half-way, by a cancel or a failure, leaves the files
// of an earlier export as they were and no file of its own.
void TestExportRoundTrip::failureKeepsExistingTargets()
{
    QFETCH(int, mode);
    QFETCH(QString, how);
    QTemporaryDir dir;
    Source s;
    s.p.outputMode = OutputMode(mode);
    // With this on, the DVD modes also have a palette file that the failed export must leave
    // alone.
    s.p.writePGCEditPal = true;
    s.p.buildTargetCaptions();
    const QString target = dir.filePath(QStringLiteral("old") + suffixFor(mode));
    s.p.exportStream(target);
    QHash<QString, QByteArray> before;
    for (const QString& f : TestFiles::allEntries(dir.path())) {
        QFile file(dir.filePath(f));
        QVERIFY(file.open(QIODevice::ReadOnly));
        before.insert(f, file.readAll());
    }

    // Without a difference, an export that did overwrite the old files could leave the same bytes
    // and go unnoticed.
    s.p.targetCaption(0)->y -= 50;   // the new export would differ
    QMetaObject::Connection c;
    if (how == "cancel") {
        // The lambda runs inside the emission of printText, so the request arrives while the first
        // caption is being handled and the export is already under way.
        c = connect(&s.p, &SubtitleProcessor::printText, &s.p, [&s](const QString& line) {
            if (line.startsWith(QLatin1String("Decoding frame 1/")))
                s.p.requestCancel();
        });
    } else {
        // Counted from 0, so the first caption is decoded before the second one fails.
        s.src->failingCaption = 1;
    }
    QSignalSpy written(&s.p, &SubtitleProcessor::writingSubtitleFinished);
    s.p.fileName = target;
    s.p.createSubtitleStream();
    // In the decoder case c was never connected; disconnecting an empty connection does nothing.
    disconnect(c);
    QVERIFY2(!written.at(0).at(0).toString().isEmpty(), "the export reported success");
    if (how == "cancel")
        QCOMPARE(written.at(0).at(0).toString(), QStringLiteral("Cancelled by user!"));
    // A QHash returns its keys in no particular order, so they are sorted for the comparison.
    QStringList names = before.keys();
    names.sort();
    QCOMPARE(TestFiles::allEntries(dir.path()), names);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QFile file(dir.filePath(it.key()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll() == it.value(), qPrintable(it.key()));
    }
}

void TestExportRoundTrip::nothingToExportWritesNothing()
{
    QTemporaryDir dir;
    Source s;
    // Clearing the forced flags and then asking for forced captions alone leaves no caption to
    // export.
    s.p.forceAllMode = ForceAllMode::Clear;
    s.p.exportForcedOnly = true;
    s.p.buildTargetCaptions();
    for (int mode = 0; mode < 4; ++mode) {
        s.p.outputMode = OutputMode(mode);
        // A new spy for each mode, so that index 0 is the result of this round.
        QSignalSpy written(&s.p, &SubtitleProcessor::writingSubtitleFinished);
        s.p.fileName = dir.filePath(QStringLiteral("none") + suffixFor(mode));
        s.p.createSubtitleStream();
        QVERIFY(!written.at(0).at(0).toString().isEmpty());
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

void TestExportRoundTrip::longDisplayTimeIsCutForDvd_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("SUB/IDX") << int(SubIdx);
    QTest::newRow("SUP/IFO") << int(SupIfo);
}

// A last caption shown for the longest time a DVD subpicture holds, snapped
// to the next frame, ends just past that limit: it is cut with a warning
// instead of failing the whole export.
void TestExportRoundTrip::longDisplayTimeIsCutForDvd()
{
    QFETCH(int, mode);
    QTemporaryDir dir;
    Source s;
    // The last caption is lengthened because no other follows it; an earlier one would run into
    // its successor. The extra 10000 ticks are about 2.8 frames at 25 frames a second. This is
    // done before buildTargetCaptions(), which makes the target captions from the source.
    s.src->captions.back().endTime = s.src->captions.back().startTime
                                      + int(SubtitleProcessor::maxDvdDisplayTicks) + 10000;
    s.p.outputMode = OutputMode(mode);
    s.p.buildTargetCaptions();
    const QString target = dir.filePath(QStringLiteral("long") + suffixFor(mode));
    QSignalSpy written(&s.p, &SubtitleProcessor::writingSubtitleFinished);
    QSignalSpy log(&s.p, &SubtitleProcessor::printText);
    s.p.fileName = target;
    s.p.createSubtitleStream();
    QCOMPARE(written.at(0).at(0).toString(), QString());
    QStringList warnings;
    // Progress lines go to the same signal and are left out, so that the comparison demands this
    // one warning and no other.
    for (const auto& line : log)
        if (line.at(0).toString().startsWith(QLatin1String("WARNING: ")))
            warnings << line.at(0).toString();
    QCOMPARE(warnings, QStringList{QStringLiteral(
        "WARNING: Display time of caption 3 cut to 745642 ms, the longest a DVD subpicture holds.\n")});

    QObject window;
    SubtitleProcessor back(&window);
    QCOMPARE(readStream(back, target), QString());
    const Subpicture* r = back.sourceCaption(2);
    // The duration read back is exactly the limit, so the cut neither falls short of it nor drops
    // the caption.
    QCOMPARE(qint64(r->endTime) - r->startTime, SubtitleProcessor::maxDvdDisplayTicks);
}

void TestExportRoundTrip::ffprobeReadsTimes_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("SUB/IDX") << int(SubIdx);
    QTest::newRow("SUP(BD)") << int(BluRaySup);
}

// An independent demuxer finds the captions at the times we wrote.
void TestExportRoundTrip::ffprobeReadsTimes()
{
    QFETCH(int, mode);
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty())
        QSKIP("ffprobe is not installed");
    QTemporaryDir dir;
    Source s;
    s.p.outputMode = OutputMode(mode);
    s.p.buildTargetCaptions();
    const QString target = dir.filePath(QStringLiteral("t") + suffixFor(mode));
    s.p.exportStream(target);
    QProcess probe;
    // Prints the time of each packet of the first subtitle stream, one bare number to a line.
    probe.start(ffprobe, {"-v", "error", "-select_streams", "s:0", "-show_entries", "packet=pts", "-of", "csv=p=0",
                          target});
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.exitCode(), 0);
    QList<qint64> pts;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            pts << line.trimmed().toLongLong();
    QList<qint64> starts;
    for (int i = 0; i < 3; ++i)
        starts << s.p.targetCaption(i)->startTime;
    // The eight segments of a caption are five to show it (composition, window, palette, object,
    // end) and three to clear it (composition, window, end).
    if (mode == BluRaySup) {
        // Every segment is a packet; the composition segments of the display
        // sets that show and clear a caption carry its start and end.
        QCOMPARE(pts.size(), 3 * 8);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(pts.contains(starts[i]));
            QVERIFY(pts.contains(qint64(s.p.targetCaption(i)->endTime)));
        }
    } else {
        // The VobSub demuxer reports milliseconds.
        QCOMPARE(pts.size(), 3);
        // There is one packet per caption here, so they can be compared by index: 90000 ticks are
        // 1000 ms.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(pts[i], starts[i] / 90);
    }
    // FFmpeg decodes every caption without a complaint (the decoded images
    // are encoded again, which the null muxer needs for subtitles).
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // The check of the times is complete by now, so a missing ffmpeg ends the test as passed
    // instead of skipped.
    if (ffmpeg.isEmpty())
        return;
    QProcess decode;
    decode.start(ffmpeg, {"-v", "error", "-i", target, "-c:s", "dvdsub", "-f", "null", "-"});
    QVERIFY(decode.waitForFinished(60000));
    // At "-v error" any output is a complaint. It is compared before the exit code, so that a
    // failure shows FFmpeg's own words.
    QCOMPARE(decode.readAllStandardError(), QByteArray());
    QCOMPARE(decode.exitCode(), 0);
}

void TestExportRoundTrip::ffmpegRendersCaptions_data()
{
    ffprobeReadsTimes_data();
}

// FFmpeg draws each exported caption where and when we put it: white body,
// black outline, the grey screen everywhere else.
void TestExportRoundTrip::ffmpegRendersCaptions()
{
    QFETCH(int, mode);
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    Source s;
    s.p.outputMode = OutputMode(mode);
    s.p.buildTargetCaptions();
    const QString target = dir.filePath(QStringLiteral("r") + suffixFor(mode));
    s.p.exportStream(target);
    for (int i = 0; i < 3; ++i) {
        const Subpicture* t = s.p.targetCaption(i);
        // The middle of the caption in seconds, 1.5 for the first, is well away from the frames
        // where it appears and disappears.
        const double at = (t->startTime + t->endTime) / 2 / 90000.0;
        const QString png = dir.filePath(QStringLiteral("f%1.png").arg(i));
        // The trim comes after the overlay, so the caption has already been fed to it when the
        // wanted moment is reached. Resetting the timestamps then makes that moment the first
        // frame written, and eof_action=pass lets the screen go on after the subtitles end.
        const QString graph = QStringLiteral("[0:v]format=rgb24[b];[b][1:s]overlay=format=rgb:eof_action=pass,"
                                             "trim=start=%1,setpts=PTS-STARTPTS[v]").arg(at, 0, 'f', 3);
        QProcess render;
        // Without -copyts FFmpeg would shift the subtitle file to begin at zero, and the caption
        // of 1 s would be drawn too early. The screen lasts one second beyond the moment sampled,
        // so there is a frame to take.
        render.start(ffmpeg, {"-v", "error", "-y", "-copyts", "-f", "lavfi", "-i",
                              QStringLiteral("color=c=0x808080:s=720x576:r=10:d=%1").arg(at + 1.0, 0, 'f', 3), "-i",
                              target, "-filter_complex", graph, "-map", "[v]", "-frames:v", "1", png});
        QVERIFY(render.waitForFinished(60000));
        QVERIFY2(render.exitCode() == 0, render.readAllStandardError().constData());
        const QImage frame = QImage(png).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(frame.size(), QSize(720, 576));
        const Bitmap& b = s.src->bitmaps[size_t(i)];
        int wrong = 0;
        for (int y = 0; y < 576; ++y)
            for (int x = 0; x < 720; ++x) {
                // The pixel's place within the caption; outside the caption's rectangle the grey
                // screen is expected.
                const int bx = x - t->x, by = y - t->y;
                int want = 0;   // 0 screen, 1 light, 2 dark
                if (bx >= 0 && by >= 0 && bx < t->width && by < t->height)
                    want = b.pixel(bx, by) == 1 ? 1 : 2;
                const int g = qGray(frame.pixel(x, y));
                // Above 200 is light, below 60 is dark and 109 to 147 is the screen. A grey
                // between these bands gives -1, which matches no expectation, so a half-blended
                // pixel counts as wrong.
                const int got = g > 200 ? 1 : g < 60 ? 2 : qAbs(g - 128) < 20 ? 0 : -1;
                wrong += got != want;
            }
        QVERIFY2(wrong == 0, qPrintable(QStringLiteral("caption %1: %2 pixels differ").arg(i).arg(wrong)));
    }
}

// QImage works without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestExportRoundTrip)
#include "tst_ExportRoundTrip.moc"
