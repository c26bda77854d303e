/*
 * Answers registry queries with the ANSI Windows calls. Each query opens its key for reading,
 * copies out what was asked for and closes the key on every way out, so nothing stays open between
 * calls. The reader that SystemRegistry() hands out therefore holds no state of its own.
 */
#include "machine/platform/Registry.h"

#include <windows.h>

namespace {

// An open key, closed again when it goes.
class Key
{
public:
    explicit Key(const std::string& path)
    {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            key = nullptr;
    }
    ~Key()
    {
        if (key != nullptr)
            RegCloseKey(key);
    }
    // A copy would hold the same handle, and two destructors would close it twice.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key; }

private:
    HKEY key = nullptr;
};

class WindowsRegistry : public RegistryReader
{
public:
    bool KeyExists(const std::string& path) override { return Key(path).get() != nullptr; }

    bool Subkeys(const std::string& path, std::vector<std::string>& names) override
    {
        Key key(path);
        DWORD count = 0, longest = 0;
        if (key.get() == nullptr ||
            RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
        names.clear();
        // Windows reports the longest name without its terminating null, but the enumeration needs
        // room for it: a longest name of 14 gives a buffer of 15.
        std::string name(longest + 1, '\0');
        for (DWORD i = 0; i < count; ++i) {
            // Going in, length is the buffer's size; coming out, it is the name's length without
            // the null. It must be set afresh on each turn, or a short name would shrink the room
            // for the next.
            DWORD length = static_cast<DWORD>(name.size());
            if (RegEnumKeyExA(key.get(), i, &name[0], &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                continue;
            names.emplace_back(name.data(), length);
        }
        return true;
    }

    bool ReadString(const std::string& path, const std::string& name, std::string& value) override
    {
        Key key(path);
        DWORD type = 0, size = 0;
        if (key.get() == nullptr ||
            RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return false;
        std::string text(size, '\0');
        if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &size) !=
            ERROR_SUCCESS)
            return false;
        text.resize(std::min<size_t>(size, text.size()));
        // The size in bytes counts a stored null, which a value may also lack: "C:\CNC" stored
        // with its null has size 7 and ends here as 6 characters.
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        value = text;
        return true;
    }
};

} // namespace

RegistryReader& SystemRegistry()
{
    static WindowsRegistry registry;
    return registry;
}
