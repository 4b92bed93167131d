/*
 * Turns subtitle files into captions, images and times by running command-line tools and parsing
 * what they print or write, or by walking the bytes and the XML directly. Tool runs go through
 * runTool, and toolFailed words their failures. Two ffmpegRender passes, one over black and one
 * over white, feed unblend, whose result visibleBounds can measure; wrapDvdSup first makes a DVD
 * SUP readable for those passes. pgsCompositions and pgsDecodeOrderProblem both build on the
 * segment walk of pgsSegments. No state is kept between calls: output lists are cleared at the
 * start, but a failure part way can leave the entries read so far.
 */
#include "CaptionDecoders.h"

#include "Substream.h"
#include "Subpicture.h"
#include "SubtitleProcessor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace CaptionDecoders {

bool haveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

int runTool(const QString& program, const QStringList& args, QByteArray* out, QByteArray* err, const QString& workDir)
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    // With an empty standard input a tool that asks a question reads end of file at once. Since
    // the waits below have no limit, it would otherwise block for good.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    // On this path out and err keep what the caller had in them.
    if (!p.waitForStarted(-1))
        return -1;
    p.waitForFinished(-1);
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    // A crashed process has no meaningful exit code, so it is folded into the same -1 as a failed
    // start.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

namespace {

QString toolFailed(const QString& tool, int rc, const QByteArray& err)
{
    // Only the first 600 bytes of the error output are kept, so that a tool which repeats itself
    // does not flood the test log.
    return QStringLiteral("%1 failed (exit %2): %3").arg(tool).arg(rc).arg(QString::fromLocal8Bit(err.left(600)));
}

// "hh:mm:ss.cc" (spuunmux) in milliseconds
double clockToMs(const QString& t)
{
    const QStringList p = t.split(QLatin1Char(':'));
    // A missing or malformed time gives -1, the same value that Decoded uses for an unknown end.
    if (p.size() != 3)
        return -1;
    // "00:01:02.50" gives (0 * 60 + 1) * 60 + 2.5 = 62.5 seconds, so 62500.
    return ((p[0].toInt() * 60.0 + p[1].toInt()) * 60.0 + p[2].toDouble()) * 1000.0;
}

} // namespace

QString ffprobeCaptions(const QString& file, bool forcedOnly, QVector<Decoded>& out, QString* warnings)
{
    out.clear();
    // The warning level keeps complaints about a readable file on standard error, where the caller
    // can get them through warnings even though the run succeeds.
    QStringList args{QStringLiteral("-v"), QStringLiteral("warning")};
    if (forcedOnly)
        args << QStringLiteral("-forced_subs_only") << QStringLiteral("1");
    // nw=0 keeps the [SUBTITLE] and [/SUBTITLE] wrapper lines, which the parser below needs to
    // tell one frame from the next.
    args << QStringLiteral("-show_frames") << QStringLiteral("-of") << QStringLiteral("default=nw=0") << file;
    QByteArray o, e;
    const int rc = runTool(QStringLiteral("ffprobe"), args, &o, &e);
    if (rc != 0)
        return toolFailed(QStringLiteral("ffprobe"), rc, e);
    if (warnings)
        *warnings = QString::fromLocal8Bit(e).trimmed();
    // pts is in milliseconds once parsed; end is a duration counted from pts, not a point in time,
    // and stays -1 if the tool prints none.
    struct Frame { double pts; double end; int rects; };
    QVector<Frame> frames;
    Frame f{0, -1, 0};
    bool in = false;
    for (const QByteArray& raw : o.split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line == QLatin1String("[SUBTITLE]")) {
            in = true;
            // Resetting here keeps a key that is absent from this frame from inheriting the value
            // of the frame before.
            f = Frame{0, -1, 0};
        } else if (line == QLatin1String("[/SUBTITLE]")) {
            if (in)
                frames << f;
            in = false;
        } else if (in) {
            const int eq = int(line.indexOf(QLatin1Char('=')));
            if (eq < 0)
                continue;
            // The split is at the first '=', so a value may itself contain that sign.
            const QString key = line.left(eq), value = line.mid(eq + 1);
            if (key == QLatin1String("pts"))
                f.pts = value.toDouble() / 1000.0;   // microseconds
            else if (key == QLatin1String("end_display_time"))
                f.end = value.toDouble();
            else if (key == QLatin1String("num_rects"))
                f.rects = value.toInt();
        }
    }
    for (int i = 0; i < frames.size(); ++i) {
        // A frame without rects clears the screen. It yields no caption, but it must stay in
        // frames because its time ends the caption before it.
        if (frames[i].rects <= 0)
            continue;
        Decoded d;
        d.startMs = frames[i].pts;
        // The largest 32-bit value counts as no duration, and the next frame then supplies the
        // end. With pts 1000, an end of 2000 gives endMs 3000; an end of 4294967295 and a next
        // frame at 3500 give 3500. A last frame without a duration keeps endMs at -1.
        if (frames[i].end >= 0 && frames[i].end < 4294967295.0)
            d.endMs = frames[i].pts + frames[i].end;
        else if (i + 1 < frames.size())
            d.endMs = frames[i + 1].pts;
        // The tool has already dropped unforced captions in this mode, so whatever is left counts
        // as forced. In the other mode forced stays -1.
        if (forcedOnly)
            d.forced = 1;
        out << d;
    }
    return QString();
}

