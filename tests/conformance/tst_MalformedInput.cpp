// Broken input files given to the program: truncated at several points,
// wrong magic numbers, huge sizes, a PNG that is not a PNG. Each must end
// with an error line and exit code 1, never a crash or a hang, and no output
// may be reported as written. A file cut after complete captions may instead
// convert what is left, but then the run must say that something was wrong.

#include <QtTest>

#include <functional>

#include "CommandLineRun.h"
#include "ConformanceFixtures.h"
#include "TestPaths.h"

namespace CF = ConformanceFixtures;

// Runs the command-line program on damaged copies of generated subtitle files and judges how each
// run ends. initTestCase builds the intact fixtures inside one temporary folder. brokenInput_data
// then copies a fixture for each case, passes one kind of file in it through an edit function, and
// adds a row with the path, the output format and the permitted outcome. brokenInput runs the
// program once per row and checks exit code, messages and files written. imageOnFullDisk starts
// from an intact fixture and tests a failing export instead. The slots share the fixtures, so
// initTestCase, which Qt Test calls first, has to succeed.
class tst_MalformedInput : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Paths of the intact files. The cases edit copies, so one fixture can serve many rows.
    CF::FixtureSet fixtures;
    // Numbers the case folders. It is raised before each copy, so no two cases share a folder.
    int caseNumber = 0;

    // Copies the files of a fixture (the stream with its companions) into a
    // folder of its own and lets edit change the one named by suffix.
    QString makeCase(const QString& source, const QString& suffix, const std::function<void(QByteArray&)>& edit);
    // What the program may do with a case besides failing cleanly.
    enum Outcome { MustFail = 0, MayRecover = 1, MayIgnore = 2 };
    // The defaults are the strict ones: a case that names no outcome must fail, and it is
    // converted to "sup".
    void addCase(const char* name, const QString& source, const QString& suffix,
                 const std::function<void(QByteArray&)>& edit, int outcome = MustFail, const char* target = "sup");

private slots:
    void initTestCase();
    void brokenInput_data();
    void brokenInput();
    void imageOnFullDisk();
};

void tst_MalformedInput::initTestCase()
{
    QVERIFY(dir.isValid());
    // With the variable set, to any value, the folder outlives the run, so a failing row can be
    // repeated by hand on the same damaged file.
    if (qEnvironmentVariableIsSet("KARVEL_KEEP_FIXTURES")) {
        dir.setAutoRemove(false);
        qInfo() << "cases in" << dir.path();
    }
    QVERIFY2(QFileInfo(TestPaths::binary()).isExecutable(), qPrintable(TestPaths::binary()));
    // The fixtures get a subfolder of their own, beside the later case1, case2 and so on.
    fixtures = CF::makeAll(dir.filePath(QStringLiteral("fixtures")));
    QVERIFY2(fixtures.error.isEmpty(), qPrintable(fixtures.error));
}

// Copies each file directly in the source's folder, without subfolders, and returns the path of
// the copied source, or an empty string if a file can't be read or written in full. The edited
// file need not be the source: for VobSub the source is the idx while suffix may be "sub". If no
// file has the suffix, the copy stays intact and nothing reports it.
QString tst_MalformedInput::makeCase(const QString& source, const QString& suffix,
                                     const std::function<void(QByteArray&)>& edit)
{
    const QFileInfo src(source);
    const QString folder = dir.filePath(QStringLiteral("case%1").arg(++caseNumber));
    QDir().mkpath(folder);
    const QStringList files = QDir(src.absolutePath()).entryList(QDir::Files);
    for (const QString& f : files) {
        QFile in(src.absoluteDir().filePath(f));
        if (!in.open(QIODevice::ReadOnly))
            return QString();
        QByteArray bytes = in.readAll();
        // A BDN fixture has several PNGs, and only the one ending in _0001.png is damaged. With
        // another suffix, each file that has it is edited.
        if (QFileInfo(f).suffix() == suffix && (suffix != QLatin1String("png") || f.endsWith(QLatin1String("_0001.png"))))
            edit(bytes);
        QFile out(QDir(folder).filePath(f));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return QString();
    }
    return QDir(folder).filePath(src.fileName());
}

// Makes the damaged copy and adds its row. QVERIFY2 returns from this helper only, so after a
// failed copy the row is left out while the caller goes on to its next case. The values must be
// streamed in the order in which brokenInput_data declares its columns.
void tst_MalformedInput::addCase(const char* name, const QString& source, const QString& suffix,
                                 const std::function<void(QByteArray&)>& edit, int outcome, const char* target)
{
    const QString path = makeCase(source, suffix, edit);
    QVERIFY2(!path.isEmpty(), name);
    QTest::newRow(name) << path << QString::fromLatin1(target) << outcome;
}

