// BDN XML reading and writing: index parsing, caption decoding from PNG
// files, the index writer and the round trip between the two.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <sys/types.h>

#include "Bitmap.h"
#include "Constants.h"
#include "FrameRates.h"
#include "Palette.h"
#include "ProcessorLog.h"
#include "Subpicture.h"
#include "SubtitleProcessor.h"
#include "SupXML.h"
#include "TestFiles.h"
#include "TestPaths.h"
#include "XmlSubpicture.h"

namespace {

using TestFiles::writeFile;
using TestFiles::readAll;

// Leaves the Events element open, so the text is well-formed only with footer() at its end and the
// events between them. The argument replaces the attributes of Format, which lets a test change or
// omit the video format and the frame rate.
QString header(const QString& format = QStringLiteral("VideoFormat=\"1080p\" FrameRate=\"25\""))
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<BDN Version=\"0.93\">\n"
               "  <Description>\n"
               "    <Name Title=\"Sample\" Content=\"\"/>\n"
               "    <Language Code=\"eng\"/>\n"
               "    <Format %1 DropFrame=\"False\"/>\n"
               "  </Description>\n"
               "  <Events>\n")
        .arg(format);
}

QString footer() { return QStringLiteral("  </Events>\n</BDN>\n"); }

QString eventXml(const QString& in, const QString& out, const QString& png, const QString& extra = QString(),
              const QString& graphic = QStringLiteral("Width=\"4\" Height=\"3\" X=\"100\" Y=\"200\""))
{
    // One arg call with five values fills all places in a single pass, so a "%2" inside a file
    // name stays as it is. Chained calls would replace it. Nothing is escaped, so the arguments
    // must already be valid XML.
    return QStringLiteral("    <Event InTC=\"%1\" OutTC=\"%2\" %3>\n"
                          "      <Graphic %4>%5</Graphic>\n"
                          "    </Event>\n")
        .arg(in, out, extra, graphic, png);
}

// An opaque true-colour PNG; transparent where `visible` leaves it out.
void savePng(const QString& path, int w, int h, QRect visible = QRect(), QRgb colour = 0xffffffffu)
{
    QImage img(w, h, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it is cleared to transparent before the visible part
    // is drawn.
    img.fill(0u);
    if (visible.isNull())
        visible = QRect(0, 0, w, h);
    // right() and bottom() of a QRect are the last column and row inside it, hence the <= in both
    // loops. A rectangle at 3 with width 5 fills columns 3 to 7.
    for (int y = visible.top(); y <= visible.bottom(); ++y)
        for (int x = visible.left(); x <= visible.right(); ++x)
            img.setPixel(x, y, colour);
    // A failure here leaves only this helper. The calling test is marked as failed but runs on.
    QVERIFY(img.save(path, "PNG"));
}

// Returns the thrown text, or a null string when nothing was thrown, so comparing with a non-empty
// message also proves that the call failed. Exceptions of other types pass through.
QString throwsMessage(const std::function<void()>& f)
{
    try {
        f();
    } catch (const QString& s) {
        return s;
    }
    return QString();
}

} // namespace

// Every test writes a small index, and PNGs where it decodes, into its own temporary folder. The
// usual order is parseBdnIndex, which fills the caption list, and then decode(i), which reads the
// PNG of one caption and sets the bitmap and palette. The writer tests feed the output back
// through the same reader.
class TestSupXML : public QObject
{
    Q_OBJECT

private slots:
    void timecodeBase_data();
    void timecodeBase();
    void pngFileName_data();
    void pngFileName();

    void readsIndex();
    void timecodes_data();
    void timecodes();
    void videoFormat_data();
    void videoFormat();
    void forcedFlag_data();
    void forcedFlag();
    void frameRate_data();
    void frameRate();
    void graphicValues();
    void logMessages_data();
    void logMessages();
    void parseFailures_data();
    void parseFailures();

    void keepPaletteRule_data();
    void keepPaletteRule();
    void cropsToVisiblePixels_data();
    void cropsToVisiblePixels();
    void redecodeWithAnotherAlphaCrop();
    void imageSizeWins();
    void imageMagickPngs_data();
    void imageMagickPngs();
    void decodeFailures_data();
    void decodeFailures();

    void karaokeSample();

    void writerGoldenBytes();
    void writerOneHourAt23976();
    void writerFrameRate_data();
    void writerFrameRate();
    void writerRefusesEmptyList();
    void writerUnwritableTarget();
    void writerEscapesAndRoundTrips();
    void writerRoundTrip();
};

// Time codes count whole frames, so the rates of the form n * 1000 / 1001 use the next whole
// number as their base, and so does 23.975.
void TestSupXML::timecodeBase_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("base");
    QTest::newRow("23.975") << 23.975 << 24.0;
    QTest::newRow("24000/1001") << 24000.0 / 1001.0 << 24.0;
    QTest::newRow("30000/1001") << 30000.0 / 1001.0 << 30.0;
    QTest::newRow("60000/1001") << 60000.0 / 1001.0 << 60.0;
    QTest::newRow("25") << 25.0 << 25.0;
    QTest::newRow("50") << 50.0 << 50.0;
    // This is 29.97 as typed, not 30000 / 1001 = 29.97002997..., so it is returned unchanged.
    // QCOMPARE allows doubles only a tiny relative difference and keeps the two apart.
    QTest::newRow("29.97 inexact") << 29.97 << 29.97;
}

void TestSupXML::timecodeBase()
{
    QFETCH(double, fps);
    QFETCH(double, base);
    QCOMPARE(SupXML::timecodeBase(fps), base);
}

// Only the last suffix is removed from the path. The number is padded to four digits and simply
// grows when it needs more, and a "%1" in the path must not be taken for a placeholder.
void TestSupXML::pngFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "/data/movie.xml" << 7 << "/data/movie_0007.png";
    QTest::newRow("two suffixes") << "/data/movie.en.xml" << 1 << "/data/movie.en_0001.png";
    QTest::newRow("five digits") << "/data/movie.xml" << 12345 << "/data/movie_12345.png";
    QTest::newRow("percent in name") << "/data/a%1b.xml" << 3 << "/data/a%1b_0003.png";
}

void TestSupXML::pngFileName()
{
    QFETCH(QString, path);
    QFETCH(int, number);
    QFETCH(QString, expected);
    QCOMPARE(SupXML::pngFileName(path, number), expected);
}

