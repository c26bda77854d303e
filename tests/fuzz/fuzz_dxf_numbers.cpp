// The DXF writer's numbers: every finite coordinate is written with a point
// and six decimals, whatever the locale, and reads back within half the last
// decimal; a drawing with any coordinates never holds "nan" or "inf".
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "drawing/DxfWriter.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A locale with a decimal comma, where printf-style writing would fail.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* outline = new PointData();
    for (size_t at = 0; at + 2 * sizeof(double) <= size; at += 2 * sizeof(double)) {
        double x, y;
        std::memcpy(&x, data + at, sizeof x);
        std::memcpy(&y, data + at + sizeof x, sizeof y);
        for (const double v : {x, y}) {
            if (!std::isfinite(v))
                continue;
            const std::string text = FormatDxfNumber(v);
            FUZZ_CHECK(text.find(',') == std::string::npos);
            const size_t point = text.find('.');
            FUZZ_CHECK(point != std::string::npos && text.size() - point - 1 == 6);
            double back = 0;
            const auto read = std::from_chars(text.data(), text.data() + text.size(), back);
            FUZZ_CHECK(read.ec == std::errc() && read.ptr == text.data() + text.size());
            FUZZ_CHECK(std::fabs(back - v) <= 0.5e-6 + std::fabs(v) * 1e-15);
        }
        outline->Append(Coord2D(x, y));
    }
    GrowArray<PointData> drawing;
    drawing.owns = true; // the outline goes with it
    drawing.Add(outline);
    const std::string dxf = DrawingToDxf(drawing);
    FUZZ_CHECK(dxf.find("nan") == std::string::npos && dxf.find("inf") == std::string::npos);
    return 0;
}
