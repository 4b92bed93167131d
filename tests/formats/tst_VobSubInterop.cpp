// SUB/IDX written by us, read by decoders we did not write (FFmpeg, MKVToolNix,
// dvdauthor's spuunmux), and a VobSub written by FFmpeg read by us.

#include "Constants.h"
#include "DvdFixtures.h"
#include "DvdSubpicture.h"
#include "Palette.h"
#include "SubDVD.h"
#include "TestFiles.h"
#include "TestPaths.h"
#include "TimeCodes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace DvdFixtures;

namespace {

// One caption, used twice: writeVobSub encodes it, and the tests then hold each decoder's result
// against the same values. Captions are matched by their position in the list.
struct Caption
{
    int x, y, w, h;
    int start, end;  // ticks
    bool forced;
    // Four entries each, looked up by pixel colour 0 to 3. A palette entry picks one of the
    // sixteen DVD colours; an alpha entry runs from 0 (transparent) to 15 (opaque).
    QVector<int> palette, alpha;
    Bitmap bitmap;
};

// Captions with text-like shapes: a frame of colour 2 (emphasis 1) around
// strokes of colour 1, with some colour 3 and some transparent holes.
Bitmap shape(int w, int h, quint32 seed)
{
    Bitmap b = patternBitmap(w, h, seed, 40);
    // The frame is drawn last, over the pattern. Colour 2 is visible in every sample caption, so
    // the visible pixels reach all four edges and a decoder that trims transparent borders still
    // reports the full w x h.
    for (int x = 0; x < w; ++x) {
        b.setPixel(x, 0, 2);
        b.setPixel(x, h - 1, 2);
    }
    for (int y = 0; y < h; ++y) {
        b.setPixel(0, y, 2);
        b.setPixel(w - 1, y, 2);
    }
    return b;
}

QVector<Caption> sampleCaptions()
{
    // The tests rely on several properties here. Starts ascend and captions do not overlap, so an
    // index or a time identifies one caption. Each start is a multiple of 90 ticks (900090 is
    // 10001 ms), so it survives the whole milliseconds of the index unchanged. Each rectangle lies
    // inside 720 x 576.
    return {
        {100, 450, 400, 60, 90000, 315000, false, {0, 1, 2, 3}, {0, 15, 15, 15}, shape(400, 60, 1)},
        {60, 380, 600, 150, 450000, 720000, true, {0, 7, 1, 2}, {0, 15, 15, 15}, shape(600, 150, 2)},      // several packs
        {200, 20, 120, 30, 900090, 990000, false, {1, 14, 15, 3}, {0, 15, 10, 15}, shape(120, 30, 3)},
        {300, 500, 16, 8, 1350000, 1800000, true, {0, 1, 3, 2}, {0, 15, 15, 15}, shape(16, 8, 4)},
    };
}

// sub and idx have the same type and are filled by position, so swapping the members would compile
// and exchange the two files.
struct Written
{
    QString sub, idx;
    Palette palette;
};

// Encodes the captions one after the other into a single .sub stream and then writes the index
// that points into it. Both files share the base name "out", because the tools that are given only
// the .idx look for the .sub beside it.
Written writeVobSub(const QString& dirPath, const QVector<Caption>& captions)
{
    ProcessorLog lp(ProcessorLog::Terse);
    // mkvmergeMuxes expects languageCode3(1) in the muxed track, so the two numbers must change
    // together.
    lp.processor.languageIndex = 1;
    SubDVD writer(QString(), QString(), &lp.processor);
    QByteArray sub;
    QVector<qint64> offsets;
    QVector<int> starts;
    for (const Caption& c : captions) {
        DvdSubpicture d = dvdCaption(c.x, c.y, c.w, c.h, c.start, c.end, c.forced, c.palette, c.alpha);
        // The encoder gets a copy, so the caption that is later compared with the decoded image
        // cannot be altered by it.
        Bitmap b = c.bitmap;
        // Taken before the append, so it is the byte position of the caption's first packet. A
        // caption that fills several packs still gets one offset and one start.
        offsets << sub.size();
        starts << c.start;
        sub += writer.encodeSubPackets(&d, &b);
    }
    Written w{QDir(dirPath).filePath("out.sub"), QDir(dirPath).filePath("out.idx"),
              Palette(defaultDVDPalette[0], defaultDVDPalette[1], defaultDVDPalette[2], defaultDVDPalette[3], true)};
    TestFiles::writeFile(w.sub, sub);
    Subpicture first;
    // The PAL frame size, which the rendering in ffmpegImages and the PAL option in spuunmuxImages
    // also use.
    first.screenWidth = 720;
    first.screenHeight = 576;
    writer.writeIdxFile(w.idx, &first, offsets, starts, &w.palette);
    return w;
}

// The extra options go before the file name. A failed run only logs a warning here; callers notice
// it because the number of frames, or the list built from them, does not match.
QJsonArray ffprobeFrames(const QString& file, const QStringList& extra = {})
{
    QByteArray out, err;
    const int rc = runTool("ffprobe", QStringList{"-v", "error"} + extra
                                          + QStringList{"-show_frames", "-of", "json", file}, &out, &err);
    if (rc != 0)
        qWarning("ffprobe: %s", err.constData());
    return QJsonDocument::fromJson(out).object().value("frames").toArray();
}

// Image of a caption as drawn over opaque black: each pixel's colour times
// its alpha.
QImage overBlack(const Bitmap& b, const Palette& p)
{
    QImage img(b.width, b.height, QImage::Format_RGB32);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            // The pixel value is a colour index, and the palette colour is not yet multiplied by
            // its alpha. Adding 127 before dividing by 255 rounds to nearest: colour 100 with
            // alpha 170 gives 17127 / 255 = 67, where plain division would give 66.
            const QRgb c = p.argbAt(b.pixel(x, y));
            const int a = qAlpha(c);
            img.setPixel(x, y, qRgb((qRed(c) * a + 127) / 255, (qGreen(c) * a + 127) / 255, (qBlue(c) * a + 127) / 255));
        }
    return img;
}