void TestSupXML::readsIndex()
{
    QTemporaryDir dir;
    // The file name is surrounded by spaces and a line break, which must be stripped while the
    // space inside it stays.
    QString xml = header() + eventXml("00:00:01:12", "00:00:02:00", "  spaced name.png \n", "Forced=\"True\"")
                        + eventXml("00:00:03:00", "00:00:04:05", "b.png") + footer();
    // replace changes xml itself, which is why the string is not const. The event count goes into
    // the tag that header() left open.
    const QString path = writeFile(dir, "index.xml", xml.replace("<Events>", "<Events NumberofEvents=\"2\">").toUtf8());
    ProcessorLog lp;
    SupXML s(path, &lp.processor);
    QSignalSpy maxSpy(&s, &SupXML::maxProgressChanged);
    QSignalSpy curSpy(&s, &SupXML::currentProgressChanged);
    s.parseBdnIndex();

    QCOMPARE(s.title, QString("Sample"));
    QCOMPARE(s.language, QString("eng"));
    QCOMPARE(s.fps, 25.0);
    QCOMPARE(s.resolution, Hd1080);
    QCOMPARE(s.numberOfEvents, 2);
    QCOMPARE(s.frameCount(), 2);
    QCOMPARE(s.forcedFrameCount(), 1);
    QVERIFY(s.isForced(0));
    QVERIFY(!s.isForced(1));
    // At 25 fps 00:00:01:12 is 1 + 12 / 25 = 1.48 seconds, or 133200 ticks of 90 kHz. The end at
    // 00:00:04:05 is 4.2 seconds, or 378000 ticks.
    QCOMPARE(s.startTime(0), 133200);
    QCOMPARE(s.endTime(0), 180000);
    QCOMPARE(s.startTime(1), 270000);
    QCOMPARE(s.endTime(1), 378000);
    QCOMPARE(s.startOffset(1), 0);

    auto* c = static_cast<XmlSubpicture*>(s.subpicture(0));
    // The name in the index is relative to the folder of the XML file, and the caption stores the
    // full path.
    QCOMPARE(c->fileName, QDir(dir.path()).absolutePath() + QDir::separator() + "spaced name.png");
    QCOMPARE(c->imageWidth(), 4);
    QCOMPARE(c->imageHeight(), 3);
    QCOMPARE(c->xOffset(), 100);
    QCOMPARE(c->yOffset(), 200);
    // The position from the index is stored a second time. Decoding may crop the picture and move
    // x and y, and a later decode needs the untouched values to start from.
    QCOMPARE(c->originalX, 100);
    QCOMPARE(c->originalY, 200);
    QCOMPARE(c->screenWidth, 1920);
    QCOMPARE(c->screenHeight, 1080);

    // The maximum is announced once, as the number of events, and progress then counts captions up
    // to it.
    QCOMPARE(maxSpy.count(), 1);
    QCOMPARE(maxSpy.at(0).at(0).toInt(), 2);
    QCOMPARE(curSpy.count(), 2);
    QCOMPARE(curSpy.at(1).at(0).toInt(), 2);

    QVERIFY(lp.contains("Title: Sample\n"));
    QVERIFY(lp.contains("Language: eng\n"));
    QVERIFY(lp.contains("fps: 25\n"));
    QVERIFY(lp.contains("#1\n"));
    QVERIFY(lp.contains("#2\n"));
    QVERIFY(lp.contains("\nDetected 1 forced captions.\n"));
    QCOMPARE(lp.processor.errorCount, 0);
    QCOMPARE(lp.processor.warningCount, 0);
}

// The ticks are worked out with the whole-number frame base, and the rates of the form n * 1000 /
// 1001 are then stretched by 1001 / 1000. An unusable time gives 0 and one warning, but the
// caption stays in the list.
void TestSupXML::timecodes_data()
{
    QTest::addColumn<QString>("frameRate");
    QTest::addColumn<QString>("tc");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("warnings");
    QTest::newRow("25 fps") << "25" << "00:00:01:12" << 133200 << 0;
    // 24 frames per second, then stretched by 1001/1000
    QTest::newRow("23.976 short") << "23.976" << "00:00:01:12" << 135135 << 0;
    // One hour is 3600 * 90000 = 324000000 ticks, and the stretch adds 324000. Dropping the
    // stretch would put the caption 3.6 seconds too early.
    QTest::newRow("23.976 one hour") << "23.976" << "01:00:00:00" << 324324000 << 0;
    // 1621620000 still fits in a signed 32-bit number, but a 32-bit product on the way there would
    // not. The row catches arithmetic that is too narrow.
    QTest::newRow("23.976 five hours") << "23.976" << "05:00:00:00" << 1621620000 << 0;
    // Half a second is 15 frames because the base is 30: 1.5 * 90000 = 135000, stretched to
    // 135135.
    QTest::newRow("29.97 counts 30") << "29.97" << "00:00:01:15" << 135135 << 0;
    QTest::newRow("24 no stretch") << "24" << "00:00:01:12" << 135000 << 0;
    // 6:37:40 fits in 32 bits, but not after the stretch
    QTest::newRow("stretch overflows") << "23.976" << "06:37:40:00" << 0 << 1;
    QTest::newRow("garbage") << "25" << "1:2:3" << 0 << 1;
    QTest::newRow("signed") << "25" << "-00:00:01:00" << 0 << 1;
}

void TestSupXML::timecodes()
{
    QFETCH(QString, frameRate);
    QFETCH(QString, tc);
    QFETCH(int, ticks);
    QFETCH(int, warnings);
    QTemporaryDir dir;
    const QString xml = header(QString("VideoFormat=\"1080p\" FrameRate=\"%1\"").arg(frameRate))
                        + eventXml(tc, "", "a.png") + footer();
    ProcessorLog lp;
    SupXML s(writeFile(dir, "t.xml", xml.toUtf8()), &lp.processor);
    s.parseBdnIndex();
    QCOMPARE(s.frameCount(), 1);
    // A rejected time reads as 0, and the caption is still counted, as the check before this one
    // shows.
    QCOMPARE(s.startTime(0), ticks);
    QCOMPARE(s.endTime(0), 0);  // an empty OutTC is not read
    QCOMPARE(lp.processor.warningCount, warnings);
    if (warnings)
        QVERIFY(lp.contains(QString("WARNING: Invalid start time %1\n").arg(tc)));
}

// The index names the format as text, and the reader turns it into a resolution that gives every
// caption its screen size. An unknown name falls back to 1920 x 1080.
void TestSupXML::videoFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("480i") << "480i" << int(Ntsc) << 720 << 480;
    // Progressive 576 lines have no value of their own and share the one for 576i.
    QTest::newRow("576p read as 576i") << "576p" << int(Pal) << 720 << 576;
    QTest::newRow("720p stays") << "720p" << int(Hd720) << 1280 << 720;
    QTest::newRow("1440x1080") << "1440x1080" << int(Hd1440x1080) << 1440 << 1080;
    QTest::newRow("1080i") << "1080i" << int(Hd1080) << 1920 << 1080;
    QTest::newRow("unknown") << "4k" << int(Hd1080) << 1920 << 1080;
}

