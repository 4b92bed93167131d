/*
 * Checks how SettingsFile::open chooses and prepares the INI file of a folder, and how
 * restoreDriveColon repairs a single stored path. The tests that open settings each use a
 * temporary folder of their own, so none depends on another. The two that start from existing
 * files write raw bytes, open them through SettingsFile, then check the values read and the files
 * left on disk.
 */
#include "SettingsFile.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Opening the settings file, with the move of a file of the older name.
class tst_SettingsFile : public QObject
{
    Q_OBJECT

    static QByteArray readFile(const QString& name)
    {
        QFile file(name);
        // A file that cannot be opened gives the same empty result as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(name);
        // A failed check returns from this helper only; the calling test is marked as failed but
        // runs on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

private slots:
    void driveColon_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("restored");

        QTest::newRow("drive slash") << "C/movies/a.sup" << "C:/movies/a.sup";
        QTest::newRow("drive backslash") << "d\\a.sup" << "d:\\a.sup";
        QTest::newRow("unix path") << "/home/a.sup" << "/home/a.sup";
        QTest::newRow("already has colon") << "C:/a.sup" << "C:/a.sup";
        // The separator has to be the second character: here that is 'o', so no colon goes in.
        QTest::newRow("relative name") << "movies/a.sup" << "movies/a.sup";
        QTest::newRow("digit first") << "1/a.sup" << "1/a.sup";
        // Ü is a letter to Unicode but no drive, so a plain QChar::isLetter() test would fail this
        // row.
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("Ü/a.sup") << QString::fromUtf8("Ü/a.sup");
        QTest::newRow("one character") << "C" << "C";
        QTest::newRow("empty") << "" << "";
    }

    void driveColon()
    {
        QFETCH(QString, stored);
        QFETCH(QString, restored);
        QCOMPARE(SettingsFile::restoreDriveColon(stored), restored);
    }

    void freshDirectory()
    {
        QTemporaryDir dir;
        auto settings = SettingsFile::open(dir.path());
        QVERIFY(settings);
        QCOMPARE(settings->fileName(), dir.filePath("karvel++.ini"));
        QCOMPARE(settings->format(), QSettings::IniFormat);
        QVERIFY(!QFile::exists(dir.filePath("karvel.ini")));
    }

    void olderFileIsMoved()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("karvel.ini"),
                  "[General]\nloadPath=C/movies/a.sup\nrecent_0=D/b.sup\nrecent_1=/home/c.sup\n"
                  "colorPath=E/pal.ini\nfilter=Bicubic\n");
        {
            // The inner block ends before the files are checked, because QSettings may keep
            // changes in memory until it syncs or is destroyed.
            auto settings = SettingsFile::open(dir.path());
            QCOMPARE(settings->value("loadPath").toString(), QString("C:/movies/a.sup"));
            QCOMPARE(settings->value("recent_0").toString(), QString("D:/b.sup"));
            QCOMPARE(settings->value("recent_1").toString(), QString("/home/c.sup"));
            // Only the load path and the recent files are stored paths.
            QCOMPARE(settings->value("colorPath").toString(), QString("E/pal.ini"));
            QCOMPARE(settings->value("filter").toString(), QString("Bicubic"));
        }
        QVERIFY(!QFile::exists(dir.filePath("karvel.ini")));
        QVERIFY(QFile::exists(dir.filePath("karvel++.ini")));
        // The rewritten values are on disk, and a second opening changes nothing.
        const QByteArray once = readFile(dir.filePath("karvel++.ini"));
        // This also shows that the read worked; two failed reads would compare equal below.
        QVERIFY(once.contains("C:/movies/a.sup"));
        SettingsFile::open(dir.path());
        QCOMPARE(readFile(dir.filePath("karvel++.ini")), once);
    }

    void bothFilesLeaveOlderAlone()
    {
        QTemporaryDir dir;
        const QByteArray older = "[General]\nloadPath=C/old.sup\n";
        const QByteArray current = "[General]\nloadPath=D/new.sup\n";
        writeFile(dir.filePath("karvel.ini"), older);
        writeFile(dir.filePath("karvel++.ini"), current);
        for (int start = 0; start < 2; ++start) {
            auto settings = SettingsFile::open(dir.path());
            // The value keeps its missing colon: paths are repaired when the older file is moved,
            // not at every opening.
            QCOMPARE(settings->value("loadPath").toString(), QString("D/new.sup"));
        }
        QCOMPARE(readFile(dir.filePath("karvel.ini")), older);
        QCOMPARE(readFile(dir.filePath("karvel++.ini")), current);
    }
};

QTEST_GUILESS_MAIN(tst_SettingsFile)
#include "tst_SettingsFile.moc"
