// The lighting grid as stored in the settings file: any text gives a grid of
// brightness values 0..255, and a grid written out reads back the same.
#include <cstddef>
#include <cstdint>

#include <wx/string.h>

#include "tests/fuzz/FuzzCheck.h"
#include "vision/CameraCalibration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const wxString text = wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
    int grid[LIGHTING_CELLS];
    ParseLightingGrid(text, grid);
    for (int cell : grid)
        FUZZ_CHECK(cell >= 0 && cell <= 255);
    int again[LIGHTING_CELLS];
    ParseLightingGrid(FormatLightingGrid(grid), again);
    for (int i = 0; i < LIGHTING_CELLS; ++i)
        FUZZ_CHECK(again[i] == grid[i]);
    return 0;
}
