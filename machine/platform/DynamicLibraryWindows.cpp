/*
 * Wraps LoadLibraryA, GetProcAddress and FreeLibrary around one handle, null while nothing is
 * loaded; Load releases the previous library first, so symbols taken from that one must no longer
 * be used.
 */
#include "machine/platform/DynamicLibrary.h"

#include <windows.h>

bool DynamicLibrary::Load(const std::string& path)
{
    Unload();
    handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    return handle != nullptr;
}

void DynamicLibrary::Unload()
{
    if (handle != nullptr)
        FreeLibrary(reinterpret_cast<HMODULE>(handle));
    handle = nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const
{
    return handle != nullptr ? reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name))
                             : nullptr;
}

std::string PathInFolder(const std::string& folder, const std::string& file)
{
    return folder + "\\" + file;
}
