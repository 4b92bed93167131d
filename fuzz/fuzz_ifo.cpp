// libFuzzer target: the VTS IFO reader (screen size, language, palette).

#include "FuzzHarness.h"
#include "formats/SupDVD.h"
#include "model/Palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzHarness::Environment& env = FuzzHarness::environment("fuzz_ifo");
    const QString path = FuzzHarness::writeInput(env, QStringLiteral("input.ifo"), data, size);
    if (path.isEmpty())
        return 0;
    env.processor.verbatim = true;
    SupDVD sup(QString(), path, &env.processor);
    try {
        sup.readIfo();
    } catch (const QString&) {
    }
    // Whatever was read must give a usable stream state.
    (void)sup.languageIndex();
    (void)sup.sourcePalette()->argbEntries();
    return 0;
}
