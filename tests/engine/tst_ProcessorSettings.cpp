/*
 * Checks how SubtitleProcessor fills its members from a QSettings ini file and writes them back.
 * Each test that needs a file gets it from freshSettings, which replaces the one ini path all
 * tests share, and hands the processor a raw pointer to it. Reading happens in the constructor, so
 * the values must be stored before the processor is made. Write tests then look at the stored
 * keys, through the same object or a second QSettings, and some build another processor from them
 * to close the round trip. Two tests run with no settings object at all.
 */
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "SubtitleProcessor.h"

// The conversion settings the processor reads and writes.
class TestProcessorSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString iniName() const { return dir.filePath(QStringLiteral("karvel++.ini")); }

    // Removes the ini file left by an earlier test, so that only the given keys exist; with no
    // argument the settings are empty. The caller owns the result and must declare it before the
    // processor, which then is destroyed first.
    std::unique_ptr<QSettings> freshSettings(const QMap<QString, QVariant>& values = {})
    {
        QFile::remove(iniName());
        auto s = std::make_unique<QSettings>(iniName(), QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            s->setValue(it.key(), it.value());
        // Puts the values on disk now instead of waiting for the event loop or the destructor.
        s->sync();
        return s;
    }

private slots:
    void missingKeys();
    // QTest calls the _data slot first and then runs readValues once for every row it adds.
    void readValues_data();
    void readValues();
    void conditionalReads();
    void fpsSrcKeptWhenKnown();
    void setters();
    void setFpsTrgResnaps();
    void freeScaleStoreIsLimited();
    void recentFiles();
    void noSettingsObject();
};

// An empty settings object and no settings object are different cases: the palette mode becomes
// KeepExisting in the first and stays CreateNew in the second.
void TestProcessorSettings::missingKeys()
{
    auto s = freshSettings();
    SubtitleProcessor p(nullptr, s.get());
    QCOMPARE(int(p.paletteMode), int(KeepExisting));
    QCOMPARE(int(p.outputMode), int(SubIdx));
    QCOMPARE(int(p.scalingFilter), int(Bilinear));
    QCOMPARE(p.alphaCrop, 14);
    QCOMPARE(p.minTimePTS, 45000);
    SubtitleProcessor without;
    QCOMPARE(int(without.paletteMode), int(CreateNew));
}

void TestProcessorSettings::readValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("filter") << "filter" << "Lanczos3" << "filter" << QVariant(int(Lanczos3));
    // Names are matched with their case, so "lanczos3" is unknown, and an unknown name reads as 0.
    QTest::newRow("filter unknown") << "filter" << "lanczos3" << "filter" << QVariant(0);
    QTest::newRow("palette mode") << "paletteMode" << "dithered" << "paletteMode" << QVariant(int(CreateDithered));
    QTest::newRow("palette mode unknown") << "paletteMode" << "bogus" << "paletteMode" << QVariant(0);
    QTest::newRow("output mode") << "outputMode" << "XML/PNG" << "outputMode" << QVariant(int(XmlPng));
    QTest::newRow("alpha crop") << "alphaCrop" << "40" << "alphaCrop" << QVariant(40);
    QTest::newRow("alpha crop garbage") << "alphaCrop" << "abc" << "alphaCrop" << QVariant(14);
    // A number that parses but lies out of range ends at 14, the same value as garbage or a
    // missing key.
    QTest::newRow("alpha crop out of range") << "alphaCrop" << "300" << "alphaCrop" << QVariant(14);
    QTest::newRow("merge time") << "mergePTSdiff" << "9000" << "mergePTSdiff" << QVariant(9000);
    QTest::newRow("verbatim") << "verbatim" << "true" << "verbatim" << QVariant(true);
    // A delay may be negative, unlike a value that has to fall back.
    QTest::newRow("delay") << "delayPTS" << "-3600" << "delayPTS" << QVariant(-3600);
    // 1e99 fits no int, so the member keeps its 45000.
    QTest::newRow("min time garbage") << "minTimePTS" << "1e99" << "minTimePTS" << QVariant(45000);
}