namespace {

std::function<void(QByteArray&)> cutTo(qsizetype n)
{
    // A file already shorter than n keeps its length; n = 0 empties it.
    return [n](QByteArray& b) { b.truncate(qMin(n, b.size())); };
}
std::function<void(QByteArray&)> cutFraction(double f)
{
    // The conversion rounds down: half of 1001 bytes leaves 500.
    return [f](QByteArray& b) { b.truncate(qsizetype(b.size() * f)); };
}
std::function<void(QByteArray&)> cutEnd(qsizetype n)
{
    return [n](QByteArray& b) { b.chop(n); };
}
// Writes bytes at an offset.
std::function<void(QByteArray&)> patch(qsizetype at, const QByteArray& bytes)
{
    return [at, bytes](QByteArray& b) {
        // A patch that would run past the end is dropped whole, so the file never grows, but the
        // case then tests an undamaged file.
        if (at + bytes.size() <= b.size())
            b.replace(at, bytes.size(), bytes);
    };
}
// Offset of the n-th (0-based) Blu-ray segment of the given type.
qsizetype bdSegment(const QByteArray& b, int type, int n)
{
    // Walks from header to header. A header is 13 bytes, with the type at byte 10 and the
    // big-endian body length at bytes 11 and 12. Length bytes 01 02 give 258, so the next header
    // is 13 + 258 = 271 bytes further on. The result is the offset of the header, not of the body,
    // or -1 if there is no such segment.
    qsizetype p = 0;
    while (p + 13 <= b.size()) {
        const int len = (uchar(b[p + 11]) << 8) | uchar(b[p + 12]);
        // The type is tested first, so n counts down on matching segments only.
        if (uchar(b[p + 10]) == type && n-- == 0)
            return p;
        p += 13 + len;
    }
    return -1;
}
// The offset counts from the segment's body, so negative values reach into its header: -13 is the
// first header byte and -2 the length field. If the segment is absent or the bytes don't fit, the
// data stays as it was.
std::function<void(QByteArray&)> bdEdit(int type, int n, int offset, const QByteArray& bytes)
{
    return [=](QByteArray& b) {
        const qsizetype p = bdSegment(b, type, n);
        if (p >= 0 && p + 13 + offset + bytes.size() <= b.size())
            b.replace(p + 13 + offset, bytes.size(), bytes);
    };
}
// Overwrites bytes at places chosen by a fixed seed: every 1 in `every`
// bytes, or a run of up to 64 bytes, the same on every run of the test.
std::function<void(QByteArray&)> scramble(quint32 seed, int every)
{
    return [=](QByteArray& b) {
        quint32 s = seed * 2654435761u + 12345u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        auto next = [&s]() { s = s * 1664525u + 1013904223u; return s >> 8; };
        // An empty file would make the remainders below divide by zero.
        if (b.isEmpty())
            return;
        if (every > 0) {
            // For 1000 bytes and every = 50 this makes 1000 / 50 + 1 = 21 writes. Places may
            // repeat, so fewer bytes may change.
            for (qsizetype n = b.size() / every + 1; n > 0; --n)
                b[qsizetype(next() % quint32(b.size()))] = char(next());
        } else {
            const qsizetype at = qsizetype(next() % quint32(b.size()));
            // The condition draws a new number on each pass. The run is therefore at least 1 and
            // at most 64 bytes long, and moving the draw out of the loop would change the damage
            // that a seed produces.
            for (qsizetype i = at; i < qMin(b.size(), at + 1 + qsizetype(next() % 64)); ++i)
                b[i] = char(next() % 3 == 0 ? 0xFF : next());
        }
    };
}
std::function<void(QByteArray&)> replaceText(const QByteArray& from, const QByteArray& to)
{
    // Replaces each occurrence, and does nothing if the text is not found. The searched texts must
    // therefore match what the fixtures contain, letter for letter.
    return [=](QByteArray& b) { b.replace(from, to); };
}

} // namespace