// The largest difference found in any single channel, not a sum: a pixel that is off by 1, 2 and 0
// counts as 2. Alpha is ignored.
int maxDifference(const QImage& a, const QImage& b)
{
    int d = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            d = std::max({d, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
        }
    return d;
}

// Renders the subtitle track of `idx` over black frames of w x h at the given
// times (seconds) with FFmpeg; returns one image per time.
QVector<QImage> ffmpegRender(const QString& idx, int w, int h, const QVector<double>& seconds, const QString& workDir)
{
    // The black source runs at 10 frames a second, so a time becomes frame number qRound(s * 10):
    // 2.25 s selects frame 23. The times must ascend and fall on different frames, because the
    // images come out in frame order, one per selected frame.
    QStringList selects;
    for (double s : seconds)
        selects << QStringLiteral("eq(n\\,%1)").arg(qRound(s * 10));
    // The last time must be the largest, and the list must not be empty. The extra second keeps
    // the last selected frame inside the clip.
    const double duration = seconds.last() + 1;
    const QString filter = QStringLiteral("[0:v][1:s:0]overlay=format=rgb,format=rgb24,select='%1'").arg(selects.join("+"));
    QByteArray err;
    // "-vsync 0" passes the selected frames through as they are. With a constant output rate the
    // gaps between them would be filled with duplicates, and f001, f002 and so on would no longer
    // match the times.
    const int rc = runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                      QStringLiteral("color=c=black:s=%1x%2:r=10:d=%3").arg(w).arg(h).arg(duration),
                                      "-i", idx, "-filter_complex", filter, "-vsync", "0",
                                      QDir(workDir).filePath("f%03d.png")},
                           nullptr, &err);
    QVector<QImage> images;
    if (rc != 0) {
        qWarning("ffmpeg: %s", err.constData());
        return images;
    }
    for (int i = 1; i <= seconds.size(); ++i)
        images << QImage(QDir(workDir).filePath(QStringLiteral("f%1.png").arg(i, 3, 10, QLatin1Char('0')))).convertToFormat(QImage::Format_RGB32);
    return images;
}

} // namespace

// Each test works in its own temporary directory and skips when its tool is absent, so the tests
// do not depend on each other or on their order.
class tst_VobSubInterop : public QObject
{
    Q_OBJECT

private slots:
    void ffprobeTimes();
    void ffmpegImages();
    void mkvmergeMuxes();
    void spuunmuxImages();
    void ffmpegSample();
};

