// The parameter-file reader on arbitrary bytes: it either refuses them with a
// reason and leaves the table alone, or reads values that stay within 0 … 100.

#include <cstdint>
#include <cstdlib>

#include "document/parameter_files.h"
#include "fuzz_support.h"

using namespace velumbra;

namespace {

bool Same(const ParameterTable& a, const ParameterTable& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < a[i].size(); ++j)
            for (int k = 1; k <= 5; ++k)
                if (a[i][j].value(k) != b[i][j].value(k) || a[i][j].name(k) != b[i][j].name(k))
                    return false;
    return true;
}

const ParameterTable& Defaults()
{
    static const ParameterTable table = [] {
        ParameterTable t;
        InitializeParameters(t);
        return t;
    }();
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ParameterTable table = Defaults();
    ParameterFileReport report;
    const Status read = ParseParameters(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), table, &report);
    for (const auto& row : table)
        for (const EffectParameters& entry : row)
            for (int k = 1; k <= 5; ++k)
                if (entry.value(k) < 0 || entry.value(k) > 100)
                    std::abort();
    if (!read && !Same(table, Defaults()))
        std::abort();
    // What was read writes back to a file that reads the same.
    if (read && report.sections > 0) {
        ParameterTable again = Defaults();
        if (!ParseParameters(ParametersFileContent(table), again).ok() || !Same(again, table))
            std::abort();
    }
    return 0;
}