void TestProcessorSettings::readValues()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, member);
    QFETCH(QVariant, expected);
    auto s = freshSettings({{key, value}});
    SubtitleProcessor p(nullptr, s.get());
    // A row whose member has no branch below leaves this an invalid QVariant, so a row for a new
    // member needs a branch too.
    QVariant got;
    if (member == "filter") got = int(p.scalingFilter);
    else if (member == "paletteMode") got = int(p.paletteMode);
    else if (member == "outputMode") got = int(p.outputMode);
    else if (member == "alphaCrop") got = p.alphaCrop;
    else if (member == "mergePTSdiff") got = p.mergePTSdiff;
    else if (member == "verbatim") got = p.verbatim;
    else if (member == "delayPTS") got = p.delayPTS;
    else if (member == "minTimePTS") got = p.minTimePTS;
    QCOMPARE(got, expected);
}

// Some keys count only while their switch is on: convertFPS for the rates, applyFreeScale for the
// factors, convertResolution for the target resolution. Each block ends its settings object before
// the next one removes the shared file.
void TestProcessorSettings::conditionalReads()
{
    {
        auto s = freshSettings({{"convertFPS", true}, {"fpsSrc", 29.97002997}, {"fpsTrg", 25.0},
                                {"applyFreeScale", false}, {"freeScaleX", 1.7}, {"convertResolution", true},
                                {"resolutionTrg", resolutionDisplayNames[Hd720]}});
        SubtitleProcessor p(nullptr, s.get());
        // Within 0.001 of a standard rate: read as that exact rate.
        QCOMPARE(p.fpsSrc, 30000.0 / 1001.0);
        QCOMPARE(p.fpsTrg, 25.0);
        // The stored 1.7 is ignored because applyFreeScale is false.
        QCOMPARE(p.freeScaleX, 1.0);
        QCOMPARE(int(p.resolutionTrg), int(Hd720));
    }
    {
        auto s = freshSettings({{"convertFPS", false}, {"fpsSrc", 50.0}, {"applyFreeScale", true},
                                {"freeScaleX", 1.7}, {"freeScaleY", "nan"}, {"convertResolution", false},
                                {"resolutionTrg", resolutionDisplayNames[Hd720]}});
        SubtitleProcessor p(nullptr, s.get());
        QCOMPARE(p.fpsSrc, 24000.0 / 1001.0);
        QCOMPARE(p.freeScaleX, 1.7);
        // The switch is on here, but "nan" is no usable factor, so Y stays at 1.0 while X takes
        // its 1.7.
        QCOMPARE(p.freeScaleY, 1.0);
        QCOMPARE(int(p.resolutionTrg), int(Pal));
    }
    {
        // Garbage and non-finite rates keep the member.
        auto s = freshSettings({{"convertFPS", true}, {"fpsSrc", "inf"}, {"fpsTrg", "fast"}});
        SubtitleProcessor p(nullptr, s.get());
        QCOMPARE(p.fpsSrc, 24000.0 / 1001.0);
        QCOMPARE(p.fpsTrg, 25.0);
    }
    {
        auto s = freshSettings({{"convertFPS", true}, {"fpsSrc", "0"}, {"fpsTrg", "30"}});
        SubtitleProcessor p(nullptr, s.get());
        // A rate of 0 is refused like garbage, and the refusal does not stop the valid target rate
        // beside it from being read.
        QCOMPARE(p.fpsSrc, 24000.0 / 1001.0);
        QCOMPARE(p.fpsTrg, 30.0);
    }
}

// Once fpsSrcKnown is set, reading the settings again must not replace the source rate. loadFpsSrc
// still returns the stored 50.0, but leaves the member at 24.0.
void TestProcessorSettings::fpsSrcKeptWhenKnown()
{
    auto s = freshSettings({{"convertFPS", true}, {"fpsSrc", 50.0}, {"fpsTrg", 25.0}});
    SubtitleProcessor p(nullptr, s.get());
    p.fpsSrc = 24.0;
    p.fpsSrcKnown = true;
    p.readConversionSettings();
    QCOMPARE(p.fpsSrc, 24.0);
    QCOMPARE(p.loadFpsSrc(), 50.0);
    QCOMPARE(p.fpsSrc, 24.0);
}