void tst_VobSubInterop::ffprobeTimes()
{
    if (!haveTool("ffprobe"))
        QSKIP("ffprobe is not installed");
    QTemporaryDir dir;
    const QVector<Caption> captions = sampleCaptions();
    const Written w = writeVobSub(dir.path(), captions);
    const QJsonArray frames = ffprobeFrames(w.idx);
    QCOMPARE(frames.size(), captions.size());
    for (int i = 0; i < captions.size(); ++i) {
        const QJsonObject f = frames[i].toObject();
        const Caption& c = captions[i];
        // The index holds whole milliseconds; the end is the 16-bit delay in
        // units of 1024 ticks, which FFmpeg reports in whole milliseconds.
        QCOMPARE(f.value("pts").toVariant().toLongLong(), qint64(c.start / 90) * 1000);
        QCOMPARE(f.value("start_display_time").toInt(), 0);
        // For the first caption 225000 ticks hold 219 whole units, or 224256 ticks, so 2491 ms are
        // expected and not 2500.
        QCOMPARE(f.value("end_display_time").toInt(), int((c.end - c.start) / 1024 * 1024 / 90));
        QCOMPARE(f.value("num_rects").toInt(), 1);
    }
    // With forced_subs_only FFmpeg keeps exactly the forced captions.
    QVector<qint64> forcedStarts, got;
    for (const Caption& c : captions)
        if (c.forced)
            forcedStarts << qint64(c.start / 90) * 1000;
    // Frames without a rectangle are passed over, so only captions that still have an image count.
    // Here those are the ones at 5 s and 15 s.
    for (const QJsonValue& f : ffprobeFrames(w.idx, {"-forced_subs_only", "1"}))
        if (f.toObject().value("num_rects").toInt() > 0)
            got << f.toObject().value("pts").toVariant().toLongLong();
    QCOMPARE(got, forcedStarts);
}

void tst_VobSubInterop::ffmpegImages()
{
    if (!haveTool("ffmpeg"))
        QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    const QVector<Caption> captions = sampleCaptions();
    const Written w = writeVobSub(dir.path(), captions);
    // The middle of each caption stays well clear of its start and end, so rounding to a tenth of
    // a second cannot move the picture out of the caption.
    QVector<double> times;
    for (const Caption& c : captions)
        times << (c.start + c.end) / 2 / 90000.0;
    const QVector<QImage> frames = ffmpegRender(w.idx, 720, 576, times, dir.path());
    QCOMPARE(frames.size(), captions.size());
    for (int i = 0; i < captions.size(); ++i) {
        const Caption& c = captions[i];
        DvdSubpicture d;
        d.palette = c.palette;
        d.alpha = c.alpha;
        // Combines the caption's four colour choices and alphas with the sixteen colours of the
        // index. The result is indexed by pixel value, as overBlack needs it.
        const Palette p = SubstreamDVD::decodePalette(&d, &w.palette, 1);
        QImage expected(720, 576, QImage::Format_RGB32);
        expected.fill(Qt::black);
        const QImage cap = overBlack(c.bitmap, p);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                expected.setPixel(c.x + x, c.y + y, cap.pixel(x, y));
        // The tolerance of 2 leaves room for FFmpeg's blending to round differently from
        // overBlack.
        QVERIFY2(maxDifference(frames[i], expected) <= 2, qPrintable(QStringLiteral("caption %1").arg(i)));
    }
}

