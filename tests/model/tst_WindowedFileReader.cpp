/*
 * Tests a reader that serves bytes, words, dwords and blocks from a file through a bounded window
 * held in memory. Expected values are built by hand from known bytes, and failures are caught as
 * the QString messages the reader throws. The window accessors show when a read reloads the window
 * and when it does not. initTestCase must run first, because it writes the ten-byte file most
 * tests open; that file and the others live in a temporary directory owned by the test object.
 */
#include <QtTest>

#include <functional>
#include <limits>

#include "WindowedFileReader.h"

using ReadFn = std::function<qint64(WindowedFileReader &, qint64)>;
// Registers the function type with Qt's meta-type system, without which it could not be a test
// data column. Returning qint64 lets one signature hold the byte, word and dword readers with
// their signs intact.
Q_DECLARE_METATYPE(ReadFn)

class tst_WindowedFileReader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this by name before the first test; tenBytes is empty until then.
    void initTestCase();
    void everyOffsetOfSmallFile_data();
    void everyOffsetOfSmallFile();
    void boundsMessages_data();
    void boundsMessages();
    void blockReads();
    void blockRangeChecks_data();
    void blockRangeChecks();
    void values();
    void reloadRule();
    void emptyFile();
    void unopenableFile_data();
    void unopenableFile();
    void farBackInLargeSparseFile();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    QTemporaryDir dir;
    QString tenBytes;
    // Offsets 4 to 6 hold 80, ff and fe, whose top bit is set, so a mix-up of signed and unsigned
    // reads changes the result.
    const QByteArray ten = QByteArray::fromHex("0102030480fffe7f0a55");
};

QString tst_WindowedFileReader::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // A short write counts as failure too. The QVERIFY macros return without a value, so they
    // cannot be used in a function that returns a string; qFatal aborts the run instead.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_WindowedFileReader::initTestCase()
{
    // A failure here makes Qt Test skip the remaining tests, which could not run without the
    // directory.
    QVERIFY(dir.isValid());
    tenBytes = writeFile("ten.bin", ten);
}

static QString outOfBounds(qint64 offset, const QString &file)
{
    return QStringLiteral("Offset %1 out of bounds for file: '%2'").arg(offset).arg(file);
}

static void addReaders()
{
    QTest::addColumn<ReadFn>("read");
    QTest::addColumn<int>("size");
    // Kind selects how the expected value is built: 0 for a byte, 1 for a word, 2 for a big-endian
    // dword and 3 for a little-endian one.
    QTest::addColumn<int>("kind");
}

void tst_WindowedFileReader::everyOffsetOfSmallFile_data()
{
    addReaders();
    QTest::newRow("byte") << ReadFn([](WindowedFileReader &r, qint64 o) { return r.readByte(o); }) << 1 << 0;
    QTest::newRow("word") << ReadFn([](WindowedFileReader &r, qint64 o) { return r.readWord(o); }) << 2 << 1;
    QTest::newRow("dword") << ReadFn([](WindowedFileReader &r, qint64 o) { return r.readDWord(o); }) << 4 << 2;
    QTest::newRow("dword le") << ReadFn([](WindowedFileReader &r, qint64 o) { return r.readDWordLE(o); }) << 4 << 3;
}

// Every offset from -1 to past the end, in a shuffled order so that reads
// fall before, inside and after the window.
void tst_WindowedFileReader::everyOffsetOfSmallFile()
{
    QFETCH(ReadFn, read);
    QFETCH(int, size);
    QFETCH(int, kind);
    WindowedFileReader r(tenBytes);
    QCOMPARE(r.length(), qint64(10));
    const QVector<int> order{5, 0, 9, 3, -1, 8, 1, 10, 7, 2, 6, 11, 4, 12, 6, 0};
    for (int offset : order) {
        // All bytes of the value must lie in the file: a word at offset 8 fits in ten bytes, while
        // one at 9 would end at 11 and must fail.
        const bool inside = offset >= 0 && offset + size <= ten.size();
        try {
            const qint64 got = read(r, offset);
            QVERIFY2(inside, qPrintable(QStringLiteral("offset %1 should fail").arg(offset)));
            // Both byte orders are assembled by hand. The quint8 casts keep a char such as ff from
            // being sign-extended into the higher bits.
            quint32 be = 0, le = 0;
            for (int i = 0; i < size; ++i) {
                be = (be << 8) | quint8(ten[offset + i]);
                le |= quint32(quint8(ten[offset + i])) << (8 * i);
            }
            // Bytes and words are unsigned, dwords are signed: at offset 4 the big-endian dword
            // 80fffe7f is negative, while the same bytes in little-endian order give 7ffeff80,
            // which is positive.
            const qint64 expected = kind == 3 ? qint64(qint32(le)) : kind == 2 ? qint64(qint32(be)) : qint64(be);
            QCOMPARE(got, expected);
        } catch (const QString &message) {
            QVERIFY2(!inside, qPrintable(message));
            QCOMPARE(message, outOfBounds(offset, tenBytes));
        }
    }
}

