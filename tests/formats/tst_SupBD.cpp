// Blu-ray SUP: the segment walk, caption decoding and the writer, checked
// on hand-built segment streams, on a real stream made by another tool, and
// against FFmpeg and MKVToolNix reading what we write.

#include <QtTest>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "BdSubpicture.h"
#include "CaptionDecoders.h"
#include "Bitmap.h"
#include "GraphicsObject.h"
#include "Palette.h"
#include "SubtitleProcessor.h"
#include "SupBD.h"
#include "SegmentBuilder.h"
#include "TestPaths.h"

namespace {

// A processor whose log the test can read.
struct LoggedProcessor
{
    // Members are built in the order they are declared, so window exists before its address goes
    // to processor, and processor before the constructor connects to it. They go in reverse order;
    // keep window first.
    QObject window;
    SubtitleProcessor processor{&window, nullptr};
    // Gathers the text of each printText signal in order and is not cleared between steps, so a
    // test that looks for the absence of a message must do so before a later step can log it.
    QString log;

    LoggedProcessor()
    {
        // Window is the context object and lives in the thread of the test, so the lambda runs
        // directly inside the emit and log is up to date as soon as a reader or writer call
        // returns.
        QObject::connect(&processor, &SubtitleProcessor::printText, &window,
                         [this](const QString& t) { log += t; });
    }
};

// Returns the full path, or an empty string when the file cannot be opened or takes fewer bytes
// than given. The QFile is closed as the function returns, so the data is flushed before the
// caller opens the path for reading.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Looks the program up in PATH; findExecutable gives an empty string when it finds nothing. Tests
// that need a tool skip on this, so a machine without it does not report a failure.
bool haveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// Runs a tool; returns its exit code (-1 when it did not run).
int runTool(const QString& program, const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr)
{
    // Output is read only once the process has ended, since QProcess buffers it until then. A tool
    // still running after two minutes gives -1 and is killed when p is destroyed; a crash also
    // gives -1, but by then out and err are filled.
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(120000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Start and end times (90 kHz ticks) of the captions ffprobe sees in a SUP
// file: frames with rectangles start one, frames without end it.
struct ProbedCaption { qint64 start; qint64 end; };
// An end of -1 marks a caption still open. Only a frame without rectangles closes it, so a caption
// directly replaced by another keeps -1. The result is empty both when ffprobe fails and when it
// sees no caption, which is why callers check the count first.
QVector<ProbedCaption> probeCaptions(const QString& file)
{
    QByteArray out;
    if (runTool("ffprobe", {"-v", "error", "-show_frames", "-show_entries", "subtitle=pts,num_rects",
                            "-of", "csv=p=0", file}, &out) != 0)
        return {};
    QVector<ProbedCaption> result;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() < 2)
            continue;
        // Multiplying first keeps the precision: 1000000 microseconds give 90000 ticks. The
        // division rounds down, but whole milliseconds convert exactly, 90 ticks each.
        const qint64 ticks = f[0].toLongLong() * 90 / 1000;  // microseconds to ticks
        if (f[1].toInt() > 0)
            result.append({ticks, -1});
        else if (!result.isEmpty() && result.last().end < 0)
            result.last().end = ticks;
    }
    return result;
}

// FFmpeg's rendering of a SUP file at time t (seconds) on a magenta screen.
QImage renderWithFfmpeg(const QTemporaryDir& dir, const QString& sup, int w, int h, double t)
{
    // The time in milliseconds is part of the name, so frames rendered at different times in one
    // directory do not overwrite each other.
    const QString png = dir.filePath(QStringLiteral("render_%1.png").arg(qRound(t * 1000)));
    // The background runs one second past t, so that the trim in the filter graph still finds a
    // frame at or after t.
    const QString dur = QString::number(t + 1.0, 'f', 3);
    // The overlay works in RGB, so the background colour is not altered by a trip through YUV. The
    // trim then drops the frames before t, and setpts restarts the rest at zero so that the first
    // one kept is the one written.
    const QString graph = QStringLiteral("[0:v]format=rgb24[b];[b][1:s]overlay=format=rgb:eof_action=pass,"
                                         "trim=start=%1,setpts=PTS-STARTPTS[v]").arg(t, 0, 'f', 3);
    QByteArray err;
    // With -copyts the times in the SUP file stay as they are, so t means the same in the filter
    // graph as in the file. The background has 10 frames a second, so the frame taken lies less
    // than 100 ms after t.
    if (runTool("ffmpeg", {"-v", "error", "-y", "-copyts", "-f", "lavfi", "-i",
                           QStringLiteral("color=c=0xFF00FF:s=%1x%2:r=10:d=%3").arg(w).arg(h).arg(dur),
                           "-i", sup, "-filter_complex", graph, "-map", "[v]", "-frames:v", "1", png},
                nullptr, &err) != 0)
        return QImage();
    // A file that cannot be read gives a null image, and converting it leaves it null, so callers
    // need only one isNull check for both kinds of failure.
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// Compares our decoded caption (bitmap + palette at x, y) with a rendered
// frame: fully transparent pixels must show the background exactly, opaque
// ones our colour within tol per channel, others the blend within tol.
QString compareRendering(const QImage& frame, const Bitmap& bm, const Palette& pal, int x0, int y0, int tol)
{
    // The screen colour as the renderer made it, from a corner outside the caption.
    const QRgb bg = frame.pixel(x0 > 0 ? 0 : frame.width() - 1, y0 > 0 ? 0 : frame.height() - 1);
    // Counts all differing pixels, while first describes just the earliest one in row order;
    // together they show whether a mismatch is a stray pixel or a whole wrong picture.
    int bad = 0;
    QString first;
    for (int y = 0; y < bm.height; ++y)
        for (int x = 0; x < bm.width; ++x) {
            // The bitmap holds palette indices, so both the colour and the alpha of a pixel come
            // from the palette. The caption must lie wholly inside the frame, as x0 + x and y0 + y
            // are not checked against its size.
            const QRgb c = pal.argbAt(bm.pixel(x, y));
            const int a = qAlpha(c);
            const QRgb got = frame.pixel(x0 + x, y0 + y);
            // Source-over blending in integers, rounded by the added 127. For a red of 200 at
            // alpha 128 over 255: (200 * 128 + 255 * 127 + 127) / 255 = 227.
            const auto blend = [&](int fg, int b) { return (fg * a + b * (255 - a) + 127) / 255; };
            const int er = blend(qRed(c), qRed(bg)), eg = blend(qGreen(c), qGreen(bg)), eb = blend(qBlue(c), qBlue(bg));
            // The mask removes the unused top byte. No tolerance applies at alpha 0: a transparent
            // pixel that changed the background even by one step counts as different.
            const bool ok = a == 0 ? (got & 0xFFFFFF) == (bg & 0xFFFFFF)
                                   : std::abs(qRed(got) - er) <= tol && std::abs(qGreen(got) - eg) <= tol
                                         && std::abs(qBlue(got) - eb) <= tol;
            // The short circuit means bad is raised only for a differing pixel, and the value
            // before the increment is 0 just once, so the text is built a single time.
            if (!ok && bad++ == 0)
                first = QStringLiteral("pixel %1,%2 alpha %3: expected %4,%5,%6 got %7,%8,%9")
                            .arg(x).arg(y).arg(a).arg(er).arg(eg).arg(eb)
                            .arg(qRed(got)).arg(qGreen(got)).arg(qBlue(got));
        }
    // An empty string means the images agree; callers test isEmpty and print the text otherwise.
    return bad ? QStringLiteral("%1 pixels differ; first: %2").arg(bad).arg(first) : QString();
}

// Blanks in the text only group digits for the reader and may stand anywhere between bytes: "05
// 0000" gives the three bytes 05, 00 and 00.
QByteArray hexBytes(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

} // namespace

// Qt Test runs the private slots in the order they are declared here. A slot whose name ends in
// _data is not a test itself: it fills the table of rows, and the slot of the same name without
// the ending runs once for each row.
class tst_SupBD : public QObject
{
    Q_OBJECT

private slots:
    void endTimes_data();
    void endTimes();
    void merge_data();
    void merge();
    void splitKeepsEarlierImage_data();
    void splitKeepsEarlierImage();
    void cancelBeforeFirstCaption();
    void truncatedAfterCaptions();
    void truncatedBeforeFirstCaption();
    void badFirstMagic();
    void hostileSegments_data();
    void hostileSegments();
    void frameRateCodes_data();
    void frameRateCodes();
    void paletteUpdateKeepsObjects();

    void decodeRle_data();
    void decodeRle();
    void fragmentsDecodeAsOne();
    void decodePalette_data();
    void decodePalette();
    void laterPaletteEntryWins();
    void decodeIndexOutOfBounds();

    void sampleMatchesFfprobe();
    void sampleImagesMatchFfmpeg();

    void encodeRleRuns_data();
    void encodeRleRuns();
    void objectFragmentation_data();
    void objectFragmentation();
    void writerFields_data();
    void writerFields();
    void writerRejectsWhatDoesNotFit_data();
    void writerRejectsWhatDoesNotFit();
    void writerRejectsObjectOver24Bits();
    void writerPaletteReduction();
    void roundTrip();
    void streamOfCaptions_data();
    void streamOfCaptions();
    void ffmpegAndMkvmergeReadOurOutput();

private:
    // Not a slot, so Qt Test does not run it. It builds the stream shared by the round trip and
    // the external tool test, and hands back what went into it for comparison.
    static QByteArray encodeTwoCaptions(SubtitleProcessor& proc, QVector<Bitmap>& bitmaps, Palette& pal,
                                        QVector<Subpicture>& pics);
};

// ---------------------------------------------------------------------------
// Segment walk

void tst_SupBD::endTimes_data()
{
    QTest::addColumn<bool>("clearing");
    QTest::addColumn<int>("firstEnd");
    QTest::newRow("clearing compositions") << true << 190000;
    // Without a clearing composition the first caption stays on screen until the next one starts,
    // so it ends at 300000.
    QTest::newRow("no clearing composition") << false << 300000;
}

void tst_SupBD::endTimes()
{
    QFETCH(bool, clearing);
    QFETCH(int, firstEnd);
    SegmentBuilder b;
    // An end of -1 leaves the clearing composition out. The second caption has one in both rows,
    // so its own end is known either way.
    b.caption(100000, clearing ? 190000 : -1, 0, 40, 10);
    b.caption(300000, 390000, 2, 50, 12);
    QTemporaryDir dir;
    LoggedProcessor lp;
    SupBD sup(writeFile(dir, "a.sup", b.bytes), &lp.processor);
    sup.readAllSegments();
    QCOMPARE(sup.frameCount(), 2);
    QCOMPARE(sup.startTime(0), 100000);
    QCOMPARE(sup.endTime(0), firstEnd);
    QCOMPARE(sup.startTime(1), 300000);
    QCOMPARE(sup.endTime(1), 390000);
    // The two captions differ in size, so this also shows that the second one was paired with its
    // own image and not with the first.
    QCOMPARE(sup.subpicture(1)->imageWidth(), 50);
    QCOMPARE(sup.subpicture(1)->imageHeight(), 12);
    // An epoch that is ended by the start of the next one is ordinary input and must not be warned
    // about.
    QCOMPARE(lp.processor.warningCount, 0);
}

void tst_SupBD::merge_data()
{
    QTest::addColumn<int>("gapOffset");  // gap = mergePTSdiff + gapOffset
    QTest::addColumn<QByteArray>("second");  // the second caption's image
    QTest::addColumn<int>("count");
    const QByteArray same = SegmentBuilder::stripedRle(40, 10, {1, 2});
    // The limit is exclusive: a gap of 17999 ticks merges, one of 18000 does not.
    QTest::newRow("equal pictures, gap mergePTSdiff - 1") << -1 << same << 1;
    QTest::newRow("equal pictures, gap mergePTSdiff") << 0 << same << 2;
    // The gap is 18000 + (9000 - 18000) = 9000 ticks, which is 100 ms.
    QTest::newRow("equal pictures 100 ms apart") << 9000 - 18000 << same << 1;
    // Same size, width, height and amount of data; other pixels.
    QTest::newRow("different images of equal size") << -1 << SegmentBuilder::stripedRle(40, 10, {2, 1}) << 2;
}

void tst_SupBD::merge()
{
    QFETCH(int, gapOffset);
    QFETCH(QByteArray, second);
    QFETCH(int, count);
    LoggedProcessor lp;
    // The rows give the gap relative to this value, and the 100 ms row is worked out from 18000.
    // Should the default change, this fails first and points at the cause.
    QCOMPARE(lp.processor.mergePTSdiff, 18000);
    const int gap = lp.processor.mergePTSdiff + gapOffset;
    SegmentBuilder b;
    const QByteArray first = SegmentBuilder::stripedRle(40, 10, {1, 2});
    // With equal dimensions and an equal number of bytes, only the content can tell the pictures
    // apart. A merge that compared just sizes would then pass unnoticed without the last row.
    QCOMPARE(second.size(), first.size());
    b.caption(100000, 200000, 0, 40, 10, false, first);
    b.caption(200000 + gap, 400000, 2, 40, 10, false, second);
    QTemporaryDir dir;
    SupBD sup(writeFile(dir, "m.sup", b.bytes), &lp.processor);
    sup.readAllSegments();
    QCOMPARE(sup.frameCount(), count);
    // The message must appear when captions were merged and must be absent when they were not, so
    // the log and the frame count have to agree.
    QCOMPARE(lp.log.contains("#< caption merged\n"), count == 1);
    QCOMPARE(sup.startTime(0), 100000);
    // A merged caption runs from the start of the first to the end of the second, 100000 to
    // 400000. Left apart, the last caption has the same end.
    QCOMPARE(sup.endTime(count - 1), 400000);
    if (count == 2) {
        QCOMPARE(sup.endTime(0), 200000);
        QCOMPARE(sup.startTime(1), 200000 + gap);
        sup.decode(1);
        // Byte 3 of the picture's run-length data is taken as the colour of its first run.
        // Comparing with the second picture's own data shows that decode(1) did not return the
        // image of the first caption.
        QCOMPARE(sup.bitmap()->pixel(0, 0), int(uchar(second[3])));
    }
}

void tst_SupBD::splitKeepsEarlierImage_data()
{
    QTest::addColumn<int>("objectId");
    QTest::newRow("same object id") << 0;
    QTest::newRow("new object id") << 1;
}

void tst_SupBD::splitKeepsEarlierImage()
{
    // An epoch whose second composition shows an image of another size
    // (replacing object 0, or as object 1): the earlier state stays one
    // caption with its own image.
    QFETCH(int, objectId);
    SegmentBuilder b;
    // One Pcs is used for both compositions; only the fields changed between the two calls differ,
    // the rest carries over.
    SegmentBuilder::Pcs p;
    b.pcs(90000, p).wds(90000, 100, 800, 40, 10)
        .pds(90000, 0, {{1, 235, 128, 128, 255}})
        .ods(90000, 0, 0xC0, 40, 10, SegmentBuilder::solidRle(40, 10)).end(90000);
    // State 0x00 is a normal composition, which continues the epoch. That is why the second
    // display set can do without a palette: the one sent at 90000 still applies.
    p.compNum = 1;
    p.state = 0x00;
    p.first().id = objectId;
    // The position changes along with the size, so the checks below can tell whether the first
    // caption kept its own offset of 800.
    p.first().y = 700;
    b.pcs(180000, p).wds(180000, 100, 700, 60, 20)
        .ods(180000, objectId, 0xC0, 60, 20, SegmentBuilder::solidRle(60, 20)).end(180000);
    b.clearing(270000, 2);
    QTemporaryDir dir;
    LoggedProcessor lp;
    SupBD sup(writeFile(dir, "s.sup", b.bytes), &lp.processor);
    sup.readAllSegments();
    QCOMPARE(sup.frameCount(), 2);
    QCOMPARE(sup.startTime(0), 90000);
    // No clearing composition stands between the two states, so the first ends at the time the
    // second is shown.
    QCOMPARE(sup.endTime(0), 180000);
    QCOMPARE(sup.startTime(1), 180000);
    QCOMPARE(sup.endTime(1), 270000);
    QCOMPARE(sup.subpicture(0)->yOffset(), 800);
    QCOMPARE(sup.subpicture(1)->yOffset(), 700);
    // Decoding takes place after the whole file was walked. When object 0 has been replaced by
    // then, this still has to give 40 x 10, so each caption must hold on to its own object data.
    sup.decode(0);
    QCOMPARE(sup.bitmap()->width, 40);
    QCOMPARE(sup.bitmap()->height, 10);
    sup.decode(1);
    QCOMPARE(sup.bitmap()->width, 60);
    QCOMPARE(sup.bitmap()->height, 20);
    // The bottom right pixel is the last one decoded, so it shows that the larger image was filled
    // to its end.
    QCOMPARE(sup.bitmap()->pixel(59, 19), 1);
}

void tst_SupBD::truncatedAfterCaptions()
{
    SegmentBuilder b;
    b.caption(100000, 150000, 0, 40, 10);
    b.caption(300000, 350000, 2, 40, 10);
    b.caption(500000, 550000, 4, 40, 10);
    // Cut inside the object definition of the third caption (after its
    // PCS, WDS and PDS).
    const qsizetype ods = b.starts[b.starts.size() - 5];
    QTemporaryDir dir;
    LoggedProcessor lp;
    // Keeps the 13-byte segment header and 5 bytes of data. The segment's length field therefore
    // promises more than the file holds, and the definition ends before its run-length data
    // begins.
    SupBD sup(writeFile(dir, "t.sup", b.bytes.left(ods + 13 + 5)), &lp.processor);
    sup.readAllSegments();
    QCOMPARE(sup.frameCount(), 2);
    // A damaged tail costs a warning and the caption it belongs to, but it is not an error: the
    // two whole captions before it stay usable.
    QCOMPARE(lp.processor.errorCount, 0);
    // The reported range begins at the object definition, not at the composition of the third
    // caption, because the segments before the cut are sound. Offsets are written as eight
    // hexadecimal digits.
    QVERIFY2(lp.log.contains(QStringLiteral("WARNING: Damaged data skipped at offsets %1 to end of file\n")
                                 .arg(ods, 8, 16, QLatin1Char('0'))),
             qPrintable(lp.log));
    // The end comes from the second caption's own clearing composition, not from the third
    // caption, whose composition at 500000 was still read.
    QCOMPARE(sup.endTime(1), 350000);
    sup.decode(1);
    QCOMPARE(sup.bitmap()->width, 40);
}

void tst_SupBD::truncatedBeforeFirstCaption()
{
    SegmentBuilder b;
    b.caption(100000, 150000, 0, 40, 10);
    QTemporaryDir dir;
    LoggedProcessor lp;
    // The first segment, a composition with one object, takes 13 + 19 = 32 bytes, so 40 bytes end
    // inside the header of the segment after it. Nothing can be shown from that.
    SupBD sup(writeFile(dir, "t.sup", b.bytes.left(40)), &lp.processor);
    try {
        sup.readAllSegments();
        QFAIL("a file cut before its first caption must not load");
    } catch (const QString& e) {
        // With no caption to fall back on, the reader throws its message as a QString instead of
        // returning an empty list. Only the start is checked, as the rest depends on where the
        // file was cut.
        QVERIFY2(e.startsWith("Offset "), qPrintable(e));
    }
}

void tst_SupBD::cancelBeforeFirstCaption()
{
    QTemporaryDir dir;
    LoggedProcessor lp;
    // Set before reading starts, so the walk meets the request before it has a caption to keep and
    // must throw.
    lp.processor.cancelRequested = true;
    SupBD sup(writeFile(dir, "c.sup", SegmentBuilder().caption(90000, 100000, 0, 8, 2).bytes), &lp.processor);
    try {
        sup.readAllSegments();
        QFAIL("no exception");
    } catch (const QString& e) {
        QCOMPARE(e, QStringLiteral("Cancelled by user!"));
    }
}

void tst_SupBD::badFirstMagic()
{
    QByteArray bytes = SegmentBuilder().caption(100000, 150000, 0, 40, 10).bytes;
    // Spoils the "PG" that opens the first segment. A file that does not begin with it is refused
    // outright, while an unsound segment behind a proper "PG" at the same place is only skipped,
    // as rows of hostileSegments show.
    bytes[0] = 'X';
    QTemporaryDir dir;
    LoggedProcessor lp;
    SupBD sup(writeFile(dir, "bad.sup", bytes), &lp.processor);
    try {
        sup.readAllSegments();
        QFAIL("no exception");
    } catch (const QString& e) {
        QCOMPARE(e, QStringLiteral("PG missing at index 00000000"));
    }
}

void tst_SupBD::hostileSegments_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("count");

    // Each row joins this caption to its bad data. Its width of 30 differs from the other images,
    // so the test can tell that the reader found its way to it.
    const QByteArray good = SegmentBuilder().caption(900000, 990000, 10, 30, 8).bytes;
    const auto stream = [&](int objectId, int w, int h) {
        SegmentBuilder b;
        SegmentBuilder::Pcs p;
        p.first().id = objectId;
        b.pcs(90000, p).wds(90000, 0, 0, 10, 10).pds(90000, 0, {{1, 235, 128, 128, 255}});
        // The declared size may be 0, but the run-length data is always built for a width of at
        // least 1, so that the size fields are the only thing wrong with the segment.
        b.ods(90000, objectId, 0xC0, w, h, SegmentBuilder::solidRle(std::max(w, 1), 2)).end(90000);
        return b.bytes + good;
    };
    // The highest id that 16 bits can hold is valid, so both captions load and nothing is warned
    // about.
    QTest::newRow("object id 65535") << stream(65535, 10, 2) << QString() << 2;
    SegmentBuilder many;
    many.pcs(90000, SegmentBuilder::Pcs()).pds(90000, 0, {{1, 235, 128, 128, 255}});
    // The loop makes 65 objects, one more than an epoch may hold. The first has id 0 and the
    // others run from 2000 to 65000, so the ids are far apart and still fit 16 bits. The caption
    // survives because the object it shows came first.
    for (int id = 0; id <= 64; ++id)
        many.ods(90000, 1000 + id * 1000 - (id == 0 ? 1000 : 0), 0xC0, 2, 2, SegmentBuilder::solidRle(2, 2));
    many.end(90000);
    QTest::newRow("65 objects in one epoch") << many.bytes + good << "Too many image objects at offset " << 2;
    // An object of unusable size is dropped and its caption with it, which leaves only the good
    // one. The same goes for the next two rows.
    QTest::newRow("width 0") << stream(0, 0, 2) << "Invalid image size - ignored\n" << 1;
    QTest::newRow("width 5000") << stream(0, 5000, 2) << "Invalid image size - ignored\n" << 1;
    QTest::newRow("height 0") << stream(0, 10, 0) << "Invalid image size - ignored\n" << 1;

    SegmentBuilder shortPcs;
    // The data is 8 bytes, while the fields of a composition before its object list take 11. With
    // the 13-byte header the segment covers 21 bytes, offsets 0 to 0x14, which is the range in the
    // warning.
    shortPcs.segment(0x16, 90000, hexBytes("0780 0438 10 0000 80"));
    // A composition too short for its fields is damage: the reader goes on at
    // the next sound segment.
    QTest::newRow("PCS of 8 bytes") << shortPcs.bytes + good
                                    << "Damaged data skipped at offsets 00000000 to 00000014\n" << 1;
    // Composition, window, object and palette segments, each with less data than its fixed fields
    // need. The expected range covers just the first one: 13 + 2 = 15 bytes, offsets 0 to 0x0e.
    SegmentBuilder tiny;
    tiny.segment(0x16, 90000, QByteArray(2, '\0'));
    tiny.segment(0x15, 90000, QByteArray(3, '\0'));
    tiny.segment(0x14, 90000, QByteArray(1, '\x09'));
    tiny.segment(0x17, 90000, QByteArray(1, '\0'));
    QTest::newRow("segments shorter than their fields")
        << tiny.bytes + good << "Damaged data skipped at offsets 00000000 to 0000000e\n" << 1;
    // Here the bad part comes last: a composition that names an object never defined in its epoch.
    // Only at the end of the file is it certain that none follows, so that is where the epoch is
    // discarded.
    SegmentBuilder lastWithoutObject;
    SegmentBuilder::Pcs last;
    last.compNum = 20;
    lastWithoutObject.pcs(1200000, last).end(1200000);
    QTest::newRow("last epoch without ODS") << good + lastWithoutObject.bytes
                                            << "missing PDS/ODS: last epoch is discarded\n" << 1;
    // The type is unknown but the length is sound, so the reader can step over the segment and go
    // on with the caption behind it.
    SegmentBuilder unknown;
    unknown.segment(0x33, 0, QByteArray(5, 'x'));
    QTest::newRow("unknown type") << unknown.bytes + good << "<unknown> 33 ofs: 00000000\n" << 1;
}

void tst_SupBD::hostileSegments()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, warning);
    QFETCH(int, count);
    QTemporaryDir dir;
    LoggedProcessor lp;
    SupBD sup(writeFile(dir, "h.sup", bytes), &lp.processor);
    sup.readAllSegments();
    // A row without an expected text demands that nothing at all was warned about, not merely that
    // no particular text was found.
    if (warning.isEmpty())
        QVERIFY2(lp.processor.warningCount == 0, qPrintable(lp.log));
    else
        QVERIFY2(lp.log.contains("WARNING: " + warning), qPrintable(lp.log));
    QCOMPARE(sup.frameCount(), count);
    // Whatever was dropped, each caption that remains must still show exactly one object.
    for (int i = 0; i < sup.frameCount(); ++i)
        QCOMPARE(sup.bdSubpicture(i)->compositionObjects.size(), 1);
    // Decoding must work for every caption the reader kept. The bitmap then belongs to the last
    // one, which is the good caption in each row, hence the width of 30.
    for (int i = 0; i < sup.frameCount(); ++i)
        sup.decode(i);
    QCOMPARE(sup.bitmap()->width, 30);
}

