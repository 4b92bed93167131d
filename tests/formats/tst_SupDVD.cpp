// DVD SUP ("SP" packets): writer golden bytes, write -> read round trips and
// the reader's handling of malformed files.

#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "DvdFixtures.h"
#include "ProcessorLog.h"
#include "TestFiles.h"
#include "TestPaths.h"
#include "formats/SupDVD.h"
#include "model/Bitmap.h"
#include "model/DvdSubpicture.h"
#include "model/Palette.h"

namespace {

using TestFiles::writeFile;

// Spaces are stripped before decoding, so the byte groups in the tests can be laid out by field.
// Adjacent string literals join without a gap, which lets one packet span several source lines.
QByteArray hexBytes(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// A bitmap of colour indices 0..3 whose pixels follow a simple pattern that
// gives runs of many lengths (and a border without colour 0).
Bitmap patternBitmap(int width, int height)
{
    // The colours depend only on x, y and the size, so equal arguments give equal bitmaps. On row
    // y the colour changes every 1 + y % 5 pixels: row 0 changes at each pixel, row 4 holds a
    // colour for 5.
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = ((x / (1 + y % 5)) + y) % 3 + 1;
            // Colour 0 appears on odd rows only, strictly between a third and half of the width.
            // For width 20 that is x = 7, 8 and 9.
            if (x > width / 3 && x < width / 2 && y % 2)
                v = 0;
            // The border test comes last and overrides both rules above, so a 1 x 1 bitmap is a
            // single pixel of colour 1.
            b.setPixel(x, y, (x == 0 || y == 0 || x == width - 1 || y == height - 1) ? 1 : v);
        }
    return b;
}

// The caption takes its size from the bitmap, so the area written to the packet matches the pixels
// encoded with it. Tests that need another position, palette or alpha change the returned object
// before encoding.
DvdSubpicture captionFor(const Bitmap& b, int start, int end, bool forced)
{
    return DvdFixtures::dvdCaption(16, 20, b.width, b.height, start, end, forced, {0, 1, 2, 3}, {0, 15, 15, 15});
}

// A packet written by hand: SPU header, run-length bytes, control area.
QByteArray spPacket(quint32 start, int spuSize, int controlOffset, const QByteArray& body)
{
    // spuSize and controlOffset are written as given and never checked against the body, which is
    // how the malformed rows declare sizes that disagree with the bytes present. An honest spuSize
    // is 4 + body.size(), as the size and offset fields count too.
    QByteArray p("SP");
    // The start time is little-endian, while the two SPU fields below are big-endian: 90000
    // (0x00015F90) becomes 90 5F 01 00.
    for (int i = 0; i < 4; ++i)
        p += char((start >> (8 * i)) & 0xFF);
    p += QByteArray(4, '\0');
    p += char(spuSize >> 8);
    p += char(spuSize & 0xFF);
    p += char(controlOffset >> 8);
    p += char(controlOffset & 0xFF);
    return p + body;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data, and once if
// there is none. Each test builds its own ProcessorLog and, where it needs files, its own
// temporary directory, so no result depends on the order of the slots.
class TestSupDVD : public QObject
{
    Q_OBJECT

private slots:
    void goldenPacket_data();
    void goldenPacket();
    void roundTrip_data();
    void roundTrip();
    void zeroAlphaRepairKeepsOriginal();
    void progressRunsToFileLength();
    void malformedFiles_data();
    void malformedFiles();
    void loopingControlChainEnds_data();
    void loopingControlChainEnds();
    void oversizedCaptionRefused();
    void negativeStartRefused();
    void ffmpegDecodesUnitWithIfoPalette();
    void readsUnitsWrittenByFfmpeg();
};

// Traced for "not forced": the SPU is 4 header + 6 + 28 = 38 bytes (0x26). The lines start at SPU
// offsets 4 and 7, as command 06 says. The control offset 8 points at the delay field 00 00, whose
// link 00 20 leads to offset 32. There the delay 00 DB (219) precedes stop command 02, and the
// link names its own offset to end the chain. The forced unit has one more command byte, 00, so
// its size and both links grow by one.
void TestSupDVD::goldenPacket_data()
{
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QByteArray>("expected");
    // 4 x 2 bitmap: line 0 colour 1, line 1 colour 2; start 90000, delay 219,
    // palette {0,1,2,3}, alpha {0,15,15,15}, area (16,20)-(19,21).
    QTest::newRow("not forced") << false
        << hexBytes("53 50 90 5F 01 00 00 00 00 00 00 26 00 08"
                    "11 00 00 12 00 00"
                    "00 20 01 03 32 10 04 FF F0 05 01 00 13 01 40 15 06 00 04 00 07 FF 00 DB 00 20 02 FF");
    QTest::newRow("forced") << true
        << hexBytes("53 50 90 5F 01 00 00 00 00 00 00 27 00 08"
                    "11 00 00 12 00 00"
                    "00 21 01 00 03 32 10 04 FF F0 05 01 00 13 01 40 15 06 00 04 00 07 FF 00 DB 00 21 02 FF");
}

void TestSupDVD::goldenPacket()
{
    QFETCH(bool, forced);
    QFETCH(QByteArray, expected);
    ProcessorLog log;
    SupDVD writer(QString(), QString(), &log.processor);
    Bitmap b(4, 2);
    for (int x = 0; x < 4; ++x) {
        b.setPixel(x, 0, 1);
        b.setPixel(x, 1, 2);
    }
    // The delay counts units of 1024 ticks. The extra 1000 ticks are less than one unit and must
    // be dropped: rounding to the nearest would give 220 (DC) instead of 219 (DB).
    DvdSubpicture c = captionFor(b, 90000, 90000 + 219 * 1024 + 1000, forced);
    // Both sides are compared as spaced hex text so that a failure prints readable bytes.
    QCOMPARE(writer.encodeSpPacket(&c, &b).toHex(' '), expected.toHex(' '));
}

// The durations probe the 16-bit delay field: 1024 is a single unit and 65535 * 1024 the largest
// delay that fits. An odd height gives the two interlaced fields different line counts, 3 and 2
// for 5 lines.
void TestSupDVD::roundTrip_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<int>("duration");
    QTest::newRow("small forced") << 20 << 7 << true << 225000;
    QTest::newRow("one pixel") << 1 << 1 << false << 1024;
    QTest::newRow("wide, odd height") << 720 << 5 << false << 90000;
    QTest::newRow("tall, even height") << 33 << 64 << true << 65535 * 1024;
}

// Two different captions go into one file, so the reader must also find where the first packet
// ends. Position, palette, alpha, size and timing differ between them, which exposes values
// carried over from one caption to the next.
void TestSupDVD::roundTrip()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, forced);
    QFETCH(int, duration);
    QTemporaryDir dir;
    ProcessorLog log;
    SupDVD writer(QString(), QString(), &log.processor);

    const Bitmap first = patternBitmap(width, height);
    DvdSubpicture c1 = captionFor(first, 90000, 90000 + duration, forced);
    c1.palette = {3, 7, 11, 15};
    c1.alpha = {15, 8, 15, 15};
    const Bitmap second = patternBitmap(qMax(1, width - 1), height + 2);
    // The second caption takes the opposite forced flag, so exactly one of the two is forced in
    // every row and the forced count expected below is always 1.
    DvdSubpicture c2 = captionFor(second, 5000000, 5000000 + 4096, !forced);
    c2.x = 100;
    c2.y = 300;

    // The writer gets copies, because encodeSpPacket takes a non-const pointer and the decoded
    // pixels are compared with first and second afterwards.
    Bitmap b1 = first, b2 = second;
    const QByteArray p1 = writer.encodeSpPacket(&c1, &b1);
    const QByteArray p2 = writer.encodeSpPacket(&c2, &b2);
    const QString path = writeFile(dir, "rt.sup", p1 + p2);

    SupDVD reader(path, QString(), &log.processor);
    reader.readAllPackets();
    QCOMPARE(reader.frameCount(), 2);
    QCOMPARE(reader.forcedFrameCount(), 1);
    QCOMPARE(reader.startOffset(1), int(p1.size()));

    const DvdSubpicture* const written[2] = {&c1, &c2};
    const Bitmap* const bitmaps[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        const DvdSubpicture* r = reader.dvdSubpicture(i);
        const DvdSubpicture* w = written[i];
        QCOMPARE(r->startTime, w->startTime);
        // The end time comes back cut to whole units of 1024 ticks after the start. A duration of
        // 225000 holds 219 units and returns as 224256, while 4096 returns unchanged.
        QCOMPARE(r->endTime, w->startTime + (w->endTime - w->startTime) / 1024 * 1024);
        QCOMPARE(r->forced, w->forced);
        QCOMPARE(r->palette, w->palette);
        QCOMPARE(r->alpha, w->alpha);
        QCOMPARE(r->originalX, w->x);
        QCOMPARE(r->originalY, w->y);
        QCOMPARE(r->originalWidth, bitmaps[i]->width);
        QCOMPARE(r->originalHeight, bitmaps[i]->height);
        // bitmap() gives the result of the latest decode(), so each frame has to be decoded before
        // its pixels are compared.
        reader.decode(i);
        QVERIFY(reader.bitmap());
        QVERIFY2(*reader.bitmap() == *bitmaps[i], "decoded pixels differ from the written bitmap");
    }
}

