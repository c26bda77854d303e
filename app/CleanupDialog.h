// The progress dialog of an outline clean-up, with its cancel button.
#pragma once

#include <memory>

#include <wx/progdlg.h>

#include "geometry/CleanupProgress.h"

class CleanupDialog : public CleanupProgress
{
public:
    bool Update(int position) override;
    void Close() override;

private:
    std::unique_ptr<wxProgressDialog> dialog;
};
