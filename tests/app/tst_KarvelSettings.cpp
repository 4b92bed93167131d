/*
 * Builds a window in a fresh current folder, lets loadSettings() read the ini file there and
 * compares the resulting geometry, loadPath and colorPath. The folder has to be current and the
 * ini file written before loadSettings() runs, because the file is looked up in the current
 * folder. init() and cleanup() save and restore that folder, which the whole process shares.
 */
#include "Karvel.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The window's part of the settings file: geometry and remembered paths.
class tst_KarvelSettings : public QObject
{
    Q_OBJECT

    QString saved;

private slots:
    void init() { saved = QDir::currentPath(); }
    void cleanup() { QDir::setCurrent(saved); }

    void restore_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("commandLineFile");
        QTest::addColumn<QRect>("geometry");  // x -1: centred
        QTest::addColumn<QString>("loadPath");
        QTest::addColumn<QString>("colorPath");

        QTest::newRow("fresh start") << QByteArray() << false << QRect(-1, -1, 784, 560) << "" << "";
        QTest::newRow("stored geometry")
            << QByteArray("[General]\nframeWidth=900\nframeHeight=700\nframePosX=10\nframePosY=20\n")
            << false << QRect(10, 20, 900, 700) << "" << "";
        QTest::newRow("stored size only") << QByteArray("[General]\nframeWidth=900\nframeHeight=700\n") << false
                                          << QRect(-1, -1, 900, 700) << "" << "";
        QTest::newRow("paths") << QByteArray("[General]\nloadPath=/data/subs\ncolorPath=/data/pal\n") << false
                               << QRect(-1, -1, 784, 560) << "/data/subs" << "/data/pal";
        QTest::newRow("command-line file keeps its path")
            << QByteArray("[General]\nloadPath=/data/subs\ncolorPath=/data/pal\n") << true << QRect(-1, -1, 784, 560)
            << "given.sup" << "/data/pal";
    }

    void restore()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, commandLineFile);
        QFETCH(QRect, geometry);
        QFETCH(QString, loadPath);
        QFETCH(QString, colorPath);

        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        // The block closes and so flushes the file before the window reads it; an empty ini leaves
        // the folder without a file.
        if (!ini.isEmpty()) {
            QFile f(dir.filePath("karvel++.ini"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        Karvel window;
        // Set before loadSettings(), which then leaves loadPath alone but still takes colorPath
        // from the file.
        if (commandLineFile) {
            window.openCommandLineFile = true;
            window.loadPath = "given.sup";
        }
        window.loadSettings();
        QVERIFY(window.settings);
        QCOMPARE(QFileInfo(window.settings->fileName()).fileName(), QString("karvel++.ini"));

        // Without a stored position the window is centred on the primary screen in integer halves:
        // on 800x600, cx is (0 + 799) / 2 = 399, and a width of 784 gives x = 399 - 392 = 7.
        if (geometry.x() == -1) {
            const QRect s = QGuiApplication::primaryScreen()->geometry();
            const int cx = (s.left() + s.right()) / 2;
            const int cy = (s.top() + s.bottom()) / 2;
            geometry.moveTo(cx - geometry.width() / 2, cy - geometry.height() / 2);
        }
        QCOMPARE(window.geometry(), geometry);
        QCOMPARE(window.loadPath, loadPath);
        QCOMPARE(window.colorPath, colorPath);
    }

    // A file under the older name is read and is gone afterwards; a drive stored without its
    // colon, C/films, comes back as C:/films.
    void olderFileMoved()
    {
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        QFile f(dir.filePath("karvel.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\nloadPath=C/films\n");
        f.close();
        Karvel window;
        window.loadSettings();
        QCOMPARE(window.loadPath, QString("C:/films"));
        QVERIFY(!QFile::exists(dir.filePath("karvel.ini")));
    }
};

QTEST_MAIN(tst_KarvelSettings)
#include "tst_KarvelSettings.moc"