void TestSupXML::videoFormat()
{
    QFETCH(QString, format);
    QFETCH(int, resolution);
    QFETCH(int, width);
    QFETCH(int, height);
    QTemporaryDir dir;
    const QString xml = header(QString("VideoFormat=\"%1\" FrameRate=\"25\"").arg(format))
                        + eventXml("00:00:00:00", "00:00:01:00", "a.png") + footer();
    ProcessorLog lp;
    SupXML s(writeFile(dir, "v.xml", xml.toUtf8()), &lp.processor);
    s.parseBdnIndex();
    // The enum is compared as int because the data column holds int.
    QCOMPARE(int(s.resolution), resolution);
    QCOMPARE(s.subpicture(0)->screenWidth, width);
    QCOMPARE(s.subpicture(0)->screenHeight, height);
}

// Only the word true counts as forced, in any mix of upper and lower case. Another word or a
// missing attribute means not forced, and the forced count must follow the flag.
void TestSupXML::forcedFlag_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<bool>("forced");
    QTest::newRow("TRUE") << "Forced=\"TRUE\"" << true;
    QTest::newRow("True") << "Forced=\"True\"" << true;
    QTest::newRow("yes") << "Forced=\"yes\"" << false;
    QTest::newRow("False") << "Forced=\"False\"" << false;
    QTest::newRow("missing") << "" << false;
}

void TestSupXML::forcedFlag()
{
    QFETCH(QString, attribute);
    QFETCH(bool, forced);
    QTemporaryDir dir;
    const QString xml = header() + eventXml("00:00:00:00", "00:00:01:00", "a.png", attribute) + footer();
    ProcessorLog lp;
    SupXML s(writeFile(dir, "f.xml", xml.toUtf8()), &lp.processor);
    s.parseBdnIndex();
    QCOMPARE(s.isForced(0), forced);
    QCOMPARE(s.forcedFrameCount(), forced ? 1 : 0);
}

// A usable rate gives two numbers: the exact rate and the whole base for time codes. The rows from
// zero on are rejected with a warning, and both numbers then stay at the 23.976 default.
void TestSupXML::frameRate_data()
{
    QTest::addColumn<QString>("frameRate");
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("timecodeFps");
    QTest::addColumn<bool>("warned");
    QTest::newRow("25") << "25" << 25.0 << 25.0 << false;
    QTest::newRow("29.97") << "29.97" << 30000.0 / 1001.0 << 30.0 << false;
    QTest::newRow("23.976") << "23.976" << 24000.0 / 1001.0 << 24.0 << false;
    QTest::newRow("50") << "50" << 50.0 << 50.0 << false;
    QTest::newRow("zero") << "0" << 24000.0 / 1001.0 << 24.0 << true;
    QTest::newRow("negative") << "-25" << 24000.0 / 1001.0 << 24.0 << true;
    QTest::newRow("below one") << "0.5" << 24000.0 / 1001.0 << 24.0 << true;
    QTest::newRow("text") << "fast" << 24000.0 / 1001.0 << 24.0 << true;
    QTest::newRow("inf") << "inf" << 24000.0 / 1001.0 << 24.0 << true;
    QTest::newRow("nan") << "nan" << 24000.0 / 1001.0 << 24.0 << true;
}

void TestSupXML::frameRate()
{
    QFETCH(QString, frameRate);
    QFETCH(double, fps);
    QFETCH(double, timecodeFps);
    QFETCH(bool, warned);
    QTemporaryDir dir;
    // This header has no VideoFormat, so the rate is read without one.
    const QString xml = header(QString("FrameRate=\"%1\"").arg(frameRate))
                        + eventXml("00:00:01:00", "00:00:02:00", "a.png") + footer();
    ProcessorLog lp;
    SupXML s(writeFile(dir, "r.xml", xml.toUtf8()), &lp.processor);
    s.parseBdnIndex();
    QCOMPARE(s.fps, fps);
    QCOMPARE(s.timecodeFps, timecodeFps);
    QCOMPARE(lp.processor.warningCount, warned ? 1 : 0);
    if (warned)
        QVERIFY(lp.contains(QString("WARNING: Invalid frame rate %1, keeping 23.976 fps\n").arg(frameRate)));
    // the times follow the rate that was kept
    QCOMPARE(s.startTime(0), fps == timecodeFps ? 90000 : 90090);
}

void TestSupXML::graphicValues()
{
    QTemporaryDir dir;
    // Text, an empty value and a missing attribute (Y) all read as -1. X shows that a negative
    // number is a valid position and is not replaced by that default.
    const QString xml = header()
                        + eventXml("00:00:00:00", "00:00:01:00", "a.png", "", "Width=\"abc\" Height=\"\" X=\"-5\"")
                        + footer();
    ProcessorLog lp;
    SupXML s(writeFile(dir, "g.xml", xml.toUtf8()), &lp.processor);
    s.parseBdnIndex();
    const Subpicture* c = s.subpicture(0);
    QCOMPARE(c->imageWidth(), -1);
    QCOMPARE(c->imageHeight(), -1);
    QCOMPARE(c->xOffset(), -5);
    QCOMPARE(c->yOffset(), -1);
}

void TestSupXML::logMessages_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("captions");

    // The shared body holds one complete event, so each row can also check that the caption
    // survives the problem next to it.
    const QString body = QStringLiteral("<Events><Event InTC=\"00:00:01:00\" OutTC=\"00:00:02:00\">"
                                        "<Graphic>a.png</Graphic></Event></Events>");
    // The message comes once per element outside BDN: Events, Event and Graphic make three. The
    // caption is still read.
    QTest::newRow("no bdn root") << "<?xml version=\"1.0\"?>" + body << "ERROR: BDN tag missing\n" << 3 << 3 << 1;
    QTest::newRow("second bdn") << "<BDN><BDN/>" + body + "</BDN>"
                                << "ERROR: BDN must be used only once\n" << 1 << 1 << 1;
    QTest::newRow("unknown tag") << "<BDN><Extra Foo=\"1\"/>" + body + "</BDN>"
                                 << "ERROR: Unknown tag Extra\n" << 1 << 1 << 1;
    // The start time is valid and only the end is not, so the caption stays and the log gets a
    // warning, not an error.
    QTest::newRow("bad end time") << "<BDN><Events><Event InTC=\"00:00:01:00\" OutTC=\"x\"/></Events></BDN>"
                                  << "WARNING: Invalid end time x\n" << 1 << 0 << 1;
    // A Graphic with no event before it has no caption to describe. It must neither create one nor
    // pass its file name on to the next event.
    QTest::newRow("graphic before event ignored") << "<BDN><Graphic Width=\"9\">z.png</Graphic>" + body + "</BDN>"
                                                  << "" << 0 << 0 << 1;
    QTest::newRow("lower-case names") << "<bdn><events><event InTC=\"00:00:01:00\"/></events></bdn>"
                                      << "" << 0 << 0 << 1;
    // toUtf8 turns the leading U+FEFF into the three bytes of a UTF-8 byte-order mark, which must
    // not disturb the XML declaration behind it.
    QTest::newRow("byte-order mark") << QString(QChar(0xfeff)) + "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BDN>" + body + "</BDN>"
                                     << "" << 0 << 0 << 1;
    // An empty count is treated like a missing one, whereas 0, negative or unreadable counts stop
    // the parse, as the failure table shows.
    QTest::newRow("empty NumberofEvents accepted") << "<BDN><Events NumberofEvents=\"\"/>" + body + "</BDN>"
                                                   << "" << 0 << 0 << 1;
}

