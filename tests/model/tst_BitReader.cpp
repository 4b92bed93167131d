/*
 * Checks BitReader's bit order, byte alignment and behaviour at the end of its data. The data
 * function supplies rows of bytes, a small step script and the expected values; the test function
 * replays each script on a fresh reader and compares the collected results. Exhaustion is tested
 * separately with direct calls, since the scripts record only values read.
 */
#include <QtTest>

#include "BitReader.h"

class tst_BitReader : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data();
    void sequences();
    void exhaustion();
};

// Each step is "r<n>" (readBits n, expecting the value) or "s" (syncToByte).
void tst_BitReader::sequences_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QVector<int>>("values");
    // r4 takes 0xa and r8 straddles the bytes to give 0x50, leaving the position at bit 12. The
    // sync moves it to bit 16, the end, so r3 yields 0.
    QTest::newRow("A5 0F") << QByteArray::fromHex("a50f") << QStringList{"r4", "r8", "s", "r3"}
                           << QVector<int>{10, 0x50, 0};
    QTest::newRow("sync at start is a no-op")
        << QByteArray::fromHex("c3") << QStringList{"s", "r8"} << QVector<int>{0xc3};
    QTest::newRow("sync mid byte") << QByteArray::fromHex("ff80") << QStringList{"r1", "s", "r1", "r7"}
                                   << QVector<int>{1, 1, 0};
    QTest::newRow("zero bits") << QByteArray::fromHex("80") << QStringList{"r0", "r1"}
                               << QVector<int>{0, 1};
    QTest::newRow("msb first across bytes")
        << QByteArray::fromHex("123456789a") << QStringList{"r12", "r20", "r8"}
        << QVector<int>{0x123, 0x45678, 0x9a};
    // 31 one bits fill the largest positive int, so the result needs no sign bit.
    QTest::newRow("31 bits") << QByteArray::fromHex("ffffffff") << QStringList{"r31", "r1"}
                             << QVector<int>{0x7fffffff, 1};
    QTest::newRow("zeros after the end")
        << QByteArray::fromHex("ff") << QStringList{"r8", "r8", "r5"} << QVector<int>{0xff, 0, 0};
    QTest::newRow("empty") << QByteArray() << QStringList{"r8", "s", "r3"} << QVector<int>{0, 0};
}

void tst_BitReader::sequences()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, steps);
    QFETCH(QVector<int>, values);
    BitReader r(bytes);
    // A reader that merely referred to this buffer would now return zeros and fail the rows
    // expecting set bits.
    bytes.fill('\0');  // the reader holds its own copy
    QVector<int> got;
    for (const QString &step : steps) {
        if (step == QLatin1String("s"))
            r.syncToByte();
        else
            got.append(r.readBits(step.mid(1).toInt()));
    }
    // Sync steps append nothing, so a row needs one value per read step, not per step.
    QCOMPARE(got, values);
}

void tst_BitReader::exhaustion()
{
    QVERIFY(BitReader(QByteArray()).exhausted());
    BitReader r(QByteArray::fromHex("a50f"));
    QVERIFY(!r.exhausted());
    r.readBits(12);
    QVERIFY(!r.exhausted());
    r.readBits(3);
    QVERIFY(!r.exhausted());
    r.readBits(1);  // the last bit of the data
    QVERIFY(r.exhausted());
    QCOMPARE(r.readBits(16), 0);
    QVERIFY(r.exhausted());

    BitReader s(QByteArray::fromHex("ffff"));
    s.readBits(9);
    s.syncToByte();  // skips the rest of the last byte
    QVERIFY(s.exhausted());
    QCOMPARE(s.readBits(7), 0);

    // A decoder bounded by exhaustion ends even on endless zero runs.
    BitReader zeros(QByteArray(64, '\0'));
    // The cap turns a reader that never reports exhaustion into a failed comparison instead of a
    // hang.
    int reads = 0;
    while (!zeros.exhausted() && reads < 10000) {
        zeros.readBits(2);
        ++reads;
    }
    // 64 bytes hold 512 bits, which is 256 reads of 2 bits.
    QCOMPARE(reads, 256);
}

QTEST_GUILESS_MAIN(tst_BitReader)
#include "tst_BitReader.moc"
