/*
 * Stores text and big-endian numbers into byte buffers of two container types. The functions at
 * the end only fix the container and the byte count; the templates do the work, and both run
 * checkRange before their loop, so a store goes in whole or not at all.
 */
#include "ByteStore.h"

namespace {

void checkRange(qsizetype size, int offset, qsizetype count)
{
    // The sum is taken in 64 bits, so an offset near INT_MAX cannot wrap to a negative number and
    // pass.
    if (offset < 0 || count < 0 || qint64(offset) + count > qint64(size))
        throw QString("Internal error: store of %1 byte(s) at offset %2 outside a buffer of %3 bytes")
            .arg(count).arg(offset).arg(size);
}

template <typename Buffer>
void storeLatin1(Buffer& buffer, int offset, const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    checkRange(buffer.size(), offset, bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        buffer[offset + i] = static_cast<typename Buffer::value_type>(bytes[i]);
}

template <typename Buffer>
void storeBE(Buffer& buffer, int offset, quint32 value, int count)
{
    checkRange(buffer.size(), offset, count);
    // Highest byte first: 0x1234 with count 2 is shifted by 8, then by 0, giving 0x12, 0x34.
    for (int i = 0; i < count; ++i)
        buffer[offset + i] = static_cast<typename Buffer::value_type>(
            (value >> (8 * (count - 1 - i))) & 0xFF);
}

} // namespace

void writeLatin1String(QVector<uchar>& buffer, int offset, const QString& text) { storeLatin1(buffer, offset, text); }
void writeLatin1String(QByteArray& buffer, int offset, const QString& text) { storeLatin1(buffer, offset, text); }
void writeWordBE(QVector<uchar>& buffer, int offset, int value) { storeBE(buffer, offset, quint32(value), 2); }
void writeWordBE(QByteArray& buffer, int offset, int value) { storeBE(buffer, offset, quint32(value), 2); }
void writeDWordBE(QVector<uchar>& buffer, int offset, int value) { storeBE(buffer, offset, quint32(value), 4); }
void writeDWordBE(QByteArray& buffer, int offset, int value) { storeBE(buffer, offset, quint32(value), 4); }