void TestSupXML::logMessages()
{
    QFETCH(QString, xml);
    QFETCH(QString, line);
    QFETCH(int, times);
    QFETCH(int, errors);
    QFETCH(int, captions);
    QTemporaryDir dir;
    ProcessorLog lp;
    SupXML s(writeFile(dir, "m.xml", xml.toUtf8()), &lp.processor);
    s.parseBdnIndex();
    QCOMPARE(s.frameCount(), captions);
    if (!line.isEmpty())
        QCOMPARE(lp.count(line), times);
    QCOMPARE(lp.processor.errorCount, errors);
    const auto* c = static_cast<XmlSubpicture*>(s.subpicture(0));
    // Rows that contain the shared body must end up with its a.png, including the one where a
    // stray Graphic names z.png first.
    if (xml.contains("a.png"))
        QVERIFY(c->fileName.endsWith(QDir::separator() + QString("a.png")));
}

// These cases end the parse with an exception instead of a log line. The first four are not
// well-formed XML; the others have an event count that is no positive 32-bit number.
void TestSupXML::parseFailures_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("message");
    const QString parse = QStringLiteral("Failed to parse file: '%1'");
    const QString events = QStringLiteral("The NumberofEvents in the XML file is invalid.");
    QTest::newRow("not closed") << QByteArray("<BDN><Events>") << parse;
    QTest::newRow("empty file") << QByteArray() << parse;
    // XML itself defines only five named entities, and nbsp is not among them.
    QTest::newRow("undeclared entity") << QByteArray("<BDN><Name Title=\"a&nbsp;b\"/></BDN>") << parse;
    QTest::newRow("control character") << QByteArray("<BDN>\x01</BDN>") << parse;
    QTest::newRow("events zero") << QByteArray("<BDN><Events NumberofEvents=\"0\"/></BDN>") << events;
    QTest::newRow("events negative") << QByteArray("<BDN><Events NumberofEvents=\"-3\"/></BDN>") << events;
    QTest::newRow("events text") << QByteArray("<BDN><Events NumberofEvents=\"many\"/></BDN>") << events;
    QTest::newRow("events too big") << QByteArray("<BDN><Events NumberofEvents=\"99999999999\"/></BDN>") << events;
}

void TestSupXML::parseFailures()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "bad.xml", xml);
    ProcessorLog lp;
    SupXML s(path, &lp.processor);
    // Only the parse message has a place for the path. Calling arg on the other text would change
    // nothing but print a Qt warning.
    QCOMPARE(throwsMessage([&] { s.parseBdnIndex(); }), message.contains("%1") ? message.arg(path) : message);
}

// Indexed PNGs: the caption keeps their own palette or is quantized.
// Every pixel has index 5; the quantizer would renumber it to 0.
void TestSupXML::keepPaletteRule_data()
{
    // The rows show the rule. Up to 254 entries the PNG's own palette is kept, 255 entries need a
    // transparent one among them, and 256 need entry 255 itself to be transparent. Otherwise the
    // picture is quantized.
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("transparentEntry");  // -1: all entries opaque
    QTest::addColumn<bool>("entry255Opaque");
    QTest::addColumn<bool>("kept");
    QTest::newRow("16 opaque") << 16 << -1 << false << true;
    QTest::newRow("254 opaque") << 254 << -1 << false << true;
    QTest::newRow("255 opaque") << 255 << -1 << false << false;
    QTest::newRow("255 with a transparent entry") << 255 << 1 << false << true;
    QTest::newRow("256 opaque") << 256 << -1 << true << false;
    QTest::newRow("256, 255 transparent") << 256 << 255 << false << true;
    QTest::newRow("256, one transparent, 255 opaque") << 256 << 1 << true << false;
}

void TestSupXML::keepPaletteRule()
{
    QFETCH(int, entries);
    QFETCH(int, transparentEntry);
    QFETCH(bool, entry255Opaque);
    QFETCH(bool, kept);

    QTemporaryDir dir;
    QImage img(6, 4, QImage::Format_Indexed8);
    QVector<QRgb> table(entries);
    // Red equals the index, so no two entries share a colour and a renumbered palette cannot pass
    // by chance.
    for (int i = 0; i < entries; ++i)
        table[i] = qRgba(i, 255 - i, (i * 7) & 255, 255);
    if (transparentEntry >= 0)
        table[transparentEntry] = qRgba(1, 2, 3, 0);
    // Overwrites the last entry with fully transparent black. It exists only in a table of 256,
    // hence the test of the size.
    if (entries == 256 && !entry255Opaque)
        table[255] = 0;
    // The faint entry is left out of the larger tables, so that their rows contain no transparent
    // or nearly transparent entry except the one they name.
    if (entries <= 254)
        table[3] = qRgba(10, 20, 30, 10);  // below the default alpha crop of 14
    img.setColorTable(table);
    img.fill(5);
    const QString png = dir.filePath("p.png");
    QVERIFY(img.save(png, "PNG"));
    {
        // The fixture must reach the reader as an indexed image of that size.
        const QImage back(png);
        QCOMPARE(back.format(), QImage::Format_Indexed8);
        // If the PNG round trip changed the number of entries, the rows at 254, 255 and 256 would
        // no longer test the limits they name.
        QCOMPARE(int(back.colorCount()), entries);
    }
    const QString xml = header() + eventXml("00:00:00:00", "00:00:01:00", "p.png", "", "Width=\"6\" Height=\"4\"") + footer();
    ProcessorLog lp;
    SupXML s(writeFile(dir, "k.xml", xml.toUtf8()), &lp.processor);
    s.parseBdnIndex();
    s.decode(0);

    // The palette has 256 entries after decoding, however many the PNG brought along.
    QCOMPARE(s.palette()->size, 256);
    QCOMPARE(s.bitmap()->width, 6);
    QCOMPARE(s.bitmap()->height, 4);
    const int pixel = s.bitmap()->pixel(2, 2);
    // Index 5 proves that the PNG's numbering was kept. After quantizing, the only colour in the
    // picture has index 0.
    QCOMPARE(pixel, kept ? 5 : 0);
    // The colour itself is the same on both paths; only its number differs.
    QCOMPARE(s.palette()->argbAt(pixel), table[5]);
    QCOMPARE(s.primaryColorIndex(), pixel);
    // These checks look at entries that no pixel uses, and they make sense only when the numbering
    // of the PNG still applies.
    if (kept) {
        QCOMPARE(s.palette()->argbAt(0), table[0]);
        if (entries <= 254)
            QCOMPARE(s.palette()->argbAt(3), 0u);  // alpha below the crop threshold
        if (transparentEntry >= 0)
            QCOMPARE(s.palette()->argbAt(transparentEntry), 0u);
        if (entries < 256)
            QCOMPARE(s.palette()->argbAt(entries), 0u);  // past the PNG's table
    }
    const QImage shown = s.image();
    QCOMPARE(shown.size(), QSize(6, 4));
    QCOMPARE(shown.pixel(0, 0), table[5]);
}