QString ffmpegRender(const QString& file, const QSize& screen, const QVector<double>& timesMs, bool white,
                     QVector<QImage>& frames, const QStringList& inputOptions)
{
    frames.clear();
    // Without times there would be no select expression to build, so this is a success with no
    // frames and no tool run.
    if (timesMs.isEmpty())
        return QString();
    QTemporaryDir dir;
    if (!dir.isValid())
        return QStringLiteral("no temporary folder");
    // 10 frames a second: frame n shows time n * 100 ms. The frames come out
    // in time order, once for each frame number.
    double last = 0;
    QVector<qint64> numbers;
    for (double t : timesMs) {
        // Times snap to the nearest frame: 1240 ms becomes frame 12, which shows 1200 ms, and 1250
        // ms becomes frame 13.
        numbers << qRound64(t / 100.0);
        last = qMax(last, t);
    }
    // numbers keeps the caller's order and its duplicates; written is sorted and unique, matching
    // the order in which the PNG files are numbered. Both are needed to map the files back to the
    // requested times.
    QVector<qint64> written = numbers;
    std::sort(written.begin(), written.end());
    written.erase(std::unique(written.begin(), written.end()), written.end());
    QStringList select;
    // Each eq() is 1 on its own frame and 0 elsewhere. Joined with '+', the sum is non-zero
    // exactly on the wanted frames, and select keeps those.
    for (qint64 n : written)
        select << QStringLiteral("eq(n\\,%1)").arg(n);
    // The background lasts one second beyond the latest time so that its frame exists: for 2500 ms
    // the length is 3.5 s, which is frames 0 to 34 and includes frame 25.
    const QString source = QStringLiteral("color=c=%1:s=%2x%3:r=10:d=%4")
                               .arg(white ? QStringLiteral("white") : QStringLiteral("black"))
                               .arg(screen.width())
                               .arg(screen.height())
                               .arg(last / 1000.0 + 1.0, 0, 'f', 1);
    // -copyts: the captions at their own times, not moved by the stream's start.
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-copyts"), QStringLiteral("-f"),
                     QStringLiteral("lavfi"), QStringLiteral("-i"), source};
    // ffmpeg applies input options to the next -i, so these must stand between the background
    // source and the caption file.
    args += inputOptions;
    // eof_action=pass lets the background run on after the last caption, so later times still get
    // a frame. -vsync 0 writes the selected frames as they are; filling the gaps between them with
    // duplicates would break the file numbering.
    args += QStringList{QStringLiteral("-i"), file, QStringLiteral("-filter_complex"),
                           QStringLiteral("[0:v][1:s]overlay=format=rgb:eof_action=pass,select='%1'")
                               .arg(select.join(QLatin1Char('+'))),
                           QStringLiteral("-vsync"), QStringLiteral("0"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
                           dir.filePath(QStringLiteral("f%03d.png"))};
    QByteArray e;
    const int rc = runTool(QStringLiteral("ffmpeg"), args, nullptr, &e);
    if (rc != 0)
        return toolFailed(QStringLiteral("ffmpeg"), rc, e);
    for (int i = 0; i < timesMs.size(); ++i) {
        // File numbers start at 1 and follow written. Times 500, 100, 500 give numbers 5, 1, 5 and
        // written 1, 5, so the files loaded are f002, f001 and f002.
        const int k = int(std::lower_bound(written.cbegin(), written.cend(), numbers[i]) - written.cbegin());
        QImage img(dir.filePath(QStringLiteral("f%1.png").arg(k + 1, 3, 10, QLatin1Char('0'))));
        if (img.isNull())
            return QStringLiteral("ffmpeg wrote no frame %1 of %2").arg(k + 1).arg(written.size());
        frames << img.convertToFormat(QImage::Format_RGB32);
    }
    return QString();
}

