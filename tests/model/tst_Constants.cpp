// This file holds non-ASCII text and is encoded in UTF-8.
#include <QtTest>

#include "Constants.h"

// Pins shared constants and lookup helpers to literal values, so a changed text, order or table
// size fails a test. A slot ending in _data fills a table, and QtTest runs the slot of the same
// name once per row, which reads the columns back with QFETCH under the same names and types.
class tst_Constants : public QObject
{
    Q_OBJECT

private slots:
    void texts();
    void nameLists_data();
    void nameLists();
    void resolutionTables();
    void defaultPalette();
    void languageEntries_data();
    void languageEntries();
    void languageTableShape();
    void timeCodePattern_data();
    void timeCodePattern();
};

void tst_Constants::texts()
{
    QCOMPARE(programName, QStringLiteral("Karvel++"));
    QCOMPARE(programTitle, QStringLiteral("Karvel++ 1.0.0b10"));
    QCOMPARE(legacySettingsFileName, QStringLiteral("karvel.ini"));
    QCOMPARE(settingsFileName, QStringLiteral("karvel++.ini"));
    QVERIFY(!programCredit.isEmpty());
    QVERIFY(!programCredit.contains(QLatin1Char('\n')));
}

// Whole lists are compared, so order and spelling count as much as content: resolutionTables()
// relies on the position of a text equalling its enumeration value.
void tst_Constants::nameLists_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("filters") << scalingFilterNames
                             << QStringList{"Bilinear", "Triangle", "Bicubic", "Bell", "B-Spline",
                                            "Hermite", "Lanczos3", "Mitchell"};
    QTest::newRow("palette modes") << paletteModeNames
                                   << QStringList{"keep existing", "create new", "dithered"};
    QTest::newRow("output modes") << outputModeNames
                                  << QStringList{"SUB/IDX", "SUP/IFO", "SUP(BD)", "XML/PNG"};
    QTest::newRow("xml resolutions")
        << xmlResolutionNames << QStringList{"480i", "576i", "720p", "1440x1080", "1080p"};
    QTest::newRow("resolution display names")
        << resolutionDisplayNames
        << QStringList{"NTSC (720x480)", "PAL (720x576)", "720p (1280x720)", "1080p- (1440x1080)",
                       "1080p (1920x1080)"};
}

void tst_Constants::nameLists()
{
    QFETCH(QStringList, list);
    QFETCH(QStringList, expected);
    QCOMPARE(list, expected);
}

void tst_Constants::resolutionTables()
{
    // Enumeration values are the stored positions.
    QCOMPARE(scalingFilterNames.indexOf("B-Spline"), int(BSpline));
    // Comparing with a fixed 4 catches the case where list and enumeration shift together, which
    // the lookup by text alone would let pass.
    QCOMPARE(int(BSpline), 4);
    // The shown text has a hyphen that the enumerator's name lacks, so looking up that name misses
    // and gives -1.
    QCOMPARE(scalingFilterNames.indexOf("BSpline"), -1);
    QCOMPARE(scalingFilterNames.indexOf("Mitchell"), int(Mitchell));
    QCOMPARE(paletteModeNames.indexOf("dithered"), int(CreateDithered));
    QCOMPARE(outputModeNames.indexOf("XML/PNG"), int(XmlPng));
    QCOMPARE(resolutionDisplayNames.indexOf("PAL (720x576)"), int(Pal));

    // Same order as resolutionDisplayNames, width first: Hd1440x1080 is position 3 and must give
    // {1440, 1080}, matching "1080p- (1440x1080)".
    const QVector<QVector<int>> sizes{{720, 480}, {720, 576}, {1280, 720}, {1440, 1080}, {1920, 1080}};
    QCOMPARE(resolutionSizes, sizes);
    QCOMPARE(resolutionSizes[Hd1440x1080], (QVector<int>{1440, 1080}));
    QVERIFY(isValidResolution(Hd1080));
    QVERIFY(!isValidResolution(5));
    QVERIFY(!isValidResolution(-1));
}

void tst_Constants::defaultPalette()
{
    QCOMPARE(defaultDVDPalette.size(), 4);
    for (const QByteArray &channel : defaultDVDPalette)
        QCOMPARE(channel.size(), 16);
    // One array per channel and one byte per palette entry: entry i is made of byte i from each
    // array, so the arrays must keep equal lengths.
    const QByteArray red = QByteArray::fromHex("00f0cc993311fabb3311fabbfabb3311");
    const QByteArray green = QByteArray::fromHex("00f0cc9933113311fabbfabb3311fabb");
    const QByteArray blue = QByteArray::fromHex("00f0cc99fabb331133113311fabbfabb");
    QCOMPARE(defaultDVDPalette[0], red);
    QCOMPARE(defaultDVDPalette[1], green);
    QCOMPARE(defaultDVDPalette[2], blue);
    QCOMPARE(defaultDVDPalette[3], QByteArray(16, '\0'));
    QCOMPARE(defaultDVDPaletteNames.size(), 16);
    QCOMPARE(defaultDVDPaletteNames[0], QStringLiteral("black"));
    QCOMPARE(defaultDVDPaletteNames[3], QStringLiteral("dark gray"));
    QCOMPARE(defaultDVDPaletteNames[15], QStringLiteral("Color 6 dark"));
}