void tst_SupBD::frameRateCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("written");
    QTest::newRow("0x10") << 0x10 << 24000.0 / 1001.0 << 0x10;
    QTest::newRow("0x20") << 0x20 << 24.0 << 0x20;
    QTest::newRow("0x30") << 0x30 << 25.0 << 0x30;
    QTest::newRow("0x40") << 0x40 << 30000.0 / 1001.0 << 0x40;
    // 0x50 stands for no rate of its own: it is read as 24000/1001 and therefore written back as
    // 0x10. In the other rows the code survives the trip unchanged.
    QTest::newRow("0x50") << 0x50 << 24000.0 / 1001.0 << 0x10;
    QTest::newRow("0x60") << 0x60 << 50.0 << 0x60;
    QTest::newRow("0x70") << 0x70 << 60000.0 / 1001.0 << 0x70;
}

void tst_SupBD::frameRateCodes()
{
    QFETCH(int, code);
    QFETCH(double, fps);
    QFETCH(int, written);
    // The two static conversions are checked on their own first, so a failure further down points
    // at the reading of the code from the composition.
    QCOMPARE(SupBD::frameRateFromCode(code), fps);
    QCOMPARE(SupBD::frameRateCode(fps), written);
    SegmentBuilder b;
    SegmentBuilder::Pcs p;
    p.fpsCode = code;
    // No clearing composition follows, so the caption's end is open; the test looks only at its
    // frame rate.
    b.pcs(90000, p).pds(90000, 0, {{1, 235, 128, 128, 255}})
        .ods(90000, 0, 0xC0, 4, 1, SegmentBuilder::solidRle(4, 1)).end(90000);
    QTemporaryDir dir;
    LoggedProcessor lp;
    SupBD sup(writeFile(dir, "f.sup", b.bytes), &lp.processor);
    sup.readAllSegments();
    QCOMPARE(sup.captionFps(0), fps);
}

