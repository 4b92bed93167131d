// libFuzzer target: the BDN XML index parser. The input is written to a
// temporary directory as the index file and parsed. Captions are not
// decoded: the image paths come from the input and could name any file.

#include "FuzzHarness.h"
#include "Subpicture.h"
#include "SupXML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzHarness::Environment& env = FuzzHarness::environment("fuzz_supxml");
    const QString path = FuzzHarness::writeInput(env, QStringLiteral("index.xml"), data, size);
    if (path.isEmpty())
        return 0;
    SupXML stream(path, &env.processor);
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
    env.processor.errorCount = 0;
    env.processor.warningCount = 0;
    return 0;
}