void tst_Constants::languageEntries_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("entry");
    QTest::newRow("0") << 0 << QStringList{"German", "de", "deu"};
    QTest::newRow("1") << 1 << QStringList{"English", "en", "eng"};
    QTest::newRow("4") << 4 << QStringList{"Spanish", "es", "spa"};
    QTest::newRow("5") << 5 << QStringList{"Abkhazian", "ab", "abk"};
    // Dzongkha stands before Dutch here, as Marshallese does before Manx and Welsh before Walloon.
    // Sorting the table by name would move these entries and fail their rows.
    QTest::newRow("43") << 43 << QStringList{"Dzongkha", "dz", "dzo"};
    QTest::newRow("44") << 44 << QStringList{"Dutch", "nl", "nld"};
    QTest::newRow("66") << 66 << QStringList{"Hiri Motu", "ho", "hmo"};
    QTest::newRow("104") << 104 << QStringList{"Marshallese", "mh", "mah"};
    QTest::newRow("105") << 105 << QStringList{"Manx", "gv", "glv"};
    QTest::newRow("131") << 131 << QStringList{"Sami", "se", "sme"};
    QTest::newRow("138") << 138 << QStringList{"Sichuan Yi", "ii", "iii"};
    QTest::newRow("154") << 154 << QStringList{"Tatar", "tt", "tat"};
    // The bytes C3 BC are the UTF-8 form of U+00FC. The escape ends there because k is not a
    // hexadecimal digit.
    QTest::newRow("171") << 171 << QStringList{QString::fromUtf8("Volap\xc3\xbck"), "vo", "vol"};
    QTest::newRow("172") << 172 << QStringList{"Welsh", "cy", "cym"};
    QTest::newRow("173") << 173 << QStringList{"Walloon", "wa", "wln"};
    QTest::newRow("179") << 179 << QStringList{"Zulu", "zu", "zul"};
}

void tst_Constants::languageEntries()
{
    QFETCH(int, index);
    QFETCH(QStringList, entry);
    QCOMPARE(languageTable[index], entry);
    QCOMPARE(languageName(index), entry[0]);
    QCOMPARE(languageCode2(index), entry[1]);
    QCOMPARE(languageCode3(index), entry[2]);
}

void tst_Constants::languageTableShape()
{
    QCOMPARE(languageTable.size(), 180);
    // A set drops duplicates, so a size of 180 for both sets proves that no code is used twice.
    QSet<QString> two, three;
    for (const QStringList &e : languageTable) {
        QCOMPARE(e.size(), 3);
        QCOMPARE(e[1].size(), 2);
        QCOMPARE(e[2].size(), 3);
        two.insert(e[1]);
        three.insert(e[2]);
    }
    QCOMPARE(two.size(), 180);
    QCOMPARE(three.size(), 180);
    // The one non-ASCII name: a single letter U+00FC, and it survives Latin-1.
    const QString volapuk = languageTable[171][0];
    // Seven characters, with U+00FC at position 5. Had its two UTF-8 bytes been read as Latin-1,
    // the length would be 8.
    QCOMPARE(volapuk.size(), 7);
    QCOMPARE(volapuk.at(5).unicode(), ushort(0xfc));
    QCOMPARE(QString::fromLatin1(volapuk.toLatin1()), volapuk);
    // Valid indices are 0 to 179; outside them the accessors answer with an empty string instead
    // of reading past the table.
    QVERIFY(languageName(180).isEmpty());
    QVERIFY(languageCode2(-1).isEmpty());
    QVERIFY(!isValidLanguageIndex(180));
}

void tst_Constants::timeCodePattern_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<QStringList>("groups");
    QTest::newRow("colon") << "01:02:03:040" << true << QStringList{"01", "02", "03", "040"};
    QTest::newRow("full stop") << "0:00:01.5" << true << QStringList{"0", "00", "01", "5"};
    QTest::newRow("three groups") << "1:2:3" << false << QStringList();
    // match() looks for the pattern anywhere in the text, so this row and the next hold only while
    // the expression itself is tied to both ends.
    QTest::newRow("leading blank") << " 0:00:01.5" << false << QStringList();
    QTest::newRow("trailing text") << "0:00:01.5x" << false << QStringList();
    QTest::newRow("comma") << "0:00:01,5" << false << QStringList();
    QTest::newRow("sign") << "-0:00:01.5" << false << QStringList();
    // The bytes D9 A1 are U+0661, a digit in Unicode terms but not one of 0 to 9, so the pattern
    // has to refuse it.
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("0:00:0\xd9\xa1.5") << false << QStringList();
}

void tst_Constants::timeCodePattern()
{
    QFETCH(QString, text);
    QFETCH(bool, matches);
    QFETCH(QStringList, groups);
    const QRegularExpressionMatch m = timeCodeRegex.match(text);
    QCOMPARE(m.hasMatch(), matches);
    if (matches)
        QCOMPARE((QStringList{m.captured(1), m.captured(2), m.captured(3), m.captured(4)}), groups);
}

// Builds a main() around QCoreApplication, so no display is needed. The .moc include below has to
// stay because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Constants)
#include "tst_Constants.moc"