void tst_SupBD::paletteUpdateKeepsObjects()
{
    // A palette update shows the objects shown before in the new colours;
    // an object definition inside it is ignored.
    SegmentBuilder b;
    b.caption(90000, -1, 0, 20, 4);
    SegmentBuilder::Pcs p;
    p.compNum = 1;
    p.state = 0x00;
    p.paletteUpdate = true;
    // Entry 1 changes from luma 235 to 100. The object definition of 30 x 6 that follows has the
    // id of the object on screen, so if it were taken over, the width checked below would be 30.
    b.pcs(120000, p).pds(120000, 0, {{1, 100, 128, 128, 255}})
        .ods(120000, 0, 0xC0, 30, 6, SegmentBuilder::solidRle(30, 6)).end(120000);
    b.clearing(150000, 2);
    QTemporaryDir dir;
    LoggedProcessor lp;
    SupBD sup(writeFile(dir, "p.sup", b.bytes), &lp.processor);
    sup.readAllSegments();
    QVERIFY(lp.log.contains("WARNING: palette update only -> ignored\n"));
    QCOMPARE(sup.frameCount(), 2);
    // A palette update splits the display into two captions: the old colours end where the new
    // ones begin.
    QCOMPARE(sup.endTime(0), 120000);
    QCOMPARE(sup.startTime(1), 120000);
    QCOMPARE(sup.endTime(1), 150000);
    const int lumas[] = {235, 100};
    for (int i = 0; i < 2; ++i) {
        // Both captions show the 20-pixel object of the first display set, and each has to keep
        // its own palette although the update came within the same epoch.
        QCOMPARE(sup.subpicture(i)->imageWidth(), 20);
        sup.decode(i);
        QCOMPARE(sup.palette()->lumaAt(1), lumas[i]);
    }
}

// ---------------------------------------------------------------------------
// Decoding

