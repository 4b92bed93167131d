// VTS IFO files of DVD SUP streams: the layout written, reading it back, and
// the reader's answers to IFO files it cannot use.

#include <QTemporaryDir>
#include <QtTest>

#include "TestFiles.h"
#include "ProcessorLog.h"
#include "formats/SupDVD.h"
#include "model/DvdSubpicture.h"
#include "model/Palette.h"

namespace {

using TestFiles::writeFile;
using TestFiles::readAll;

// Stores the value big-endian, as IFO fields are. It overwrites bytes in place, so the array must
// already reach at + 1; only the low 16 bits of v are kept.
void put16(QByteArray& b, int at, int v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

// Big-endian again, with the same need for an array that is long enough. The value is unsigned, so
// 0xFFFFFFFF and 0x81000000 can be stored without a sign getting in the way.
void put32(QByteArray& b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}

// The 6144-byte file the writer must produce, laid out field by field.
QByteArray expectedIfo(int video, const char* language, const QVector<QVector<int>>& ycrcb)
{
    // Three sectors of 2048 bytes. The table pointers at 0xC8 and 0xCC hold sector numbers, so 1
    // and 2 lead to the data at 0x800 and 0x1000. Every byte not set below must be zero in the
    // written file too.
    QByteArray b(6144, '\0');
    b.replace(0, 12, "DVDVIDEO-VTS");
    put32(b, 0x12, 4);
    put32(b, 0x1C, 4);
    put32(b, 0x80, 0x7FF);
    put32(b, 0xC8, 1);
    put32(b, 0xCC, 2);
    put16(b, 0x100, video);
    put16(b, 0x200, video);
    put16(b, 0x254, 1);
    b[0x256] = 1;
    b[0x258] = language[0];
    b[0x259] = language[1];
    put16(b, 0x800, 1);
    put32(b, 0x804, 0x0C);
    put16(b, 0x80C, 1);
    put16(b, 0x80E, 1);
    put16(b, 0x1000, 1);
    put32(b, 0x1004, 0x119);
    put32(b, 0x1008, 0x81000000u);
    put32(b, 0x100C, 0x10);
    b[0x1012] = 1;
    b[0x1013] = 1;
    // The chain starts at 0x1000 + 0x10 and its palette 0xA4 further on, at 0x10B4. Each entry has
    // four bytes, the first of them zero, so the components of entry i begin at 0x10B5 + 4 * i.
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k)
            b[0x10B5 + 4 * i + k] = char(ycrcb[i][k]);
    return b;
}

// A small readable IFO: header, title video word, language, program-chain
// table in sector pgciSector, chain 1 at chainOffset into it.
QByteArray ifoFixture(int video, int streams, int attr, const QByteArray& lang, const QByteArray& palette64,
                      quint32 pgciSector = 1, quint32 chainOffset = 0x10)
{
    // The file ends with the last palette byte, 2292 bytes in all, so cutting anything from its
    // end damages the palette. The table and palette stay at these places whatever the two pointer
    // arguments say; those change only the stored pointers.
    QByteArray b(2048 + 0x10 + 0xA4 + 64, '\0');
    b.replace(0, 12, "DVDVIDEO-VTS");
    put32(b, 0xCC, pgciSector);
    put16(b, 0x200, video);
    put16(b, 0x254, streams);
    b[0x256] = char(attr);
    b[0x258] = lang[0];
    b[0x259] = lang[1];
    put32(b, 2048 + 12, chainOffset);
    // palette64 must hold exactly 64 bytes, since replace() would otherwise change the length of
    // the file.
    b.replace(2048 + 0x10 + 0xA4, 64, palette64);
    return b;
}

// Palettes are compared by these components because they are what the IFO file stores; comparing
// RGB would bring in conversion rounding.
QVector<QVector<int>> ycbcrOf(const Palette& p)
{
    QVector<QVector<int>> out;
    for (int i = 0; i < p.size; ++i)
        out << p.entryYCbCr(i);
    return out;
}

Palette colourfulPalette()
{
    Palette p(16, true);
    // Cb climbs from 30 to 195 while Cr falls from 230 to 95, so exchanged chroma bytes show in
    // every entry except 10, where both are 140. All values change with i, which exposes entries
    // stored in the wrong place.
    for (int i = 0; i < 16; ++i)
        p.setEntryYCbCr(i, 16 + 13 * i, 30 + 11 * i, 230 - 9 * i);
    return p;
}

} // namespace

// The writer is checked against a layout built by hand and the reader against hand-made fixtures.
// The round trip alone would not notice an error that both of them make in the same way.
class TestSupDVDIfo : public QObject
{
    Q_OBJECT

private slots:
    void writtenLayout_data();
    void writtenLayout();
    void writeThenRead_data();
    void writeThenRead();
    void screenSize_data();
    void screenSize();
    void paletteOrder_data();
    void paletteOrder();
    void language_data();
    void language();
    void malformed_data();
    void malformed();
    void unwritableTarget();
};

