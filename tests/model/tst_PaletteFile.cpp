/*
 * Checks the text form of a palette: write() saves a list of colours, and read() fills a list
 * whose size the caller has already set. Fixtures are created in a temporary folder shared by the
 * tests and removed along with the test object. Lists are filled with a marker colour before
 * reading, so an entry that was left alone can be told from one that was set to black. Failures
 * differ by direction: reading falls back to black, writing throws a QString.
 */
#include "Constants.h"
#include "Palette.h"
#include "PaletteFile.h"
#include "TestPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The palette file as the colour dialog writes it and as the dialog and the
// command line read it.
class tst_PaletteFile : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Returns an empty path on failure, which read() checks before it uses the file. The QFile is
    // closed, and its buffer flushed, when it goes out of scope.
    QString writeText(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    // The palette's alpha bytes are 0, so these colours are fully transparent. The round trip
    // depends on that to show that alpha is not saved.
    static QVector<QColor> defaultColours()
    {
        const Palette p(defaultDVDPalette[0], defaultDVDPalette[1], defaultDVDPalette[2], defaultDVDPalette[3],
                        true);
        QVector<QColor> colours;
        for (int i = 0; i < p.size; ++i)
            colours.append(p.entryColor(i));
        return colours;
    }

private slots:
    // QtTest runs this before the other slots, including the _data ones that already create files
    // in dir. If it fails, the remaining tests are not run.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // The default DVD palette (its alpha values are 0) written: the header,
    // then sixteen lines from the last colour down; read back: the same
    // colours, opaque.
    void defaultPaletteRoundTrip()
    {
        // Written by hand from the default palette's table.
        QFile goldenFile(TestPaths::data("model/default-palette.ini"));
        QVERIFY(goldenFile.open(QIODevice::ReadOnly));
        const QByteArray golden = goldenFile.readAll();
        const QVector<QColor> colours = defaultColours();
        QCOMPARE(colours.size(), 16);
        QCOMPARE(colours[1].alpha(), 0);

        const QString path = dir.filePath("default.ini");
        PaletteFile::write(path, colours);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QCOMPARE(written, golden);
        // One line end for the header and one for each of the sixteen colours, the last line
        // included.
        QCOMPARE(written.count('\n'), 17);

        QVector<QColor> back(16, QColor(1, 2, 3));
        PaletteFile::read(path, back);
        for (int i = 0; i < 16; ++i) {
            QColor opaque = colours[i];
            opaque.setAlpha(255);
            QCOMPARE(back[i], opaque);
        }
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<QColor>("expected");

        // Every colour starts as this one before the file is read.
        const QColor before(9, 8, 7, 100);
        // Values are cut to their low eight bits, not clamped: 300 - 256 is 44, and -1 becomes
        // 255.
        QTest::newRow("low 8 bits") << QByteArray("Color_3=300,-1,20\n") << 16 << 3 << QColor(44, 255, 20);
        // An incomplete entry leaves the old colour untouched, alpha 100 included, whereas a key
        // that is absent turns its colour black, as the row for index 5 shows.
        QTest::newRow("two items keep the colour") << QByteArray("Color_2=10,20\n") << 16 << 2 << before;
        QTest::newRow("one item keeps the colour") << QByteArray("Color_2=10\n") << 16 << 2 << before;
        QTest::newRow("missing key is black") << QByteArray("Color_0=1,2,3\n") << 16 << 5 << QColor(0, 0, 0);
        QTest::newRow("items after the third") << QByteArray("Color_1=1,2,3,4\n") << 16 << 1 << QColor(1, 2, 3);
        QTest::newRow("words count as 0") << QByteArray("Color_4=a,b,c\n") << 16 << 4 << QColor(0, 0, 0);
        QTest::newRow("blanks and a word") << QByteArray("Color_4= 7 , x ,9\n") << 16 << 4 << QColor(7, 0, 9);
        // Two commas separate three empty items, so the entry is complete and each item counts as
        // 0.
        QTest::newRow("empty items") << QByteArray("Color_5=,,\n") << 16 << 5 << QColor(0, 0, 0);
        // Four colours mean indices 0 to 3. Color_4 is skipped and must not enlarge the list.
        QTest::newRow("keys past the count") << QByteArray("Color_3=1,2,3\nColor_4=9,9,9\n") << 4 << 3
                                            << QColor(1, 2, 3);
        QTest::newRow("lines in any order")
            << QByteArray("Color_0=1,1,1\nColor_7=70,71,72\nColor_2=2,2,2\n#COL - created by someone\n") << 16 << 7
            << QColor(70, 71, 72);
        QTest::newRow("with a section header") << QByteArray("[General]\nColor_6=6,6,6\n") << 16 << 6
                                              << QColor(6, 6, 6);
        QTest::newRow("Windows line ends") << QByteArray("#COL\r\nColor_8=8,9,10\r\n") << 16 << 8
                                          << QColor(8, 9, 10);
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(QColor, expected);

        const QString path = writeText(QStringLiteral("read_%1.ini").arg(QTest::currentDataTag()), content);
        QVERIFY(!path.isEmpty());
        QVector<QColor> colours(count, QColor(9, 8, 7, 100));
        PaletteFile::read(path, colours);
        QCOMPARE(colours.size(), count);
        QCOMPARE(colours[index], expected);
    }

    // Nothing to read gives black everywhere; the size stays.
    void unreadable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing file") << dir.filePath("none.ini");
        QTest::newRow("a folder") << dir.path();
        // This device delivers zero bytes without end, so a reader that waited for the end of the
        // data would hang here.
        QTest::newRow("a device") << QStringLiteral("/dev/zero");
        // The text starts with a valid entry, so reading just the first part of an oversized file
        // would show up as (1, 2, 3) instead of black.
        QByteArray big = "Color_0=1,2,3\n";
        big += QByteArray(PaletteFile::maxFileSize, '#');
        QTest::newRow("too big") << writeText("big.ini", big);
    }

    void unreadable()
    {
        QFETCH(QString, path);
        QVector<QColor> colours(16, QColor(9, 8, 7));
        PaletteFile::read(path, colours);
        QCOMPARE(colours, QVector<QColor>(16, QColor(0, 0, 0)));
    }

    void writeFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        const QString missing = dir.filePath("no/such/folder/p.ini");
        QTest::newRow("folder does not exist")
            << missing << QStringLiteral("Palette file '%1' can not be opened for writing.").arg(missing);
        // /dev/full can be opened, but writing to it reports a full disk. QFile buffers small
        // writes, so the error may not appear until the data is flushed.
        QTest::newRow("full disk") << QStringLiteral("/dev/full")
                                   << QStringLiteral("File: '/dev/full' could not be written.");
    }

    void writeFailures()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        // The skip applies to the device row alone; the missing folder is tested on every system.
        if (path.startsWith("/dev/") && !QFile::exists(path))
            QSKIP("this system has no /dev/full");
        QString thrown;
        try {
            PaletteFile::write(path, defaultColours());
        } catch (const QString& m) {
            thrown = m;
        }
        // If write() throws nothing, the text is still empty and differs from the expected
        // message, so a silent failure is caught too.
        QCOMPARE(thrown, message);
    }
};

QTEST_GUILESS_MAIN(tst_PaletteFile)
#include "tst_PaletteFile.moc"