void tst_WindowedFileReader::boundsMessages_data()
{
    addReaders();
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("fails");
    const ReadFn fns[4] = {
        [](WindowedFileReader &r, qint64 o) { return r.readByte(o); },
        [](WindowedFileReader &r, qint64 o) { return r.readWord(o); },
        [](WindowedFileReader &r, qint64 o) { return r.readDWord(o); },
        [](WindowedFileReader &r, qint64 o) { return r.readDWordLE(o); },
    };
    const char *names[4] = {"byte", "word", "dword", "dword le"};
    const int sizes[4] = {1, 2, 4, 4};
    for (int k = 0; k < 4; ++k) {
        const int s = sizes[k];
        // "length-1" fits a single byte but nothing longer. At the qint64 maximum, offset plus
        // size would overflow, so a bounds check has to subtract instead. 4 GiB cut to 32 bits
        // would be 0 and look valid.
        const struct { const char *what; qint64 offset; } cases[] = {
            {"-1", -1}, {"length", 10}, {"length-1", 9}, {"last whole", 10 - s},
            {"min", std::numeric_limits<qint64>::min()}, {"max", std::numeric_limits<qint64>::max()},
            {"4 GiB", qint64(1) << 32}};
        for (const auto &c : cases)
            QTest::addRow("%s at %s", names[k], c.what)
                << fns[k] << s << k << c.offset << (c.offset < 0 || c.offset > 10 - s);
    }
}

void tst_WindowedFileReader::boundsMessages()
{
    QFETCH(ReadFn, read);
    QFETCH(qint64, offset);
    QFETCH(bool, fails);
    WindowedFileReader r(tenBytes);
    // Stays empty when nothing is thrown, which is the expected result of the rows that should
    // succeed.
    QString message;
    try {
        read(r, offset);
    } catch (const QString &m) {
        message = m;
    }
    QCOMPARE(message, fails ? outOfBounds(offset, tenBytes) : QString());
    // The reader stays usable after a failure.
    QCOMPARE(r.readByte(9), 0x55);
    QCOMPARE(r.readByte(0), 0x01);
}

void tst_WindowedFileReader::blockReads()
{
    WindowedFileReader r(tenBytes);
    // Runs through all ranges inside the file, including an empty read at offset 10, which is
    // valid even though no byte can be read there.
    for (int offset = 0; offset <= 10; ++offset)
        for (int count = 0; offset + count <= 10; ++count) {
            // Three spare bytes behind the requested range show whether the read writes too far or
            // resizes the buffer.
            QByteArray buffer(count + 3, 'x');
            r.readBytes(offset, buffer, count);
            QCOMPARE(buffer.left(count), ten.mid(offset, count));
            QCOMPARE(buffer.mid(count), QByteArray("xxx"));  // the rest untouched
            QCOMPARE(buffer.size(), count + 3);
            QCOMPARE(r.readBytes(offset, count), ten.mid(offset, count));
        }
}

