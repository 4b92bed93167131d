// libFuzzer target: the DVD SUP reader and the decoder of every caption read.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include "engine/SubtitleProcessor.h"
#include "formats/SupDVD.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char programName[] = "fuzz_supdvd";
    static char* argv[] = {programName, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    // With a parent object the processor emits its log as a signal that
    // nothing receives, so nothing is printed per input.
    static QObject silentLog;
    static SubtitleProcessor processor(&silentLog);
    const QString path = dir.filePath(QStringLiteral("input.sup"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    processor.verbatim = true;
    processor.fixZeroAlpha = size % 2 == 0;
    SupDVD sup(path, QString(), &processor);
    try {
        sup.readAllPackets();
    } catch (const QString&) {
        return 0;
    }
    for (int i = 0; i < sup.frameCount(); ++i) {
        try {
            sup.decode(i);
            sup.image();
        } catch (const QString&) {
        }
    }
    return 0;
}