// The caption shrinks to its visible pixels, and its position moves by what was cut off at the
// left and the top. The result is never smaller than 2 x 2 in these rows.
void TestSupXML::cropsToVisiblePixels_data()
{
    QTest::addColumn<QRect>("visible");
    QTest::addColumn<QRect>("expected");  // geometry on screen after decoding
    QTest::newRow("fully visible") << QRect(0, 0, 20, 10) << QRect(100, 200, 20, 10);
    // Cutting 3 columns and 2 rows moves (100, 200) to (103, 202).
    QTest::newRow("transparent border") << QRect(3, 2, 5, 4) << QRect(103, 202, 5, 4);
    QTest::newRow("single pixel") << QRect(7, 5, 1, 1) << QRect(107, 205, 2, 2);
    // With nothing visible there is no edge to move to, so the caption keeps its position and
    // shrinks to the smallest size.
    QTest::newRow("nothing visible") << QRect() << QRect(100, 200, 2, 2);
}

void TestSupXML::cropsToVisiblePixels()
{
    QFETCH(QRect, visible);
    QFETCH(QRect, expected);
    QTemporaryDir dir;
    const QString png = dir.filePath("c.png");
    // savePng takes a null rectangle to mean the whole picture, so the fully transparent image is
    // made here by hand.
    if (visible.isNull()) {
        QImage img(20, 10, QImage::Format_ARGB32);
        img.fill(0u);
        QVERIFY(img.save(png, "PNG"));
    } else {
        savePng(png, 20, 10, visible, qRgba(200, 100, 50, 255));
    }
    const QString xml = header() + eventXml("00:00:00:00", "00:00:01:00", "c.png", "",
                                         "Width=\"20\" Height=\"10\" X=\"100\" Y=\"200\"") + footer();
    ProcessorLog lp;
    SupXML s(writeFile(dir, "c.xml", xml.toUtf8()), &lp.processor);
    s.parseBdnIndex();
    // A second decode must start again from the position in the index. If it started from the
    // cropped one, (103, 202) would become (106, 204).
    for (int round = 0; round < 2; ++round) {  // decoding again gives the same geometry
        s.decode(0);
        const Subpicture* c = s.subpicture(0);
        QCOMPARE(QRect(c->xOffset(), c->yOffset(), c->imageWidth(), c->imageHeight()), expected);
        QCOMPARE(s.bitmap()->width, expected.width());
        QCOMPARE(s.bitmap()->height, expected.height());
    }
    // In the rows checked here the top left pixel of the cropped bitmap lies inside the visible
    // part, so it must have the drawn colour.
    if (!visible.isNull() && visible.width() > 1)
        QCOMPARE(s.palette()->argbAt(s.bitmap()->pixel(0, 0)), qRgba(200, 100, 50, 255));
    QCOMPARE(lp.processor.warningCount, 0);
}

// A caption whose faint border one alpha crop cuts away and another keeps
// stays where the index puts it when it is decoded again.
void TestSupXML::redecodeWithAnotherAlphaCrop()
{
    QTemporaryDir dir;
    QImage img(20, 10, QImage::Format_ARGB32);
    // Alpha 10 lies between the two crop limits used below: under 14 the border counts as
    // invisible, over 5 it counts as visible.
    img.fill(qRgba(255, 255, 255, 10));
    // The solid part covers columns 3 to 16 and rows 2 to 7, which is 14 x 6 pixels.
    for (int y = 2; y < 8; ++y)
        for (int x = 3; x < 17; ++x)
            img.setPixel(x, y, qRgba(255, 255, 255, 255));
    QVERIFY(img.save(dir.filePath("c.png"), "PNG"));
    const QString xml = header() + eventXml("00:00:00:00", "00:00:01:00", "c.png", "",
                                         "Width=\"20\" Height=\"10\" X=\"100\" Y=\"200\"") + footer();
    ProcessorLog lp;
    SupXML s(writeFile(dir, "c.xml", xml.toUtf8()), &lp.processor);
    s.parseBdnIndex();
    const Subpicture* c = s.subpicture(0);
    // Going back to 14 at the end is the important step. It shows that the larger picture returned
    // in between and that the offsets did not add up over three decodes.
    const struct { int alphaCrop; QRect expected; } steps[] = {
        {14, QRect(103, 202, 14, 6)}, {5, QRect(100, 200, 20, 10)}, {14, QRect(103, 202, 14, 6)}};
    for (const auto& step : steps) {
        lp.processor.alphaCrop = step.alphaCrop;
        s.decode(0);
        QCOMPARE(QRect(c->xOffset(), c->yOffset(), c->imageWidth(), c->imageHeight()), step.expected);
    }
}

void TestSupXML::imageSizeWins()
{
    QTemporaryDir dir;
    // a "%2" in the name must reach the message as it is
    savePng(dir.filePath("s%2.png"), 20, 8);
    // The index claims 10 x 10 pixels while the PNG has 20 x 8. The real size is used, and the
    // position from the index stays as it is.
    const QString xml = header() + eventXml("00:00:00:00", "00:00:01:00", "s%2.png", "",
                                         "Width=\"10\" Height=\"10\" X=\"5\" Y=\"6\"") + footer();
    ProcessorLog lp;
    SupXML s(writeFile(dir, "s.xml", xml.toUtf8()), &lp.processor);
    s.parseBdnIndex();
    s.decode(0);
    // The repeated call is there for the warning count checked below.
    s.decode(0);
    const Subpicture* c = s.subpicture(0);
    QCOMPARE(c->imageWidth(), 20);
    QCOMPARE(c->imageHeight(), 8);
    QCOMPARE(c->xOffset(), 5);
    QCOMPARE(c->yOffset(), 6);
    QCOMPARE(lp.processor.warningCount, 1);  // once per caption, not once per decode
    QVERIFY(lp.contains(QString("WARNING: Image '%1' is 20x8 pixels, not 10x10 as the XML file says; using the image size\n")
                          .arg(static_cast<XmlSubpicture*>(s.subpicture(0))->fileName)));
}

