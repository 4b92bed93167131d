// Blu-ray SUP as encoders write it: palette updates and fades, compositions
// of several objects, cropped objects, forced and unforced objects in one
// composition, and damaged segments in the middle of a stream. What our
// reader shows at each moment is compared with FFmpeg's rendering of the
// same file wherever FFmpeg decodes the feature.

#include <QtTest>

#include "BdSubpicture.h"
#include "Bitmap.h"
#include "CaptionDecoders.h"
#include "CommandLineRun.h"
#include "Palette.h"
#include "ProcessorLog.h"
#include "SegmentBuilder.h"
#include "SupBD.h"
#include "TestFiles.h"
#include "TestPaths.h"

using namespace CaptionDecoders;
using Object = SegmentBuilder::Object;
using Pcs = SegmentBuilder::Pcs;

namespace {

// A DVD-sized screen keeps FFmpeg's renderings small; FFmpeg converts the
// colours of such a screen with the BT.601 matrix.
constexpr int screenW = 720;
constexpr int screenH = 480;
constexpr int ms = 90;  // ticks per millisecond

const SegmentBuilder::Entry transparent{0, 16, 128, 128, 0};
const SegmentBuilder::Entry white{1, 235, 128, 128, 255};
const SegmentBuilder::Entry red{2, 81, 240, 90, 255};
const SegmentBuilder::Entry blue{1, 41, 110, 240, 255};

Pcs composition(int compNum, int state, const QVector<Object>& objects)
{
    Pcs p;
    p.compNum = compNum;
    p.state = state;
    p.screenW = screenW;
    p.screenH = screenH;
    p.fpsCode = 0x30;  // 25 fps: our times lie on its frames
    p.objects = objects;
    return p;
}

Object placed(int id, int x, int y, bool forced = false)
{
    Object o;
    o.id = id;
    o.window = id;
    o.x = x;
    o.y = y;
    o.forced = forced;
    return o;
}

// The clearing composition on our screen.
void clear(SegmentBuilder& b, int timeMs, int compNum)
{
    b.pcs(timeMs * ms, composition(compNum, 0x00, {}));
    b.wds(timeMs * ms, {});
    b.end(timeMs * ms);
}

// What our reader shows of caption i: its decoded image at its place on an
// otherwise transparent screen.
QImage shownByUs(SupBD& sup, int i)
{
    sup.decode(i);
    const Subpicture* c = sup.subpicture(i);
    QImage screen(screenW, screenH, QImage::Format_ARGB32);
    screen.fill(0u);
    const QImage img = sup.bitmap()->toArgbImage(*sup.palette());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            screen.setPixel(c->xOffset() + x, c->yOffset() + y, img.pixel(x, y));
    return screen;
}

// What FFmpeg shows at the given times: alpha and colour from renderings
// over black and over white.
QString shownByFfmpeg(const QString& file, const QVector<double>& timesMs, QVector<QImage>& out,
                      const QStringList& inputOptions = {})
{
    QVector<QImage> black, whiteFrames;
    QString e = ffmpegRender(file, QSize(screenW, screenH), timesMs, false, black, inputOptions);
    if (e.isEmpty())
        e = ffmpegRender(file, QSize(screenW, screenH), timesMs, true, whiteFrames, inputOptions);
    out.clear();
    for (int i = 0; e.isEmpty() && i < black.size(); ++i)
        out << unblend(black[i], whiteFrames[i]);
    return e;
}

// Alpha within a few steps everywhere, colour within tol where both are
// opaque enough to tell it.
QString compareScreens(const QImage& expected, const QImage& got, int tol = 8)
{
    int bad = 0;
    QString first;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb e = expected.pixel(x, y), g = got.pixel(x, y);
            bool ok = std::abs(qAlpha(e) - qAlpha(g)) <= 6;
            if (ok && qAlpha(e) >= 128)
                ok = std::abs(qRed(e) - qRed(g)) <= tol && std::abs(qGreen(e) - qGreen(g)) <= tol
                     && std::abs(qBlue(e) - qBlue(g)) <= tol;
            if (!ok && bad++ == 0)
                first = QStringLiteral("at %1,%2 expected %3 got %4")
                            .arg(x).arg(y).arg(e, 8, 16, QLatin1Char('0')).arg(g, 8, 16, QLatin1Char('0'));
        }
    return bad ? QStringLiteral("%1 pixels differ, first %2").arg(bad).arg(first) : QString();
}

// Every caption of a file as our reader shows it against FFmpeg's rendering
// in the middle of the caption (times on FFmpeg's 100 ms frames), and
// nothing at the given empty moments.
QString compareWithFfmpeg(SupBD& sup, const QString& file, const QVector<double>& emptyMs = {})
{
    QVector<double> times;
    for (int i = 0; i < sup.frameCount(); ++i)
        times << qRound((sup.startTime(i) + sup.endTime(i)) / 2.0 / ms / 100.0) * 100.0;
    times += emptyMs;
    QVector<QImage> frames;
    const QString e = shownByFfmpeg(file, times, frames);
    if (!e.isEmpty())
        return e;
    QImage nothing(screenW, screenH, QImage::Format_ARGB32);
    nothing.fill(0u);
    for (int i = 0; i < times.size(); ++i) {
        const QString diff = compareScreens(i < sup.frameCount() ? shownByUs(sup, i) : nothing, frames[i]);
        if (!diff.isEmpty())
            return QStringLiteral("at %1 ms: %2").arg(times[i]).arg(diff);
    }
    return QString();
}

