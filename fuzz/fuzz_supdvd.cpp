// libFuzzer target: the DVD SUP reader and the decoder of every caption read.

#include "FuzzHarness.h"
#include "formats/SupDVD.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzHarness::Environment& env = FuzzHarness::environment("fuzz_supdvd");
    const QString path = FuzzHarness::writeInput(env, QStringLiteral("input.sup"), data, size);
    if (path.isEmpty())
        return 0;
    env.processor.verbatim = true;
    env.processor.fixZeroAlpha = size % 2 == 0;
    SupDVD sup(path, QString(), &env.processor);
    FuzzHarness::readAndDecodeAll(sup);
    return 0;
}
