#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Random access by absolute offset to the bytes of one file, through a
// window of the file that is reloaded when a read falls outside it. The
// window is bounded (windowLimit, or the size of a larger block read), so
// memory stays small whatever the file's size.
//
// Failures throw a QString: "File: '%1' can not be opened for reading.",
// "Offset %1 out of bounds for file: '%2'" (any read touching a byte before
// 0 or at/after the end; names the read's offset) and
// "IO error at offset +%1 of file: '%2'". After a failure the reader stays
// usable.
class WindowedFileReader
{
public:
    static constexpr qint64 windowLimit = 1 << 20;

    explicit WindowedFileReader(const QString &fileName);
    ~WindowedFileReader();
    WindowedFileReader(const WindowedFileReader &) = delete;
    WindowedFileReader &operator=(const WindowedFileReader &) = delete;

    int readByte(qint64 offset);     // 0..255
    int readWord(qint64 offset);     // big-endian, 0..65535
    int readDWord(qint64 offset);    // big-endian, as int (may be negative)
    int readDWordLE(qint64 offset);  // little-endian, as int
    // Copies count bytes into the first count positions of buffer, which
    // must already hold at least count bytes (its size is not changed).
    void readBytes(qint64 offset, QByteArray &buffer, int count);
    QByteArray readBytes(qint64 offset, int count);

    qint64 length() const { return fileLength; }
    QString fileName() const { return name; }
    // The file range held in memory (end inclusive; start - 1 when empty).
    qint64 windowStart() const { return winStart; }
    qint64 windowEnd() const { return winEnd; }
    qint64 windowSize() const { return window.size(); }

private:
    const char *bytesAt(qint64 offset, qint64 count);
    void loadWindow(qint64 offset, qint64 count);
    [[noreturn]] void outOfBounds(qint64 offset) const;

    QByteArray window;
    QString name;
    QFile file;
    qint64 winStart = 0;
    qint64 winEnd = -1;
    qint64 fileLength = 0;
};