// Only a height of 480 selects the NTSC word here; 576 and 720 both give the PAL one. The first
// two language codes are spelled out, so those rows also pin the positions of German (0) and
// English (1) in the table.
void TestSupDVDIfo::writtenLayout_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("languageIndex");
    QTest::addColumn<int>("video");
    QTest::addColumn<QByteArray>("code");
    QTest::newRow("NTSC, English") << 480 << 1 << 0x4F01 << QByteArray("en");
    QTest::newRow("PAL, German") << 576 << 0 << 0x5F01 << QByteArray("de");
    QTest::newRow("other height is PAL") << 720 << 2 << 0x5F01 << QByteArray(languageCode2(2).toLatin1());
}

void TestSupDVDIfo::writtenLayout()
{
    QFETCH(int, height);
    QFETCH(int, languageIndex);
    QFETCH(int, video);
    QFETCH(QByteArray, code);
    QTemporaryDir dir;
    ProcessorLog log;
    log.processor.languageIndex = languageIndex;
    SupDVD writer(QString(), QString(), &log.processor);
    DvdSubpicture first;
    first.screenHeight = height;
    const Palette palette = colourfulPalette();
    const QString path = dir.filePath("out.ifo");
    writer.writeIfo(path, &first, &palette);

    // entryYCbCr() returns Y, Cb, Cr, so the last two change places: entry 0 with 16, 30, 230 is
    // expected in the file as 16, 230, 30.
    QVector<QVector<int>> ycrcb;
    for (const QVector<int>& e : ycbcrOf(palette))
        ycrcb << QVector<int>{e[0], e[2], e[1]};   // stored as Y, Cr, Cb
    const QByteArray expected = expectedIfo(video, code.constData(), ycrcb);
    const QByteArray actual = readAll(path);
    // The size is checked first so that the loop below cannot index past the end. Going byte by
    // byte names the first wrong offset, which a comparison of whole arrays would not show
    // clearly.
    QCOMPARE(actual.size(), 6144);
    for (int i = 0; i < 6144; ++i)
        if (actual[i] != expected[i])
            QFAIL(qPrintable(QString("byte 0x%1 is %2, expected %3").arg(i, 0, 16)
                                 .arg(quint8(actual[i]), 2, 16, QChar('0')).arg(quint8(expected[i]), 2, 16, QChar('0'))));
}

void TestSupDVDIfo::writeThenRead_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("languageIndex");
    QTest::newRow("480 lines, English") << 480 << 1;
    QTest::newRow("576 lines, German") << 576 << 0;
    // The last row of the table guards the upper end of the language lookup and follows the table
    // if it grows.
    QTest::newRow("576 lines, last language") << 576 << int(languageTable.size() - 1);
}

void TestSupDVDIfo::writeThenRead()
{
    QFETCH(int, height);
    QFETCH(int, languageIndex);
    QTemporaryDir dir;
    ProcessorLog log;
    log.processor.languageIndex = languageIndex;
    const Palette palette = colourfulPalette();
    DvdSubpicture first;
    first.screenHeight = height;
    const QString path = dir.filePath("rt.ifo");
    // The temporary writer is gone once this statement ends, so the reader below can rely only on
    // what reached the file.
    SupDVD(QString(), QString(), &log.processor).writeIfo(path, &first, &palette);

    SupDVD reader(QString(), path, &log.processor);
    reader.readIfo();
    QCOMPARE(reader.screenWidth, 720);
    QCOMPARE(reader.screenHeight, height);
    QCOMPARE(reader.languageIndex(), languageIndex);
    QCOMPARE(ycbcrOf(*reader.sourcePalette()), ycbcrOf(palette));
    QVERIFY(log.contains(QString("Resolution: 720x%1\n").arg(height)));
    // 0x1010 is the start of the chain, sector 2 * 2048 plus the chain offset 0x10. The palette
    // entries themselves follow 0xA4 bytes later.
    QVERIFY(log.contains("Reading palette from offset: 00001010\n"));
}

