// Big-endian byte stores into fixed-size buffers, with their bounds checks.

#include <QtTest>

#include "formats/ByteStore.h"

// Each case runs on a QVector<uchar> and on a QByteArray of 8 bytes, so both kinds of target must
// agree on byte order and on limits.
class TestByteStore : public QObject
{
    Q_OBJECT

private slots:
    void stores_data();
    void stores();
    void outOfBounds_data();
    void outOfBounds();
};

void TestByteStore::stores_data()
{
    QTest::addColumn<int>("kind");   // 0 word, 1 dword, 2 text
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    // Only the low 16 bits of 0x12345 are stored, so bytes 1 and 2 become 23 45.
    QTest::newRow("word, high bits ignored") << 0 << 1 << 0x12345 << QString() << QByteArray::fromHex("0023450000000000");
    QTest::newRow("word at the last pair") << 0 << 6 << 0xBEEF << QString() << QByteArray::fromHex("000000000000beef");
    QTest::newRow("dword") << 1 << 2 << int(0x81000000u) << QString() << QByteArray::fromHex("0000810000000000");
    QTest::newRow("dword -1 at the end") << 1 << 4 << -1 << QString() << QByteArray::fromHex("00000000ffffffff");
    QTest::newRow("latin-1 text") << 2 << 3 << 0 << QString::fromLatin1("en\xe9") << QByteArray::fromHex("000000656ee90000");
    // Offset 8 is one past the last byte. It is accepted here because no byte is written, while a
    // word at the same offset is refused.
    QTest::newRow("empty text at the end") << 2 << 8 << 0 << QString() << QByteArray(8, '\0');
}

void TestByteStore::stores()
{
    QFETCH(int, kind);
    QFETCH(int, offset);
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QVector<uchar> vector(8, 0);
    QByteArray array(8, '\0');
    switch (kind) {
    case 0: writeWordBE(vector, offset, value); writeWordBE(array, offset, value); break;
    case 1: writeDWordBE(vector, offset, value); writeDWordBE(array, offset, value); break;
    default: writeLatin1String(vector, offset, text); writeLatin1String(array, offset, text); break;
    }
    QCOMPARE(array.toHex(), expected.toHex());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(vector.constData()), vector.size()).toHex(), expected.toHex());
}

void TestByteStore::outOfBounds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("offset");
    QTest::newRow("word across the end") << 0 << 7;
    QTest::newRow("word past the end") << 0 << 8;
    QTest::newRow("word negative") << 0 << -1;
    QTest::newRow("dword across the end") << 1 << 5;
    // 0x7FFFFFFE + 4 exceeds the largest int, so a bounds check that adds in int would wrap to a
    // negative sum and let the store through.
    QTest::newRow("dword far away") << 1 << 0x7FFFFFFE;
    // Three characters from offset 6 would end at 9, one byte beyond the buffer.
    QTest::newRow("text across the end") << 2 << 6;
    QTest::newRow("text negative") << 2 << -2;
}

void TestByteStore::outOfBounds()
{
    QFETCH(int, kind);
    QFETCH(int, offset);
    // 0x55 occurs in none of the values written below, so a single stray byte shows up in the
    // final comparison.
    QVector<uchar> vector(8, 0x55);
    QByteArray array(8, '\x55');
    for (int target = 0; target < 2; ++target) {
        // Reset for each target, so a throw from the vector cannot stand in for a missing one from
        // the byte array.
        bool thrown = false;
        try {
            if (target == 0) {
                if (kind == 0) writeWordBE(vector, offset, 0x1234);
                else if (kind == 1) writeDWordBE(vector, offset, 0x12345678);
                else writeLatin1String(vector, offset, QStringLiteral("abc"));
            } else {
                if (kind == 0) writeWordBE(array, offset, 0x1234);
                else if (kind == 1) writeDWordBE(array, offset, 0x12345678);
                else writeLatin1String(array, offset, QStringLiteral("abc"));
            }
        } catch (const QString& e) {
            thrown = true;
            // The message has to name the offending offset in decimal, for example 7 or -1.
            QVERIFY(e.contains(QString::number(offset)));
        }
        QVERIFY(thrown);
    }
    // Nothing was stored, not even the bytes that would have fitted.
    QCOMPARE(vector, QVector<uchar>(8, 0x55));
    QCOMPARE(array, QByteArray(8, '\x55'));
}

QTEST_GUILESS_MAIN(TestByteStore)
#include "tst_ByteStore.moc"