// With fixZeroAlpha set, a caption whose four alpha values are all zero takes those of the caption
// before it. The values stored in the file stay available through originalFrameAlpha(). The first
// caption therefore has to be visible and has to come first in the file.
void TestSupDVD::zeroAlphaRepairKeepsOriginal()
{
    QTemporaryDir dir;
    ProcessorLog log;
    log.processor.fixZeroAlpha = true;
    SupDVD writer(QString(), QString(), &log.processor);
    Bitmap b = patternBitmap(8, 4);
    DvdSubpicture c1 = captionFor(b, 0, 90000, false);
    // Four different values, so that a repair that copied them in the wrong order would be
    // noticed.
    c1.alpha = {1, 2, 3, 4};
    DvdSubpicture c2 = captionFor(b, 100000, 190000, false);
    c2.alpha = {0, 0, 0, 0};
    const QString path = writeFile(dir, "za.sup", writer.encodeSpPacket(&c1, &b) + writer.encodeSpPacket(&c2, &b));

    SupDVD reader(path, QString(), &log.processor);
    reader.readAllPackets();
    QCOMPARE(reader.frameCount(), 2);
    QCOMPARE(reader.dvdSubpicture(1)->alpha, QVector<int>({1, 2, 3, 4}));
    QCOMPARE(*reader.originalFrameAlpha(1), QVector<int>({0, 0, 0, 0}));
    QVERIFY(log.contains("WARNING: Invisible caption due to zero alpha - used alpha info of last caption.\n"));
}

