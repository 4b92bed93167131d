#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "StagedFileSet.h"
#include "TestFiles.h"

// The files of one export: written under temporary names, put in place
// together at the end, removed when the export does not get there.
class TestStagedFileSet : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void keepsPermissionsOfReplacedFile();
    void refusesWhatItCannotReplace();
};

void TestStagedFileSet::outcomes_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("after");    // the folder's names afterwards
    QTest::addColumn<QString>("message");      // of the failure, "@" for the folder; empty: none

    QTest::newRow("committed") << "commit" << QStringList{"a.sub", "a.idx"} << QString();
    QTest::newRow("not committed") << "drop" << QStringList{"a.idx"} << QString();
    QTest::newRow("index rename fails") << "index in the way"
                                        << QStringList{"a.idx", "a.sub"}
                                        << "File: '@/a.idx' can not be written: Is a directory";
}

// The stream is staged over an old index pair: committed, both files are the
// new ones; dropped, the old index is untouched and no temporary file stays;
// when the last rename fails the message names the target and the system's
// reason, and the temporary index is gone as well.
void TestStagedFileSet::outcomes()
{
    QFETCH(QString, how);
    QFETCH(QStringList, after);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString sub = dir.filePath("a.sub"), idx = dir.filePath("a.idx");
    TestFiles::writeFile(idx, "old index");
    QString thrown;
    {
        StagedFileSet files({sub, idx});
        TestFiles::writeFile(files.stage(sub), "new stream");
        TestFiles::writeFile(files.stage(idx), "new index");
        QCOMPARE(files.stage(sub), files.stage(sub));   // one temporary file per target
        QCOMPARE(TestFiles::readAll(idx), QByteArray("old index"));
        if (how == "index in the way") {
            QVERIFY(QFile::remove(idx));
            QVERIFY(QDir(dir.path()).mkpath("a.idx/inside"));
        }
        try {
            if (how != "drop")
                files.commit();
        } catch (const QString& m) {
            thrown = m;
        }
    }
    QCOMPARE(thrown, QString(message).replace("@", dir.path()));
    after.sort();
    QCOMPARE(TestFiles::allEntries(dir.path()), after);
    if (how == "commit") {
        QCOMPARE(TestFiles::readAll(sub), QByteArray("new stream"));
        QCOMPARE(TestFiles::readAll(idx), QByteArray("new index"));
    } else if (how == "drop") {
        QCOMPARE(TestFiles::readAll(idx), QByteArray("old index"));
    } else {
        QCOMPARE(TestFiles::readAll(sub), QByteArray("new stream"));   // renamed before the index failed
    }
}

void TestStagedFileSet::keepsPermissionsOfReplacedFile()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("t.sup");
    TestFiles::writeFile(target, "old");
    const QFileDevice::Permissions kept = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::WriteGroup;
    QVERIFY(QFile::setPermissions(target, kept));
    StagedFileSet files({target});
    TestFiles::writeFile(files.stage(target), "new");
    files.commit();
    QCOMPARE(TestFiles::readAll(target), QByteArray("new"));
    QCOMPARE(QFile::permissions(target) & 0x7077, kept & 0x7077);
}

// A folder or a device in a target's place is refused before anything is
// written, and so is a name that is not one of the set's.
void TestStagedFileSet::refusesWhatItCannotReplace()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("x.idx"));
    QString thrown;
    try {
        StagedFileSet files({dir.filePath("x.sub"), dir.filePath("x.idx")});
    } catch (const QString& m) {
        thrown = m;
    }
    QCOMPARE(thrown, QStringLiteral("File: '%1' can not be opened for writing.").arg(dir.filePath("x.idx")));
    QCOMPARE(TestFiles::allEntries(dir.path()), QStringList{"x.idx"});

    StagedFileSet files({dir.filePath("y.sup")});
    QVERIFY_THROWS_EXCEPTION(QString, files.stage(dir.filePath("z.sup")));
    QCOMPARE(TestFiles::allEntries(dir.path()), QStringList{"x.idx"});
}

QTEST_GUILESS_MAIN(TestStagedFileSet)
#include "tst_StagedFileSet.moc"
