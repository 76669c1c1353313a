// The parameter-file reader on arbitrary bytes: it either refuses them with a
// reason and leaves the table alone, or reads values that stay within 0 … 100.

#include <cstdint>
#include <cstdlib>

#include "document/parameter_files.h"
#include "fuzz_support.h"

using namespace velumbra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ParameterTable table;
    InitializeParameters(table);
    const ParameterTable before = table;
    ParameterFileReport report;
    const Status read = ParseParameters(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), table, &report);
    for (const auto& row : table)
        for (const EffectParameters& entry : row)
            for (int k = 1; k <= 5; ++k)
                if (entry.value(k) < 0 || entry.value(k) > 100)
                    std::abort();
    if (!read && ParametersFileContent(table) != ParametersFileContent(before))
        std::abort();
    // What was read writes back to a file that reads the same.
    if (read) {
        ParameterTable again;
        InitializeParameters(again);
        if (!ParseParameters(ParametersFileContent(table), again).ok()
            || ParametersFileContent(again) != ParametersFileContent(table))
            std::abort();
    }
    return 0;
}