// Progress is counted in bytes: the maximum is the file length, and the current value is the
// offset reached, reported once at 0 and then after each packet.
void TestSupDVD::progressRunsToFileLength()
{
    QTemporaryDir dir;
    ProcessorLog log;
    SupDVD writer(QString(), QString(), &log.processor);
    Bitmap b = patternBitmap(10, 4);
    QByteArray data;
    for (int i = 0; i < 4; ++i) {
        DvdSubpicture c = captionFor(b, i * 100000, i * 100000 + 50000, false);
        data += writer.encodeSpPacket(&c, &b);
    }
    // The packets differ only in their start time, a field of fixed width, so all four have the
    // same length and the division is exact.
    const int size = int(data.size()) / 4;
    const QString path = writeFile(dir, "pr.sup", data);
    SupDVD reader(path, QString(), &log.processor);
    // The spies must be connected before readAllPackets(), as they record only the signals emitted
    // after their creation.
    QSignalSpy max(&reader, &SupDVD::maxProgressChanged);
    QSignalSpy current(&reader, &SupDVD::currentProgressChanged);
    reader.readAllPackets();
    QCOMPARE(max.count(), 1);
    QCOMPARE(max.at(0).at(0).toInt(), int(data.size()));
    QList<int> values;
    for (const auto& args : current)
        values << args.at(0).toInt();
    QCOMPARE(values, QList<int>({0, size, 2 * size, 3 * size, 4 * size}));
    QVERIFY(log.contains("Ofs: 00000000\n"));
    QVERIFY(log.contains("# 4\n"));
    QVERIFY(log.contains("\nDetected 0 forced captions.\n"));
}

