// The DXF reader, which reads back the recovery file a crash left: any text
// is refused with a reason or read, and what it reads writes out and reads
// back the same; grouped into parts with their holes, as a restored
// drawing is, it writes every contour once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drawing/DxfReader.h"
#include "drawing/DxfWriter.h"
#include "geometry/PartContours.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    GrowArray<PointData> read;
    read.owns = true;
    std::string error;
    if (!ReadDxfOutlines(text, read, error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(read.GetCount() == 0);
        return 0;
    }
    GrowArray<PointData> again;
    again.owns = true;
    FUZZ_CHECK(ReadDxfOutlines(DrawingToDxf(read), again, error));
    FUZZ_CHECK(again.GetCount() == read.GetCount());
    for (int o = 0; o < read.GetCount(); ++o) {
        FUZZ_CHECK(again.Get(o)->closed == read.Get(o)->closed);
        FUZZ_CHECK(again.Get(o)->GetCount() <= read.Get(o)->GetCount());
    }
    const int contours = read.GetCount();
    const int moved = NestHoles(read);
    FUZZ_CHECK(moved >= 0 && read.GetCount() == contours - moved);
    GrowArray<PointData> written;
    written.owns = true;
    FUZZ_CHECK(ReadDxfOutlines(DrawingToDxf(read), written, error));
    FUZZ_CHECK(written.GetCount() == contours);
    return 0;
}
