// libFuzzer target: the VobSub IDX index reader.

#include "FuzzHarness.h"
#include "formats/SubDVD.h"
#include "model/Palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzHarness::Environment& env = FuzzHarness::environment("fuzz_idx");
    const QString path = FuzzHarness::writeInput(env, QStringLiteral("input.idx"), data, size);
    if (path.isEmpty())
        return 0;
    // The first byte chooses the requested language (-1 or 0..3).
    const int requested = size ? int(data[0] % 5) - 1 : -1;
    SubDVD sub(QString(), path, &env.processor);
    try {
        sub.readIdxFile(requested);
    } catch (const QString&) {
    }
    for (int i = 0; i < sub.frameCount(); ++i)
        (void)sub.startTime(i);
    (void)sub.sourcePalette()->argbEntries();
    return 0;
}