void tst_WindowedFileReader::blockRangeChecks_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<QString>("message");
    // Stands in for the path: outOfBounds(5, f) gives "Offset 5 out of bounds for file: '%1'", and
    // the test fills the remaining %1 with the real path.
    const QString f = QStringLiteral("%1");
    QTest::newRow("one past the end") << qint64(5) << 6 << 6 << outOfBounds(5, f);
    QTest::newRow("negative offset") << qint64(-1) << 1 << 1 << outOfBounds(-1, f);
    // A negative count is reported as an offset error, with the offset and not the count in the
    // message.
    QTest::newRow("negative count") << qint64(2) << -1 << 4 << outOfBounds(2, f);
    QTest::newRow("offset plus count overflows")
        << std::numeric_limits<qint64>::max() - 1 << 4 << 4
        << outOfBounds(std::numeric_limits<qint64>::max() - 1, f);
    // The range itself fits in the file. Only the caller's buffer is a byte short, and this has a
    // message of its own.
    QTest::newRow("buffer too small") << qint64(0) << 4 << 3
                                      << QStringLiteral("Invalid read of 4 bytes at offset 0 of file: '%1'");
}

void tst_WindowedFileReader::blockRangeChecks()
{
    QFETCH(qint64, offset);
    QFETCH(int, count);
    QFETCH(int, bufferSize);
    QFETCH(QString, message);
    WindowedFileReader r(tenBytes);
    QByteArray buffer(bufferSize, 'x');
    QString got;
    try {
        r.readBytes(offset, buffer, count);
    } catch (const QString &m) {
        got = m;
    }
    QCOMPARE(got, message.arg(tenBytes));
    // A refused read must leave the buffer as it was, so the checks have to come before any
    // copying.
    QCOMPARE(buffer, QByteArray(bufferSize, 'x'));
}

void tst_WindowedFileReader::values()
{
    const QString path = writeFile("values.bin", QByteArray::fromHex("01020304ffffffff"));
    WindowedFileReader r(path);
    QCOMPARE(r.readDWord(0), 0x01020304);
    QCOMPARE(r.readDWordLE(0), 0x04030201);
    QCOMPARE(r.readDWord(4), -1);
    QCOMPARE(r.readDWordLE(4), -1);
    // The word takes its high byte from offset 3 and its low byte from offset 4, giving 04ff.
    QCOMPARE(r.readWord(3), 0x04ff);
    QCOMPARE(r.readByte(4), 255);
    QCOMPARE(r.fileName(), path);
}

void tst_WindowedFileReader::reloadRule()
{
    const qint64 limit = WindowedFileReader::windowLimit;
    QByteArray bytes(int(3 * limit), '\0');
    // i * 7 alone repeats every 256 bytes. Mixing in i >> 9 changes the pattern from one 512-byte
    // block to the next, so data taken from a neighbouring block shows up as wrong.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7) ^ (i >> 9));
    const QString path = writeFile("three.bin", bytes);
    WindowedFileReader r(path);
    // The window is already loaded when the constructor returns, from the start of the file and at
    // full size.
    QCOMPARE(r.windowStart(), qint64(0));
    QCOMPARE(r.windowSize(), limit);
    QCOMPARE(r.readByte(100), quint8(bytes[100]));
    QCOMPARE(r.windowStart(), qint64(0));  // inside: no reload
    // A read past the window loads it at the read's offset ...
    const qint64 far = 2 * limit + 500;
    QCOMPARE(r.readByte(far), quint8(bytes[int(far)]));
    // The window starts exactly at the requested offset, not at a multiple of the limit. Only
    // limit - 500 bytes remain there, so it is shorter than a full one.
    QCOMPARE(r.windowStart(), far);
    // windowEnd() is the offset of the last byte in the window, not one past it.
    QCOMPARE(r.windowEnd(), 3 * limit - 1);  // ... up to the end of the file
    // A read before the window reloads from there; a read after it inside
    // the new window does not.
    QCOMPARE(r.readByte(50), quint8(bytes[50]));
    QCOMPARE(r.windowStart(), qint64(50));
    QCOMPARE(r.readByte(900), quint8(bytes[900]));
    QCOMPARE(r.windowStart(), qint64(50));
    // A dword straddling the window's end reloads at its own offset.
    const qint64 edge = r.windowEnd() - 1;
    // Two of the four bytes lie inside the window and two beyond it. The shifts are done in
    // quint32, since moving a set bit into the sign of an int would be a hazard.
    const int expected = qint32((quint32(quint8(bytes[int(edge)])) << 24)
                                | (quint32(quint8(bytes[int(edge) + 1])) << 16)
                                | (quint32(quint8(bytes[int(edge) + 2])) << 8)
                                | quint32(quint8(bytes[int(edge) + 3])));
    QCOMPARE(r.readDWord(edge), expected);
    // The window moves to the start of the dword, so all four bytes come from one load.
    QCOMPARE(r.windowStart(), edge);
    // A block larger than the window limit is read whole.
    QCOMPARE(r.readBytes(1, int(2 * limit)), bytes.mid(1, int(2 * limit)));
}