QString wrapDvdSup(const QString& supFile, const QSize& screen, const QString& outBase)
{
    QFile in(supFile);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open %1").arg(supFile);
    const QByteArray sup = in.readAll();
    QByteArray ps;
    QByteArray idx = QStringLiteral("# VobSub index file, v7 (do not modify this line!)\nsize: %1x%2\nid: en, index: 0\n")
                         .arg(screen.width())
                         .arg(screen.height())
                         .toLatin1();
    auto u8 = [](const QByteArray& b, qsizetype i) { return uint(uchar(b[i])); };
    qsizetype p = 0;
    // A record is "SP", a four-byte time, four bytes that are skipped here, then the subpicture
    // unit. The unit begins with its own length, so 12 bytes are the least needed to read that.
    while (p + 12 <= sup.size()) {
        if (sup[p] != 'S' || sup[p + 1] != 'P')
            return QStringLiteral("%1: no \"SP\" at %2").arg(supFile).arg(p);
        // The time is little-endian, while the unit's length on the next line is big-endian.
        const quint32 pts = u8(sup, p + 2) | (u8(sup, p + 3) << 8) | (u8(sup, p + 4) << 16) | (u8(sup, p + 5) << 24);
        const int size = int((u8(sup, p + 10) << 8) | u8(sup, p + 11));
        // size counts its own two bytes, and the unit starts at p + 10, hence the sum in the
        // bounds check.
        if (size < 4 || p + 10 + size > sup.size())
            return QStringLiteral("%1: packet at %2 runs past the end").arg(supFile).arg(p);
        const QByteArray spu = sup.mid(p + 10, size);
        // Times are in 90 kHz ticks: 5445000 / 90 is 60500 ms, written as 00:01:00:500.
        const qint64 ms = pts / 90;
        // ps.size() is taken before this unit's packs are appended, so filepos is the offset of
        // its first pack. It is hexadecimal: after a single 2048-byte pack the next unit is at
        // 000000800.
        idx += QStringLiteral("timestamp: %1:%2:%3:%4, filepos: %5\n")
                   .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
                   .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
                   .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                   .arg(ms % 1000, 3, 10, QLatin1Char('0'))
                   .arg(ps.size(), 9, 16, QLatin1Char('0'))
                   .toLatin1();
        // one 2048-byte pack per piece: pack header, PES of private stream 1
        // (substream 0x20), the PTS in the first piece, padding to the end
        for (qsizetype done = 0; done < spu.size();) {
            QByteArray pack = QByteArray::fromHex("000001ba4400040004010189c3f8");
            const bool first = done == 0;
            const int header = first ? 5 : 0;
            // What is left after the 14-byte pack header, the 9 fixed PES bytes, the optional PTS
            // and the substream byte: 2019 bytes in the first pack and 2024 in later ones. A
            // 3000-byte unit is split into 2019 and 981.
            const int room = 2048 - 14 - 9 - header - 1;
            const QByteArray piece = spu.mid(done, room);
            // The length counts everything after its own field: three flag and length bytes, the
            // PTS, the substream byte and the piece. For a full first pack that is 3 + 5 + 1 +
            // 2019 = 2028, and with the 20 bytes before it the pack is 2048.
            const int pesLength = 3 + header + 1 + int(piece.size());
            pack += QByteArray::fromHex("000001bd");
            pack += char(pesLength >> 8);
            pack += char(pesLength & 0xFF);
            pack += char(0x81);
            pack += char(first ? 0x80 : 0x00);
            pack += char(header);
            if (first) {
                // The PTS is spread over five bytes in groups of 3, 15 and 15 bits, each group
                // closed by a marker bit of 1. A pts of 90000 becomes 21 00 05 BF 21. The 33rd bit
                // is always 0 because pts holds 32.
                pack += char(0x21 | ((pts >> 29) & 0x0E));
                pack += char(pts >> 22);
                pack += char(0x01 | ((pts >> 14) & 0xFE));
                pack += char(pts >> 7);
                pack += char(0x01 | ((pts << 1) & 0xFE));
            }
            pack += char(0x20);
            pack += piece;
            if (pack.size() < 2048) {
                // The padding packet needs 6 bytes for its start code and length. With 981 bytes
                // of data the pack is at 1005 and pad is 1037; with fewer than 6 bytes left pad is
                // negative and plain 0xFF bytes fill the rest.
                const int pad = 2048 - int(pack.size()) - 6;
                if (pad >= 0) {
                    pack += QByteArray::fromHex("000001be");
                    pack += char(pad >> 8);
                    pack += char(pad & 0xFF);
                    pack += QByteArray(pad, char(0xFF));
                } else
                    pack += QByteArray(2048 - pack.size(), char(0xFF));
            }
            ps += pack;
            done += piece.size();
        }
        p += 10 + size;
    }
    QFile sub(outBase + QStringLiteral(".sub")), index(outBase + QStringLiteral(".idx"));
    // Writing waits until the whole input has been walked, so a malformed packet leaves no output
    // files behind.
    if (!sub.open(QIODevice::WriteOnly) || sub.write(ps) != ps.size() || !index.open(QIODevice::WriteOnly)
        || index.write(idx) != idx.size())
        return QStringLiteral("cannot write %1.sub/.idx").arg(outBase);
    return QString();
}

