/*
 * Builds caption inputs for conversion tests from the tables held here. BDN XML with PNG images
 * and the HD-DVD SUP are assembled directly, and the remaining formats come from running the
 * conversion engine on that XML, so makeAll has to write the XML first. pixelClass is the one rule
 * behind both the PNG images and the HD-DVD bitmaps, and a checker can ask it what a pixel should
 * be. Failure travels as text: an empty path from the writers, a non-empty message from convert.
 */
#include "ConformanceFixtures.h"

#include "Constants.h"
#include "HdFieldWriter.h"
#include "SubtitleProcessor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

namespace ConformanceFixtures {

namespace {

// Milliseconds to 90 kHz ticks: ms(3000) is 270000.
constexpr int ms(int v) { return v * 90; }

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}


// Builds one packet. Its inner offsets count from byte 10, the fifth of the six zero bytes: two
// zeros, the length and seq0 fill 10 bytes, so the bitmap starts at offset 10. Adding or moving a
// part means adjusting evenRel, seq0, seq1 and length to match.
QByteArray hdPacket(const Caption& c)
{
    const int w = c.rect.width(), h = c.rect.height();
    // Even and odd rows are encoded apart and stored one field after the other. The PixelClass
    // value serves as the palette index, so the palette and alpha entries must keep the order of
    // the enum.
    FieldWriter even(w), odd(w);
    for (int y = 0; y < h; ++y) {
        QVector<int> row(w);
        for (int x = 0; x < w; ++x)
            row[x] = pixelClass(x, y, w, h);
        (y % 2 == 0 ? even : odd).row(row);
    }
    const QByteArray rle = even.bytes + odd.bytes;

    // Palette: entries 0..3 as transparent, white, black, grey (Y, Cr, Cb).
    QByteArray palette(768, '\0');
    const int yCrCb[4][3] = {{16, 128, 128}, {235, 128, 128}, {16, 128, 128}, {126, 128, 128}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            palette[3 * i + k] = char(yCrCb[i][k]);
    QByteArray alpha(256, char(0xFF));   // 255 = transparent
    alpha[1] = 0;
    alpha[2] = 0;
    alpha[3] = char(127);                // alpha 128

    // Each pair of 12-bit coordinates is packed into three bytes, with the right and bottom edges
    // inclusive. The first HD caption spans x 400 to 999, 0x190 to 0x3E7, which gives 19 03 E7.
    const int x1 = c.rect.x(), y1 = c.rect.y(), x2 = c.rect.right(), y2 = c.rect.bottom();
    QByteArray area(1, char(0x85));
    area += char(x1 >> 4);
    area += char(((x1 & 15) << 4) | ((x2 >> 8) & 15));
    area += char(x2 & 255);
    area += char(y1 >> 4);
    area += char(((y1 & 15) << 4) | ((y2 >> 8) & 15));
    area += char(y2 & 255);

    const quint32 evenRel = 10, oddRel = 10 + quint32(even.bytes.size());
    const QByteArray commands = QByteArray(1, char(0x83)) + palette + QByteArray(1, char(0x84)) + alpha + area
        + QByteArray(1, char(0x86)) + be32(evenRel) + be32(oddRel) + char(0xFF);

    // The 7 covers two delay bytes, a four-byte offset and the start command in front of the
    // set-up commands; the 6 + 2 covers the same header and the two closing bytes of the second
    // sequence.
    const int seq0 = 10 + int(rle.size());
    const int seq1 = seq0 + 7 + int(commands.size());
    const int length = seq1 + 6 + 2;
    // Counted in units of 1024 ticks with the rest dropped, and stored in 16 bits, so it has to
    // stay below 65536. A length of 230400 ticks gives 225.
    const int stopDelay = (c.end - c.start) / 1024;

    QByteArray p("SP");
    // The start time goes in with its lowest byte first, unlike the offsets from be32: 180000
    // becomes 20 BF 02 00.
    for (int i = 0; i < 4; ++i)
        p += char((quint32(c.start) >> (8 * i)) & 0xFF);
    p += QByteArray(6, '\0');
    p += be32(quint32(length));
    p += be32(quint32(seq0));
    p += rle;
    // first control sequence: start of display, then the set-up commands
    p += QByteArray(2, '\0');
    p += be32(quint32(seq1));
    p += char(0x01);
    p += commands;
    // second: end of display after the delay
    p += char(stopDelay >> 8);
    p += char(stopDelay & 0xFF);
    // The last sequence names its own offset as the next one, which ends the chain.
    p += be32(quint32(seq1));
    p += QByteArray::fromHex("02ff");
    return p;
}

// A part of a frame is dropped, so times should be multiples of 3600 ticks. ms(3600) is 324000
// ticks or 90 frames, written 00:00:03:15.
QString timecode(int ticks)
{
    const int frames = ticks / 3600;   // 25 fps
    const int f = frames % 25, s = frames / 25;
    return QString::asprintf("%02d:%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60, f);
}

// Counts as success only when all bytes were written and flushed. The folder has to exist already.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.flush();
}

} // namespace

QSize screen() { return QSize(720, 576); }
double frameRate() { return 25.0; }

const QVector<Caption>& captions()
{
    // Every time is a multiple of 40 ms, one frame at 25 fps, so the timecodes in the XML lose
    // nothing.
    static const QVector<Caption> list = {
        {ms(1000), ms(3000), QRect(100, 420, 300, 60), false},
        {ms(3600), ms(5000), QRect(210, 40, 200, 40), true},
        {ms(5200), ms(5400), QRect(50, 480, 120, 30), false},
        {ms(6000), ms(8000), QRect(380, 500, 280, 50), false},
    };
    return list;
}

// The border is tested first, so diagonals never break it. Adding 1024, a multiple of 16, keeps
// the diagonal's phase while lifting negative differences: (10, 8) gives 1026 % 16 = 2 and is
// grey, (11, 8) gives 3 and is white.
PixelClass pixelClass(int x, int y, int w, int h)
{
    if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2)
        return Black;
    if ((x - y + 64 * 16) % 16 < 3)
        return Grey;
    return White;
}

