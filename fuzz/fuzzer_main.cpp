// One libFuzzer target; TONECROSS_FUZZ_TARGET names its entry point.
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const tonecross_fuzz::EntryFunction entry = tonecross_fuzz::FindEntry(TONECROSS_FUZZ_TARGET);
    entry(data, size);
    return 0;
}