void tst_MalformedInput::brokenInput_data()
{
    // brokenInput fetches these columns by name, and addCase fills them by position.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    // MayRecover: a file cut after complete captions may convert what is left,
    // but the run must say that something was wrong. MayIgnore: a broken
    // field that the reader does not need (or clamps) may pass unnoticed.
    QTest::addColumn<int>("outcome");

    const QString sup = QStringLiteral("sup"), sub = QStringLiteral("sub"), idx = QStringLiteral("idx"),
                  ifo = QStringLiteral("ifo"), xml = QStringLiteral("xml"), png = QStringLiteral("png");

    // Blu-ray SUP
    const QString bd = fixtures.bdSup;
    addCase("bd: 1 byte", bd, sup, cutTo(1));
    addCase("bd: 3 bytes", bd, sup, cutTo(3));
    addCase("bd: one segment header", bd, sup, cutTo(13));
    addCase("bd: inside the first composition", bd, sup, cutTo(20));
    addCase("bd: inside the first object", bd, sup, cutTo(3000), MustFail, "idx");
    addCase("bd: half", bd, sup, cutFraction(0.5), MayRecover, "xml");
    addCase("bd: last byte missing", bd, sup, cutEnd(1), MayRecover);
    // Offset -13 puts XX over the first two bytes of the segment's header; its type and length
    // stay valid.
    addCase("bd: second segment without PG", bd, sup, bdEdit(0x17, 0, -13, "XX"), MayRecover);
    // Body offset 7 holds width and height, two bytes each, so four ff bytes make both 65535.
    addCase("bd: object 65535x65535", bd, sup, bdEdit(0x15, 0, 7, QByteArray::fromHex("ffffffff")), MayRecover, "idx");
    addCase("bd: object 0x0", bd, sup, bdEdit(0x15, 0, 7, QByteArray::fromHex("00000000")), MayRecover);
    // The three length bytes at offsets 4 to 6 end just before the width, which stays valid.
    addCase("bd: object data length huge", bd, sup, bdEdit(0x15, 0, 4, QByteArray::fromHex("ffffff")), MayIgnore);
    // Offset -2 is the header's own length field. It now claims 65535 bytes, so a reader that
    // trusts it would skip the segments that follow.
    addCase("bd: segment length past the end", bd, sup, bdEdit(0x15, 0, -2, QByteArray::fromHex("ffff")), MayRecover);
    addCase("bd: screen 65535x65535", bd, sup, bdEdit(0x16, 0, 0, QByteArray::fromHex("ffffffff")), MayIgnore, "xml");
    addCase("bd: window beyond the screen", bd, sup, bdEdit(0x17, 0, 2, QByteArray::fromHex("fff0fff0")), MayIgnore);
    addCase("bd: object far off the screen", bd, sup, bdEdit(0x16, 0, 15, QByteArray::fromHex("fff0fff0")), MayIgnore, "ifo");

    // HD-DVD SUP
    const QString hd = fixtures.hdSup;
    addCase("hd: 3 bytes", hd, sup, cutTo(3));
    addCase("hd: packet header only", hd, sup, cutTo(16));
    addCase("hd: inside the first image", hd, sup, cutTo(200), MustFail, "idx");
    addCase("hd: half", hd, sup, cutFraction(0.5), MayRecover);
    addCase("hd: end of the last packet missing", hd, sup, cutEnd(4), MayRecover, "xml");
    addCase("hd: first magic wrong", hd, sup, patch(0, "SX"));
    addCase("hd: packet length 0", hd, sup, patch(12, QByteArray(4, '\0')));
    // 7fffffff is the largest signed 32-bit number, 2147483647: adding an offset to it in 32 bits
    // would overflow.
    addCase("hd: packet length huge", hd, sup, patch(12, QByteArray::fromHex("7fffffff")), MayRecover);
    addCase("hd: control offset huge", hd, sup, patch(16, QByteArray::fromHex("7fffff00")));
    addCase("hd: control offset 0", hd, sup, patch(16, QByteArray(4, '\0')), MustFail, "idx");

    // VobSub
    const QString vob = fixtures.idx;
    addCase("vobsub: sub of 100 bytes", vob, sub, cutTo(100));
    addCase("vobsub: sub inside the first pack", vob, sub, cutTo(1000), MustFail, "xml");
    addCase("vobsub: sub after one pack", vob, sub, cutTo(2048 + 30), MayRecover);
    addCase("vobsub: sub last byte missing", vob, sub, cutEnd(1), MayRecover, "ifo");
    addCase("vobsub: sub pack start wrong", vob, sub, patch(0, QByteArray::fromHex("00000000")));
    addCase("vobsub: sub packet length huge", vob, sub, patch(18, QByteArray::fromHex("ffff")), MayIgnore);
    // The caption size at 0x1d and the control offset at 0x1f are neighbouring two-byte fields, so
    // each patch leaves the other field intact.
    addCase("vobsub: sub caption size huge", vob, sub, patch(0x1d, QByteArray::fromHex("ffff")), MayRecover);
    addCase("vobsub: sub control offset huge", vob, sub, patch(0x1f, QByteArray::fromHex("fffe")), MustFail, "idx");
    addCase("vobsub: sub control offset 0", vob, sub, patch(0x1f, QByteArray::fromHex("0000")));
    addCase("vobsub: idx empty", vob, idx, cutTo(0));
    // Keeps the word "palette:", 8 characters, and the 22 characters after it.
    addCase("vobsub: idx cut in the palette", vob, idx, [](QByteArray& b) { b.truncate(b.indexOf("palette:") + 30); });
    // Old and new text are equally long, so the rest of the idx keeps its place and only the
    // position is wrong.
    addCase("vobsub: idx filepos past the sub", vob, idx, replaceText("filepos: 000001800", "filepos: 7fffff800"), MayRecover);
    addCase("vobsub: idx size huge", vob, idx, replaceText("size: 720x576", "size: 99999x99999"));
    addCase("vobsub: idx timestamp garbage", vob, idx, replaceText("timestamp: 00:00:01:000", "timestamp: 99:99:zz:000"), MayRecover);

    // DVD SUP with IFO
    const QString dvd = fixtures.dvdSup;
    addCase("dvd: sup of 5 bytes", dvd, sup, cutTo(5));
    addCase("dvd: sup inside the first caption", dvd, sup, cutTo(100), MustFail, "idx");
    addCase("dvd: sup last byte missing", dvd, sup, cutEnd(1), MayRecover);
    addCase("dvd: sup magic wrong", dvd, sup, patch(0, "XY"));
    addCase("dvd: sup packet size huge", dvd, sup, patch(10, QByteArray::fromHex("ffff")));
    addCase("dvd: ifo of 10 bytes", dvd, ifo, cutTo(10));
    addCase("dvd: ifo cut at 1000", dvd, ifo, cutTo(1000), MustFail, "xml");
    addCase("dvd: ifo magic wrong", dvd, ifo, patch(0, "XXXXXXXXXXXX"));
    addCase("dvd: ifo sector huge", dvd, ifo, patch(0xcc, QByteArray::fromHex("7fffffff")));

    // BDN XML
    const QString x = fixtures.xml;
    addCase("xml: 100 bytes", x, xml, cutTo(100));
    addCase("xml: half", x, xml, cutFraction(0.5));
    addCase("xml: root not BDN", x, xml, replaceText("BDN", "XYZ"), MayRecover, "idx");
    addCase("xml: graphic 100000 wide", x, xml, replaceText("Width=\"300\"", "Width=\"100000\""), MayRecover);
    addCase("xml: graphic 0 high", x, xml, replaceText("Height=\"60\"", "Height=\"0\""), MayRecover, "ifo");
    addCase("xml: huge event count", x, xml, replaceText("NumberofEvents=\"4\"", "NumberofEvents=\"2000000000\""), MayRecover);
    addCase("xml: time code garbage", x, xml, replaceText("InTC=\"00:00:01:00\"", "InTC=\"aa:bb:cc:dd\""), MayRecover);
    addCase("xml: frame rate inf", x, xml, replaceText("FrameRate=\"25\"", "FrameRate=\"inf\""), MayRecover);
    // Only the reference in the XML changes; the PNG itself is still in the folder under its old
    // name.
    addCase("xml: png missing", x, xml, replaceText("captions_0001.png", "nothing_here.png"));
    addCase("xml: png is not a png", x, png, [](QByteArray& b) { b = "this is not an image\n"; }, MustFail, "idx");
    addCase("xml: png cut in half", x, png, cutFraction(0.5), MustFail, "sup");
    addCase("xml: png header only", x, png, cutTo(8), MustFail, "xml");
    addCase("xml: png path outside", x, xml, replaceText("captions_0001.png", "../../../../../../../../etc/passwd"));
    // In a PNG the width and height follow 8 bytes of signature and 8 bytes of chunk length and
    // type, hence offset 16. 4e20 is 20000. The chunk's checksum is not adjusted.
    addCase("xml: png 20000x20000 header", x, png,
            patch(16, QByteArray::fromHex("00004e2000004e20")), MustFail, "sup");

    // damaged bytes anywhere: a clean end either way, into every output
    const char* outputs[] = {"sup", "idx", "ifo", "xml"};
    const struct { const char* name; QString source; QString suffix; } scrambled[] = {
        {"bd", bd, sup}, {"hd", hd, sup}, {"vobsub sub", vob, sub}, {"vobsub idx", vob, idx},
        {"dvd sup", dvd, sup}, {"dvd ifo", dvd, ifo}, {"xml", x, xml}, {"xml png", x, png}};
    // Counts rows across all sources to rotate the output format. The first source gets sup, idx
    // and ifo, the second xml, sup and idx. The 8 sources with 3 seeds make 24 rows, 6 for each
    // format. A source inserted in the middle shifts the formats of those after it.
    int n = 0;
    for (const auto& c : scrambled)
        for (int seed = 1; seed <= 3; ++seed, ++n) {
            const QByteArray name = QByteArray(c.name) + ": scrambled " + QByteArray::number(seed);
            // Seeds 1 and 2 scatter single bytes, about one in 50 and one in 100; seed 3 passes 0
            // and so damages one run of bytes.
            addCase(name.constData(), c.source, c.suffix, scramble(quint32(seed), seed == 3 ? 0 : seed * 50), MayIgnore,
                    outputs[n % 4]);
        }
}

