// libFuzzer target: the VTS IFO reader (screen size, language, palette).

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include "engine/SubtitleProcessor.h"
#include "formats/SupDVD.h"
#include "model/Palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char programName[] = "fuzz_ifo";
    static char* argv[] = {programName, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    // With a parent object the processor emits its log as a signal that
    // nothing receives, so nothing is printed per input.
    static QObject silentLog;
    static SubtitleProcessor processor(&silentLog);
    const QString path = dir.filePath(QStringLiteral("input.ifo"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    processor.verbatim = true;
    SupDVD sup(QString(), path, &processor);
    try {
        sup.readIfo();
    } catch (const QString&) {
    }
    // Whatever was read must give a usable stream state.
    (void)sup.languageIndex();
    (void)sup.sourcePalette()->argbEntries();
    return 0;
}