// Bits 12 and 13 of the word hold the standard, 0 for NTSC and 1 to 3 for PAL here; bits 3 and 4
// hold the size: 0 is 720 wide, 1 is 704, 2 is 352, and 3 is 352 with half the height. In 0x1018
// they are 1 and 3, which gives PAL 352 x 288.
void TestSupDVDIfo::screenSize_data()
{
    QTest::addColumn<int>("video");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("5F01 PAL 720") << 0x5F01 << 720 << 576;
    QTest::newRow("4F01 NTSC 720") << 0x4F01 << 720 << 480;
    QTest::newRow("standard 2 is PAL, 704") << 0x2008 << 704 << 576;
    QTest::newRow("standard 3 is PAL, 352") << 0x3010 << 352 << 576;
    QTest::newRow("PAL 352x288") << 0x1018 << 352 << 288;
    QTest::newRow("NTSC 352x240") << 0x0018 << 352 << 240;
    QTest::newRow("NTSC 704") << 0x0008 << 704 << 480;
}

void TestSupDVDIfo::screenSize()
{
    QFETCH(int, video);
    QFETCH(int, width);
    QFETCH(int, height);
    QTemporaryDir dir;
    ProcessorLog log;
    const QString path = writeFile(dir, "s.ifo", ifoFixture(video, 1, 1, "en", QByteArray(64, '\0')));
    SupDVD reader(QString(), path, &log.processor);
    reader.readIfo();
    QCOMPARE(reader.screenWidth, width);
    QCOMPARE(reader.screenHeight, height);
    QVERIFY(log.contains(QString("Resolution: %1x%2\n").arg(width).arg(height)));
}

void TestSupDVDIfo::paletteOrder_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    // Entries are 0, Y, Cr, Cb.
    QTest::newRow("Y 81 Cr 240 Cb 91 is red") << QByteArray::fromHex("0051f05b")
                                              << 254 << 0 << 1;
    // This row exchanges the Cr and Cb bytes of the one above, so a reader that mixes them up
    // fails both. The blue result exceeds the range and is clipped to 255.
    QTest::newRow("Y 81 Cr 91 Cb 240 is blue") << QByteArray::fromHex("00515bf0") << 17 << 62 << 255;
}

void TestSupDVDIfo::paletteOrder()
{
    QFETCH(QByteArray, entry);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QTemporaryDir dir;
    ProcessorLog log;
    QByteArray pal(64, '\0');
    // An entry in the middle of the table also checks the position: entry 5 begins at byte 20, and
    // the others stay zero.
    pal.replace(4 * 5, 4, entry);   // entry 5
    const QString path = writeFile(dir, "p.ifo", ifoFixture(0x5F01, 1, 1, "en", pal));
    SupDVD reader(QString(), path, &log.processor);
    reader.readIfo();
    const QColor c = reader.sourcePalette()->entryColor(5);
    QCOMPARE(QVector<int>({c.red(), c.green(), c.blue()}), QVector<int>({red, green, blue}));
    QCOMPARE(reader.sourcePalette()->entryYCbCr(5)[0], 81);
}

void TestSupDVDIfo::language_data()
{
    QTest::addColumn<int>("streams");
    QTest::addColumn<int>("attr");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    // Upper case is accepted when the code is looked up, but the log repeats it as stored in the
    // file.
    QTest::newRow("upper-case EN") << 1 << 1 << QByteArray("EN") << 1 << "Set language to: EN\n";
    // -2 is not an expected index; it tells language() to find the code in the table itself.
    QTest::newRow("lower-case fr") << 2 << 1 << QByteArray("fr") << int(-2) << "Set language to: fr\n";
    QTest::newRow("unknown xx") << 1 << 1 << QByteArray("xx") << 0 << "WARNING: Illegal language id: xx\n";
    // The fixture does contain "en", which has index 1. The expected 0 shows that the code is
    // ignored when no stream or no language attribute is announced.
    QTest::newRow("no streams") << 0 << 1 << QByteArray("en") << 0 << "WARNING: Missing language id.\n";
    QTest::newRow("no language attribute") << 1 << 0 << QByteArray("en") << 0 << "WARNING: Missing language id.\n";
}

void TestSupDVDIfo::language()
{
    QFETCH(int, streams);
    QFETCH(int, attr);
    QFETCH(QByteArray, code);
    QFETCH(int, index);
    QFETCH(QString, message);
    if (index == -2) {   // look the code up independently
        for (int i = 0; i < languageTable.size(); ++i)
            if (languageTable[i][1] == QString::fromLatin1(code)) {
                index = i;
                break;
            }
        // Without a match index would still be -2, so a code absent from the table stops here and
        // not at the comparison with the reader.
        QVERIFY(index >= 0);
    }
    QTemporaryDir dir;
    ProcessorLog log;
    const QString path = writeFile(dir, "l.ifo", ifoFixture(0x5F01, streams, attr, code, QByteArray(64, '\0')));
    SupDVD reader(QString(), path, &log.processor);
    reader.readIfo();
    QCOMPARE(reader.languageIndex(), index);
    QVERIFY2(log.contains(message), qPrintable(log.all()));
}