void tst_SupBD::decodeRle_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QByteArray>("rle");
    QTest::addColumn<QVector<int>>("pixels");  // row by row; 9 = fill

    // 05 is a single pixel. 00 82 07 is a run: 0x80 says that a colour follows, the low six bits
    // give the length 2, and 07 is the colour. 00 00 ends the row.
    QTest::newRow("3x1 pixel and run") << 3 << 1 << hexBytes("05 00 82 07 00 00") << QVector<int>{5, 7, 7};
    // In the second row 00 03 has neither flag bit set, so it is a run of three pixels of colour 0
    // with no colour byte.
    QTest::newRow("width 3, two rows") << 3 << 2 << hexBytes("05 00 82 07 00 00 00 03 00 00")
                                       << QVector<int>{5, 7, 7, 0, 0, 0};
    QTest::newRow("width 4, two rows") << 4 << 2 << hexBytes("00 84 03 00 00 01 02 03 04 00 00")
                                       << QVector<int>{3, 3, 3, 3, 1, 2, 3, 4};
    // The row ends after one pixel, and the other three keep what the bitmap held before. The
    // second row uses the long form: 0xC0 announces a 14-bit length, here 4, followed by colour 2.
    QTest::newRow("short row keeps fill") << 4 << 2 << hexBytes("06 00 00 00 C0 04 02 00 00")
                                          << QVector<int>{6, 9, 9, 9, 2, 2, 2, 2};
    // 0x40 without 0x80 is a long run of colour 0: the length is 0x0046 = 70.
    QTest::newRow("long colour-0 run") << 70 << 1 << hexBytes("00 40 46 00 00") << QVector<int>(70, 0);
    // The run of 6 spills two pixels into the second row. The row end then moves to the start of
    // that row, not past it, so the run of 8s replaces them.
    QTest::newRow("overflowing row is overwritten by the next") << 4 << 2
        << hexBytes("00 86 05 00 00 00 84 08 00 00") << QVector<int>{5, 5, 5, 5, 8, 8, 8, 8};
    // 00 C0 lacks its second length byte and its colour. The decoder stops there without reading
    // past the data, and the pixels not reached keep the fill.
    QTest::newRow("data ending inside a code") << 4 << 1 << hexBytes("03 00 C0") << QVector<int>{3, 9, 9, 9};
    // The length is 16383 for an image of four pixels. The run goes on across the row border,
    // fills the image and is cut off at its end.
    QTest::newRow("run past the image is dropped") << 2 << 2 << hexBytes("00 FF FF 01") << QVector<int>{1, 1, 1, 1};
}

void tst_SupBD::decodeRle()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QByteArray, rle);
    QFETCH(QVector<int>, pixels);
    // Filled with 9, a value no row decodes to, so that pixels the decoder never touched can be
    // seen in the result.
    Bitmap bm(width, height, 9);
    SupBD::decodeRle(rle, bm);
    QVector<int> got;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            got.append(bm.pixel(x, y));
    QCOMPARE(got, pixels);
}

void tst_SupBD::fragmentsDecodeAsOne()
{
    // One byte per pixel with values from 1 to 5. Zero never occurs, as it would open a run code;
    // a byte that is not zero stands for one pixel and needs no encoding.
    QByteArray rle;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x)
            rle.append(char(1 + (x * 7 + y * 3) % 5));
    // Rows of 11 single pixels, each row ended.
    QByteArray rows;
    // Each row becomes 11 + 2 = 13 bytes, so the whole image takes 9 * 13 = 117.
    for (int y = 0; y < 9; ++y)
        rows.append(rle.mid(y * 11, 11)).append('\0').append('\0');
    const auto file = [&](bool split) {
        SegmentBuilder b;
        SegmentBuilder::Pcs p;
        b.pcs(90000, p).pds(90000, 0, {{1, 80, 100, 150, 255}, {2, 120, 128, 128, 255},
                                       {3, 160, 90, 200, 255}, {4, 200, 128, 128, 128}, {5, 235, 128, 128, 255}});
        if (split) {
            // The parts have 20, 50 and 47 bytes. Bytes 20 and 70 both lie inside a 13-byte row,
            // so decoding the parts separately would lose the position. Flag 0x80 marks the first
            // part, 0x40 the last, and 0xC0 an object in a single segment.
            b.ods(90000, 0, 0x80, 11, 9, rows.left(20));
            b.odsMore(90000, 0, 0x00, rows.mid(20, 50));
            b.odsMore(90000, 0, 0x40, rows.mid(70));
        } else {
            b.ods(90000, 0, 0xC0, 11, 9, rows);
        }
        return b.end(90000).bytes;
    };
    QTemporaryDir dir;
    LoggedProcessor lp;
    SupBD one(writeFile(dir, "one.sup", file(false)), &lp.processor);
    SupBD three(writeFile(dir, "three.sup", file(true)), &lp.processor);
    one.readAllSegments();
    three.readAllSegments();
    QCOMPARE(three.bdSubpicture(0)->compositionObjects.first().object->fragments.size(), 3);
    // The size counts run-length bytes alone, summed over the parts: 117, without the object
    // headers.
    QCOMPARE(three.bdSubpicture(0)->compositionObjects.first().object->bufferSize, rows.size());
    one.decode(0);
    three.decode(0);
    QVERIFY(*one.bitmap() == *three.bitmap());
    // Checks the last pixel against the formula, so that two equally wrong images do not pass: (70
    // + 24) % 5 = 4, plus 1 gives 5.
    QCOMPARE(one.bitmap()->pixel(10, 8), 1 + (10 * 7 + 8 * 3) % 5);
    QVERIFY(*one.palette() == *three.palette());
}

void tst_SupBD::decodePalette_data()
{
    QTest::addColumn<bool>("bt601");
    QTest::addColumn<bool>("swap");
    QTest::addColumn<int>("alpha");
    QTest::addColumn<QVector<int>>("ycbcr");
    // The file holds Y 81, Cr 240, Cb 91 for entry 1.
    QTest::newRow("BT.709") << false << false << 255 << QVector<int>{81, 91, 240};
    // The stored components are the same as for BT.709; the setting matters only when they are
    // turned into RGB.
    QTest::newRow("BT.601") << true << false << 255 << QVector<int>{81, 91, 240};
    // With the swap on, the two chroma values trade places while the luma stays.
    QTest::newRow("Cr/Cb swapped") << false << true << 255 << QVector<int>{81, 240, 91};
    // Alpha 13 is just below the default limit and 14 just at it. Luma 16 with both chroma values
    // at 128 is video black.
    QTest::newRow("alpha below alphaCrop is black") << false << false << 13 << QVector<int>{16, 128, 128};
    QTest::newRow("alpha at alphaCrop keeps colour") << false << false << 14 << QVector<int>{81, 91, 240};
}

void tst_SupBD::decodePalette()
{
    QFETCH(bool, bt601);
    QFETCH(bool, swap);
    QFETCH(int, alpha);
    QFETCH(QVector<int>, ycbcr);
    SegmentBuilder b;
    SegmentBuilder::Pcs p;
    // The builder takes index, Y, Cr, Cb and alpha, the order in the file, whereas entryYCbCr
    // returns Y, Cb, Cr. That is why 240 and 91 change places between this call and the expected
    // values.
    b.pcs(90000, p).pds(90000, 0, {{1, 81, 240, 91, alpha}})
        .ods(90000, 0, 0xC0, 2, 1, hexBytes("01 01 00 00")).end(90000);
    QTemporaryDir dir;
    LoggedProcessor lp;
    lp.processor.bdPaletteBT601 = bt601;
    lp.processor.swapCrCb = swap;
    SupBD sup(writeFile(dir, "p.sup", b.bytes), &lp.processor);
    sup.readAllSegments();
    sup.decode(0);
    const Palette& pal = *sup.palette();
    // The palette has all 256 entries although the file sends only one.
    QCOMPARE(pal.size, 256);
    QCOMPARE(pal.useBT601, bt601);
    QCOMPARE(pal.entryYCbCr(1), ycbcr);
    // Cropping turns the colour black but leaves the alpha as it was in the file, even at 13.
    QCOMPARE(pal.alphaAt(1), alpha);
    // Only the colour bits are compared, as the alpha comes from a separate field.
    QCOMPARE(pal.argbAt(1) & 0xFFFFFF, Palette::ycbcrToRgb(ycbcr[0], ycbcr[1], ycbcr[2], bt601) & 0xFFFFFF);
    // An entry the file never sends is fully transparent.
    QCOMPARE(pal.alphaAt(0), 0);
    QCOMPARE(sup.bitmap()->pixel(1, 0), 1);
}

void tst_SupBD::laterPaletteEntryWins()
{
    SegmentBuilder b;
    SegmentBuilder::Pcs p;
    // Two palette segments with the same id stand in one display set. The second replaces entry 1,
    // alpha included, while entry 2 keeps the value from the first, so the segments add up and do
    // not replace the palette as a whole.
    b.pcs(90000, p).pds(90000, 0, {{1, 200, 128, 128, 255}, {2, 50, 128, 128, 255}})
        .pds(90000, 0, {{1, 100, 128, 128, 64}})
        .ods(90000, 0, 0xC0, 2, 1, hexBytes("01 02 00 00")).end(90000);
    QTemporaryDir dir;
    LoggedProcessor lp;
    SupBD sup(writeFile(dir, "f.sup", b.bytes), &lp.processor);
    sup.readAllSegments();
    sup.decode(0);
    QCOMPARE(lp.processor.warningCount, 0);
    QCOMPARE(sup.palette()->alphaAt(1), 64);
    QCOMPARE(sup.palette()->lumaAt(1), 100);
    QCOMPARE(sup.palette()->lumaAt(2), 50);
}

void tst_SupBD::decodeIndexOutOfBounds()
{
    QTemporaryDir dir;
    LoggedProcessor lp;
    SupBD sup(writeFile(dir, "a.sup", SegmentBuilder().caption(90000, 100000, 0, 8, 2).bytes), &lp.processor);
    sup.readAllSegments();
    sup.decode(0);
    // A copy, because bitmap() gives access to the reader's own image. A refused index must leave
    // the last decoded caption in place.
    const Bitmap before = *sup.bitmap();
    try {
        sup.decode(1);
        QFAIL("no exception");
    } catch (const QString& e) {
        QCOMPARE(e, QStringLiteral("Index: 1 out of bounds.\n"));
    }
    QVERIFY(*sup.bitmap() == before);
}

// ---------------------------------------------------------------------------
// A real stream