void tst_VobSubInterop::mkvmergeMuxes()
{
    if (!haveTool("mkvmerge"))
        QSKIP("mkvmerge is not installed");
    QTemporaryDir dir;
    const Written w = writeVobSub(dir.path(), sampleCaptions());
    QByteArray out, err;
    const int rc = runTool("mkvmerge", {"-o", dir.filePath("t.mks"), w.idx}, &out, &err);
    QVERIFY2(rc == 0, (out + err).constData());  // 1 means warnings
    QVERIFY(!out.contains("Warning"));
    QByteArray json;
    QCOMPARE(runTool("mkvmerge", {"-J", dir.filePath("t.mks")}, &json), 0);
    const QJsonArray tracks = QJsonDocument::fromJson(json).object().value("tracks").toArray();
    QCOMPARE(tracks.size(), 1);
    QCOMPARE(tracks[0].toObject().value("codec").toString(), QStringLiteral("VobSub"));
    QCOMPARE(tracks[0].toObject().value("properties").toObject().value("language").toString(),
             languageCode3(1));

    // mkvextract packs the units again in its own way (no padding packets):
    // our reader must find the same captions in its output.
    if (!haveTool("mkvextract"))
        QSKIP("mkvextract is not installed");
    const QString back = dir.filePath("back.idx");
    QCOMPARE(runTool("mkvextract", {dir.filePath("t.mks"), "tracks", "0:" + back}, &out, &err), 0);
    const QVector<Caption> captions = sampleCaptions();
    QString backSub = back;
    backSub.replace(".idx", ".sub");
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD s(backSub, back, &lp.processor);
    // The index has to be read before the units are parsed, and both before any caption is
    // queried.
    s.readIdxFile(-1);
    s.parseAllSpus();
    // The warnings are joined so that a failure prints their text.
    QCOMPARE(lp.lines.filter("WARNING").join(""), QString());
    QCOMPARE(s.frameCount(), captions.size());
    for (int i = 0; i < captions.size(); ++i) {
        const Caption& c = captions[i];
        QCOMPARE(s.startTime(i), c.start);
        // The end comes back rounded down to whole delay units after the start: the first caption
        // ends at 90000 + 224256 = 314256, not 315000.
        QCOMPARE(s.endTime(i), c.start + (c.end - c.start) / 1024 * 1024);
        QCOMPARE(s.isForced(i), c.forced);
        // bitmap() takes no index, so decode(i) must run before it for the same caption.
        s.decode(i);
        const Subpicture* pic = s.subpicture(i);
        QCOMPARE(QRect(pic->x, pic->y, pic->width, pic->height), QRect(c.x, c.y, c.w, c.h));
        QCOMPARE(*s.bitmap(), c.bitmap);
    }
}

void tst_VobSubInterop::spuunmuxImages()
{
    if (!haveTool("spuunmux"))
        QSKIP("spuunmux (dvdauthor) is not installed");
    QTemporaryDir dir;
    const QVector<Caption> captions = sampleCaptions();
    const Written w = writeVobSub(dir.path(), captions);
    // The sixteen colours as an RGB palette file, one rrggbb per line.
    {
        // The inner block closes the file, and so flushes it, before spuunmux reads it. The .sub
        // holds only colour numbers, so the real colours have to come from this palette.
        QFile f(dir.filePath("pal.rgb"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 16; ++i) {
            const QRgb c = w.palette.argbAt(i);
            // The mask drops the alpha byte, and the padding keeps six digits: 0x10 becomes
            // "000010".
            f.write(QByteArray::number(c & 0xFFFFFF, 16).rightJustified(6, '0') + "\n");
        }
    }
    QByteArray out, err;
    const int rc = runTool("spuunmux", {"-F", "PAL", "-o", "img", "-p", "pal.rgb", w.sub}, &out, &err, dir.path());
    QVERIFY2(rc == 0, err.constData());
    QFile xml(dir.filePath("img.xml"));
    QVERIFY(xml.open(QIODevice::ReadOnly));
    const QString script = QString::fromUtf8(xml.readAll());
    const QRegularExpression spuLine(QStringLiteral("<spu [^>]*>"));
    // A missing attribute gives an empty string, which toInt() turns into 0. No sample caption has
    // an offset of 0, so that still fails the comparison.
    auto attribute = [](const QString& tag, const QString& name) {
        const QRegularExpression re(name + QStringLiteral("=\"([^\"]*)\""));
        return re.match(tag).captured(1);
    };
    auto it = spuLine.globalMatch(script);
    int i = 0;
    for (; it.hasNext(); ++i) {
        const QString tag = it.next().captured(0);
        // Checked before captions[i] is used, so a surplus tag fails with the whole script shown.
        // The check after the loop catches missing ones.
        QVERIFY2(i < captions.size(), qPrintable(script));
        const Caption& c = captions[i];
        // The last character is dropped, so the start is compared one digit more coarsely than
        // formatTime gives it.
        QCOMPARE(attribute(tag, "start"), formatTime(c.start).chopped(1));
        QCOMPARE(attribute(tag, "xoffset").toInt(), c.x);
        QCOMPARE(attribute(tag, "yoffset").toInt(), c.y);
        const QImage img = QImage(dir.filePath(attribute(tag, "image"))).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(img.size(), QSize(c.w, c.h));
        DvdSubpicture d;
        d.palette = c.palette;
        d.alpha = c.alpha;
        const Palette p = SubstreamDVD::decodePalette(&d, &w.palette, 1);
        // Mismatches are counted so that the message shows how much of the caption is wrong. Alpha
        // is compared only as zero or not zero, so the partly transparent colour 2 of the third
        // caption counts as visible.
        int bad = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const QRgb want = p.argbAt(c.bitmap.pixel(x, y));
                const QRgb got = img.pixel(x, y);
                // The alpha mask exactly; the colour wherever the pixel shows.
                if ((qAlpha(want) == 0) != (qAlpha(got) == 0)
                    || (qAlpha(want) && (want & 0xFFFFFF) != (got & 0xFFFFFF)))
                    ++bad;
            }
        QVERIFY2(bad == 0, qPrintable(QStringLiteral("caption %1: %2 pixels differ").arg(i).arg(bad)));
    }
    QVERIFY2(i == captions.size(), qPrintable(script));
}