bool haveFfmpeg() { return haveTool(QStringLiteral("ffmpeg")) && haveTool(QStringLiteral("ffprobe")); }

QString hex8(qint64 v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')); }

// An object whose pixel (x, y) has the colour 1 + x + w * y.
QByteArray numberedRle(int w, int h)
{
    QByteArray r;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            r.append(char(1 + x + w * y));
        r.append('\0').append('\0');
    }
    return r;
}

} // namespace

class tst_SupBDStates : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    QString write(const QString& name, const QByteArray& bytes) { return TestFiles::writeFile(dir, name, bytes); }

    // An epoch start at 1 s showing a 60x20 object of white and red stripes,
    // a palette update to blue at 1.4 s, one that makes the red half
    // transparent at 1.6 s, and the clearing composition at 2 s.
    static QByteArray paletteStates();

private slots:
    void initTestCase();
    void paletteStatesBackToBack();
    void fadeToTransparent();
    void objects_data();
    void objects();
    void croppedObject_data();
    void croppedObject();
    void objectOffTheScreen();
    void forcedObjectsOnly();
    void resync_data();
    void resync();
    void dvdOutputOfStatesLeavesNoGap();
    void captionsBackToBackWritten_data();
    void captionsBackToBackWritten();
    void karaokeKeepsTheTimingRules();
};

void tst_SupBDStates::initTestCase()
{
    QVERIFY(dir.isValid());
    if (qEnvironmentVariableIsSet("KARVEL_KEEP_FIXTURES")) {
        dir.setAutoRemove(false);
        qInfo() << "fixtures in" << dir.path();
    }
}

QByteArray tst_SupBDStates::paletteStates()
{
    SegmentBuilder b;
    const Pcs shown = composition(0, 0x80, {placed(0, 100, 300)});
    b.pcs(1000 * ms, shown).wds(1000 * ms, {QRect(100, 300, 60, 20)});
    b.pds(1000 * ms, 0, {transparent, white, red});
    b.ods(1000 * ms, 0, 0xC0, 60, 20, SegmentBuilder::stripedRle(60, 20, {1, 2})).end(1000 * ms);
    Pcs update = shown;
    update.compNum = 1;
    b.paletteUpdate(1400 * ms, update, {blue}, 1);
    update.compNum = 2;
    b.paletteUpdate(1600 * ms, update, {{2, 81, 240, 90, 128}}, 2);
    clear(b, 2000, 3);
    return b.bytes;
}

