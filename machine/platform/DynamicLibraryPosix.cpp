#include "machine/platform/DynamicLibrary.h"

#include <dlfcn.h>

bool DynamicLibrary::Load(const std::string& path)
{
    Unload();
    // A name without a slash would be searched for on the library path;
    // the file asked for is the one at this path.
    const std::string exact = path.find('/') == std::string::npos ? "./" + path : path;
    handle = dlopen(exact.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr;
}

void DynamicLibrary::Unload()
{
    if (handle != nullptr)
        dlclose(handle);
    handle = nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const
{
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}

std::string PathInFolder(const std::string& folder, const std::string& file)
{
    return folder + "/" + file;
}