// Over black a channel shows colour times alpha; over white it shows the same plus 255 - alpha.
// The difference therefore gives alpha, and the black render divided by alpha gives the colour.
// Both images must have the same size, as overWhite is read at overBlack's coordinates.
QImage unblend(const QImage& overBlack, const QImage& overWhite)
{
    QImage out(overBlack.size(), QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QRgb b = overBlack.pixel(x, y), w = overWhite.pixel(x, y);
            // Averaging the three channels evens out their rounding. Black 100 and white 227 in
            // every channel give diff 127, alpha 128 and colour 100 * 255 / 128 = 199.
            const int diff = ((qRed(w) - qRed(b)) + (qGreen(w) - qGreen(b)) + (qBlue(w) - qBlue(b))) / 3;
            const int a = qBound(0, 255 - diff, 255);
            // A fully transparent pixel has no recoverable colour; it becomes 0, which also avoids
            // dividing by zero.
            auto c = [a](int v) { return a == 0 ? 0 : qBound(0, v * 255 / a, 255); };
            out.setPixel(x, y, qRgba(c(qRed(b)), c(qGreen(b)), c(qBlue(b)), a));
        }
    return out;
}

QString spuunmuxCaptions(const QString& subFile, QVector<Decoded>& out)
{
    out.clear();
    QTemporaryDir dir;
    if (!dir.isValid())
        return QStringLiteral("no temporary folder");
    // the colours come from the "palette:" line of the IDX beside the SUB
    QStringList args{QStringLiteral("-o"), dir.filePath(QStringLiteral("s"))};
    QFile idx(QFileInfo(subFile).absolutePath() + QLatin1Char('/') + QFileInfo(subFile).completeBaseName()
              + QStringLiteral(".idx"));
    // The IDX is optional: without it, or without a palette line in it, spuunmux runs with no -p.
    if (idx.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : idx.readAll().split('\n')) {
            if (!line.startsWith("palette:"))
                continue;
            QFile rgb(dir.filePath(QStringLiteral("palette.rgb")));
            if (!rgb.open(QIODevice::WriteOnly))
                return QStringLiteral("cannot write the palette for spuunmux");
            // Skips the 8 characters of "palette:" and writes one colour per line.
            for (const QByteArray& c : line.mid(8).split(','))
                rgb.write(c.trimmed() + '\n');
            // Closing flushes the colours to disk before spuunmux opens the file.
            rgb.close();
            args << QStringLiteral("-p") << rgb.fileName();
            break;
        }
    }
    args << subFile;
    QByteArray o, e;
    const int rc = runTool(QStringLiteral("spuunmux"), args, &o, &e);
    if (rc != 0)
        return toolFailed(QStringLiteral("spuunmux"), rc, e);
    QFile xml(dir.filePath(QStringLiteral("s.xml")));
    if (!xml.open(QIODevice::ReadOnly))
        return QStringLiteral("spuunmux wrote no index: %1").arg(QString::fromLocal8Bit(e.left(400)));
    QXmlStreamReader r(&xml);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.name() != QLatin1String("spu"))
            continue;
        const auto a = r.attributes();
        Decoded d;
        d.startMs = clockToMs(a.value(QLatin1String("start")).toString());
        d.endMs = a.hasAttribute(QLatin1String("end")) ? clockToMs(a.value(QLatin1String("end")).toString()) : -1;
        d.forced = a.value(QLatin1String("force")) == QLatin1String("yes") ? 1 : 0;
        // The images lie in the temporary folder, which is removed when this function returns, so
        // the pixels must be loaded here and not merely referred to by path.
        QImage img(a.value(QLatin1String("image")).toString());
        if (img.isNull())
            return QStringLiteral("spuunmux image %1 does not load").arg(a.value(QLatin1String("image")).toString());
        d.image = img.convertToFormat(QImage::Format_ARGB32);
        d.rect = QRect(a.value(QLatin1String("xoffset")).toInt(), a.value(QLatin1String("yoffset")).toInt(),
                       img.width(), img.height());
        out << d;
    }
    // atEnd() is also true after a parse error, so a broken index ends the loop like a complete
    // one and is told apart only here.
    if (r.hasError())
        return QStringLiteral("spuunmux index unreadable: %1").arg(r.errorString());
    return QString();
}

