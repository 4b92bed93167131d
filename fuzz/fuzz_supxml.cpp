// libFuzzer target: the BDN XML index parser. The input is written to a
// temporary directory as the index file and parsed. Captions are not
// decoded: the image paths come from the input and could name any file.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include "Subpicture.h"
#include "SubtitleProcessor.h"
#include "SupXML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_supxml";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    // With a parent object the processor emits its log as a signal that
    // nothing receives, so nothing is printed per input.
    static QObject logSink;
    static SubtitleProcessor processor(&logSink, nullptr);

    const QString path = dir.filePath(QStringLiteral("index.xml"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    SupXML stream(path, &processor);
    try {
        stream.parseBdnIndex();
        // Exercise the queries on whatever was read.
        for (int i = 0; i < stream.frameCount(); ++i) {
            (void)stream.startTime(i);
            (void)stream.endTime(i);
            (void)stream.isForced(i);
            (void)stream.subpicture(i)->imageWidth();
        }
    } catch (const QString&) {
    }
    processor.errorCount = 0;
    processor.warningCount = 0;
    return 0;
}
