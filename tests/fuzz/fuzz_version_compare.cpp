// Version comparison of what the update server and the version files say:
// never both ways newer, never newer than itself.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>

#include <wx/string.h>

#include "tests/fuzz/FuzzCheck.h"
#include "update/VersionInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const void* split = std::memchr(text, '\n', size);
    const size_t cut = split != nullptr ? static_cast<const char*>(split) - text : size / 2;
    const wxString a = wxString::FromUTF8(text, cut);
    const wxString b = wxString::FromUTF8(text + std::min(cut + 1, size), size - std::min(cut + 1, size));
    FUZZ_CHECK(!IsNewerVersion(a, a));
    FUZZ_CHECK(!(IsNewerVersion(a, b) && IsNewerVersion(b, a)));
    return 0;
}