QString mkvIdentify(const QString& file, QString& codec, QString& language)
{
    QByteArray o, e;
    const int rc = runTool(QStringLiteral("mkvmerge"), {QStringLiteral("-J"), file}, &o, &e);
    // Both streams go into the message because mkvmerge prints its errors on standard output.
    if (rc != 0)
        return toolFailed(QStringLiteral("mkvmerge -J"), rc, o + e);
    const QJsonObject root = QJsonDocument::fromJson(o).object();
    // Output that is not JSON, or has no "tracks", gives an empty array and so ends in the
    // no-track message below.
    const QJsonArray tracks = root.value(QLatin1String("tracks")).toArray();
    if (tracks.isEmpty())
        return QStringLiteral("mkvmerge finds no track in %1").arg(file);
    const QJsonObject t = tracks.first().toObject();
    codec = t.value(QLatin1String("codec")).toString();
    language = t.value(QLatin1String("properties")).toObject().value(QLatin1String("language")).toString();
    return QString();
}

QString mkvTimestamps(const QString& file, const QString& workDir, QVector<double>& startsMs)
{
    startsMs.clear();
    // Both files stay in workDir afterwards, and inputs with the same base name share them, so a
    // later call overwrites the earlier result.
    const QString mks = QDir(workDir).filePath(QFileInfo(file).completeBaseName() + QStringLiteral("-probe.mks"));
    const QString ts = QDir(workDir).filePath(QFileInfo(file).completeBaseName() + QStringLiteral("-probe.txt"));
    QByteArray o, e;
    int rc = runTool(QStringLiteral("mkvmerge"), {QStringLiteral("-q"), QStringLiteral("-o"), mks, file}, &o, &e);
    if (rc != 0)   // 1 means warnings only
        if (rc != 1)
            return toolFailed(QStringLiteral("mkvmerge"), rc, o + e);
    // "0:" selects track 0, the first one in the file just made.
    rc = runTool(QStringLiteral("mkvextract"), {mks, QStringLiteral("timestamps_v2"), QStringLiteral("0:") + ts}, &o, &e);
    if (rc != 0)
        return toolFailed(QStringLiteral("mkvextract"), rc, o + e);
    QFile f(ts);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("mkvextract wrote no timestamps");
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith('#') || line.trimmed().isEmpty())
            continue;
        startsMs << line.trimmed().toDouble();
    }
    // the last line is the end of the last block
    if (!startsMs.isEmpty())
        startsMs.removeLast();
    return QString();
}

