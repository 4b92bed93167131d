// libFuzzer target: the VobSub SUB reader (pack walk, control sequences) and
// the decoding of every caption it accepts.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include "engine/SubtitleProcessor.h"
#include "formats/SubDVD.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char programName[] = "fuzz_sub";
    static char* argv[] = {programName, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static QObject silentLog;
    static SubtitleProcessor processor(&silentLog);
    const QString subPath = dir.filePath(QStringLiteral("input.sub"));
    const QString idxPath = dir.filePath(QStringLiteral("input.idx"));
    {
        QFile f(subPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    {
        // One caption per 2048-byte pack of the input (at most eight).
        QByteArray idx = "size: 720x576\nid: en, index: 0\n";
        for (size_t pos = 0, n = 0; pos < size && n < 8; pos += 2048, ++n)
            idx += "timestamp: 00:00:0" + QByteArray::number(int(n)) + ":000, filepos: "
                   + QByteArray::number(qulonglong(pos), 16) + "\n";
        QFile f(idxPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(idx);
    }
    processor.fixZeroAlpha = size && (data[size - 1] & 1);
    SubDVD sub(subPath, idxPath, &processor);
    try {
        sub.readIdxFile(-1);
        sub.parseAllSpus();
    } catch (const QString&) {
        return 0;
    }
    for (int i = 0; i < sub.frameCount(); ++i) {
        try {
            sub.decode(i);
            (void)sub.image();
        } catch (const QString&) {
        }
    }
    return 0;
}