void tst_SupBDStates::paletteStatesBackToBack()
{
    const QString file = write(QStringLiteral("states.sup"), paletteStates());
    ProcessorLog log;
    log.processor.bdPaletteBT601 = true;
    SupBD sup(file, &log.processor);
    sup.readAllSegments();
    QCOMPARE(sup.frameCount(), 3);
    const int bounds[] = {1000, 1400, 1600, 2000};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(sup.startTime(i), bounds[i] * ms);
        QCOMPARE(sup.endTime(i), bounds[i + 1] * ms);
        QCOMPARE(sup.subpicture(i)->continuesPrevious, i > 0);
        QCOMPARE(sup.subpicture(i)->imageWidth(), 60);
        // The states share the one image object.
        QCOMPARE(sup.bdSubpicture(i)->compositionObjects.first().object,
                 sup.bdSubpicture(0)->compositionObjects.first().object);
    }
    QCOMPARE(log.processor.warningCount, 0);
    const QVector<QVector<int>> colours{{235, 255, 81, 255}, {41, 255, 81, 255}, {41, 255, 81, 128}};
    for (int i = 0; i < 3; ++i) {
        sup.decode(i);
        const Palette& p = *sup.palette();
        QCOMPARE((QVector<int>{p.lumaAt(1), p.alphaAt(1), p.lumaAt(2), p.alphaAt(2)}), colours[i]);
    }
    if (!haveFfmpeg())
        QSKIP("ffmpeg/ffprobe not installed");
    const QString diff = compareWithFfmpeg(sup, file, {2200});
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void tst_SupBDStates::fadeToTransparent()
{
    SegmentBuilder b;
    const Pcs shown = composition(0, 0x80, {placed(0, 200, 100)});
    b.pcs(1000 * ms, shown).wds(1000 * ms, {QRect(200, 100, 40, 10)});
    b.pds(1000 * ms, 0, {transparent, white});
    b.ods(1000 * ms, 0, 0xC0, 40, 10, SegmentBuilder::solidRle(40, 10)).end(1000 * ms);
    Pcs step = shown;
    step.compNum = 1;
    b.paletteUpdate(1200 * ms, step, {{1, 235, 128, 128, 128}}, 1);
    step.compNum = 2;
    b.paletteUpdate(1400 * ms, step, {{1, 235, 128, 128, 0}}, 2);
    clear(b, 1800, 3);
    const QString file = write(QStringLiteral("fade.sup"), b.bytes);
    ProcessorLog log;
    log.processor.bdPaletteBT601 = true;
    SupBD sup(file, &log.processor);
    sup.readAllSegments();
    // The last step shows nothing: it ends the fade and makes no caption.
    QCOMPARE(sup.frameCount(), 2);
    QCOMPARE(sup.endTime(0), 1200 * ms);
    QCOMPARE(sup.startTime(1), 1200 * ms);
    QCOMPARE(sup.endTime(1), 1400 * ms);
    sup.decode(1);
    QCOMPARE(sup.palette()->alphaAt(1), 128);
    QCOMPARE(log.processor.warningCount, 0);
    if (!haveFfmpeg())
        QSKIP("ffmpeg/ffprobe not installed");
    const QString diff = compareWithFfmpeg(sup, file, {1600});
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void tst_SupBDStates::objects_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QVector<QRect>>("areas");  // of the captions, in order

    const QByteArray top = SegmentBuilder::stripedRle(60, 20, {1, 2});
    const QByteArray bottom = SegmentBuilder::stripedRle(80, 16, {2, 0, 1});
    {
        SegmentBuilder b;
        b.pcs(1000 * ms, composition(0, 0x80, {placed(0, 100, 300), placed(1, 140, 400)}));
        b.wds(1000 * ms, {QRect(100, 300, 60, 20), QRect(140, 400, 80, 16)});
        b.pds(1000 * ms, 0, {transparent, white, red});
        b.ods(1000 * ms, 0, 0xC0, 60, 20, top).ods(1000 * ms, 1, 0xC0, 80, 16, bottom).end(1000 * ms);
        clear(b, 2000, 1);
        QTest::newRow("two lines in two windows") << b.bytes << QVector<QRect>{QRect(100, 300, 120, 116)};
    }
    {
        SegmentBuilder b;
        b.pcs(1000 * ms, composition(0, 0x80, {placed(0, 100, 300)}));
        b.wds(1000 * ms, {QRect(100, 300, 60, 20), QRect(140, 400, 80, 16)});
        b.pds(1000 * ms, 0, {transparent, white, red});
        b.ods(1000 * ms, 0, 0xC0, 60, 20, top).end(1000 * ms);
        b.pcs(1500 * ms, composition(1, 0x00, {placed(0, 100, 300), placed(1, 140, 400)}));
        b.ods(1500 * ms, 1, 0xC0, 80, 16, bottom).end(1500 * ms);
        clear(b, 2000, 2);
        QTest::newRow("a line added to a shown one")
            << b.bytes << QVector<QRect>{QRect(100, 300, 60, 20), QRect(100, 300, 120, 116)};
    }
    {
        SegmentBuilder b;
        b.pcs(1000 * ms, composition(0, 0x80, {placed(0, 100, 300), placed(1, 140, 400)}));
        b.wds(1000 * ms, {QRect(100, 300, 60, 20), QRect(140, 400, 80, 16)});
        b.pds(1000 * ms, 0, {transparent, white, red});
        b.ods(1000 * ms, 0, 0xC0, 60, 20, top).ods(1000 * ms, 1, 0xC0, 80, 16, bottom).end(1000 * ms);
        b.pcs(1500 * ms, composition(1, 0x00, {placed(1, 140, 400)})).end(1500 * ms);
        clear(b, 2000, 2);
        QTest::newRow("a line taken away") << b.bytes
                                           << QVector<QRect>{QRect(100, 300, 120, 116), QRect(140, 400, 80, 16)};
    }
}

