// A library loaded at run time: LoadLibrary on Windows, dlopen elsewhere.
#pragma once

#include <string>

class DynamicLibrary
{
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { Unload(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the file at exactly this path: no prefix or extension is added.
    bool Load(const std::string& path);
    void Unload();
    bool IsLoaded() const { return handle != nullptr; }
    // The address of an exported symbol, or nullptr.
    void* Symbol(const char* name) const;

private:
    void* handle = nullptr;
};

// A file in a folder, joined with the platform's separator.
std::string PathInFolder(const std::string& folder, const std::string& file);