// Exit code 0 is accepted only in the two early returns, each for its own outcome. Everything
// else, including a MustFail case that converted, goes on to the checks for a clean failure.
void tst_MalformedInput::brokenInput()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(int, outcome);

    const QString work = QFileInfo(source).absolutePath();
    // The output gets an empty folder of its own, apart from the copied input, so that anything
    // found there later was written by the run.
    const QString out = QDir(work).filePath(QStringLiteral("out/result.") + target);
    QDir(work).mkpath(QStringLiteral("out"));
    const CommandLineRun r = CommandLineRun::run({QStringLiteral("-o"), out, source}, work);
    const QString stdOut = QString::fromLocal8Bit(r.out), stdErr = QString::fromLocal8Bit(r.err);
    const QString both = QStringLiteral("exit %1\nstderr: %2\nstdout (end): %3")
                             .arg(r.exitCode)
                             .arg(stdErr.left(800), stdOut.right(800));
    QVERIFY2(r.finished, qPrintable(QStringLiteral("the program crashed\n") + both));

    if (r.exitCode == 0 && outcome == MayIgnore) {
        // Damage may pass without a message here, but the conversion must have been completed:
        // both the closing line and the output file are required.
        QVERIFY2(stdOut.contains(QLatin1String("file(s) finished")) && QFileInfo::exists(out), qPrintable(both));
        return;
    }
    if (r.exitCode == 0 && outcome == MayRecover) {
        // what was left converted: the run must not look like a clean one
        QVERIFY2(stdOut.contains(QLatin1String("There was")) || stdOut.contains(QLatin1String("There were"))
                     || stdOut.contains(QLatin1String("WARNING")) || stdOut.contains(QLatin1String("ERROR")),
                 qPrintable(QStringLiteral("a damaged file converted without a word\n") + both));
        return;
    }
    QVERIFY2(r.exitCode == 1, qPrintable(both));
    // An input whose format is not recognised is refused with this sentence, which is accepted
    // without the "ERROR: " prefix.
    const bool unsupported = stdErr.contains(QLatin1String("is not a supported subtitle stream."));
    QVERIFY2(stdErr.contains(QLatin1String("ERROR: ")) || unsupported, qPrintable(both));
    QVERIFY2(!stdOut.contains(QLatin1String("file(s) finished")), qPrintable(both));
    // a failed load writes nothing at all
    if (!stdOut.contains(QLatin1String("Writing ")))
        QVERIFY2(QDir(QFileInfo(out).absolutePath()).isEmpty(), qPrintable(QStringLiteral("files written\n") + both));
}

// The export's own failure: a PNG that cannot be written (a full disk) ends
// the run with an error, not with a finished conversion, and leaves nothing
// behind.
void tst_MalformedInput::imageOnFullDisk()
{
    const QString work = dir.filePath(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(work));
    // The input is the intact fixture, so a failure can't be blamed on reading it.
    const CommandLineRun r = CommandLineRun::run({QStringLiteral("-o"), QDir(work).filePath(QStringLiteral("out.xml")),
                                                  fixtures.bdSup},
                                                 work, QStringList(), 64);
    const QString err = QString::fromLocal8Bit(r.err), out = QString::fromLocal8Bit(r.out);
    QVERIFY2(r.finished && r.exitCode == 1, qPrintable(err + out.right(500)));
    // The message has to name the image that failed, here the first one, and not just report some
    // error.
    QVERIFY2(err.contains(QLatin1String("ERROR: ")) && err.contains(QDir(work).filePath(QStringLiteral("out_0001.png"))),
             qPrintable(err));
    QVERIFY(!out.contains(QLatin1String("file(s) finished")));
    // Hidden and system entries are listed too, so that a leftover temporary file or a broken link
    // also fails the test.
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

// Runs the slots under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_MalformedInput)
#include "tst_MalformedInput.moc"
