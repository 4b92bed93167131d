// PNG files saved by the worker queue: the same bytes as a plain save, a
// bounded number of images waiting, and failures reported in order, never
// lost.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "PngWriteQueue.h"

namespace {

// Caption-like image: a transparent background with a stripe of text colours.
QImage caption(int n)
{
    QImage image(200 + n % 37, 30 + n % 11, QImage::Format_Indexed8);
    image.setColorTable({0u, qRgba(255, 255, 255, 255), qRgba(20, 20, 20, 255), qRgba(128, 128, 128, 128)});
    image.fill(0);
    for (int y = 8; y < image.height() - 8; ++y)
        for (int x = 10 + n % 5; x < image.width() - 10; ++x)
            image.setPixel(x, y, 1 + (x * 7 + y * 3 + n) % 3);
    return image;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_PngWriteQueue : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsPlainSave_data();
    void sameBytesAsPlainSave();
    void firstFailureInOrderIsThrown();
    void deviceFullIsAFailure();
};

void tst_PngWriteQueue::sameBytesAsPlainSave_data()
{
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("images");
    QTest::newRow("one worker") << 1 << 9;
    QTest::newRow("more images than the queue holds") << 3 << 40;
}

void tst_PngWriteQueue::sameBytesAsPlainSave()
{
    QFETCH(int, workers);
    QFETCH(int, images);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        PngWriteQueue queue(workers);
        for (int i = 0; i < images; ++i)
            queue.save(caption(i), dir.filePath(QStringLiteral("q_%1.png").arg(i)));
        queue.finish();
    }
    for (int i = 0; i < images; ++i) {
        const QString plain = dir.filePath(QStringLiteral("p_%1.png").arg(i));
        QVERIFY(caption(i).save(plain, "PNG"));
        const QByteArray queued = contents(dir.filePath(QStringLiteral("q_%1.png").arg(i)));
        QVERIFY2(!queued.isEmpty(), qPrintable(QStringLiteral("image %1 missing").arg(i)));
        QCOMPARE(queued, contents(plain));
    }
}

void tst_PngWriteQueue::firstFailureInOrderIsThrown()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("no such folder"));
    QString message;
    int savedBeforeThrow = 0;
    try {
        PngWriteQueue queue(2);
        for (int i = 0; i < 30; ++i) {
            // Files 5 and 12 go to a folder that does not exist.
            const QString folder = i == 5 || i == 12 ? missing : dir.path();
            queue.save(caption(i), folder + QStringLiteral("/c_%1.png").arg(i));
            ++savedBeforeThrow;
        }
        queue.finish();
    } catch (const QString& m) {
        message = m;
    }
    QCOMPARE(message, QStringLiteral("File: '%1/c_5.png' could not be written.").arg(missing));
    // Every file handed over before the failure is complete.
    for (int i = 0; i < 5; ++i)
        QVERIFY(!QImage(dir.filePath(QStringLiteral("c_%1.png").arg(i))).isNull());
    QVERIFY(savedBeforeThrow >= 5);

    // A queue whose only save fails reports it from finish.
    PngWriteQueue single(1);
    single.save(caption(0), missing + QStringLiteral("/x.png"));
    QVERIFY_THROWS_EXCEPTION(QString, single.finish());
}

// A file that opens but cannot take the bytes (a full disk) is a failure,
// not a PNG reported as written.
void tst_PngWriteQueue::deviceFullIsAFailure()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full on this system");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("full.png"));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), name));
    PngWriteQueue queue(1);
    queue.save(caption(0), name);
    QVERIFY_THROWS_EXCEPTION(QString, queue.finish());
}

QTEST_GUILESS_MAIN(tst_PngWriteQueue)
#include "tst_PngWriteQueue.moc"