void tst_SupBDStates::objects()
{
    QFETCH(QByteArray, stream);
    QFETCH(QVector<QRect>, areas);
    const QString file = write(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".sup", stream);
    ProcessorLog log;
    log.processor.bdPaletteBT601 = true;
    SupBD sup(file, &log.processor);
    sup.readAllSegments();
    QCOMPARE(log.processor.warningCount, 0);
    QCOMPARE(sup.frameCount(), areas.size());
    for (int i = 0; i < areas.size(); ++i) {
        const Subpicture* c = sup.subpicture(i);
        QCOMPARE(QRect(c->xOffset(), c->yOffset(), c->imageWidth(), c->imageHeight()), areas[i]);
        QCOMPARE(c->continuesPrevious, i > 0);
        if (i > 0)
            QCOMPARE(sup.startTime(i), sup.endTime(i - 1));
    }
    // Between the two objects of a caption nothing is drawn.
    sup.decode(0);
    const Subpicture* c = sup.subpicture(0);
    if (c->imageHeight() > 100)
        QCOMPARE(sup.palette()->alphaAt(sup.bitmap()->pixel(0, 50)), 0);
    if (!haveFfmpeg())
        QSKIP("ffmpeg/ffprobe not installed");
    const QString diff = compareWithFfmpeg(sup, file, {2200});
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void tst_SupBDStates::croppedObject_data()
{
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<QRect>("shown");  // the part of the 8x4 object shown
    QTest::newRow("inside the object") << QRect(2, 1, 4, 2) << QRect(2, 1, 4, 2);
    QTest::newRow("reaching past the object") << QRect(6, 2, 5, 5) << QRect(6, 2, 2, 2);
}

// FFmpeg ignores cropping: the pixels are computed by hand.
void tst_SupBDStates::croppedObject()
{
    QFETCH(QRect, crop);
    QFETCH(QRect, shown);
    SegmentBuilder b;
    Object o = placed(0, 10, 20);
    o.crop = crop;
    b.pcs(1000 * ms, composition(0, 0x80, {o})).wds(1000 * ms, {QRect(10, 20, 8, 4)});
    QVector<SegmentBuilder::Entry> entries;
    for (int i = 1; i <= 32; ++i)
        entries << SegmentBuilder::Entry{i, 16 + 6 * i, 128, 128, 255};
    b.pds(1000 * ms, 0, entries);
    b.ods(1000 * ms, 0, 0xC0, 8, 4, numberedRle(8, 4)).end(1000 * ms);
    clear(b, 2000, 1);
    ProcessorLog log;
    SupBD sup(write(QStringLiteral("crop.sup"), b.bytes), &log.processor);
    sup.readAllSegments();
    QCOMPARE(sup.frameCount(), 1);
    const Subpicture* c = sup.subpicture(0);
    QCOMPARE(QRect(c->xOffset(), c->yOffset(), c->imageWidth(), c->imageHeight()), QRect(QPoint(10, 20), shown.size()));
    sup.decode(0);
    QCOMPARE(sup.bitmap()->width, shown.width());
    QCOMPARE(sup.bitmap()->height, shown.height());
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            QCOMPARE(sup.bitmap()->pixel(x, y), 1 + (shown.x() + x) + 8 * (shown.y() + y));
}

void tst_SupBDStates::objectOffTheScreen()
{
    SegmentBuilder b;
    b.pcs(1000 * ms, composition(0, 0x80, {placed(0, 100, 300), placed(1, screenW - 40, 400)}));
    b.wds(1000 * ms, {QRect(100, 300, 60, 20)});
    b.pds(1000 * ms, 0, {transparent, white});
    b.ods(1000 * ms, 0, 0xC0, 60, 20, SegmentBuilder::solidRle(60, 20));
    b.ods(1000 * ms, 1, 0xC0, 80, 16, SegmentBuilder::solidRle(80, 16)).end(1000 * ms);
    clear(b, 2000, 1);
    ProcessorLog log(ProcessorLog::Terse);
    SupBD sup(write(QStringLiteral("off.sup"), b.bytes), &log.processor);
    sup.readAllSegments();
    QCOMPARE(log.processor.warningCount, 1);
    QVERIFY2(log.contains(QStringLiteral("WARNING: Object 1 not wholly on the screen at offset 00000000 -> ignored\n")),
             qPrintable(log.all()));
    QCOMPARE(sup.frameCount(), 1);
    const Subpicture* c = sup.subpicture(0);
    QCOMPARE(QRect(c->xOffset(), c->yOffset(), c->imageWidth(), c->imageHeight()), QRect(100, 300, 60, 20));
}

// A composition of a forced and an unforced line: a forced-only export
// keeps the caption with its forced line alone, as FFmpeg's forced-only
// decoding shows it.
void tst_SupBDStates::forcedObjectsOnly()
{
    SegmentBuilder b;
    b.pcs(1000 * ms, composition(0, 0x80, {placed(0, 100, 300, true), placed(1, 140, 400, false)}));
    b.wds(1000 * ms, {QRect(100, 300, 60, 20), QRect(140, 400, 80, 16)});
    b.pds(1000 * ms, 0, {transparent, white, red});
    b.ods(1000 * ms, 0, 0xC0, 60, 20, SegmentBuilder::stripedRle(60, 20, {1, 2}));
    b.ods(1000 * ms, 1, 0xC0, 80, 16, SegmentBuilder::solidRle(80, 16, 2)).end(1000 * ms);
    clear(b, 2000, 1);
    b.caption(3000 * ms, 4000 * ms, 2, 40, 10, false);  // an unforced caption: not exported
    const QString source = write(QStringLiteral("mixed.sup"), b.bytes);
    const QString target = dir.filePath(QStringLiteral("forced-out.sup"));
    const CommandLineRun r = CommandLineRun::run({QStringLiteral("--resolution"), QStringLiteral("keep"),
                                                  QStringLiteral("--forced-only"), QStringLiteral("-o"), target, source},
                                                 dir.path());
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(QString::fromLocal8Bit(r.out + r.err)));

    ProcessorLog log;
    log.processor.bdPaletteBT601 = true;
    SupBD out(target, &log.processor);
    out.readAllSegments();
    QCOMPARE(out.frameCount(), 1);
    QVERIFY(out.isForced(0));
    const Subpicture* c = out.subpicture(0);
    QCOMPARE(QRect(c->xOffset(), c->yOffset(), c->imageWidth(), c->imageHeight()), QRect(100, 300, 120, 116));
    const QImage shown = shownByUs(out, 0);
    QCOMPARE(qAlpha(shown.pixel(101, 301)), 255);
    for (int y = 400; y < 416; ++y)
        for (int x = 140; x < 220; ++x)
            QCOMPARE(qAlpha(shown.pixel(x, y)), 0);

    if (!haveFfmpeg())
        QSKIP("ffmpeg/ffprobe not installed");
    QVector<QImage> frames;
    const QString e = shownByFfmpeg(source, {1500}, frames, {QStringLiteral("-forced_subs_only"), QStringLiteral("1")});
    QVERIFY2(e.isEmpty(), qPrintable(e));
    const QString diff = compareScreens(shown, frames.first(), 10);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void tst_SupBDStates::resync_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("segment");  // the damaged segment
    // "magic": its magic is gone; "size past the end", "size inside": its
    // size points past the end of the file or into a later segment; "size
    // too small": a window segment of two bytes; "size onto a header": its
    // size ends exactly where a later segment starts, swallowing sound
    // segments (for a palette, a size past what 256 entries take);
    // "inserted": a header of an unknown type whose size covers the start of
    // the segment comes before it. "padded by n" is no damage: the segment
    // and every third one of its type after it hold n bytes more after their
    // fields, their sizes raised to match.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("lost");  // the caption of the damaged display set, when it is lost
    // The warnings the sound file does not give: the one naming the bytes
    // skipped, and the reader's when a display set lost its palette. With
    // none, nothing is skipped.
    QTest::addColumn<int>("warnings");

    SegmentBuilder b;
    for (int k = 0; k < 10; ++k)
        b.caption((1000 + 1000 * k) * ms, (1500 + 1000 * k) * ms, 2 * k, 40 + k, 10);
    // The window of the third caption.
    for (const char* damage : {"magic", "size past the end", "size inside", "size too small", "inserted"})
        QTest::addRow("fixture, %s", damage) << b.bytes << 17 << QString::fromLatin1(damage) << -1 << 1;
    // Its composition and its end: without them the caption is not shown.
    QTest::newRow("fixture, composition size inside") << b.bytes << 16 << QStringLiteral("size inside") << 2 << 1;
    QTest::newRow("fixture, end size inside") << b.bytes << 20 << QStringLiteral("size inside") << 2 << 1;
    QTest::newRow("fixture, palette size onto a header") << b.bytes << 18 << QStringLiteral("size onto a header") << 2 << 2;
    QTest::newRow("fixture, window size onto a header") << b.bytes << 17 << QStringLiteral("size onto a header") << -1 << 1;
    QTest::newRow("fixture, composition size onto a header") << b.bytes << 16 << QStringLiteral("size onto a header") << 2 << 1;
    QTest::newRow("fixture, end size onto a header") << b.bytes << 20 << QStringLiteral("size onto a header") << 2 << 1;
    // The compositions padded are openings and clearings alike, and so are
    // the ends.
    const std::pair<const char*, int> kinds[] = {{"compositions", 16}, {"windows", 17}, {"palettes", 18}, {"ends", 20}};
    for (const auto& [kind, first] : kinds)
        for (const int pad : {1, 4})
            QTest::addRow("fixture, %s padded by %d", kind, pad)
                << b.bytes << first << QStringLiteral("padded by %1").arg(pad) << -1 << 0;

    const QString sintel = TestPaths::samples(QStringLiteral("bluray/sintel-en.sup"));
    if (!TestPaths::haveSamples() || !QFileInfo::exists(sintel))
        return;
    const QByteArray bytes = TestFiles::readAll(sintel);
    // The window segments, the last one whose size can run past the end, and
    // the one at 0x1c356, whose size 0xffff lands in the middle of later data.
    QVector<int> windows;
    int segment = 0, last = -1, inside = -1, palette = -1;
    QMap<int, int> firstOfType;
    for (qsizetype p = 0; p + 13 <= bytes.size(); ++segment) {
        const qsizetype next = p + 13 + ((uchar(bytes[p + 11]) << 8) | uchar(bytes[p + 12]));
        if (uchar(bytes[p + 10]) == 0x17) {
            windows << segment;
            if (p + 13 + 0xFFF0 > bytes.size() && last < 0)
                last = segment;
            if (p == 0x1c356)
                inside = segment;
        }
        if (p == 0x1310d && uchar(bytes[p + 10]) == 0x14)
            palette = segment;
        if (!firstOfType.contains(uchar(bytes[p + 10])))
            firstOfType.insert(uchar(bytes[p + 10]), segment);
        p = next;
    }
    QTest::newRow("sintel, damaged magic") << bytes << windows[windows.size() / 2] << QStringLiteral("magic") << -1 << 1;
    QTest::newRow("sintel, size past the end") << bytes << last << QStringLiteral("size past the end") << -1 << 1;
    QTest::newRow("sintel, size 0xffff inside") << bytes << inside << QStringLiteral("size inside") << -1 << 1;
    QTest::newRow("sintel, palette size onto a header") << bytes << palette << QStringLiteral("size onto a header") << 5 << 2;
    const std::pair<const char*, int> types[] = {{"compositions", 0x16}, {"windows", 0x17}, {"palettes", 0x14}, {"ends", 0x80}};
    for (const auto& [kind, type] : types)
        for (const int pad : {1, 4})
            QTest::addRow("sintel, %s padded by %d", kind, pad)
                << bytes << firstOfType.value(type, -1) << QStringLiteral("padded by %1").arg(pad) << -1 << 0;
    QTest::newRow("sintel, inserted header") << bytes << windows[windows.size() / 3] << QStringLiteral("inserted") << -1 << 1;
}