// PNGs written by another program: an 8-bit palette PNG with a transparency
// chunk (kept as it is) and an RGBA PNG (quantized); both are cropped.
void TestSupXML::imageMagickPngs_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("indexed");
    QTest::newRow("PNG8") << "PNG8" << true;
    QTest::newRow("PNG32") << "PNG32" << false;
}

void TestSupXML::imageMagickPngs()
{
    QFETCH(QString, type);
    QFETCH(bool, indexed);
    const QString convert = QStandardPaths::findExecutable("convert");
    // The test needs a program that may not be installed, so its absence skips the test and does
    // not fail it.
    if (convert.isEmpty())
        QSKIP("ImageMagick convert not installed");
    QTemporaryDir dir;
    const QString png = dir.filePath("im.png");
    // The corners of the rectangle are inclusive: columns 10 to 49 and rows 5 to 14 are 40 x 10
    // pixels. Added to the position (30, 40) they give the expected (40, 45). The prefix before
    // the path selects the kind of PNG.
    QCOMPARE(QProcess::execute(convert, {"-size", "60x20", "xc:none", "-fill", "white", "-draw", "rectangle 10,5 49,14",
                                         type + ":" + png}),
             0);
    // Confirms that the program wrote the kind of PNG the row is about; otherwise both rows might
    // take the same path through the decoder.
    QCOMPARE(QImage(png).format() == QImage::Format_Indexed8, indexed);
    const QString xml = header() + eventXml("00:00:00:00", "00:00:01:00", "im.png", "",
                                            "Width=\"60\" Height=\"20\" X=\"30\" Y=\"40\"") + footer();
    ProcessorLog lp;
    SupXML s(writeFile(dir, "im.xml", xml.toUtf8()), &lp.processor);
    s.parseBdnIndex();
    s.decode(0);
    const Subpicture* c = s.subpicture(0);
    QCOMPARE(QRect(c->xOffset(), c->yOffset(), c->imageWidth(), c->imageHeight()), QRect(40, 45, 40, 10));
    const QImage shown = s.image().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown.size(), QSize(40, 10));
    // After cropping, no transparent pixel may be left at the edges, and white must come through
    // exactly.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            QCOMPARE(shown.pixel(x, y), 0xffffffffu);
    QCOMPARE(lp.processor.warningCount, 0);
}

void TestSupXML::decodeFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");  // %1 is the PNG path
    QTest::newRow("missing") << "missing" << "File: '%1' not found";
    QTest::newRow("corrupt") << "corrupt" << "File: '%1' can not be read";
    QTest::newRow("truncated") << "truncated" << "File: '%1' can not be read";
    QTest::newRow("directory") << "directory" << "File: '%1' is not a regular file";
    // Opening a FIFO to read blocks until someone writes to it, so the kind of file has to be
    // checked before the open. Without that check this row would hang.
    QTest::newRow("fifo") << "fifo" << "File: '%1' is not a regular file";
    QTest::newRow("too wide") << "wide" << "File: '%1' has an image size of 5000x2 (1 to 4096 pixels per side allowed)";
}

// Each kind puts something different at the same path. "missing" has no branch, so nothing is
// created for it.
void TestSupXML::decodeFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString png = dir.filePath("x.png");
    if (kind == "corrupt") {
        // The eight signature bytes are correct, so the file looks like a PNG and fails only when
        // its contents are read.
        writeFile(dir, "x.png", QByteArray("\x89PNG\r\n\x1a\n garbage garbage garbage"));
    } else if (kind == "truncated") {
        savePng(png, 64, 64, QRect(), 0xff123456u);
        QFile f(png);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The signature and the header chunk take 8 + 25 = 33 bytes, so 40 bytes keep the image
        // size readable while the pixel data is gone.
        QVERIFY(f.resize(40));
    } else if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir("x.png"));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(png).constData(), 0600), 0);
    } else if (kind == "wide") {
        savePng(png, 5000, 2);
    }
    const QString xml = header() + eventXml("00:00:00:00", "00:00:01:00", "x.png") + footer();
    ProcessorLog lp;
    SupXML s(writeFile(dir, "d.xml", xml.toUtf8()), &lp.processor);
    // The index parses without looking at the PNGs, so all of these faults first appear in decode.
    s.parseBdnIndex();
    QCOMPARE(throwsMessage([&] { s.decode(0); }), message.arg(QFileInfo(png).absoluteFilePath()));
    QVERIFY(s.bitmap() == nullptr);  // a failed decode installs nothing
    // With one caption, 0 is the only valid index. The message for a wrong one is checked just
    // above and just below the range.
    QCOMPARE(throwsMessage([&] { s.decode(1); }), QString("Index: 1 out of bounds.\n"));
    QCOMPARE(throwsMessage([&] { s.decode(-1); }), QString("Index: -1 out of bounds.\n"));
}

void TestSupXML::karaokeSample()
{
    const QString path = TestPaths::samples("bdn/karaoke/bdn.xml");
    if (!QFileInfo::exists(path))
        QSKIP("shared sample bdn/karaoke/bdn.xml not present");
    ProcessorLog lp;
    SupXML s(path, &lp.processor);
    s.parseBdnIndex();
    QCOMPARE(s.frameCount(), 251);
    QCOMPARE(s.numberOfEvents, 251);
    QCOMPARE(s.fps, 24000.0 / 1001.0);
    QCOMPARE(s.resolution, Hd1080);
    QCOMPARE(s.language, QString("und"));
    // 00:00:07:11 counts 24 frames per second: 7458 ms, then stretched by 1001/1000
    QCOMPARE(s.startTime(0), 671891);
    QCOMPARE(lp.processor.errorCount, 0);
    QCOMPARE(lp.processor.warningCount, 0);
    // Every caption is decoded, and its geometry must agree with the bitmap afterwards, because
    // cropping changes both.
    for (int i = 0; i < s.frameCount(); ++i) {
        s.decode(i);
        QVERIFY2(s.bitmap() && !s.bitmap()->isNull(), qPrintable(QString::number(i)));
        const Subpicture* c = s.subpicture(i);
        QCOMPARE(c->imageWidth(), s.bitmap()->width);
        QCOMPARE(c->imageHeight(), s.bitmap()->height);
        QVERIFY(c->startTime < c->endTime);
    }
    QCOMPARE(lp.processor.errorCount, 0);
}

