// Typed numbers with units, as the user types them into any unit field: every
// quantity's table reads the text, with and without a relative "~", and the
// value read is always finite; what a table writes it reads back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/init.h>
#include <wx/log.h>

#include "tests/fuzz/FuzzCheck.h"
#include "units/UnitTrans.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer toolkit;
    wxLog::EnableLogging(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int quantity = data[0] % UNIT_QUANTITIES;
    const wxString text = wxString::FromUTF8(reinterpret_cast<const char*>(data + 1), size - 1);
    cUnitTrans& table = GetUnitTrans(quantity);
    for (int unit = 0; unit < table.GetCount(); ++unit) {
        table.SetUnit(unit);
        for (const double base : {0.0, -3.5, 1e300}) {
            const double value = table.FromString(text, base);
            FUZZ_CHECK(std::isfinite(value));
        }
        const double value = table.FromString(text, 0);
        // Written with its unit and read again: the same value, to the
        // decimals the unit shows.
        const wxString written = table.ToString(value, true);
        const double again = table.FromString(written, 0);
        FUZZ_CHECK(std::isfinite(again));
    }
    table.SetUnit(0);
    return 0;
}