// Damage in the middle of a stream costs at most the damaged display set:
// every caption before and after it is read as from the sound file, with
// one warning naming the bytes skipped from the damaged segment on. Bytes
// past a segment's fields are no damage.
void tst_SupBDStates::resync()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, segment);
    QFETCH(QString, damage);
    QFETCH(int, lost);
    QFETCH(int, warnings);
    QVector<qsizetype> starts;
    for (qsizetype p = 0; p + 13 <= stream.size(); p += 13 + ((uchar(stream[p + 11]) << 8) | uchar(stream[p + 12])))
        starts << p;
    QVERIFY(segment >= 0 && segment + 3 < starts.size());
    const qsizetype at = starts[segment];
    QByteArray damaged = stream;
    qsizetype skippedTo = starts[segment + 1] - 1;
    const auto setSize = [&](qint64 size) {
        QVERIFY(size >= 0 && size <= 0xFFFF);
        damaged[at + 11] = char(size >> 8);
        damaged[at + 12] = char(size);
    };
    if (damage == QLatin1String("magic")) {
        damaged[at] = 'X';
    } else if (damage == QLatin1String("size past the end")) {
        setSize(0xFFF0);
        QVERIFY(at + 13 + 0xFFF0 > damaged.size());
    } else if (damage == QLatin1String("size inside")) {
        const qint64 size = at + 13 + 0xFFFF < damaged.size() ? 0xFFFF : starts[segment + 2] + 5 - at - 13;
        setSize(size);
        QVERIFY(at + 13 + size < damaged.size());
        QVERIFY(!starts.contains(at + 13 + size));
    } else if (damage == QLatin1String("size onto a header")) {
        // A palette: the farthest later segment start a size can reach,
        // past what 256 entries and a part of one more can take. Any other
        // segment: the start after the next one.
        qsizetype onto = starts[segment + 2];
        if (uchar(stream[at + 10]) == 0x14) {
            for (const qsizetype start : starts)
                if (start > starts[segment + 1] && start - at - 13 <= 0xFFFF)
                    onto = start;
            QVERIFY(onto - at - 13 > 2 + 5 * 256 + 4);
        }
        setSize(onto - at - 13);
    } else if (damage.startsWith(QLatin1String("padded by "))) {
        const int pad = damage.mid(10).toInt();
        const uchar type = uchar(stream[at + 10]);
        // From the last one, so that the offsets of those before stay.
        QVector<qsizetype> padded;
        for (int k = segment, seen = 0; k < starts.size(); ++k)
            if (uchar(stream[starts[k] + 10]) == type && seen++ % 3 == 0)
                padded.prepend(starts[k]);
        QVERIFY(padded.size() > 1);
        for (const qsizetype p : padded) {
            const int size = (uchar(damaged[p + 11]) << 8) | uchar(damaged[p + 12]);
            // Every byte of the segment belongs to its fields.
            if (type == 0x14)
                QCOMPARE((size - 2) % 5, 0);
            else if (type == 0x17)
                QCOMPARE(size, 1 + 9 * uchar(damaged[p + 13]));
            else if (type == 0x80)
                QCOMPARE(size, 0);
            damaged.insert(p + 13 + size, QByteArray(pad, '\xff'));
            damaged[p + 11] = char((size + pad) >> 8);
            damaged[p + 12] = char(size + pad);
        }
    } else if (damage == QLatin1String("size too small")) {
        QCOMPARE(int(uchar(stream[at + 10])), 0x17);
        setSize(2);
    } else {
        QByteArray header("PG");
        header.append(QByteArray(8, '\0')).append(char(0x99)).append(char(0)).append(char(0x40));
        damaged.insert(at, header);
        skippedTo = at + header.size() - 1;
    }
    ProcessorLog soundLog(ProcessorLog::Terse), log(ProcessorLog::Terse);
    SupBD sound(write(QStringLiteral("sound.sup"), stream), &soundLog.processor);
    SupBD sup(write(QStringLiteral("damaged.sup"), damaged), &log.processor);
    sound.readAllSegments();
    sup.readAllSegments();
    QVERIFY2(log.processor.warningCount - soundLog.processor.warningCount == warnings, qPrintable(log.all()));
    QCOMPARE(log.processor.errorCount, 0);
    if (warnings > 0)
        QVERIFY2(log.contains(QStringLiteral("WARNING: Damaged data skipped at offsets %1 to %2\n")
                                  .arg(hex8(at), hex8(skippedTo))),
                 qPrintable(log.all()));
    else
        QVERIFY2(!log.contains(QStringLiteral("Damaged")), qPrintable(log.all()));
    QVERIFY(sound.frameCount() > 2);
    QCOMPARE(sup.frameCount(), sound.frameCount() - (lost >= 0 ? 1 : 0));
    for (int i = 0, k = 0; i < sound.frameCount(); ++i) {
        if (i == lost)
            continue;
        QCOMPARE(sup.startTime(k), sound.startTime(i));
        QCOMPARE(sup.endTime(k), sound.endTime(i));
        sound.decode(i);
        sup.decode(k);
        QVERIFY(*sup.bitmap() == *sound.bitmap());
        QVERIFY(*sup.palette() == *sound.palette());
        ++k;
    }
}