// The opposite direction: our reader is first checked against fixed values, then against what
// FFmpeg itself makes of the same files. Without the FFmpeg tools the first half still runs.
void tst_VobSubInterop::ffmpegSample()
{
    const QString idx = TestPaths::samples("vobsub/sintel-ffmpeg.idx");
    if (!TestPaths::haveSamples() || !QFile::exists(idx))
        QSKIP("the shared samples are not available");
    ProcessorLog lp(ProcessorLog::Terse);
    SubDVD s(TestPaths::samples("vobsub/sintel-ffmpeg.sub"), idx, &lp.processor);
    s.readIdxFile(-1);
    s.parseAllSpus();
    QCOMPARE(s.frameCount(), 26);
    // "und" is no two-letter code: the block is still read, as language "?".
    QCOMPARE(lp.lines.filter("WARNING"), QStringList{"WARNING: Illegal language id: und\n"});
    QCOMPARE(s.startTime(0), (107 * 1000 + 250) * 90);
    QCOMPARE(s.startTime(25), (10 * 60000 + 26 * 1000 + 208) * 90);
    QCOMPARE(s.dvdSubpicture(0)->screenWidth, 1920);
    QCOMPARE(s.dvdSubpicture(0)->screenHeight, 1080);

    if (!haveTool("ffprobe") || !haveTool("ffmpeg"))
        QSKIP("ffmpeg is not installed");
    const QJsonArray frames = ffprobeFrames(idx);
    QCOMPARE(frames.size(), s.frameCount());
    QVector<double> times;
    for (int i = 0; i < s.frameCount(); ++i) {
        const QJsonObject f = frames[i].toObject();
        QCOMPARE(f.value("pts").toVariant().toLongLong(), qint64(s.startTime(i) / 90) * 1000);
        // No rounding to 1024 ticks as in ffprobeTimes, since both times here are already values
        // read back from the file.
        QCOMPARE(f.value("end_display_time").toInt(), int(qint64(s.endTime(i) - s.startTime(i)) / 90));
        QCOMPARE(s.isForced(i), false);
        // FFmpeg's encoder gives every caption the longest display time; the
        // next caption ends it, so look just after the start.
        if (i < 4)
            times << s.startTime(i) / 90000.0 + 0.5;
    }
    QTemporaryDir dir;
    const QVector<QImage> rendered = ffmpegRender(idx, 1920, 1080, times, dir.path());
    QCOMPARE(rendered.size(), times.size());
    for (int i = 0; i < times.size(); ++i) {
        // Selects the caption whose bitmap and palette are fetched below.
        s.decode(i);
        const Subpicture* pic = s.subpicture(i);
        QImage expected(1920, 1080, QImage::Format_RGB32);
        expected.fill(Qt::black);
        const QImage cap = overBlack(*s.bitmap(), *s.palette());
        for (int y = 0; y < pic->height; ++y)
            for (int x = 0; x < pic->width; ++x)
                expected.setPixel(pic->x + x, pic->y + y, cap.pixel(x, y));
        QVERIFY2(maxDifference(rendered[i], expected) <= 2, qPrintable(QStringLiteral("caption %1").arg(i)));
    }
}

// QImage needs no window system, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_VobSubInterop)
#include "tst_VobSubInterop.moc"