// Each row holds the bytes of a file and the error it must raise. A message with %1 stands for an
// offset error, which malformedFiles() matches more loosely than the other texts.
void TestSupDVD::malformedFiles_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");

    ProcessorLog log;
    SupDVD writer(QString(), QString(), &log.processor);
    Bitmap b = patternBitmap(6, 3);
    DvdSubpicture c = captionFor(b, 1000, 50000, false);
    const QByteArray good = writer.encodeSpPacket(&c, &b);
    // The garbage begins right after the good packet, so the offset in the message is that
    // packet's length as eight lower-case hex digits.
    const QString hexSize = QString("%1").arg(good.size(), 8, 16, QChar('0'));

    QTest::newRow("empty file") << QByteArray() << "SUP file is empty. No subtitles can be read.";
    QTest::newRow("not SP") << QByteArray("PG0123456789abcdef") << "Missing packet identifier at ofs: 00000000";
    QTest::newRow("trailing garbage") << good + QByteArray("XYZW") << "Missing packet identifier at ofs: " + hexSize;
    // Offsets 0 and 1 fall on the SPU's own size field, and offset 9 in a 10-byte SPU leaves one
    // byte, too few for the two-byte delay field.
    QTest::newRow("control offset 0") << spPacket(0, 10, 0, QByteArray(8, '\0')) << "Invalid control buffer size";
    QTest::newRow("control offset 1") << spPacket(0, 10, 1, QByteArray(8, '\0')) << "Invalid control buffer size";
    QTest::newRow("control past SPU") << spPacket(0, 10, 9, QByteArray(8, '\0')) << "Invalid control buffer size";
    // 0x80000000 is 2147483648, one more than a signed 32-bit int can hold.
    QTest::newRow("start past the tick range") << spPacket(0x80000000u, 6, 2, QByteArray::fromHex("0000 0000 0000"))
                                               << "Start time out of range at ofs: 00000000";
    // The explicit length keeps exactly four bytes: the identifier and half of the start time. The
    // good packet in front shows that the check also works away from the start of the file.
    QTest::newRow("header cut") << good + QByteArray("SP\x01\x02", 4) << "Offset %1 out of bounds";
    QTest::newRow("truncated last packet") << good + good.left(good.size() - 3) << "Offset %1 out of bounds";
    // The SPU claims 40 bytes with its control offset at 38, but the file ends 14 bytes into it,
    // so even the first control field lies beyond the end.
    QTest::newRow("truncated, no control bytes") << spPacket(0, 40, 38, QByteArray(10, '\0')) << "Offset %1 out of bounds";
}

void TestSupDVD::malformedFiles()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    QTemporaryDir dir;
    ProcessorLog log;
    const QString path = writeFile(dir, "bad.sup", data);
    SupDVD reader(path, QString(), &log.processor);
    // The reader reports errors by throwing a QString. QFAIL is reached only when readAllPackets()
    // returns normally, so a file accepted by mistake fails the row.
    try {
        reader.readAllPackets();
        QFAIL("no error thrown");
    } catch (const QString& e) {
        // For offset errors the number itself is not compared, only the wording around it and the
        // path of the file.
        if (message.contains("%1"))
            QVERIFY2(e.startsWith("Offset ") && e.contains(" out of bounds for file: '" + path + "'"), qPrintable(e));
        else
            QCOMPARE(e, message);
    }
}

void TestSupDVD::loopingControlChainEnds_data()
{
    // SPU: header (4) + run-length bytes (4, the last two being the first
    // sequence's delay field) + control area from SPU offset 8. The control
    // offset is 6. Sequence A's commands, then B at SPU offset 15.
    QTest::addColumn<QByteArray>("control");
    // A fills SPU offsets 8 to 14, B 15 to 20 and C starts at 21 (0x15). B links to 0x15 and C
    // back to 0x0F, so following the links without a limit would never finish.
    QTest::newRow("B and C name each other")
        << hexBytes("00 0F 01 04 FF FF FF" "00 10 00 15 02 FF" "00 20 00 0F 02 FF");
    // The link 00 06 is the control offset itself, where A's delay field lies, so the loop
    // includes the first sequence.
    QTest::newRow("B leads back to A") << hexBytes("00 0F 01 04 FF FF FF" "00 10 00 06 02 FF");
    // 0x7FF0 is 32752, while this SPU is only 21 bytes long.
    QTest::newRow("B leads past the end") << hexBytes("00 0F 01 04 FF FF FF" "00 10 7F F0 02 FF");
    // Command 05 takes six bytes of coordinates but only two are left, so reading it in full would
    // run beyond the control area.
    QTest::newRow("area command cut") << hexBytes("00 0F 01 05 12 34");
}