// Converted to VobSub, a run of picture states shows without a moment of
// empty screen between the states (FFmpeg's reading of the result).
void tst_SupBDStates::dvdOutputOfStatesLeavesNoGap()
{
    if (!haveFfmpeg())
        QSKIP("ffmpeg/ffprobe not installed");
    const QString source = write(QStringLiteral("states-for-dvd.sup"), paletteStates());
    const QString target = dir.filePath(QStringLiteral("states.idx"));
    const CommandLineRun r = CommandLineRun::run(
        {QStringLiteral("--resolution"), QStringLiteral("keep"), QStringLiteral("-o"), target, source}, dir.path());
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(QString::fromLocal8Bit(r.out + r.err)));
    QVector<Decoded> captions;
    const QString e = ffprobeCaptions(target, false, captions);
    QVERIFY2(e.isEmpty(), qPrintable(e));
    QCOMPARE(captions.size(), 3);
    const double starts[] = {1000, 1400, 1600};
    for (int i = 0; i < 3; ++i)
        QVERIFY2(std::abs(captions[i].startMs - starts[i]) < 1, qPrintable(QString::number(captions[i].startMs)));
    for (int i = 0; i < 2; ++i)
        QVERIFY2(captions[i].endMs >= captions[i + 1].startMs,
                 qPrintable(QStringLiteral("caption %1 ends at %2 ms, the next starts at %3 ms")
                                .arg(i + 1).arg(captions[i].endMs).arg(captions[i + 1].startMs)));
    // The last one ends with the source, to the display-time unit.
    QVERIFY(captions[2].endMs <= 2000 && captions[2].endMs > 2000 - 12);
}

