// Builds what the main window drives: the machine link chosen in the
// settings (or the simulated machine) and, where the options ask for it, the
// virtual camera that looks at a scene from the machine's position. The
// window only holds what these make.
#pragma once

#include <memory>

#include <wx/config.h>
#include <wx/string.h>

#include "app/StartOptions.h"
#include "machine/grbl/GrblMachine.h"
#include "video/CameraChoice.h"
#include "video/VideoThread.h"

class Machine;
class SimClock;
class VirtualCameraRig;

// The link for "/MachineType" (0 Mach3, 1 Eding CNC, 2 LinuxCNC, 3 GRBL), or the
// simulated machine when simulating, on simClock when there is one.
// `programDir` holds the LinuxCNC defaults (Resources/linuxcnc.ini).
Machine* CreateMachineLink(const StartOptions& options, long machineType, SimClock* simClock,
                           const wxString& programDir);

// The GRBL link's serial port ("/GRBL/Port") and baud rate ("/GRBL/Baud",
// 115200 unless set).
GrblSettings ReadGrblSettings(const wxConfigBase& settings);

// The virtual camera over the machine, when the options use one: the rig
// goes to `rig` and the returned factory connects to it. Otherwise the real
// camera `choice` holds, which starts as the options' --camera, else the
// setting "/Camera/Source" (device 0 when it is unset or unreadable, which
// is logged). A scene file that cannot be read is logged and the built-in
// scene used.
CameraFactory CreateCameraFactory(const StartOptions& options, Machine* machine,
                                  std::unique_ptr<VirtualCameraRig>& rig, CameraChoice& choice);

// What "/Camera/Source" holds as a source; device 0, with the reason, when
// it cannot be read.
CameraSource StoredCameraSource(const wxConfigBase& settings, std::string* error = nullptr);
// The camera's gain, focus and white balance ("/Camera/Gain", "/Camera/Focus",
// "/Camera/WhiteBalance": "auto" or a value).
CameraControlChoices StoredCameraControls(const wxConfigBase& settings);
void StoreCameraControls(wxConfigBase& settings, const CameraControlChoices& choices);
