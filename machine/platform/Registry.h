// Read access to the Windows registry under HKEY_LOCAL_MACHINE. Elsewhere
// there is no registry: SystemRegistry() finds no key at all. Tests give
// the links a registry of their own.
#pragma once

#include <string>
#include <vector>

class RegistryReader
{
public:
    virtual ~RegistryReader() = default;
    // Paths are below HKEY_LOCAL_MACHINE, with backslashes.
    virtual bool KeyExists(const std::string& path) = 0;
    // The names of the key's subkeys in enumeration order; false when it cannot be read.
    virtual bool Subkeys(const std::string& path, std::vector<std::string>& names) = 0;
    // A string value; false when it does not exist or is not a string.
    virtual bool ReadString(const std::string& path, const std::string& name, std::string& value) = 0;
};

RegistryReader& SystemRegistry();