void tst_WindowedFileReader::emptyFile()
{
    const QString path = writeFile("empty.bin", QByteArray());
    WindowedFileReader r(path);
    QCOMPARE(r.length(), qint64(0));
    // Opening an empty file succeeds with an empty window; the error comes with the first read of
    // a byte.
    QCOMPARE(r.windowSize(), qint64(0));
    QString message;
    try {
        r.readByte(0);
    } catch (const QString &m) {
        message = m;
    }
    QCOMPARE(message, outOfBounds(0, path));
    // Reading zero bytes at offset 0 is still in range, as offset plus count equals the length.
    QCOMPARE(r.readBytes(0, 0), QByteArray());
}

void tst_WindowedFileReader::unopenableFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << dir.filePath("missing.sup");
    // A directory exists but cannot be opened as a file, so checking for existence would not be
    // enough to reject it.
    QTest::newRow("directory") << dir.path();
}

void tst_WindowedFileReader::unopenableFile()
{
    QFETCH(QString, path);
    QString message;
    try {
        // The constructor itself throws, so a bad path is reported before any read.
        WindowedFileReader r(path);
    } catch (const QString &m) {
        message = m;
    }
    QCOMPARE(message, QStringLiteral("File: '%1' can not be opened for reading.").arg(path));
}

// A file larger than 4 GiB, sparse so that it costs no disk: offsets past
// 32 bits read correctly, and reading far back after a read near the end
// loads a bounded window instead of the rest of the file.
void tst_WindowedFileReader::farBackInLargeSparseFile()
{
    const QString path = dir.filePath("sparse.bin");
    const qint64 size = (qint64(1) << 32) + 100;
    // The marks sit at the start, at 1 MiB, across the 2 GiB line where a signed 32-bit offset
    // overflows, past 4 GiB where an unsigned one wraps, and in the last four bytes.
    const qint64 marks[] = {0, 1 << 20, (qint64(1) << 31) - 2, (qint64(1) << 32) + 3, size - 4};
    {
        // The enclosing block closes the file, and so flushes the marks, before the reader opens
        // it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Extends the file without writing its contents. A file system that cannot hold the size
        // makes the test skip rather than fail.
        if (!f.resize(size))
            QSKIP("the temporary file system cannot hold a sparse 4 GiB file");
        for (qint64 m : marks) {
            QVERIFY(f.seek(m));
            QCOMPARE(f.write(QByteArray::fromHex("c0ffee42")), qint64(4));
        }
    }
    WindowedFileReader r(path);
    QCOMPARE(r.length(), size);
    // Jumps from the end to the start and back, so the window has to move both ways over long
    // distances.
    const qint64 order[] = {marks[4], marks[3], marks[0], marks[2], marks[1], marks[4], marks[0]};
    for (qint64 m : order) {
        // The top bit is set, so the signed dword is negative. The word read at m + 2 is unsigned
        // and gives ee42.
        QCOMPARE(r.readDWord(m), qint32(0xc0ffee42));
        QCOMPARE(r.readWord(m + 2), 0xee42);
        QCOMPARE(r.readBytes(m, 4), QByteArray::fromHex("c0ffee42"));
        QVERIFY2(r.windowSize() <= WindowedFileReader::windowLimit,
                 qPrintable(QString::number(r.windowSize())));
    }
    // The byte right after a mark was not written, and a gap in a sparse file reads as zero.
    QCOMPARE(r.readByte(marks[3] + 4), 0);
    QString message;
    try {
        // One byte short of a whole dword. The message must show the full offset, 4294967393,
        // which does not fit in 32 bits.
        r.readDWord(size - 3);
    } catch (const QString &m) {
        message = m;
    }
    QCOMPARE(message, outOfBounds(size - 3, path));
    QFile::remove(path);
}

QTEST_GUILESS_MAIN(tst_WindowedFileReader)
#include "tst_WindowedFileReader.moc"