void tst_SupBD::sampleMatchesFfprobe()
{
    // The samples are optional, so the test skips when they or ffprobe are absent.
    const QString file = TestPaths::samples("bluray/sintel-en.sup");
    if (!TestPaths::haveSamples() || !QFile::exists(file))
        QSKIP("sample files not available");
    if (!haveTool("ffprobe"))
        QSKIP("ffprobe not installed");
    const QVector<ProbedCaption> probed = probeCaptions(file);
    QVERIFY(!probed.isEmpty());
    QByteArray size;
    QCOMPARE(runTool("ffprobe", {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", file}, &size), 0);

    LoggedProcessor lp;
    SupBD sup(file, &lp.processor);
    sup.readAllSegments();
    // Has to come before the loop, which uses the same index for both lists.
    QCOMPARE(sup.frameCount(), probed.size());
    QCOMPARE(qint64(sup.startTime(0)), probed.first().start);
    QCOMPARE(qint64(sup.endTime(sup.frameCount() - 1)), probed.last().end);
    for (int i = 0; i < sup.frameCount(); ++i) {
        QCOMPARE(qint64(sup.startTime(i)), probed[i].start);
        QCOMPARE(qint64(sup.endTime(i)), probed[i].end);
    }
    // ffprobe prints the size as width, comma, height and a line end, so the same text is built
    // here and the line end trimmed from the other side.
    QCOMPARE(QStringLiteral("%1,%2").arg(sup.subpicture(0)->screenWidth).arg(sup.subpicture(0)->screenHeight),
             QString::fromLatin1(size.trimmed()));
    for (int i = 0; i < sup.frameCount(); ++i) {
        sup.decode(i);
        QCOMPARE(sup.bitmap()->width, sup.subpicture(i)->imageWidth());
        // The colour chosen as the caption's main one has to be visible; a transparent background
        // index would be no use.
        QVERIFY(sup.palette()->alphaAt(sup.primaryColorIndex()) > 0);
    }
    // Only errors are ruled out; a warning about the stream is allowed.
    QCOMPARE(lp.processor.errorCount, 0);
}

void tst_SupBD::sampleImagesMatchFfmpeg()
{
    const QString file = TestPaths::samples("bluray/sintel-en.sup");
    if (!TestPaths::haveSamples() || !QFile::exists(file))
        QSKIP("sample files not available");
    if (!haveTool("ffmpeg"))
        QSKIP("ffmpeg not installed");
    QTemporaryDir dir;
    LoggedProcessor lp;
    SupBD sup(file, &lp.processor);
    sup.readAllSegments();
    for (int i : {0, 1}) {
        sup.decode(i);
        const Subpicture* c = sup.subpicture(i);
        // The added 9000 ticks move the time past the start of the caption by one whole frame of
        // the 10 fps background, so the frame taken already shows it. The caption must last longer
        // than that.
        const double t = (c->startTime + 9000) / 90000.0;  // 100 ms into the caption
        const QImage frame = renderWithFfmpeg(dir, file, c->screenWidth, c->screenHeight, t);
        QVERIFY2(!frame.isNull(), "ffmpeg could not render the caption");
        // Both sides convert YCbCr to RGB by their own arithmetic, so visible colours may differ
        // by up to 6 per channel. Position and shape are still held to the pixel by the exact test
        // on transparent ones.
        const QString diff = compareRendering(frame, *sup.bitmap(), *sup.palette(), c->xOffset(), c->yOffset(), 6);
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("caption %1: %2").arg(i).arg(diff)));
    }
}

// ---------------------------------------------------------------------------
// Writing

void tst_SupBD::encodeRleRuns_data()
{
    QTest::addColumn<int>("colour");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("c, 1") << 5 << 1 << hexBytes("05 0000");
    // Two pixels cost two bytes as singles but three as a run, so the run form starts at length 3.
    QTest::newRow("c, 2") << 5 << 2 << hexBytes("05 05 0000");
    QTest::newRow("c, 3") << 5 << 3 << hexBytes("00 83 05 0000");
    // 63 is the longest run for the short form: 0x80 | 0x3F = 0xBF. From 64 on the length takes 14
    // bits over two bytes.
    QTest::newRow("c, 63") << 7 << 63 << hexBytes("00 BF 07 0000");
    QTest::newRow("c, 64") << 7 << 64 << hexBytes("00 C0 40 07 0000");
    // 300 is 0x012C: the high part joins the flags, 0xC0 | 0x01 = 0xC1, and 0x2C follows.
    QTest::newRow("c, 300") << 7 << 300 << hexBytes("00 C1 2C 07 0000");
    QTest::newRow("c, 16383") << 7 << 16383 << hexBytes("00 FF FF 07 0000");
    // 16383 is the largest 14-bit length, so the run is split. What remains is encoded afresh: one
    // pixel left becomes a single byte, three in the next row become a run of their own.
    QTest::newRow("c, 16384") << 7 << 16384 << hexBytes("00 FF FF 07 07 0000");
    QTest::newRow("c, 16386") << 7 << 16386 << hexBytes("00 FF FF 07 00 83 07 0000");
    // Colour 0 has no single-byte form, since a zero byte opens a code, so even one pixel takes 00
    // 01.
    QTest::newRow("0, 1") << 0 << 1 << hexBytes("00 01 0000");
    QTest::newRow("0, 2") << 0 << 2 << hexBytes("00 02 0000");
    QTest::newRow("0, 3") << 0 << 3 << hexBytes("00 03 0000");
    QTest::newRow("0, 63") << 0 << 63 << hexBytes("00 3F 0000");
    QTest::newRow("0, 64") << 0 << 64 << hexBytes("00 40 40 0000");
    QTest::newRow("0, 100") << 0 << 100 << hexBytes("00 40 64 0000");
    QTest::newRow("0, 16383") << 0 << 16383 << hexBytes("00 7F FF 0000");
    // The rest of one pixel again needs the two-byte form, unlike the other colours.
    QTest::newRow("0, 16384") << 0 << 16384 << hexBytes("00 7F FF 00 01 0000");
}

void tst_SupBD::encodeRleRuns()
{
    QFETCH(int, colour);
    QFETCH(int, length);
    QFETCH(QByteArray, expected);
    QByteArray run;
    SupBD::appendRun(run, colour, length);
    // Drops the two bytes of the row end, which encodeRle adds and appendRun does not.
    QCOMPARE(run.toHex(' '), expected.left(expected.size() - 2).toHex(' '));
    // Runs that fit a bitmap row: the whole row, ended by 00 00.
    if (length > Bitmap::maxDimension)
        return;
    const Bitmap bm(length, 1, colour);
    QCOMPARE(SupBD::encodeRle(bm).toHex(' '), expected.toHex(' '));
}

void tst_SupBD::objectFragmentation_data()
{
    QTest::addColumn<int>("rleSize");
    QTest::addColumn<QVector<int>>("odsSizes");  // data sizes of the ODS segments
    QTest::addColumn<QVector<int>>("odsFlags");
    // The first segment carries 11 bytes of object header before its data, and 65508 + 11 = 65519
    // is the most that is put into one segment.
    QTest::newRow("65508 bytes") << 65508 << QVector<int>{65519} << QVector<int>{0xC0};
    // One byte too many opens a second segment with a short header of 4 bytes: 1 + 4 = 5.
    QTest::newRow("65509 bytes") << 65509 << QVector<int>{65519, 5} << QVector<int>{0x80, 0x40};
    // A further segment holds up to 65515 bytes of data, as 65515 + 4 is 65519 again. The last 3
    // bytes make a segment of 7.
    QTest::newRow("two further parts") << 65508 + 65515 + 3 << QVector<int>{65519, 65519, 7}
                                       << QVector<int>{0x80, 0x40, 0x40};
}

// A bitmap whose run-length data has exactly the given size: rows of 2048
// alternating pixels (2050 bytes each), then one row topped up with runs.
static Bitmap bitmapWithRleSize(int size)
{
    // For 65508 bytes: 31 full rows take 63550 and leave 1958. Less the row end that is 1956, so k
    // = 1953 single pixels and a run of 95, which takes 3 bytes: 1953 + 3 + 2 = 1958. A remainder
    // of 1 to 4 bytes cannot be met, as a row of nothing but colour 0 already takes 5.
    const int w = 2048;
    const int fullRows = size / (w + 2);
    int rest = size - fullRows * (w + 2);
    const int h = fullRows + (rest > 0 ? 1 : 0);
    // Starts as colour 0 throughout, so the pixels after the first k of the last row form the
    // closing run without being set.
    Bitmap bm(w, h, 0);
    // Neighbours alternate between 1 and 2, so no run ever forms and each pixel takes exactly one
    // byte.
    for (int y = 0; y < fullRows; ++y)
        for (int x = 0; x < w; ++x)
            bm.setPixel(x, y, 1 + (x & 1));
    if (rest > 0) {
        // Last row: k single pixels (1 byte each), then a colour-0 run of
        // the remaining pixels (2 or 3 bytes), then the row end (2 bytes).
        rest -= 2;
        int k = rest - 3;  // remaining run >= 64 pixels takes 3 bytes
        if (k < 0 || w - k < 64) {
            k = rest - 2;   // a run of 1..63 pixels takes 2 bytes
        }
        for (int x = 0; x < k; ++x)
            bm.setPixel(x, fullRows, 1 + (x & 1));
    }
    return bm;
}

void tst_SupBD::objectFragmentation()
{
    QFETCH(int, rleSize);
    QFETCH(QVector<int>, odsSizes);
    QFETCH(QVector<int>, odsFlags);
    const Bitmap bm = bitmapWithRleSize(rleSize);
    // Confirms the helper's arithmetic first. The expected segment sizes mean nothing unless the
    // data has exactly this many bytes.
    QCOMPARE(SupBD::encodeRle(bm).size(), rleSize);
    Palette pal(3, false);
    pal.setEntryArgb(1, 0xFFFFFFFF);
    pal.setEntryArgb(2, 0xFF000000);
    Subpicture pic;
    pic.screenWidth = 2048;
    pic.screenHeight = 1080;
    pic.width = bm.width;
    pic.height = bm.height;
    pic.startTime = 900000;
    pic.endTime = 990000;
    LoggedProcessor lp;
    // A writer needs no input file: encodeCaption works from its arguments and the processor's
    // settings, so the path is empty.
    SupBD writer(QString(), &lp.processor);
    const QByteArray out = writer.encodeCaption(pic, bm, pal);
    QVector<int> sizes, flags;
    QByteArray joined;
    // Walks the output by each segment's own length field. A header is 13 bytes, with the type at
    // 10 and a big-endian data size at 11 and 12.
    for (int p = 0; p + 13 <= out.size();) {
        QCOMPARE(out.mid(p, 2), QByteArray("PG"));
        const int size = (uchar(out[p + 11]) << 8) | uchar(out[p + 12]);
        if (uchar(out[p + 10]) == 0x15) {
            sizes.append(size);
            // The flags follow the object id of two bytes and the version byte.
            flags.append(uchar(out[p + 13 + 3]));
            // Strips the header from each part, so joined holds bare run-length data. The size was
            // appended above, so a count of 1 means this is the first part, with the 11-byte
            // header.
            joined.append(out.mid(p + 13 + (sizes.size() == 1 ? 11 : 4), size - (sizes.size() == 1 ? 11 : 4)));
            if (sizes.size() == 1) {
                // The 24-bit length stands only in the first part and states the size of the whole
                // object, not of this segment. It includes the four bytes of width and height,
                // hence the added 4.
                const int len = (uchar(out[p + 17]) << 16) | (uchar(out[p + 18]) << 8) | uchar(out[p + 19]);
                QCOMPARE(len, rleSize + 4);
            }
        }
        p += 13 + size;
        if (p == out.size())
            break;
        // A size field reaching beyond the end would otherwise end the loop without any complaint.
        QVERIFY(p < out.size());
    }
    QCOMPARE(sizes, odsSizes);
    QCOMPARE(flags, odsFlags);
    QCOMPARE(joined, SupBD::encodeRle(bm));

    // Our reader takes the fragments back into the same image.
    QTemporaryDir dir;
    SupBD reader(writeFile(dir, "frag.sup", out), &lp.processor);
    reader.readAllSegments();
    QCOMPARE(reader.frameCount(), 1);
    reader.decode(0);
    QVERIFY(*reader.bitmap() == bm);
}

void tst_SupBD::writerFields_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("cropOffsetY");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("windowY");
    QTest::addColumn<int>("pcsHeight");
    QTest::newRow("plain") << 900 << 0 << 900000 << 900 << 1080;
    // 20 - 50 is negative, so the window is held at the top edge. The screen loses the offset at
    // the top and at the bottom: 1080 - 2 * 50 = 980.
    QTest::newRow("above the crop offset") << 20 << 50 << 900000 << 0 << 980;
    // 1060 - 50 = 1010 would put the 20 rows past the cropped height of 980, so the window moves
    // up to 980 - 20 = 960.
    QTest::newRow("below the cropped screen") << 1060 << 50 << 900000 << 1080 - 20 - 100 << 980;
    // Decoding would have to begin before time 0, so the decode times are held at 0.
    QTest::newRow("caption at time 0") << 900 << 0 << 0 << 900 << 1080;
}