void tst_SupBDStates::captionsBackToBackWritten_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("displaySets");     // written
    QTest::addColumn<int>("paletteUpdates");  // of them
    QTest::addColumn<QVector<double>>("emptyMs");

    // Two pictures; the second starts at secondMs, the first is cleared at
    // 1400 ms first when the second starts later.
    const auto twoPictures = [](int secondMs) {
        SegmentBuilder b;
        b.pcs(1000 * ms, composition(0, 0x80, {placed(0, 100, 300)})).wds(1000 * ms, {QRect(100, 300, 60, 20)});
        b.pds(1000 * ms, 0, {transparent, white, red});
        b.ods(1000 * ms, 0, 0xC0, 60, 20, SegmentBuilder::stripedRle(60, 20, {1, 2})).end(1000 * ms);
        if (secondMs > 1400)
            clear(b, 1400, 1);
        const int t = secondMs * ms;
        b.pcs(t, composition(2, 0x80, {placed(0, 140, 400)})).wds(t, {QRect(140, 400, 80, 16)});
        b.pds(t, 0, {transparent, white, red});
        b.ods(t, 0, 0xC0, 80, 16, SegmentBuilder::stripedRle(80, 16, {2, 0, 1})).end(t);
        clear(b, 2000, 3);
        return b.bytes;
    };
    // An encoder's stream: the second picture replaces the first at once.
    QTest::newRow("two pictures back to back") << twoPictures(1400) << 3 << 0 << QVector<double>{2200};
    QTest::newRow("palette states") << paletteStates() << 4 << 2 << QVector<double>{2200};
    QTest::newRow("a gap between") << twoPictures(1600) << 4 << 0 << QVector<double>{1500, 2200};

    // Two epochs with one palette layout: the first shows entries 2 and 3,
    // the second draws its background with them and makes them transparent
    // in its own palette. A decoder that keeps entries from one epoch to the
    // next shows the first epoch's colours there unless the second defines
    // every entry its object uses, not only those up to its highest visible.
    {
        const SegmentBuilder::Entry shown2{2, 81, 240, 90, 255}, shown3{3, 41, 110, 240, 255};
        const SegmentBuilder::Entry hidden2{2, 81, 240, 90, 0}, hidden3{3, 41, 110, 240, 0};
        SegmentBuilder b;
        b.pcs(1000 * ms, composition(0, 0x80, {placed(0, 100, 300)})).wds(1000 * ms, {QRect(100, 300, 60, 20)});
        b.pds(1000 * ms, 0, {transparent, white, shown2, shown3});
        b.ods(1000 * ms, 0, 0xC0, 60, 20, SegmentBuilder::stripedRle(60, 20, {2, 3})).end(1000 * ms);
        clear(b, 1400, 1);
        b.pcs(1600 * ms, composition(2, 0x80, {placed(0, 100, 300)})).wds(1600 * ms, {QRect(100, 300, 60, 20)});
        b.pds(1600 * ms, 0, {transparent, white, hidden2, hidden3});
        b.ods(1600 * ms, 0, 0xC0, 60, 20, SegmentBuilder::stripedRle(60, 20, {2, 1, 3})).end(1600 * ms);
        clear(b, 2000, 3);
        QTest::newRow("transparent entries above the highest visible one")
            << b.bytes << 4 << 0 << QVector<double>{1500, 2200};
    }
}