QVector<PgsSegment> pgsSegments(const QByteArray& sup, qsizetype* walked)
{
    QVector<PgsSegment> out;
    const auto byte = [&](qsizetype at) { return int(uchar(sup[at])); };
    const auto dword = [&](qsizetype at) {
        // The top byte is widened before the shift so that times from 0x80000000 up stay positive.
        return (qint64(byte(at)) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
    };
    qsizetype p = 0;
    // A header is 13 bytes: "PG", PTS, DTS, a type byte and a big-endian size that does not count
    // the header.
    while (p + 13 <= sup.size() && sup[p] == 'P' && sup[p + 1] == 'G') {
        const int size = (byte(p + 11) << 8) | byte(p + 12);
        if (p + 13 + size > sup.size())
            break;
        out << PgsSegment{p, byte(p + 10), dword(p + 2), dword(p + 6), size};
        p += 13 + size;
    }
    // p rests on the first header that did not fit, so a walk over the complete data gives walked
    // equal to sup.size().
    if (walked)
        *walked = p;
    return out;
}

QVector<PgsComposition> pgsCompositions(const QByteArray& sup, qsizetype* walked)
{
    QVector<PgsComposition> out;
    const auto byte = [&](qsizetype at) { return int(uchar(sup[at])); };
    for (const PgsSegment& s : pgsSegments(sup, walked)) {
        const qsizetype data = s.offset + 13;
        // Type 0x16 is the composition. The object count at data + 10 is the last byte read, so
        // shorter segments are skipped to stay inside their own data.
        if (s.type == 0x16 && s.size >= 11)
            out << PgsComposition{s.pts, s.dts, byte(data + 7), byte(data + 10), byte(data + 8) == 0x80};
    }
    return out;
}

QString pgsDecodeOrderProblem(const QByteArray& sup)
{
    // Below any time a header can hold, so the first segment checked passes the order test.
    qint64 lastDts = -1;
    for (const PgsSegment& s : pgsSegments(sup)) {
        if (s.type != 0x15 && s.type != 0x16 && s.type != 0x17)
            continue;
        const QString segment = QStringLiteral("segment 0x%1 at offset %2 (PTS %3, DTS %4)")
                                    .arg(s.type, 2, 16, QLatin1Char('0')).arg(s.offset).arg(s.pts).arg(s.dts);
        if (s.dts > s.pts)
            return segment + QStringLiteral(": presented before it is decoded");
        // Equal times are allowed. DTS 900, 900, 850 is reported at the third segment.
        if (s.dts < lastDts)
            return segment + QStringLiteral(": decoded before the segment before it (DTS %1)").arg(lastDts);
        lastDts = s.dts;
    }
    return QString();
}

QString xmllintCheck(const QString& file)
{
    QByteArray o, e;
    const int rc = runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file}, &o, &e);
    // Anything on standard error counts as a failure even with exit code 0, so the message can
    // read "exit 0".
    return rc == 0 && e.trimmed().isEmpty() ? QString() : toolFailed(QStringLiteral("xmllint"), rc, e);
}

QString bdnXmlCaptions(const QString& file, QVector<Decoded>& out, double* frameRate, QSize* screen)
{
    out.clear();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open %1").arg(file);
    QXmlStreamReader r(&f);
    double fps = 0;
    // fps is captured by reference and is 0 until the Format element is read. An Event that came
    // before it would get -1 for both times.
    auto tcToMs = [&fps](const QString& tc) {
        const QStringList p = tc.split(QLatin1Char(':'));
        if (p.size() != 4 || fps <= 0)
            return -1.0;
        // Timecodes count whole frames at the rounded rate, but each frame lasts as long as the
        // true rate says. At 24000/1001, "00:00:10:12" is 10 * 24 + 12 = 252 frames, which is
        // 10510.5 ms and not 10500.
        const int base = int(std::lround(fps));
        const qint64 frames = ((p[0].toLongLong() * 60 + p[1].toLongLong()) * 60 + p[2].toLongLong()) * base
            + p[3].toLongLong();
        return double(frames) * 1000.0 / fps;
    };
    Decoded cur;
    const QString folder = QFileInfo(file).absolutePath();
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        const auto a = r.attributes();
        if (r.name() == QLatin1String("Format")) {
            fps = a.value(QLatin1String("FrameRate")).toDouble();
            // The header holds rounded rates; the exact fractions keep times from drifting over a
            // long film.
            if (std::fabs(fps - 23.976) < 0.001)
                fps = 24000.0 / 1001.0;
            else if (std::fabs(fps - 29.97) < 0.001)
                fps = 30000.0 / 1001.0;
            else if (std::fabs(fps - 59.94) < 0.001)
                fps = 60000.0 / 1001.0;
            if (screen) {
                const QString v = a.value(QLatin1String("VideoFormat")).toString();
                *screen = v == QLatin1String("480i") ? QSize(720, 480)
                    : v == QLatin1String("576i")     ? QSize(720, 576)
                    : v == QLatin1String("720p")     ? QSize(1280, 720)
                    : v == QLatin1String("1440x1080") ? QSize(1440, 1080)
                                                      : QSize(1920, 1080);
            }
        } else if (r.name() == QLatin1String("Event")) {
            // Starting afresh keeps the rect and image of the previous event out of this one.
            cur = Decoded();
            cur.startMs = tcToMs(a.value(QLatin1String("InTC")).toString());
            cur.endMs = tcToMs(a.value(QLatin1String("OutTC")).toString());
            cur.forced = a.value(QLatin1String("Forced")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        } else if (r.name() == QLatin1String("Graphic")) {
            // Each Graphic is appended with the times and forced flag of the Event it sits in, so
            // an event with two graphics gives two entries.
            cur.rect = QRect(a.value(QLatin1String("X")).toInt(), a.value(QLatin1String("Y")).toInt(),
                             a.value(QLatin1String("Width")).toInt(), a.value(QLatin1String("Height")).toInt());
            const QString png = r.readElementText().trimmed();
            QImage img(QDir(folder).filePath(png));
            if (img.isNull())
                return QStringLiteral("%1: PNG %2 does not load").arg(file, png);
            // Keeps the rule that rect and image agree in size, which callers placing the image
            // rely on.
            if (img.size() != cur.rect.size())
                return QStringLiteral("%1: PNG %2 is %3x%4, the index says %5x%6")
                    .arg(file, png)
                    .arg(img.width())
                    .arg(img.height())
                    .arg(cur.rect.width())
                    .arg(cur.rect.height());
            cur.image = img.convertToFormat(QImage::Format_ARGB32);
            out << cur;
        }
    }
    if (r.hasError())
        return QStringLiteral("%1: %2").arg(file, r.errorString());
    if (frameRate)
        *frameRate = fps;
    return QString();
}