namespace {

// Three target captions at 25 fps; the middle one is excluded.
QVector<QSharedPointer<Subpicture>> threeCaptions()
{
    QVector<QSharedPointer<Subpicture>> list;
    // The columns are width, height, x and y.
    const int geom[3][4] = {{20, 10, 100, 900}, {30, 12, 200, 800}, {40, 14, 300, 700}};
    for (int i = 0; i < 3; ++i) {
        auto c = QSharedPointer<Subpicture>::create();
        c->screenWidth = 720;
        c->screenHeight = 576;
        // The captions start at 1.48, 3.48 and 5.48 seconds and end at 2, 4 and 6. All of these
        // fall on whole frames at 25 fps, so the written time codes need no rounding.
        c->startTime = 133200 + i * 180000;
        c->endTime = 180000 + i * 180000;
        c->forced = i == 2;
        c->width = geom[i][0];
        c->height = geom[i][1];
        c->x = geom[i][2];
        c->y = geom[i][3];
        list << c;
    }
    // An excluded caption stays in the list, so the ones after it keep their numbers.
    list[1]->excluded = true;
    return list;
}

} // namespace

void TestSupXML::writerGoldenBytes()
{
    QTemporaryDir dir;
    ProcessorLog lp;
    lp.processor.fpsTrg = 25.0;
    lp.processor.languageIndex = 0;
    lp.processor.resolutionTrg = Pal;
    // The input path is empty because this object is only used for writing.
    SupXML w(QString(), &lp.processor);
    const QString path = dir.filePath("movie.en.xml");
    w.writeBdnXml(path, threeCaptions());
    // The whole file is compared byte for byte, including indentation and attribute order. The
    // first start and the last end come from the exported captions only, and so does the count of
    // 2. The third caption keeps number 3 in its file name, although the second is left out.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<BDN Version=\"0.93\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"BD-03-006-0093b BDN File Format.xsd\">\n"
        "  <Description>\n"
        "    <Name Title=\"movie.en\" Content=\"\"/>\n"
        "    <Language Code=\"deu\"/>\n"
        "    <Format VideoFormat=\"576i\" FrameRate=\"25\" DropFrame=\"False\"/>\n"
        "    <Events Type=\"Graphic\" FirstEventInTC=\"00:00:01:12\" LastEventOutTC=\"00:00:06:00\" NumberofEvents=\"2\"/>\n"
        "  </Description>\n"
        "  <Events>\n"
        "    <Event InTC=\"00:00:01:12\" OutTC=\"00:00:02:00\" Forced=\"False\">\n"
        "      <Graphic Width=\"20\" Height=\"10\" X=\"100\" Y=\"900\">movie.en_0001.png</Graphic>\n"
        "    </Event>\n"
        "    <Event InTC=\"00:00:05:12\" OutTC=\"00:00:06:00\" Forced=\"True\">\n"
        "      <Graphic Width=\"40\" Height=\"14\" X=\"300\" Y=\"700\">movie.en_0003.png</Graphic>\n"
        "    </Event>\n"
        "  </Events>\n"
        "</BDN>\n";
    QCOMPARE(readAll(path), expected);

    // forced-only export lists only the third caption, still numbered 3
    lp.processor.exportForcedOnly = true;
    lp.processor.languageIndex = 1;
    lp.processor.fpsTrg = 30000.0 / 1001.0;
    lp.processor.resolutionTrg = Hd1080;
    // The same path is written again, so the shorter list must replace the old contents
    // completely; the last check would find leftovers.
    w.writeBdnXml(path, threeCaptions());
    const QByteArray forcedOnly = readAll(path);
    QVERIFY(forcedOnly.contains("<Language Code=\"eng\"/>"));
    QVERIFY(forcedOnly.contains("<Format VideoFormat=\"1080p\" FrameRate=\"29.97\" DropFrame=\"False\"/>"));
    QVERIFY(forcedOnly.contains("NumberofEvents=\"1\""));
    QVERIFY(forcedOnly.contains(">movie.en_0003.png<"));
    QVERIFY(!forcedOnly.contains("_0001.png"));
}

void TestSupXML::writerFrameRate_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<QString>("text");
    QTest::newRow("59.94") << 60000.0 / 1001.0 << "59.94";
    QTest::newRow("29.97") << 30000.0 / 1001.0 << "29.97";
    QTest::newRow("23.976") << 24000.0 / 1001.0 << "23.976";
    QTest::newRow("23.975") << 23.975 << "23.975";
    QTest::newRow("25") << 25.0 << "25";
    QTest::newRow("50") << 50.0 << "50";
    // Close to 60000 / 1001 but not equal to it, so it is written with its own digits and not
    // rounded to the common name.
    QTest::newRow("near 59.94") << 59.9401 << "59.9401";
}

// The frame rate the index names, and the rate our reader takes from it.
void TestSupXML::writerFrameRate()
{
    QFETCH(double, fps);
    QFETCH(QString, text);
    QTemporaryDir dir;
    ProcessorLog lp;
    lp.processor.fpsTrg = fps;
    auto c = QSharedPointer<Subpicture>::create();
    c->startTime = 90000;
    c->endTime = 180000;
    c->width = c->height = 2;
    SupXML w(QString(), &lp.processor);
    const QString path = dir.filePath("rate.xml");
    w.writeBdnXml(path, QVector<QSharedPointer<Subpicture>>{c});
    QVERIFY(readAll(path).contains(QStringLiteral("FrameRate=\"%1\"").arg(text).toLatin1()));
    QCOMPARE(SupXML::frameRateText(fps), text);
    // The rate that is not a standard one is left out of the way back; the others must return as
    // the exact value from their short text.
    if (text != "59.9401")
        QCOMPARE(parseFrameRate(text), fps);
}

void TestSupXML::writerOneHourAt23976()
{
    QTemporaryDir dir;
    ProcessorLog lp;
    lp.processor.fpsTrg = 24000.0 / 1001.0;
    auto c = QSharedPointer<Subpicture>::create();
    c->startTime = 324324000;  // one hour of 24 fps time codes, stretched by 1001/1000
    // A frame lasts 3753.75 ticks at this rate, so 3754 is one frame rounded up and must give
    // frame 01, not 00 or 02.
    c->endTime = 324324000 + 3754;
    c->width = c->height = 2;
    SupXML w(QString(), &lp.processor);
    const QString path = dir.filePath("hour.xml");
    w.writeBdnXml(path, QVector<QSharedPointer<Subpicture>>{c});
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.contains("FrameRate=\"23.976\""));
    QVERIFY(bytes.contains("<Event InTC=\"01:00:00:00\" OutTC=\"01:00:00:01\" Forced=\"False\">"));

    // and the reader gives the same ticks back
    savePng(dir.filePath("hour_0001.png"), 2, 2);
    SupXML r(path, &lp.processor);
    r.parseBdnIndex();
    QCOMPARE(r.startTime(0), 324324000);
}

// A list in which every caption is excluded counts as empty. The writer refuses it before a file
// appears at the path, so no index without events is left behind.
void TestSupXML::writerRefusesEmptyList()
{
    QTemporaryDir dir;
    ProcessorLog lp;
    auto list = threeCaptions();
    for (auto& c : list)
        c->excluded = true;
    SupXML w(QString(), &lp.processor);
    const QString path = dir.filePath("none.xml");
    QCOMPARE(throwsMessage([&] { w.writeBdnXml(path, list); }), QString("No captions to export to '%1'.").arg(path));
    QVERIFY(!QFileInfo::exists(path));
}

