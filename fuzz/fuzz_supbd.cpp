// libFuzzer target: the Blu-ray SUP segment walk and the decoding of every
// caption it finds. The input is written to a temporary directory as the
// SUP file; the reader reads it back through its file reader as in a load.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Bitmap.h"
#include "Palette.h"
#include "Subpicture.h"
#include "SubtitleProcessor.h"
#include "SupBD.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_supbd";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    // With a parent object the processor emits its log as a signal that
    // nothing receives, so nothing is printed per input.
    static QObject logSink;
    static SubtitleProcessor processor(&logSink, nullptr);
    processor.verbatim = true;  // build every log line, too

    const QString path = dir.filePath(QStringLiteral("stream.sup"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Options the decoder reads, taken from the first byte.
    const int options = size > 0 ? data[0] : 0;
    processor.swapCrCb = options & 1;
    processor.bdPaletteBT601 = options & 2;
    processor.mergePTSdiff = (options & 4) ? 0 : 18000;

    SupBD stream(path, &processor);
    try {
        stream.readAllSegments();
    } catch (const QString&) {
        processor.errorCount = processor.warningCount = 0;
        return 0;
    }
    for (int i = 0; i < stream.frameCount(); ++i) {
        (void)stream.startTime(i);
        (void)stream.endTime(i);
        (void)stream.isForced(i);
        (void)stream.startOffset(i);
        (void)stream.captionFps(i);
        const Subpicture* caption = stream.subpicture(i);
        try {
            stream.decode(i);
        } catch (const QString&) {
            continue;
        }
        const Bitmap* bitmap = stream.bitmap();
        if (!bitmap || !stream.palette() || bitmap->width != caption->imageWidth()
            || bitmap->height != caption->imageHeight())
            std::abort();
        (void)stream.image();
    }
    processor.errorCount = processor.warningCount = 0;
    return 0;
}
