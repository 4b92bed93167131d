#include "CommandLineRun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Window mode on a machine without a display says what it needs and ends,
// instead of letting the toolkit abort; the batch still runs there.
class tst_DisplayCheck : public QObject
{
    Q_OBJECT

private slots:
    void windowWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList();
        QTest::newRow("one existing file") << QStringList{"film.sup"};
    }

    void windowWithoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QFile file(dir.filePath("film.sup"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PG");
        file.close();

        const CommandLineRun run = CommandLineRun::run(arguments, dir.path());
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QString::fromLocal8Bit(run.err),
                 QString("karvel: the window needs a display; for a batch conversion give options, see karvel --help\n"));
        QVERIFY(run.out.isEmpty());
        // Nothing of the window ran: no settings file was made.
        QVERIFY(!QFile::exists(dir.filePath("karvel++.ini")));
    }
};

QTEST_GUILESS_MAIN(tst_DisplayCheck)
#include "tst_DisplayCheck.moc"