void TestProcessorSettings::setters()
{
    auto s = freshSettings();
    SubtitleProcessor p(nullptr, s.get());
    p.setOutputMode(BluRaySup);
    p.setPaletteMode(CreateDithered);
    p.setScalingFilter(BSpline);
    p.setVerbatim(true);
    p.setFixZeroAlpha(true);
    p.setWritePGCEditPal(true);
    p.syncSettings();
    QSettings r(iniName(), QSettings::IniFormat);
    // Modes and filters are stored as text names, so the exact spelling matters to files already
    // written.
    QCOMPARE(r.value("outputMode").toString(), QStringLiteral("SUP(BD)"));
    QCOMPARE(r.value("paletteMode").toString(), QStringLiteral("dithered"));
    QCOMPARE(r.value("filter").toString(), QStringLiteral("B-Spline"));
    QCOMPARE(r.value("verbatim").toBool(), true);
    QCOMPARE(r.value("fixZeroAlpha").toBool(), true);
    QCOMPARE(r.value("writePGCEditPal").toBool(), true);
    // Reads the names back through the constructor, which shows that writing and reading use the
    // same spelling.
    SubtitleProcessor again(nullptr, &r);
    QCOMPARE(int(again.scalingFilter), int(BSpline));
    QCOMPARE(int(again.outputMode), int(BluRaySup));
}

// Times are moved to whole frames of the new rate. At 25 fps a frame is 90000 / 25 = 3600 ticks:
// 1801 is just over half a frame and becomes 3600, and 45000 is 12.5 frames and becomes 13 * 3600
// = 46800.
void TestProcessorSettings::setFpsTrgResnaps()
{
    SubtitleProcessor p;
    p.delayPTS = 1801;
    p.minTimePTS = 45000;
    p.setFpsTrg(25.0);
    QCOMPARE(p.fpsTrg, 25.0);
    QCOMPARE(p.delayPTS, 3600);
    QCOMPARE(p.minTimePTS, 46800);
}

// Factors are limited to 0.5 to 2.0 when stored, so 3.0 and 0.1 become the two ends. Only the
// settings change; the member keeps its 1.0.
void TestProcessorSettings::freeScaleStoreIsLimited()
{
    auto s = freshSettings();
    SubtitleProcessor p(nullptr, s.get());
    p.storeFreeScaleFactors(3.0, 0.1);
    QCOMPARE(s->value("freeScaleX").toDouble(), 2.0);
    QCOMPARE(s->value("freeScaleY").toDouble(), 0.5);
    QCOMPARE(p.freeScaleX, 1.0);
}

void TestProcessorSettings::recentFiles()
{
    auto s = freshSettings();
    SubtitleProcessor p(nullptr, s.get());
    for (int i = 1; i <= 6; ++i)
        p.addRecentFile(QStringLiteral("/f%1.sup").arg(i));
    // Newest first and at most five entries, so the sixth file pushes out /f1.sup.
    QCOMPARE(p.recentFiles, (QStringList{"/f6.sup", "/f5.sup", "/f4.sup", "/f3.sup", "/f2.sup"}));
    // Adding a name already in the list neither moves nor doubles it: /f4.sup stays at index 2.
    p.addRecentFile(QStringLiteral("/f4.sup"));
    QCOMPARE(p.recentFiles.at(2), QStringLiteral("/f4.sup"));
    QCOMPARE(s->value("recent_0").toString(), QStringLiteral("/f6.sup"));
    QCOMPARE(s->value("recent_4").toString(), QStringLiteral("/f2.sup"));

    p.removeRecentFile(QStringLiteral("/f5.sup"));
    p.removeRecentFile(QStringLiteral("/f3.sup"));
    p.removeRecentFile(QStringLiteral("/f2.sup"));
    QCOMPARE(p.recentFiles, (QStringList{"/f6.sup", "/f4.sup"}));
    QSettings r(iniName(), QSettings::IniFormat);
    QCOMPARE(r.value("recent_0").toString(), QStringLiteral("/f6.sup"));
    QCOMPARE(r.value("recent_1").toString(), QStringLiteral("/f4.sup"));
    // After a removal the remaining entries are numbered again from 0 and the keys past the end
    // are deleted; a leftover key would bring a removed file back at the next start.
    QVERIFY(!r.contains("recent_2"));
    QVERIFY(!r.contains("recent_4"));
    SubtitleProcessor again(nullptr, &r);
    QCOMPARE(again.recentFiles, (QStringList{"/f6.sup", "/f4.sup"}));
}

// With no settings object the setters still change the members, storing does nothing harmful, and
// loading a rate gives the default 25.0.
void TestProcessorSettings::noSettingsObject()
{
    SubtitleProcessor p;
    p.setVerbatim(true);
    p.storeFreeScaleFactors(1.5, 1.5);
    QVERIFY(p.verbatim);
    QCOMPARE(p.loadFpsTrg(), 25.0);
}

QTEST_GUILESS_MAIN(TestProcessorSettings)
#include "tst_ProcessorSettings.moc"