// A broken chain costs a warning, not the caption: the reader must return, keep the one frame and
// raise warningCount. The declared size matches the bytes present, so only the control area is at
// fault.
void TestSupDVD::loopingControlChainEnds()
{
    QFETCH(QByteArray, control);
    const QByteArray body = hexBytes("11 00 00 00") + control;
    QTemporaryDir dir;
    ProcessorLog log;
    const QString path = writeFile(dir, "loop.sup", spPacket(0, 4 + int(body.size()), 6, body));
    SupDVD reader(path, QString(), &log.processor);
    reader.readAllPackets();
    QCOMPARE(reader.frameCount(), 1);
    QVERIFY(log.processor.warningCount > 0);
}

// The colour changes at every pixel, so no run is longer than 1. At half a byte per run, 720 * 576
// pixels need about 207360 bytes, far more than the 16-bit size field can express. The writer has
// to throw instead of storing a wrapped size.
void TestSupDVD::oversizedCaptionRefused()
{
    // A noisy full-screen caption whose unit would exceed 65535 bytes.
    ProcessorLog log;
    SupDVD writer(QString(), QString(), &log.processor);
    Bitmap b(720, 576);
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 720; ++x)
            b.setPixel(x, y, (x + y * 3) % 4);
    DvdSubpicture c = captionFor(b, 0, 90000, false);
    // From the corner the caption covers the 720 x 576 frame exactly; the default position 16, 20
    // would push it over the edge.
    c.x = 0;
    c.y = 0;
    QVERIFY_THROWS_EXCEPTION(QString, writer.encodeSpPacket(&c, &b));
}

// A DVD SUP packet holds an unsigned start time: a negative one is refused,
// as the VobSub writer refuses it, never wrapped to hours later.
void TestSupDVD::negativeStartRefused()
{
    ProcessorLog log;
    SupDVD writer(QString(), QString(), &log.processor);
    Bitmap b(8, 4, 1);
    DvdSubpicture c = captionFor(b, -90, 90000, false);
    QString message;
    try {
        writer.encodeSpPacket(&c, &b);
    } catch (const QString& m) {
        message = m;
    }
    QCOMPARE(message, QStringLiteral("Caption at -00:00:00.001 starts before the beginning of the stream."));
}