void TestSupXML::writerUnwritableTarget()
{
    QTemporaryDir dir;
    ProcessorLog lp;
    SupXML w(QString(), &lp.processor);
    // The writer does not create missing folders; the open fails and is reported with the path.
    const QString path = dir.filePath("no/such/folder/x.xml");
    QCOMPARE(throwsMessage([&] { w.writeBdnXml(path, threeCaptions()); }),
             QString("File: '%1' can not be opened for writing.").arg(path));
    // On Linux this device can be opened, but every write to it fails as if the disk were full.
    // That reaches the second error, which a bad path cannot. Systems without the device leave
    // this part out.
    if (QFileInfo::exists("/dev/full")) {
        QCOMPARE(throwsMessage([&] { w.writeBdnXml("/dev/full", threeCaptions()); }),
                 QString("File: '/dev/full' can not be written."));
    }
}

void TestSupXML::writerEscapesAndRoundTrips()
{
    QTemporaryDir dir;
    ProcessorLog lp;
    lp.processor.fpsTrg = 25.0;
    // These characters are special in XML but allowed in file names on Unix, so they end up both
    // in the title and in the PNG names.
    const QString base = QStringLiteral("R&D <cut> \"final\"");
    const QString path = dir.filePath(base + ".xml");
    auto list = threeCaptions();
    SupXML w(QString(), &lp.processor);
    w.writeBdnXml(path, list);
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.contains("<Name Title=\"R&amp;D &lt;cut&gt; &quot;final&quot;\" Content=\"\"/>"));
    QVERIFY(bytes.contains(">R&amp;D &lt;cut&gt; &quot;final&quot;_0001.png</Graphic>"));

    // The PNGs get numbers 1 and 3 because the excluded second caption keeps its number. The
    // reader therefore finds file 3 at index 1.
    savePng(SupXML::pngFileName(path, 1), 20, 10);
    savePng(SupXML::pngFileName(path, 3), 40, 14);
    SupXML r(path, &lp.processor);
    r.parseBdnIndex();
    QCOMPARE(r.title, base);
    QCOMPARE(r.frameCount(), 2);
    QCOMPARE(static_cast<XmlSubpicture*>(r.subpicture(1))->fileName,
             QFileInfo(SupXML::pngFileName(path, 3)).absoluteFilePath());
    r.decode(1);
    QCOMPARE(r.bitmap()->width, 40);
}

void TestSupXML::writerRoundTrip()
{
    QTemporaryDir dir;
    ProcessorLog lp;
    lp.processor.fpsTrg = 24000.0 / 1001.0;
    lp.processor.resolutionTrg = Hd1080;
    lp.processor.languageIndex = 2;
    // times on the 23.976 frame grid
    const int frame = 15015;  // four frames of 3753.75 ticks
    auto list = threeCaptions();
    for (int i = 0; i < list.size(); ++i) {
        // Multiplying before dividing keeps the result exact: 1000 * 15015 / 4 = 3753750. The
        // frame numbers are all multiples of 4, so nothing is lost in the division.
        list[i]->startTime = (1000 + 40 * i) * frame / 4;
        list[i]->endTime = (1020 + 40 * i) * frame / 4;
    }
    list[1]->excluded = false;
    const QString path = dir.filePath("round.xml");
    SupXML w(QString(), &lp.processor);
    w.writeBdnXml(path, list);
    // opaque PNGs with a pattern of 70 colours that the quantizer keeps exactly
    QVector<QImage> images;
    for (int i = 0; i < list.size(); ++i) {
        QImage img(list[i]->imageWidth(), list[i]->imageHeight(), QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgba(20 * (x / 4), 32 * (y / 2), 60 * i + 8, 255));
        images << img;
        QVERIFY(img.save(SupXML::pngFileName(path, i + 1), "PNG"));
    }

    // Well-formed, and every PNG has the size its Graphic element gives.
    const QString xmllint = QStandardPaths::findExecutable("xmllint");
    // The outside check is an extra; without the tool, the Qt reader below still tests that the
    // file is well-formed.
    if (!xmllint.isEmpty()) {
        QProcess p;
        p.start(xmllint, {"--noout", path});
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(p.readAllStandardError(), QByteArray());
    }
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QXmlStreamReader x(&f);
        int graphics = 0;
        while (!x.atEnd()) {
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("Graphic")) {
                // The attributes are read before readElementText, which moves the reader on to the
                // end tag.
                const QSize declared(x.attributes().value("Width").toInt(), x.attributes().value("Height").toInt());
                const QString png = dir.filePath(x.readElementText());
                // QImageReader takes the size from the PNG header, so no pixels need to be
                // decoded.
                QCOMPARE(QImageReader(png).size(), declared);
                ++graphics;
            }
        }
        // atEnd is also true after an error, so the loop alone does not prove that the whole file
        // was read.
        QVERIFY2(!x.hasError(), qPrintable(x.errorString()));
        QCOMPARE(graphics, 3);
    }

    SupXML r(path, &lp.processor);
    r.parseBdnIndex();
    QCOMPARE(r.frameCount(), 3);
    QCOMPARE(r.fps, 24000.0 / 1001.0);
    QCOMPARE(r.resolution, Hd1080);
    QCOMPARE(r.language, QString("fra"));
    QCOMPARE(r.title, QString("round"));
    for (int i = 0; i < 3; ++i) {
        // time codes hold whole milliseconds: back on the frame grid the times are exact
        QCOMPARE(snapToFrameGrid(r.startTime(i), r.fps), list[i]->startTime);
        QCOMPARE(snapToFrameGrid(r.endTime(i), r.fps), list[i]->endTime);
        QCOMPARE(r.isForced(i), list[i]->forced);
        r.decode(i);
        const Subpicture* c = r.subpicture(i);
        QCOMPARE(c->xOffset(), list[i]->xOffset());
        QCOMPARE(c->yOffset(), list[i]->yOffset());
        QCOMPARE(c->imageWidth(), list[i]->imageWidth());
        QCOMPARE(c->imageHeight(), list[i]->imageHeight());
        // Both pictures are compared in the same pixel format. They are fully opaque, so cropping
        // removes nothing and the sizes match as well.
        QCOMPARE(r.image().convertToFormat(QImage::Format_ARGB32), images[i]);
    }
    // No warning means that the sizes in the index matched the PNGs and that every time code and
    // the frame rate were accepted.
    QCOMPARE(lp.processor.warningCount, 0);
}

// QImage and its PNG support work without a GUI application, so these tests also run where there
// is no display.
QTEST_GUILESS_MAIN(TestSupXML)
#include "tst_SupXML.moc"