void tst_SupBD::writerFields()
{
    QFETCH(int, y);
    QFETCH(int, cropOffsetY);
    QFETCH(int, start);
    QFETCH(int, windowY);
    QFETCH(int, pcsHeight);
    LoggedProcessor lp;
    lp.processor.cropOffsetY = cropOffsetY;
    // 25 fps is what the code 0x30 expected below stands for.
    lp.processor.fpsTrg = 25.0;
    const Bitmap bm(30, 20, 1);
    Palette pal(4, false);
    pal.setEntryArgb(1, 0xFFFFFFFF);
    Subpicture pic;
    pic.screenWidth = 1920;
    pic.screenHeight = 1080;
    pic.width = 30;
    pic.height = 20;
    pic.x = 200;
    pic.y = y;
    pic.startTime = start;
    pic.endTime = start + 90000;
    pic.compositionNumber = 6;
    pic.forced = true;
    SupBD writer(QString(), &lp.processor);
    const QByteArray out = writer.encodeCaption(pic, bm, pal);
    // Numbers in the segments are big-endian. Both helpers take an offset into the whole output,
    // not into a segment.
    const auto u16 = [&](int p) { return (uchar(out[p]) << 8) | uchar(out[p + 1]); };
    // The top byte is widened to quint32 before the shift, so a time with its highest bit set does
    // not turn negative.
    const auto u32 = [&](int p) { return qint64((quint32(uchar(out[p])) << 24) | (uchar(out[p + 1]) << 16)
                                                | (uchar(out[p + 2]) << 8) | uchar(out[p + 3])); };
    // Segment 1: PCS with object.
    QCOMPARE(uchar(out[10]), uchar(0x16));
    QCOMPARE(u32(2), qint64(start));
    // Decoding starts ahead of the display by a share for the screen and one for the object, each
    // rounded up: 18662400 / 3200 = 5832 and 5400 / 3200 gives 2, so 5834 ticks in all. For a
    // start of 900000 that is 894166.
    const qint64 dts = start - ((9LL * 1920 * 1080 + 3199) / 3200 + (9 * 30 * 20 + 3199) / 3200);
    QCOMPARE(u32(6), std::max<qint64>(0, dts));
    // The data of the first segment begins at 13: width, height, frame rate code, composition
    // number, state. With one object it has 19 bytes, so the next segment starts at 32.
    QCOMPARE(u16(13), 1920);
    QCOMPARE(u16(15), pcsHeight);
    QCOMPARE(uchar(out[17]), uchar(0x30));
    QCOMPARE(u16(18), 6);
    QCOMPARE(uchar(out[20]), uchar(0x80));
    // Byte 27 holds the flags of the composition object; 0x40 is the forced bit, set here because
    // pic.forced is.
    QCOMPARE(uchar(out[27]), uchar(0x40));
    QCOMPARE(u16(28), 200);
    QCOMPARE(u16(30), windowY);
    // Segment 2: WDS.
    QCOMPARE(uchar(out[32 + 10]), uchar(0x17));
    // The window must have the same corner as the object in the composition, after the same shift
    // and clamping.
    QCOMPARE(u16(45 + 4), windowY);
    QCOMPARE(u16(45 + 6), 30);
    QCOMPARE(u16(45 + 8), 20);
    // PDS with entries 0 and 1 (the highest visible index is 1).
    QCOMPARE(uchar(out[55 + 10]), uchar(0x14));
    // Two bytes for palette id and version, then five per entry. The palette has four entries, but
    // the transparent ones after index 1 are left out.
    QCOMPARE(u16(55 + 11), 2 + 5 * 2);
    // The clearing composition: number + 1, no object, at the end time.
    const int clearing = int(out.size()) - 13 - 23 - 24;
    QCOMPARE(uchar(out[clearing + 10]), uchar(0x16));
    QCOMPARE(u32(clearing + 2), qint64(start + 90000));
    // The clearing set is decoded early, one tick before the caption's start and not just before
    // its own display; at start 0 it is held at 0.
    QCOMPARE(u32(clearing + 6), std::max<qint64>(0, start - 1));
    QCOMPARE(u16(clearing + 13 + 5), 7);
    QCOMPARE(uchar(out[clearing + 13 + 7]), uchar(0x00));
    QCOMPARE(uchar(out[clearing + 13 + 10]), uchar(0));
    QCOMPARE(uchar(out[out.size() - 13 + 10]), uchar(0x80));
    QCOMPARE(u32(int(out.size()) - 13 + 2), std::max<qint64>(0, start - 1));
}

void tst_SupBD::writerRejectsWhatDoesNotFit_data()
{
    QTest::addColumn<int>("cropOffsetY");
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<int>("recordWidth");
    // The offset is taken off twice, and 2 * 540 is the whole height of 1080.
    QTest::newRow("crop offset leaves no room") << 540 << 1920 << 30;
    // Screen sizes are stored in 16 bits, which end at 65535; cutting 70000 down would write a
    // wrong width without notice.
    QTest::newRow("screen wider than 16 bits") << 0 << 70000 << 30;
    // The record says 31 pixels, the bitmap has 30. The window is described by one and the image
    // by the other, so they must agree.
    QTest::newRow("record size differs from its bitmap") << 0 << 1920 << 31;
}

void tst_SupBD::writerRejectsWhatDoesNotFit()
{
    QFETCH(int, cropOffsetY);
    QFETCH(int, screenWidth);
    QFETCH(int, recordWidth);
    LoggedProcessor lp;
    lp.processor.cropOffsetY = cropOffsetY;
    const Bitmap bm(30, 20, 1);
    Palette pal(2, false);
    pal.setEntryArgb(1, 0xFFFFFFFF);
    Subpicture pic;
    pic.screenWidth = screenWidth;
    pic.screenHeight = 1080;
    pic.width = recordWidth;
    pic.height = 20;
    pic.startTime = 90000;
    pic.endTime = 180000;
    SupBD writer(QString(), &lp.processor);
    bool thrown = false;
    try {
        writer.encodeCaption(pic, bm, pal);
    } catch (const QString& e) {
        // The wording is left open, but the exception must carry some text to show the user.
        thrown = !e.isEmpty();
    }
    QVERIFY(thrown);
}

void tst_SupBD::writerRejectsObjectOver24Bits()
{
    // 4096 x 4096 pixels that alternate: 16785408 bytes of run-length data,
    // more than the 24-bit object length can state.
    Bitmap bm(Bitmap::maxDimension, Bitmap::maxDimension, 0);
    for (int y = 0; y < bm.height; ++y) {
        // Writes through the row pointer, as there are more than 16 million pixels to set. The
        // checkerboard keeps neighbours different, so each pixel takes one byte: 4096 * (4096 + 2)
        // = 16785408, while 24 bits end at 16777215.
        uchar* row = bm.scanLine(y);
        for (int x = 0; x < bm.width; ++x)
            row[x] = uchar(1 + ((x + y) & 1));
    }
    Palette pal(3, false);
    pal.setEntryArgb(1, 0xFFFFFFFF);
    pal.setEntryArgb(2, 0xFF000000);
    Subpicture pic;
    pic.screenWidth = pic.screenHeight = Bitmap::maxDimension;
    pic.width = pic.height = Bitmap::maxDimension;
    pic.startTime = 90000;
    pic.endTime = 180000;
    LoggedProcessor lp;
    SupBD writer(QString(), &lp.processor);
    try {
        writer.encodeCaption(pic, bm, pal);
        QFAIL("no exception");
    } catch (const QString& e) {
        QVERIFY2(e.contains("16785408 bytes"), qPrintable(e));
    }
}

