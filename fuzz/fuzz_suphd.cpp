// libFuzzer target: the HD-DVD SUP reader and the decoder of every caption read.

#include "FuzzHarness.h"
#include "formats/SupHD.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzHarness::Environment& env = FuzzHarness::environment("fuzz_suphd");
    const QString path = FuzzHarness::writeInput(env, QStringLiteral("input.sup"), data, size);
    if (path.isEmpty())
        return 0;
    env.processor.verbatim = true;
    env.processor.swapCrCb = size % 2 == 0;
    SupHD sup(path, &env.processor);
    FuzzHarness::readAndDecodeAll(sup);
    return 0;
}
