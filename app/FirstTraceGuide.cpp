/*
 * Turns a snapshot of the program's state into the guide's text: a line for each missing device,
 * then exactly one line for the next step, so the list is never empty.
 */
#include "app/FirstTraceGuide.h"

#include <wx/intl.h>

std::vector<wxString> GuideLines(const GuideState& state)
{
    std::vector<wxString> lines;
    if (!state.cameraOpen)
        lines.push_back(_("No camera: connect the camera on the spindle (or start with --simulate)"));
    if (!state.machineConnected)
        lines.push_back(_("No machine connection: start the machine's control and choose its link in the Machine "
                          "menu"));
    // Calibration has no flag of its own: it is taken to be under way when something runs and the
    // mode is not edge following.
    if (!state.calibrated)
        lines.push_back(state.running && !state.edgeFollowing
                            ? _("Calibrating: the machine moves over the mark; wait for it to finish")
                            : _("Next: pick Calibration, jog the camera over the dark mark and press Run"));
    else if (state.running && state.edgeFollowing)
        lines.push_back(_("Tracing: the outline closes where it started; then answer Yes to keep it"));
    else
        lines.push_back(_("Next: pick Edge following, jog until the part's edge is near the picture centre and "
                          "press Run; save kept outlines with File, Save"));
    return lines;
}
