// The language file parser on any bytes: no crash, no hang, and every key
// it keeps is a trimmed, non-empty name.
#include "app/lng_file.h"
#include "fuzz_helpers.h"

using namespace pictorum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const LngFile file = LngFile::parse(fuzz::bytesOf(data, size));
    for (auto it = file.constants.cbegin(); it != file.constants.cend(); ++it)
        FUZZ_CHECK(!it.key().isEmpty() && it.key() == it.key().trimmed());
    for (auto window = file.windows.cbegin(); window != file.windows.cend(); ++window)
        for (auto it = window->cbegin(); it != window->cend(); ++it)
            FUZZ_CHECK(!it.key().isEmpty());
    return 0;
}