// The colours are indexed by PixelClass, so their order is tied to the enum.
QImage captionImage(const QSize& size)
{
    QImage img(size, QImage::Format_ARGB32);
    const QRgb colours[4] = {qRgba(0, 0, 0, 0), qRgba(255, 255, 255, 255), qRgba(0, 0, 0, 255),
                             qRgba(128, 128, 128, 128)};
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, colours[pixelClass(x, y, size.width(), size.height())]);
    return img;
}

QSize hdScreen() { return QSize(1920, 1080); }

// 225 units are 230400 ticks, or 2.56 s, so hdPacket's division leaves no rest and the end times
// survive exactly.
const QVector<Caption>& hdCaptions()
{
    // Durations are whole multiples of the format's 1024-tick delay unit.
    static const QVector<Caption> list = {
        {ms(2000), ms(2000) + 225 * 1024, QRect(400, 900, 600, 80), false},
        {ms(6000), ms(6000) + 450 * 1024, QRect(800, 60, 300, 50), false},
        {ms(12000), ms(12000) + 225 * 1024, QRect(100, 950, 1000, 70), false},
    };
    return list;
}

// The tall second caption covers rows 2 to 1076, leaving two free rows above it and three below.
const QVector<Caption>& fullHdCaptions()
{
    static const QVector<Caption> list = {
        {ms(1000), ms(3000), QRect(600, 900, 400, 60), false},
        {ms(3600), ms(5000), QRect(800, 2, 300, 1075), false},
        {ms(6000), ms(8000), QRect(100, 60, 500, 50), false},
    };
    return list;
}

QString writeBdnXml(const QString& dir, const QString& base)
{
    return writeBdnXml(dir, base, captions(), screen());
}

// The list must not be empty, since its first and last captions supply the event range. An image
// that cannot be saved ends the work with an empty path, before any XML is written.
QString writeBdnXml(const QString& dir, const QString& base, const QVector<Caption>& list, const QSize& screen)
{
    // The index found also selects the format name, so both tables must run in parallel. A screen
    // that matches no entry is labelled as Pal.
    int resolution = Pal;
    for (int r = 0; r < resolutionSizes.size(); ++r)
        if (QSize(resolutionSizes[r][0], resolutionSizes[r][1]) == screen)
            resolution = r;
    QString xml;
    xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<BDN Version=\"0.93\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xsi:noNamespaceSchemaLocation=\"BD-03-006-0093b BDN File Format.xsd\">\n"
                          "  <Description>\n"
                          "    <Name Title=\"fixture\" Content=\"\"/>\n"
                          "    <Language Code=\"eng\"/>\n"
                          "    <Format VideoFormat=\"%1\" FrameRate=\"25\" DropFrame=\"False\"/>\n")
               .arg(xmlResolutionNames[resolution]);
    xml += QStringLiteral("    <Events Type=\"Graphic\" FirstEventInTC=\"%1\" LastEventOutTC=\"%2\" NumberofEvents=\"%3\"/>\n"
                          "  </Description>\n  <Events>\n")
               .arg(timecode(list.first().start), timecode(list.last().end))
               .arg(list.size());
    for (int i = 0; i < list.size(); ++i) {
        const Caption& c = list[i];
        // The XML names the image without a folder, so both have to stay in the same directory.
        const QString png = QStringLiteral("%1_%2.png").arg(base).arg(i + 1, 4, 10, QLatin1Char('0'));
        if (!captionImage(c.rect.size()).save(QDir(dir).filePath(png), "PNG"))
            return QString();
        xml += QStringLiteral("    <Event InTC=\"%1\" OutTC=\"%2\" Forced=\"%3\">\n"
                              "      <Graphic Width=\"%4\" Height=\"%5\" X=\"%6\" Y=\"%7\">%8</Graphic>\n"
                              "    </Event>\n")
                   .arg(timecode(c.start), timecode(c.end), c.forced ? QStringLiteral("True") : QStringLiteral("False"))
                   .arg(c.rect.width())
                   .arg(c.rect.height())
                   .arg(c.rect.x())
                   .arg(c.rect.y())
                   .arg(png);
    }
    xml += QStringLiteral("  </Events>\n</BDN>\n");
    const QString path = QDir(dir).filePath(base + QStringLiteral(".xml"));
    return writeFile(path, xml.toUtf8()) ? path : QString();
}