QString ownReaderCaptions(const QString& file, QVector<Decoded>& out, QSize* screen)
{
    out.clear();
    QObject owner;
    SubtitleProcessor p(&owner);
    // The readers report errors by throwing a QString; the catch below turns it into the returned
    // text.
    try {
        p.fileName = file;
        const QFileInfo fi(file);
        const QString suffix = fi.suffix().toLower();
        const QString ifo = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".ifo");
        // The order matters: a name with none of the first three suffixes is read as a DVD SUP
        // when an .ifo with the same base name lies beside it, and goes to loadSupStream
        // otherwise.
        if (suffix == QLatin1String("xml"))
            p.loadBdnXmlStream();
        else if (suffix == QLatin1String("idx"))
            p.loadDvdStream(StreamType::Idx, true);
        else if (suffix == QLatin1String("sub"))
            p.loadDvdStream(StreamType::Sub, true);
        else if (suffix == QLatin1String("ifo") || QFileInfo::exists(ifo)) {
            // The caller may name either file of the pair; the reader is pointed at the .sup in
            // both cases.
            p.fileName = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".sup");
            p.loadDvdStream(StreamType::SpSup, false);
        } else
            p.loadSupStream();
        Substream* s = p.substream.data();
        if (!s)
            return QStringLiteral("%1: no stream loaded").arg(file);
        for (int i = 0; i < s->frameCount(); ++i) {
            // image() takes no index, so frame i has to be decoded before its picture and position
            // are read.
            s->decode(i);
            const Subpicture* sp = s->subpicture(i);
            Decoded d;
            d.startMs = sp->startTime / 90.0;
            d.endMs = sp->endTime / 90.0;
            d.forced = s->isForced(i) ? 1 : 0;
            d.image = s->image().convertToFormat(QImage::Format_ARGB32);
            d.rect = QRect(sp->xOffset(), sp->yOffset(), d.image.width(), d.image.height());
            // Overwritten for each caption, so the size of the last one remains; with no captions
            // screen is left untouched.
            if (screen)
                *screen = QSize(sp->screenWidth, sp->screenHeight);
            out << d;
        }
    } catch (const QString& message) {
        return QStringLiteral("%1: %2").arg(file, message);
    }
    return QString();
}

QRect visibleBounds(const QImage& argb, int minAlpha)
{
    // The bounds start inside out, so the first pixel that passes sets all four, and x1 still at
    // -1 means none did.
    int x0 = argb.width(), y0 = argb.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) >= minAlpha) {
                x0 = qMin(x0, x);
                y0 = qMin(y0, y);
                x1 = qMax(x1, x);
                y1 = qMax(y1, y);
            }
    // Both corners are inclusive: x0 = 10 and x1 = 19 give a width of 10.
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

} // namespace CaptionDecoders
