// Off Windows there is no registry: no key exists.
#include "machine/platform/Registry.h"

namespace {

class NoRegistry : public RegistryReader
{
public:
    bool KeyExists(const std::string&) override { return false; }
    bool Subkeys(const std::string&, std::vector<std::string>&) override { return false; }
    bool ReadString(const std::string&, const std::string&, std::string&) override { return false; }
};

} // namespace

RegistryReader& SystemRegistry()
{
    static NoRegistry registry;
    return registry;
}