QString writeHdDvdSup(const QString& path)
{
    QByteArray data;
    for (const Caption& c : hdCaptions())
        data += hdPacket(c);
    return writeFile(path, data) ? path : QString();
}

// The steps depend on each other: the file name is set before loading, target captions are built
// from what was loaded, and the output mode is chosen before the export. Only exceptions of type
// QString are turned into a message; others pass through to the caller.
QString convert(const QString& source, const QString& target)
{
    QObject owner;   // with an owner the engine's log stays off standard output
    SubtitleProcessor p(&owner);
    try {
        p.fileName = source;
        // A source that is neither xml nor idx is read as a DVD stream when an .ifo with the same
        // base name lies beside it, otherwise by loadSupStream. A stray .ifo therefore changes how
        // a Blu-ray SUP is read.
        const QString suffix = QFileInfo(source).suffix().toLower();
        if (suffix == QLatin1String("xml"))
            p.loadBdnXmlStream();
        else if (suffix == QLatin1String("idx"))
            p.loadDvdStream(StreamType::Idx, true);
        else if (QFileInfo::exists(QFileInfo(source).path() + QLatin1Char('/') + QFileInfo(source).completeBaseName()
                                   + QStringLiteral(".ifo")))
            p.loadDvdStream(StreamType::SpSup, false);
        else
            p.loadSupStream();
        p.buildTargetCaptions();
        const QString out = QFileInfo(target).suffix();
        p.setOutputMode(out == QLatin1String("idx") || out == QLatin1String("sub") ? SubIdx
                        : out == QLatin1String("ifo")                             ? SupIfo
                        : out == QLatin1String("xml")                             ? XmlPng
                                                                                  : BluRaySup);
        p.exportStream(target);
    } catch (const QString& message) {
        return message.isEmpty() ? QStringLiteral("conversion failed") : message;
    }
    return QString();
}

QString writeFullHdSup(const QString& dir)
{
    const QString xmlDir = QDir(dir).filePath(QStringLiteral("full-hd-xml"));
    const QString supDir = QDir(dir).filePath(QStringLiteral("full-hd-sup"));
    if (!QDir().mkpath(xmlDir) || !QDir().mkpath(supDir))
        return QString();
    const QString xml = writeBdnXml(xmlDir, QStringLiteral("captions"), fullHdCaptions(), QSize(1920, 1080));
    const QString sup = QDir(supDir).filePath(QStringLiteral("captions.sup"));
    // convert returns an empty text on success, so isEmpty() is the good case here; it is not
    // called when the XML failed.
    return !xml.isEmpty() && convert(xml, sup).isEmpty() ? sup : QString();
}

// Stops at the first failure. The paths are filled in before the conversions run, so they may name
// files that do not exist; check error before using them.
FixtureSet makeAll(const QString& dir)
{
    FixtureSet set;
    auto sub = [&dir](const QString& name) {
        QDir(dir).mkpath(name);
        return QDir(dir).filePath(name);
    };
    set.xml = writeBdnXml(sub(QStringLiteral("xml")), QStringLiteral("captions"));
    set.hdSup = writeHdDvdSup(QDir(sub(QStringLiteral("hd"))).filePath(QStringLiteral("captions.sup")));
    if (set.xml.isEmpty() || set.hdSup.isEmpty()) {
        set.error = QStringLiteral("could not write the hand-made fixtures in %1").arg(dir);
        return set;
    }
    set.bdSup = QDir(sub(QStringLiteral("bd"))).filePath(QStringLiteral("captions.sup"));
    set.idx = QDir(sub(QStringLiteral("vobsub"))).filePath(QStringLiteral("captions.idx"));
    const QString ifo = QDir(sub(QStringLiteral("dvd"))).filePath(QStringLiteral("captions.ifo"));
    // Has no step of its own: it is the SUP that belongs to the .ifo target in the same folder.
    set.dvdSup = QDir(dir).filePath(QStringLiteral("dvd/captions.sup"));
    const struct { QString target; const char* what; } steps[] = {
        {set.bdSup, "Blu-ray SUP"}, {set.idx, "VobSub"}, {ifo, "DVD SUP/IFO"}};
    for (const auto& s : steps) {
        const QString e = convert(set.xml, s.target);
        if (!e.isEmpty()) {
            set.error = QStringLiteral("making the %1 fixture failed: %2").arg(QLatin1String(s.what), e);
            return set;
        }
    }
    return set;
}

} // namespace ConformanceFixtures
