// libFuzzer target: the VobSub SUB reader (pack walk, control sequences) and
// the decoding of every caption it accepts.

#include "FuzzHarness.h"
#include "formats/SubDVD.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzHarness::Environment& env = FuzzHarness::environment("fuzz_sub");
    const QString subPath = FuzzHarness::writeInput(env, QStringLiteral("input.sub"), data, size);
    if (subPath.isEmpty())
        return 0;
    // One caption per 2048-byte pack of the input (at most eight).
    QByteArray idx = "size: 720x576\nid: en, index: 0\n";
    for (size_t pos = 0, n = 0; pos < size && n < 8; pos += 2048, ++n)
        idx += "timestamp: 00:00:0" + QByteArray::number(int(n)) + ":000, filepos: "
               + QByteArray::number(qulonglong(pos), 16) + "\n";
    const QString idxPath = FuzzHarness::writeInput(env, QStringLiteral("input.idx"),
                                                    reinterpret_cast<const uint8_t*>(idx.constData()),
                                                    size_t(idx.size()));
    if (idxPath.isEmpty())
        return 0;
    env.processor.fixZeroAlpha = size && (data[size - 1] & 1);
    SubDVD sub(subPath, idxPath, &env.processor);
    try {
        sub.readIdxFile(-1);
        sub.parseAllSpus();
    } catch (const QString&) {
        return 0;
    }
    FuzzHarness::decodeAll(sub);
    return 0;
}