void TestSupDVDIfo::malformed_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");   // %1 stands for the file name
    // The damaged files are copies of one readable fixture with a single change each, so the error
    // can come only from that change.
    const QByteArray good = ifoFixture(0x5F01, 1, 1, "en", QByteArray(64, '\0'));
    QByteArray vmg = good;
    vmg.replace(0, 12, "DVDVIDEO-VMG");
    QByteArray firstByte = good;
    firstByte[0] = 'E';
    QByteArray shortFile = good.left(100);
    QByteArray hugeSector = good;
    // The expected offset is 4398046509068, so sector times 2048 needs 64-bit arithmetic.
    put32(hugeSector, 0xCC, 0x7FFFFFFF);
    QByteArray negativeSector = good;
    // The sector number must be taken as unsigned; read as -1 it would lead to a negative offset.
    put32(negativeSector, 0xCC, 0xFFFFFFFF);
    QByteArray chainPastEnd = good;
    // In 32 bits the palette offset would wrap to 2196, which lies inside this 2292-byte file, and
    // wrong bytes would be read as colours. The expected message carries the full sum, 4294969492.
    put32(chainPastEnd, 2048 + 12, 0xFFFFFFF0);
    QByteArray paletteCut = good.left(good.size() - 10);

    QTest::newRow("other information file") << vmg << "Not a valid IFO file.";
    QTest::newRow("first byte differs") << firstByte << "Not a valid IFO file.";
    // Six bytes are present, so offset 6 is the first one missing.
    QTest::newRow("too short for the magic") << QByteArray("DVDVID") << "Offset 6 out of bounds for file: '%1'";
    // 100 bytes are enough for the identifier, so the first failure comes at the video word, 0x200
    // or 512.
    QTest::newRow("100 bytes") << shortFile << "Offset 512 out of bounds for file: '%1'";
    QTest::newRow("sector 7FFFFFFF") << hugeSector << QString("Offset %1 out of bounds for file: '%2'").arg(qint64(0x7FFFFFFF) * 2048 + 12);
    QTest::newRow("sector FFFFFFFF") << negativeSector << QString("Offset %1 out of bounds for file: '%2'").arg(qint64(0xFFFFFFFF) * 2048 + 12);
    QTest::newRow("chain past the end") << chainPastEnd << QString("Offset %1 out of bounds for file: '%2'").arg(2048 + qint64(0xFFFFFFF0) + 0xA4);
    // Only the last 10 bytes are gone, yet the offset reported is the start of the palette, 2228.
    QTest::newRow("palette cut") << paletteCut << QString("Offset %1 out of bounds for file: '%2'").arg(2048 + 0x10 + 0xA4);
}

void TestSupDVDIfo::malformed()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    QTemporaryDir dir;
    ProcessorLog log;
    const QString path = writeFile(dir, "bad.ifo", data);
    SupDVD reader(QString(), path, &log.processor);
    try {
        reader.readIfo();
        QFAIL("no error thrown");
    } catch (const QString& e) {
        // Rows that filled in an offset have %2 left for the file name and the others %1, so both
        // are tried. The closing quote belongs to the pattern and is put back with the path.
        QCOMPARE(e, message.contains("%") ? QString(message).replace("%1'", path + "'").replace("%2'", path + "'") : message);
    }
    // A file that does not exist must raise an error of the same type, a QString, just as a
    // damaged one does.
    SupDVD missing(QString(), dir.filePath("none.ifo"), &log.processor);
    QVERIFY_THROWS_EXCEPTION(QString, missing.readIfo());
}

void TestSupDVDIfo::unwritableTarget()
{
    QTemporaryDir dir;
    ProcessorLog log;
    const Palette palette = colourfulPalette();
    DvdSubpicture first;
    first.screenHeight = 576;
    // The parent directories are never created, so opening the file for writing fails.
    const QString path = dir.filePath("no/such/dir/out.ifo");
    try {
        SupDVD(QString(), QString(), &log.processor).writeIfo(path, &first, &palette);
        QFAIL("no error thrown");
    } catch (const QString& e) {
        QCOMPARE(e, QString("File: '%1' can not be opened for writing.").arg(path));
    }
    // Linux lets /dev/full be opened but fails writes to it as if the disk were full. With
    // buffered output such an error may appear only when the data is flushed, so the writer has to
    // notice it that late. Systems without the device skip this part.
    if (QFile::exists("/dev/full")) {
        try {
            SupDVD(QString(), QString(), &log.processor).writeIfo("/dev/full", &first, &palette);
            QFAIL("a failed write was reported as success");
        } catch (const QString& e) {
            QCOMPARE(e, QString("File: '/dev/full' can not be written."));
        }
    }
}

QTEST_GUILESS_MAIN(TestSupDVDIfo)
#include "tst_SupDVDIfo.moc"