void tst_SupBD::writerPaletteReduction()
{
    // Entry 255 transparent: written as it is, with the used entries only.
    LoggedProcessor lp;
    lp.processor.verbatim = true;
    Palette pal(256, false);
    // All 256 entries get different colours, and only the last is transparent. So 255 colours are
    // visible, which still fits.
    for (int i = 0; i < 256; ++i)
        pal.setEntryArgb(i, qRgba(i, 255 - i, 128, i < 255 ? 255 : 0));
    // Uses the indices 0 to 254 once each; the last pixel repeats 254, so that index 255 is
    // neither visible nor used.
    Bitmap bm(16, 16, 0);
    for (int i = 0; i < 256; ++i)
        bm.setPixel(i % 16, i / 16, i == 255 ? 254 : i);
    Subpicture pic;
    pic.screenWidth = 720;
    pic.screenHeight = 576;
    pic.width = pic.height = 16;
    pic.startTime = 90000;
    pic.endTime = 180000;
    SupBD writer(QString(), &lp.processor);
    QByteArray out = writer.encodeCaption(pic, bm, pal);
    // Must stand before the second encoding, because the log goes on growing and would contain the
    // message from then on.
    QVERIFY(!lp.log.contains("Palette had to be reduced"));
    // The palette segment starts at 55, after 32 bytes of composition and 23 of window. Its 255
    // entries, 0 to 254, make 1277 bytes of data.
    const int pdsSize = (uchar(out[55 + 11]) << 8) | uchar(out[55 + 12]);
    QCOMPARE(pdsSize, 2 + 5 * 255);

    // Entry 255 visible: brought down to at most 255 colours.
    pal.setEntryAlpha(255, 255);
    // Index 255 is now both visible and used, so it can no longer just be left out of the file.
    bm.setPixel(15, 15, 255);
    out = writer.encodeCaption(pic, bm, pal);
    QVERIFY(lp.log.contains("Palette had to be reduced from 256 to "));
    QTemporaryDir dir;
    SupBD reader(writeFile(dir, "r.sup", out), &lp.processor);
    reader.readAllSegments();
    reader.decode(0);
    // After the reduction no pixel may refer to index 255 any more, so the bitmap must have been
    // renumbered together with the palette.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            QVERIFY(reader.bitmap()->pixel(x, y) < 255);
}

QByteArray tst_SupBD::encodeTwoCaptions(SubtitleProcessor& proc, QVector<Bitmap>& bitmaps, Palette& pal,
                                        QVector<Subpicture>& pics)
{
    // Bitmaps, pal and pics are outputs and replaced here. Entry 0 is not set and serves as the
    // background; entry 3 is half transparent, so blending is exercised too.
    pal = Palette(4, false);
    pal.setEntryArgb(1, qRgba(255, 255, 255, 255));
    pal.setEntryArgb(2, qRgba(20, 20, 20, 255));
    pal.setEntryArgb(3, qRgba(200, 40, 40, 128));
    bitmaps.clear();
    pics.clear();
    QByteArray file;
    for (int k = 0; k < 2; ++k) {
        // Size, position, time and forced flag all depend on k, so captions mixed up by a reader
        // show at once: 120 x 30 from 90000 to 270000, then 157 x 35 from 360000 to 540000.
        const int w = 120 + 37 * k, h = 30 + 5 * k;
        Bitmap bm(w, h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Slanted blocks of 7 x 5 pixels. Of the five values 4 falls back to 0, so the
                // background gets twice the share of any colour.
                const int v = (x / 7 + y / 5 + k) % 5;
                bm.setPixel(x, y, v == 4 ? 0 : v);
            }
        Subpicture pic;
        pic.screenWidth = 1920;
        pic.screenHeight = 1080;
        pic.width = w;
        pic.height = h;
        pic.x = 100 + 50 * k;
        pic.y = 950 - 40 * k;
        pic.startTime = 90000 + 270000 * k;
        pic.endTime = pic.startTime + 180000;
        pic.forced = k == 1;
        // Steps of two, since the clearing composition of a caption takes the number after its
        // own.
        pic.compositionNumber = 2 * k;
        // A fresh writer per caption shows that encodeCaption needs nothing left behind by the one
        // before: its results can simply be joined.
        SupBD writer(QString(), &proc);
        file += writer.encodeCaption(pic, bm, pal);
        bitmaps.append(bm);
        pics.append(pic);
    }
    return file;
}

void tst_SupBD::roundTrip()
{
    LoggedProcessor lp;
    lp.processor.fpsTrg = 25.0;
    QVector<Bitmap> bitmaps;
    Palette pal;
    QVector<Subpicture> pics;
    const QByteArray file = encodeTwoCaptions(lp.processor, bitmaps, pal, pics);
    QTemporaryDir dir;
    SupBD sup(writeFile(dir, "rt.sup", file), &lp.processor);
    sup.readAllSegments();
    QCOMPARE(sup.frameCount(), 2);
    QCOMPARE(sup.forcedFrameCount(), 1);
    QCOMPARE(sup.captionFps(0), 25.0);
    for (int k = 0; k < 2; ++k) {
        QCOMPARE(sup.startTime(k), pics[k].startTime);
        QCOMPARE(sup.endTime(k), pics[k].endTime);
        QCOMPARE(sup.isForced(k), pics[k].forced);
        const Subpicture* c = sup.subpicture(k);
        QCOMPARE(c->xOffset(), pics[k].x);
        QCOMPARE(c->yOffset(), pics[k].y);
        QCOMPARE(c->screenWidth, 1920);
        QCOMPARE(c->screenHeight, 1080);
        sup.decode(k);
        // The indices must come back unchanged, not just the colours, since four entries leave no
        // reason to reduce the palette.
        QVERIFY(*sup.bitmap() == bitmaps[k]);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(sup.palette()->alphaAt(i), pal.alphaAt(i));
        // Colours pass through YCbCr in the file, so white may be off by one; alpha is stored
        // directly and is compared exactly above.
        QVERIFY(std::abs(qRed(sup.palette()->argbAt(1)) - 255) <= 1);
    }
    QCOMPARE(lp.processor.warningCount, 0);
}

// One caption of a written stream: its times, position and which of the
// test's pictures and palettes it shows.
struct StreamCaption
{
    // The order of the fields matters, as the rows fill them by position. Most rows leave out the
    // last, which then keeps its default.
    int startMs = 0;
    int endMs = 0;
    // 0: stripes of 1 and 2, 1: the same with 1 and 2 swapped, 2: another size,
    // 3: large enough to take more than two milliseconds to decode
    int picture = 0;
    // Index into the palettes of the test: 0 is white and red, 1 is blue and red, 2 is white with
    // its second colour transparent.
    int palette = 0;
    int x = 100;
};
// Needed so that a vector of captions can be stored in the test table and fetched again.
Q_DECLARE_METATYPE(QVector<StreamCaption>)

void tst_SupBD::streamOfCaptions_data()
{
    QTest::addColumn<QVector<StreamCaption>>("captions");
    QTest::addColumn<QString>("sets");  // E epoch start, U palette update, C clear
    QTest::addColumn<bool>("readBack");

    QTest::newRow("a gap between") << QVector<StreamCaption>{{1000, 1400, 0, 0}, {2000, 2400, 2, 0}} << "ECEC" << true;
    QTest::newRow("back to back, other picture")
        << QVector<StreamCaption>{{1000, 1400, 0, 0}, {1400, 1800, 2, 0}} << "EEC" << true;
    // The picture and its place stay the same, so a palette update is enough for each change; only
    // the last caption needs a clear.
    QTest::newRow("back to back, other colours")
        << QVector<StreamCaption>{{1000, 1400, 0, 0}, {1400, 1800, 0, 1}, {1800, 2000, 0, 0}} << "EUUC" << true;
    QTest::newRow("back to back, a colour made transparent")
        << QVector<StreamCaption>{{1000, 1400, 0, 0}, {1400, 1800, 0, 2}, {1800, 2000, 0, 1}} << "EUUC" << true;
    // Picture 1 is picture 0 with the indices 1 and 2 exchanged. Showing it needs no new object:
    // the update sends palette 1 with its two colours exchanged.
    QTest::newRow("back to back, the same object in other indices")
        << QVector<StreamCaption>{{1000, 1400, 0, 0}, {1400, 1800, 1, 1}} << "EUC" << true;
    // The picture is the same, but x goes from 100 to 120. A palette update cannot move an object,
    // so a new epoch is written.
    QTest::newRow("back to back, moved") << QVector<StreamCaption>{{1000, 1400, 0, 0}, {1400, 1800, 0, 1, 120}}
                                         << "EEC" << true;
    // The gaps are 40 ms, or 3600 ticks, while the screen share of the decode time alone is 5832.
    // The clears must still be written, with decode times that do not fall back.
    QTest::newRow("a gap shorter than the decode time")
        << QVector<StreamCaption>{{1000, 1400, 0, 0}, {1440, 1800, 2, 0}, {1840, 2000, 0, 1}} << "ECECEC" << true;
    // Captions no player could show apart still get times of their own.
    QTest::newRow("the same start") << QVector<StreamCaption>{{1000, 1400, 0, 0}, {1000, 1400, 2, 0}} << "EEC"
                                    << false;
    QTest::newRow("no time shown") << QVector<StreamCaption>{{1000, 1000, 0, 0}, {1000, 1400, 2, 0}} << "EEC"
                                   << false;
    // Its clearing window would be presented before it is decoded.
    QTest::newRow("shorter than its decode time")
        << QVector<StreamCaption>{{1000, 1002, 3, 0}, {2000, 2400, 0, 0}} << "ECEC" << true;
    // The second caption replaces the first after 2 ms, before the first could have been decoded
    // in the usual order of times, yet neither its start nor the order may suffer.
    QTest::newRow("shorter than its decode time, then back to back")
        << QVector<StreamCaption>{{1000, 1002, 3, 0}, {1002, 1400, 0, 0}} << "EEC" << true;
}