// The unit of a written packet, wrapped in one MPEG program-stream pack, is
// decoded by FFmpeg with the colours it reads from our IFO file: the times,
// the pixels and the IFO palette order are checked by a decoder we did not
// write.
void TestSupDVD::ffmpegDecodesUnitWithIfoPalette()
{
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
    if (ffmpeg.isEmpty() || ffprobe.isEmpty())
        QSKIP("ffmpeg and ffprobe are needed for the independent decoder check");

    QTemporaryDir dir;
    ProcessorLog log;
    SupDVD writer(QString(), QString(), &log.processor);
    Palette palette(16, true);
    const QRgb colours[16] = {0x000000, 0xF0F0F0, 0x808080, 0x404040, 0xE01010, 0x10C020, 0x2030E0, 0xE0E020,
                              0x10E0E0, 0xE010E0, 0x806040, 0x408060, 0x604080, 0xC08040, 0x40C080, 0x8040C0};
    for (int i = 0; i < 16; ++i)
        palette.setEntryRgb(i, colours[i]);

    // Four 8-pixel stripes: transparent, then entries 4, 5 and 6 of the palette.
    Bitmap b(32, 10);
    // The lower five rows are shifted by one colour: rows 0 to 4 read 0, 1, 2, 3 from left to
    // right and rows 5 to 9 read 1, 2, 3, 0. Swapped interlaced fields or columns therefore show
    // up as wrong pixels.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 32; ++x)
            b.setPixel(x, y, (x / 8 + y / 5) % 4);
    DvdSubpicture c = captionFor(b, 0, 225000, false);
    c.x = 100;
    c.y = 50;
    // Entries 4, 5 and 6 are a red, a green and a blue, so exchanged colour components or a
    // shifted palette give errors far above the tolerance used below.
    c.palette = {0, 4, 5, 6};
    const QByteArray packet = writer.encodeSpPacket(&c, &b);
    // The first 10 bytes belong to the SUP packet: identifier, start time and four zero bytes.
    // MPEG streams carry only the unit behind them.
    const QByteArray spu = packet.mid(10);
    QCOMPARE(int(quint8(spu[0])) << 8 | quint8(spu[1]), int(spu.size()));

    // The 9 added to the length covers what stands between the length field and the unit: three
    // header bytes, a five-byte time stamp of 0 and the substream id 0x20.
    QByteArray pes = QByteArray::fromHex("000001bd") + char((9 + spu.size()) >> 8) + char((9 + spu.size()) & 0xFF)
        + QByteArray::fromHex("818005" "2100010001" "20") + spu;
    const QString mpg = writeFile(dir, "unit.mpg", QByteArray::fromHex("000001ba4400040004010189c3f8") + pes
                                                       + QByteArray::fromHex("000001b9"));
    const QString ifo = dir.filePath("unit.ifo");
    writer.writeIfo(ifo, &c, &palette);

    QProcess probe;
    probe.start(ffprobe, {"-v", "error", "-show_frames", "-of", "compact=p=0", mpg});
    QVERIFY(probe.waitForFinished(60000));
    const QString frames = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    // 225000 ticks hold 219 whole delay units, which is 224256 ticks or 2491 ms after truncation.
    QVERIFY2(frames.contains("start_display_time=0|end_display_time=2491|num_rects=1"), qPrintable(frames));

    const QString png = dir.filePath("frame.png");
    QProcess render;
    // The -ifo_palette option applies to the input that follows it, so it has to stand before the
    // .mpg file. Frame 5 at 25 frames per second is shown at 0.2 s, well within the caption's 2.49
    // s.
    render.start(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "color=black:s=720x576:r=25:d=1",
                          "-ifo_palette", ifo, "-i", mpg, "-filter_complex",
                          "[0:v]format=rgb24[bg];[bg][1:s]overlay=format=rgb,select='eq(n\\,5)'",
                          "-fps_mode", "passthrough", "-frames:v", "1", png});
    QVERIFY(render.waitForFinished(60000));
    QVERIFY2(render.exitCode() == 0, render.readAllStandardError().constData());
    const QImage frame(png);
    QCOMPARE(frame.size(), QSize(720, 576));
    // The scan reaches beyond the caption on all four sides, so a picture that is shifted or too
    // large also fails. Colour 0 has alpha 0, so the black background is expected there as well.
    for (int y = 40; y < 70; ++y)
        for (int x = 90; x < 140; ++x) {
            const bool inside = x >= 100 && x < 132 && y >= 50 && y < 60;
            const int index = inside ? b.pixel(x - 100, y - 50) : 0;
            const QRgb want = index == 0 ? qRgb(0, 0, 0) : palette.argbAt(c.palette[index]);
            const QRgb got = frame.pixel(x, y);
            const int diff = qMax(qAbs(qRed(got) - qRed(want)), qMax(qAbs(qGreen(got) - qGreen(want)), qAbs(qBlue(got) - qBlue(want))));
            // The palette passes through Y, Cr and Cb in the IFO file, so rounding may move a
            // channel slightly. Up to 8 steps per channel are accepted.
            if (diff > 8)
                QFAIL(qPrintable(QString("pixel (%1, %2): %3, expected %4").arg(x).arg(y)
                                     .arg(got & 0xFFFFFF, 6, 16, QChar('0')).arg(want & 0xFFFFFF, 6, 16, QChar('0'))));
        }
}

