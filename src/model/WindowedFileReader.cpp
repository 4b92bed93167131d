/*
 * Serves byte, word and block reads at absolute offsets from one buffered stretch of the file.
 * Each read method gets its bytes from bytesAt, which checks the range against the length taken at
 * opening, calls loadWindow when the buffer does not cover it and returns a pointer into the
 * buffer. That pointer holds only until the next load, so callers use it up at once.
 */
#include "WindowedFileReader.h"

#include <algorithm>

WindowedFileReader::WindowedFileReader(const QString &fileName) : name(fileName), file(fileName)
{
    fileLength = file.size();
    if (!file.open(QIODevice::ReadOnly))
        throw QStringLiteral("File: '%1' can not be opened for reading.").arg(name);
    fileLength = file.size();
    loadWindow(0, 0);
}

WindowedFileReader::~WindowedFileReader()
{
    file.close();
}

void WindowedFileReader::outOfBounds(qint64 offset) const
{
    throw QStringLiteral("Offset %1 out of bounds for file: '%2'").arg(offset).arg(name);
}

void WindowedFileReader::loadWindow(qint64 offset, qint64 count)
{
    if (!file.isOpen())
        return;
    // Until the new bytes are in, the window holds nothing.
    window.clear();
    winStart = offset;
    // An end one below the start marks the window as empty, so after a throw further down the next
    // read fails the cover test and loads afresh.
    winEnd = offset - 1;
    const qint64 remaining = fileLength - offset;
    if (offset < 0 || remaining < 0)
        outOfBounds(offset);
    if (!file.seek(offset))
        throw QStringLiteral("IO error at offset +%1 of file: '%2'").arg(offset).arg(name);
    // A 4-byte read still fetches up to 1 MiB, a 3 MiB block read fetches 3 MiB, and neither asks
    // for bytes past the end.
    const qint64 want = std::min(remaining, std::max(count, windowLimit));
    window = file.read(want);
    if (window.isEmpty() && file.error() != QFileDevice::NoError && want > 0) {
        file.unsetError();
        throw QStringLiteral("IO error at offset +%1 of file: '%2'").arg(offset).arg(name);
    }
    winEnd = winStart + window.size() - 1;
}

const char *WindowedFileReader::bytesAt(qint64 offset, qint64 count)
{
    // The whole range must lie in the file; written so that nothing overflows.
    if (offset < 0 || count < 0 || count > fileLength || offset > fileLength - count)
        outOfBounds(offset);
    if (count == 0)
        return nullptr;
    // With a window of 0..99, a 4-byte read at 96 tests 96 > 99 - 3 and is served from memory; at
    // 97 the test holds and the window reloads from 97.
    if (offset < winStart || offset - winStart > winEnd - winStart - (count - 1)) {
        loadWindow(offset, count);
        if (offset < winStart || offset - winStart > winEnd - winStart - (count - 1))
            outOfBounds(offset);  // the file is shorter than when it was opened
    }
    return window.constData() + (offset - winStart);
}

int WindowedFileReader::readByte(qint64 offset)
{
    return quint8(*bytesAt(offset, 1));
}

int WindowedFileReader::readWord(qint64 offset)
{
    const auto *p = reinterpret_cast<const quint8 *>(bytesAt(offset, 2));
    return (p[0] << 8) | p[1];
}

int WindowedFileReader::readDWord(qint64 offset)
{
    const auto *p = reinterpret_cast<const quint8 *>(bytesAt(offset, 4));
    // Unsigned shifts keep a top byte of 0x80 or more from overflowing a signed int; FF FF FF FE
    // comes out as -2.
    return qint32((quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]));
}

int WindowedFileReader::readDWordLE(qint64 offset)
{
    const auto *p = reinterpret_cast<const quint8 *>(bytesAt(offset, 4));
    return qint32((quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | quint32(p[0]));
}

void WindowedFileReader::readBytes(qint64 offset, QByteArray &buffer, int count)
{
    if (count > buffer.size())
        throw QStringLiteral("Invalid read of %1 bytes at offset %2 of file: '%3'")
            .arg(count).arg(offset).arg(name);
    const char *src = bytesAt(offset, count);
    if (count > 0)
        std::copy(src, src + count, buffer.data());
}

QByteArray WindowedFileReader::readBytes(qint64 offset, int count)
{
    if (count < 0)
        outOfBounds(offset);
    const char *src = bytesAt(offset, count);
    return count > 0 ? QByteArray(src, count) : QByteArray();
}