// A stream written caption after caption: a caption that starts when the
// one before it ends replaces it without a clearing display set, as a
// palette update when only the colours change; presentation times rise,
// decode times never fall and no segment is presented before it is
// decoded; and our reader reads back every caption as it was given.
void tst_SupBD::streamOfCaptions()
{
    QFETCH(QVector<StreamCaption>, captions);
    QFETCH(QString, sets);
    QFETCH(bool, readBack);

    // Pictures 0 and 1 have the same shape and differ only in which index the even and odd rows
    // use.
    QVector<Bitmap> pictures(4);
    pictures[0] = Bitmap(40, 10);
    pictures[1] = Bitmap(40, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            pictures[0].setPixel(x, y, 1 + (y & 1));
            pictures[1].setPixel(x, y, 2 - (y & 1));
        }
    pictures[2] = Bitmap(30, 8, 1);
    // The object share of its decode time is 9 * 100000 / 3200, rounded up to 282 ticks, while a
    // caption of 2 ms lasts only 180.
    pictures[3] = Bitmap(1000, 100, 2);
    const auto palette = [](QRgb one, QRgb two) {
        Palette p(3, false);
        p.setEntryArgb(1, one);
        p.setEntryArgb(2, two);
        return p;
    };
    const QVector<Palette> palettes{palette(0xFFFFFFFF, 0xFFFF0000), palette(0xFF0000FF, 0xFFFF0000),
                                    palette(0xFFFFFFFF, 0x00000000)};

    LoggedProcessor lp;
    lp.processor.fpsTrg = 25.0;
    SupBD writer(QString(), &lp.processor);
    // Opens the stream and must precede the first streamCaption call, as the writer carries what
    // it knows of the previous caption from one call to the next.
    writer.beginStream();
    QByteArray file, single;
    QVector<Subpicture> pics;
    for (int k = 0; k < captions.size(); ++k) {
        const StreamCaption& c = captions[k];
        Subpicture pic;
        pic.screenWidth = 1920;
        pic.screenHeight = 1080;
        pic.width = pictures[c.picture].width;
        pic.height = pictures[c.picture].height;
        pic.x = c.x;
        pic.y = 900;
        pic.startTime = c.startMs * 90;
        pic.endTime = c.endMs * 90;
        // Even numbers leave the odd one after each for a clearing composition.
        pic.compositionNumber = 2 * k;
        file += writer.streamCaption(pic, pictures[c.picture], palettes[c.palette]);
        // The same caption is also encoded on its own between the stream calls. This must not
        // disturb the state of the stream, and it gives the reference for the comparison further
        // down.
        single += writer.encodeCaption(pic, pictures[c.picture], palettes[c.palette]);
        pics << pic;
    }
    // Whether a caption needs a clear depends on the one after it, so the end of the last one is
    // settled only here. Without these bytes the file would lack its final clear.
    file += writer.endStream();

    qsizetype walked = 0;
    const QVector<CaptionDecoders::PgsComposition> compositions = CaptionDecoders::pgsCompositions(file, &walked);
    // The walk has to use up every byte, so nothing but whole segments was written.
    QCOMPARE(walked, file.size());
    QString written;
    // Below any time in the file, so that the first composition may be presented and decoded at 0.
    qint64 pts = -1, dts = -1;
    for (const CaptionDecoders::PgsComposition& c : compositions) {
        QVERIFY2(c.pts > pts, qPrintable(QStringLiteral("presentation time %1 after %2").arg(c.pts).arg(pts)));
        QVERIFY2(c.dts >= dts, qPrintable(QStringLiteral("decode time %1 after %2").arg(c.dts).arg(dts)));
        pts = c.pts;
        dts = c.dts;
        // The clear is tested first: a composition without objects counts as one whatever its
        // other fields say.
        written += c.objects == 0 ? QLatin1Char('C') : c.paletteUpdate ? QLatin1Char('U') : QLatin1Char('E');
        if (c.paletteUpdate)
            QCOMPARE(c.state, 0x00);  // a normal composition
    }
    QCOMPARE(written, sets);
    // Covers what the loop cannot see, the times of the segments within the display sets; an empty
    // text means no problem was found.
    const QString order = CaptionDecoders::pgsDecodeOrderProblem(file);
    QVERIFY2(order.isEmpty(), qPrintable(order));
    // With gaps between, the stream is the captions written one by one.
    if (sets == QStringLiteral("EC").repeated(captions.size()))
        QCOMPARE(file, single);
    // In these rows a caption starts together with the one before, so the writer gives it a time
    // of its own, and the times read back cannot equal the ones given.
    if (!readBack)
        return;

    QTemporaryDir dir;
    SupBD sup(writeFile(dir, "stream.sup", file), &lp.processor);
    sup.readAllSegments();
    QCOMPARE(sup.frameCount(), captions.size());
    for (int k = 0; k < captions.size(); ++k) {
        QCOMPARE(sup.startTime(k), pics[k].startTime);
        QCOMPARE(sup.endTime(k), pics[k].endTime);
        QCOMPARE(sup.subpicture(k)->xOffset(), pics[k].x);
        sup.decode(k);
        // Compares what is seen, not the indices: after a palette update the object keeps its old
        // indices and only the colours make up the requested picture.
        const QImage got = sup.bitmap()->toArgbImage(*sup.palette());
        const QImage expected = pictures[captions[k].picture].toArgbImage(palettes[captions[k].palette]);
        QCOMPARE(got.size(), expected.size());
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QRgb g = got.pixel(x, y), e = expected.pixel(x, y);
                // Alpha must match exactly. The colour may be off by 2 from the YCbCr conversion,
                // and where the pixel is fully transparent it does not matter.
                QVERIFY2(qAlpha(g) == qAlpha(e)
                             && (qAlpha(e) == 0
                                 || (std::abs(qRed(g) - qRed(e)) <= 2 && std::abs(qGreen(g) - qGreen(e)) <= 2
                                     && std::abs(qBlue(g) - qBlue(e)) <= 2)),
                         qPrintable(QStringLiteral("caption %1 at %2,%3: %4 for %5")
                                        .arg(k + 1).arg(x).arg(y).arg(g, 8, 16).arg(e, 8, 16)));
            }
    }
}

void tst_SupBD::ffmpegAndMkvmergeReadOurOutput()
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        QSKIP("ffmpeg/ffprobe not installed");
    LoggedProcessor lp;
    QVector<Bitmap> bitmaps;
    Palette pal;
    QVector<Subpicture> pics;
    const QByteArray bytes = encodeTwoCaptions(lp.processor, bitmaps, pal, pics);
    QTemporaryDir dir;
    const QString file = writeFile(dir, "ours.sup", bytes);

    QByteArray out, err;
    // Decodes every caption and throws the result away. The log level lets only errors through, so
    // any text at all on the error output means FFmpeg disliked the stream.
    QCOMPARE(runTool("ffmpeg", {"-v", "error", "-i", file, "-map", "0:s", "-c:s", "dvdsub", "-f", "null", "-"},
                     &out, &err), 0);
    QVERIFY2(err.trimmed().isEmpty(), err.constData());

    const QVector<ProbedCaption> probed = probeCaptions(file);
    QCOMPARE(probed.size(), 2);
    for (int k = 0; k < 2; ++k) {
        QCOMPARE(probed[k].start, qint64(pics[k].startTime));
        QCOMPARE(probed[k].end, qint64(pics[k].endTime));
    }

    // Only the forced caption passes FFmpeg's forced-only decoding.
    const QString forcedOnly = dir.filePath("forced.mks");
    // The times are copied so that the forced caption keeps its start at 360000 ticks, or 4 s, and
    // does not move to the start of the new file.
    QCOMPARE(runTool("ffmpeg", {"-v", "error", "-copyts", "-forced_subs_only", "1", "-i", file,
                                "-c:s", "dvdsub", "-f", "matroska", forcedOnly}), 0);
    const QVector<ProbedCaption> forced = probeCaptions(forcedOnly);
    QCOMPARE(forced.size(), 1);
    QCOMPARE(forced.first().start, qint64(pics[1].startTime));

    for (int k = 0; k < 2; ++k) {
        // 100 ms into each caption: 99000 / 90000 = 1.1 s for the first and 4.1 s for the second.
        const double t = (pics[k].startTime + 9000) / 90000.0;
        const QImage frame = renderWithFfmpeg(dir, file, 1920, 1080, t);
        QVERIFY2(!frame.isNull(), "ffmpeg could not render our caption");
        // Checked against the bitmap and palette that went into the writer, not against our
        // reader's result, so a mistake shared by our writer and reader cannot hide here.
        const QString diff = compareRendering(frame, bitmaps[k], pal, pics[k].x, pics[k].y, 6);
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("caption %1: %2").arg(k).arg(diff)));
    }

    // Comes this late so that the FFmpeg checks above run even where mkvmerge is not installed.
    if (!haveTool("mkvmerge"))
        QSKIP("mkvmerge not installed");
    QByteArray mout;
    const int rc = runTool("mkvmerge", {"-o", dir.filePath("t.mks"), file}, &mout);
    // mkvmerge prints its messages to standard output and returns 1 for mere warnings, so these
    // fail the test too and their text is shown.
    QVERIFY2(rc == 0, mout.constData());
    QByteArray ident;
    // Asks for a description of the new file as JSON, which names the codec of its track.
    QCOMPARE(runTool("mkvmerge", {"-J", dir.filePath("t.mks")}, &ident), 0);
    QVERIFY2(ident.contains("HDMV PGS"), ident.constData());
}

// Starts the tests with a QCoreApplication, so they need no display; the images used here work
// without a GUI application.
QTEST_GUILESS_MAIN(tst_SupBD)
#include "tst_SupBD.moc"