// Units written by FFmpeg's DVD subtitle encoder (the VobSub sample), taken
// out of their packs by FFmpeg and wrapped as "SP" packets, read with the
// times and display durations FFmpeg reports, and every caption decodes.
void TestSupDVD::readsUnitsWrittenByFfmpeg()
{
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
    if (ffmpeg.isEmpty() || ffprobe.isEmpty())
        QSKIP("ffmpeg and ffprobe are needed to unpack the sample");
    const QString idx = TestPaths::samples("vobsub/sintel-ffmpeg.idx");
    if (!QFile::exists(idx))
        QSKIP("the shared samples are not available");

    QTemporaryDir dir;
    const QString units = dir.filePath("units.bin");
    QProcess unpack;
    // Copying into the raw data format writes the units back to back without any framing. They are
    // split again below by the size in their first two bytes.
    unpack.start(ffmpeg, {"-v", "error", "-y", "-i", idx, "-map", "0:s:0", "-c", "copy", "-f", "data", units});
    QVERIFY(unpack.waitForFinished(60000) && unpack.exitCode() == 0);
    QProcess probe;
    probe.start(ffprobe, {"-v", "error", "-show_frames", "-of", "compact=p=0", idx});
    QVERIFY(probe.waitForFinished(60000) && probe.exitCode() == 0);
    // One line per caption: "...|pts=<us>|...|end_display_time=<ms>|..."
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    QFile f(units);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    QByteArray sup;
    QVector<int> starts, durationsMs;
    int pos = 0;
    for (const QString& line : lines) {
        // The name must begin a field, so a longer key that merely ends in "pts" is not taken for
        // it.
        const QRegularExpressionMatch pts = QRegularExpression("(?:^|\\|)pts=([0-9]+)").match(line);
        const QRegularExpressionMatch end = QRegularExpression("\\|end_display_time=([0-9]+)").match(line);
        QVERIFY2(pts.hasMatch() && end.hasMatch(), qPrintable(line));
        const qint64 ptsUs = pts.captured(1).toLongLong();
        // Microseconds become 90 kHz ticks: 1000000 gives 90000. The product is formed in 64 bits
        // because it outgrows an int long before the result does.
        const int start = int(ptsUs * 90 / 1000);
        QVERIFY(pos + 2 <= data.size());
        const int size = quint8(data[pos]) << 8 | quint8(data[pos + 1]);
        // These bounds are checked before the unit is copied, as mid() would silently return fewer
        // bytes. Four is the length of the size and control offset fields.
        QVERIFY(size >= 4 && pos + size <= data.size());
        sup += QByteArray("SP") + char(start & 0xFF) + char((start >> 8) & 0xFF) + char((start >> 16) & 0xFF)
            + char((start >> 24) & 0xFF) + QByteArray(4, '\0') + data.mid(pos, size);
        pos += size;
        starts << start;
        durationsMs << end.captured(1).toInt();
    }
    // Every byte must be used up; otherwise the units and the lines from ffprobe do not pair one
    // to one and the times would belong to other captions.
    QCOMPARE(pos, int(data.size()));
    QVERIFY(starts.size() > 10);

    ProcessorLog log;
    SupDVD reader(writeFile(dir, "ffmpeg.sup", sup), QString(), &log.processor);
    // Neither the packets built above nor the reader's arguments supply a frame size, so it is set
    // by hand before reading.
    reader.screenWidth = 1920;
    reader.screenHeight = 1080;
    reader.readAllPackets();
    QCOMPARE(reader.frameCount(), int(starts.size()));
    for (int i = 0; i < starts.size(); ++i) {
        QCOMPARE(reader.startTime(i), starts[i]);
        // Ticks become milliseconds by truncation, so 224256 gives 2491. The subtraction runs in
        // 64 bits to rule out int overflow.
        QCOMPARE(int((qint64(reader.endTime(i)) - reader.startTime(i)) / 90), durationsMs[i]);
        reader.decode(i);
        QVERIFY(reader.bitmap() && !reader.bitmap()->isNull());
        QVERIFY(reader.dvdSubpicture(i)->originalWidth > 100);
    }
    QCOMPARE(log.processor.errorCount, 0);
}

// No window system is needed, as QImage works without a GUI application. The .moc file has to be
// included here because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestSupDVD)
#include "tst_SupDVD.moc"
