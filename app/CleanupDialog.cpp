/*
 * Shows a clean-up's progress in a modal dialog that the first Update creates and Close destroys,
 * so the next clean-up gets a new one.
 */
#include "app/CleanupDialog.h"

#include <wx/app.h>

#include "geometry/PointData.h"

bool CleanupDialog::Update(int position)
{
    if (!dialog) {
        dialog = std::make_unique<wxProgressDialog>(
            wxTheApp->GetAppName(), _("Cleaning up traced edge"), CLEANUP_PROGRESS_MAXIMUM,
            wxTheApp->GetTopWindow(), wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE);
        dialog->CentreOnParent();
    }
    // False once the user has cancelled.
    return dialog->Update(position, wxEmptyString);
}

void CleanupDialog::Close()
{
    dialog.reset();
}
