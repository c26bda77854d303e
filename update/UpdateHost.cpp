#include "update/UpdateHost.h"

#include <atomic>

namespace {

// Set on the GUI thread; a download thread may ask for the folders.
std::atomic<UpdateHost*> host{nullptr};

} // namespace

void SetUpdateHost(UpdateHost* newHost)
{
    host.store(newHost);
}

UpdateHost* GetUpdateHost()
{
    return host.load();
}

wxString UserDir()
{
    UpdateHost* current = host.load();
    return current != nullptr ? current->GetUserDir() : wxString();
}

wxString ProgramDir()
{
    UpdateHost* current = host.load();
    return current != nullptr ? current->GetProgramDir() : wxString();
}

void SetExitCommand(const wxString& command)
{
    if (UpdateHost* current = host.load())
        current->SetExitCommand(command);
}
