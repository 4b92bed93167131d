// libFuzzer target: the VobSub IDX index reader.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include "engine/SubtitleProcessor.h"
#include "formats/SubDVD.h"
#include "model/Palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char programName[] = "fuzz_idx";
    static char* argv[] = {programName, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    // With a parent object the processor emits its log as a signal that
    // nothing receives, so nothing is printed per input.
    static QObject silentLog;
    static SubtitleProcessor processor(&silentLog);
    const QString path = dir.filePath(QStringLiteral("input.idx"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // The first byte chooses the requested language (-1 or 0..3).
    const int requested = size ? int(data[0] % 5) - 1 : -1;
    SubDVD sub(QString(), path, &processor);
    try {
        sub.readIdxFile(requested);
    } catch (const QString&) {
    }
    for (int i = 0; i < sub.frameCount(); ++i)
        (void)sub.startTime(i);
    (void)sub.sourcePalette()->argbEntries();
    return 0;
}