// Captions that follow each other without a gap are written as an encoder
// writes them: the next display set replaces the picture (only the palette
// when the object stays), no clearing display set comes between, decode
// times never fall, no segment is presented before it is decoded and no two
// display sets share a presentation time. FFmpeg shows the source and the
// result as our reader shows the source.
void tst_SupBDStates::captionsBackToBackWritten()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, displaySets);
    QFETCH(int, paletteUpdates);
    QFETCH(QVector<double>, emptyMs);
    const QString source = write(QStringLiteral("back-to-back.sup"), stream);
    const QString target = dir.filePath(QStringLiteral("back-to-back-out.sup"));
    const CommandLineRun r = CommandLineRun::run(
        {QStringLiteral("--resolution"), QStringLiteral("keep"), QStringLiteral("-o"), target, source}, dir.path());
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(QString::fromLocal8Bit(r.out + r.err)));

    const QVector<PgsComposition> sets = pgsCompositions(TestFiles::readAll(target));
    QCOMPARE(sets.size(), displaySets);
    QCOMPARE(int(std::count_if(sets.cbegin(), sets.cend(), [](const PgsComposition& c) { return c.paletteUpdate; })),
             paletteUpdates);
    for (int i = 1; i < sets.size(); ++i) {
        QVERIFY2(sets[i].dts >= sets[i - 1].dts, qPrintable(QStringLiteral("display set %1: DTS backwards").arg(i)));
        QVERIFY2(sets[i].pts > sets[i - 1].pts, qPrintable(QStringLiteral("display set %1: PTS not rising").arg(i)));
    }
    const QString order = pgsDecodeOrderProblem(TestFiles::readAll(target));
    QVERIFY2(order.isEmpty(), qPrintable(order));

    ProcessorLog sourceLog, targetLog;
    sourceLog.processor.bdPaletteBT601 = targetLog.processor.bdPaletteBT601 = true;
    SupBD in(source, &sourceLog.processor), out(target, &targetLog.processor);
    in.readAllSegments();
    out.readAllSegments();
    QCOMPARE(out.frameCount(), in.frameCount());
    for (int i = 0; i < in.frameCount(); ++i) {
        QCOMPARE(out.startTime(i), in.startTime(i));
        QCOMPARE(out.endTime(i), in.endTime(i));
        const QString diff = compareScreens(shownByUs(in, i), shownByUs(out, i), 2);
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("caption %1: %2").arg(i + 1).arg(diff)));
    }
    if (!haveFfmpeg())
        QSKIP("ffmpeg/ffprobe not installed");
    const QString sourceDiff = compareWithFfmpeg(in, source, emptyMs);
    QVERIFY2(sourceDiff.isEmpty(), qPrintable(QStringLiteral("the source: ") + sourceDiff));
    const QString diff = compareWithFfmpeg(in, target, emptyMs);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// An encoder's karaoke stream (a picture state every frame or two) written
// again as Blu-ray SUP keeps the timing rules, as the shared timing tool
// counts them.
void tst_SupBDStates::karaokeKeepsTheTimingRules()
{
    const QString source = TestPaths::samples(QStringLiteral("bluray/karaoke-encoder.sup"));
    const QString tool = TestPaths::samples(QStringLiteral("../tools/pgstiming.py"));
    if (!TestPaths::haveSamples() || !QFileInfo::exists(source) || !QFileInfo::exists(tool))
        QSKIP("the karaoke sample or the timing tool is absent");
    if (runTool(QStringLiteral("python3"), {QStringLiteral("--version")}) != 0)
        QSKIP("no python3");
    const QString target = dir.filePath(QStringLiteral("karaoke-out.sup"));
    const CommandLineRun r = CommandLineRun::run(
        {QStringLiteral("--resolution"), QStringLiteral("keep"), QStringLiteral("-o"), target, source}, dir.path());
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(QString::fromLocal8Bit(r.err + r.out.right(1500))));
    QByteArray o, e;
    const int rc = runTool(QStringLiteral("python3"), {tool, target}, &o, &e);
    QVERIFY2(rc == 0, qPrintable(QString::fromLocal8Bit(o + e)));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("display sets ([0-9]+), DTS backwards ([0-9]+), same PTS as the previous "
                                          "([0-9]+), bytes ([0-9]+)"))
            .match(QString::fromLocal8Bit(o));
    QVERIFY2(m.hasMatch(), qPrintable(QString::fromLocal8Bit(o + e)));
    qInfo().noquote() << QStringLiteral("karaoke-encoder.sup to Blu-ray SUP: %1 display sets, %2 bytes")
                             .arg(m.captured(1), m.captured(4));
    QCOMPARE(m.captured(2).toInt(), 0);
    QCOMPARE(m.captured(3).toInt(), 0);
    const QString order = pgsDecodeOrderProblem(TestFiles::readAll(target));
    QVERIFY2(order.isEmpty(), qPrintable(order));
}

QTEST_GUILESS_MAIN(tst_SupBDStates)
#include "tst_SupBDStates.moc"
