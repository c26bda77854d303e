/*
 * Turns start options and stored settings into the objects the program runs on: a machine link,
 * and a factory that supplies the camera. The link is made first, because the virtual camera takes
 * its position and its clock from it. Options go before stored settings, and settings that cannot
 * be read fall back to defaults. The factory holds plain pointers, so what it points to has to
 * live as long as it does.
 */
#include "app/MachineChoice.h"

#include <wx/config.h>
#include <wx/filefn.h>
#include <wx/intl.h>

#include "app/LinuxCNCSettings.h"
#include "machine/grbl/GrblMachine.h"
#include "machine/linuxcnc/LinuxCNCMachine.h"
#include "machine/mach3/MachMachine.h"
#include "machine/sim/SimMachine.h"
#include "machine/usbcnc/USBCNCMachine.h"
#include "util/LogQueue.h"
#include "util/SimClock.h"
#include "video/CameraSource.h"
#include "video/PicCapture.h"
#include "video/VirtualCamera.h"

Machine* CreateMachineLink(const StartOptions& options, long machineType, SimClock* simClock,
                           const wxString& programDir)
{
    // Simulation wins over the stored machine type. Each branch returns a newly allocated link.
    if (options.simulate)
        return new SimMachine(simClock != nullptr ? *simClock : Clock::Real());
    // A folder given in the options goes before the stored one; the result may be empty when
    // neither is set.
    if (machineType == 1)
        return new USBCNCMachine(SystemRegistry(), !options.usbcncFolder.empty()
                                                       ? options.usbcncFolder
                                                       : wxConfigBase::Get()->Read("/EdingCNC/Folder", wxEmptyString).utf8_string());
    if (machineType == 2) {
        const wxString defaults = programDir + "Resources" + wxFILE_SEP_PATH + "linuxcnc.ini";
        return new LinuxCNCMachine(ReadLinuxCNCSettings(*wxConfigBase::Get(), defaults));
    }
    if (machineType == 3)
        return new GrblMachine(ReadGrblSettings(*wxConfigBase::Get()));
    // Type 0 ends here, and so does any number not handled above.
    return new MachMachine();
}

GrblSettings ReadGrblSettings(const wxConfigBase& settings)
{
    GrblSettings link;
    link.port = settings.Read("/GRBL/Port", wxEmptyString).utf8_string();
    link.baud = static_cast<int>(settings.ReadLong("/GRBL/Baud", 115200));
    return link;
}

CameraSource StoredCameraSource(const wxConfigBase& settings, std::string* error)
{
    CameraSource source;
    std::string why;
    if (!ParseCameraSource(settings.Read("/Camera/Source", wxEmptyString).utf8_string(), source, why)) {
        // Reset, so that nothing a failed parse may have left in it is used.
        source = CameraSource();
        if (error != nullptr)
            *error = why;
    }
    return source;
}

CameraControlChoices StoredCameraControls(const wxConfigBase& settings)
{
    CameraControlChoices choices;
    // The kind's number is also its index in the array, so both loops over the controls depend on
    // the enum's values. Exposure is read here like the others, though StoreCameraControls leaves
    // it out.
    for (int k = 0; k < CAMERA_CONTROL_KINDS; ++k)
        choices[static_cast<size_t>(k)] = ReadControlSetting(
            settings.Read(wxString("/Camera/") + CameraControlKey(static_cast<CameraControlKind>(k)), wxEmptyString)
                .utf8_string());
    return choices;
}

void StoreCameraControls(wxConfigBase& settings, const CameraControlChoices& choices)
{
    // Exposure is the Exposure slider's, stored with the controls pane.
    for (const CameraControlKind kind :
         {CameraControlKind::Gain, CameraControlKind::Focus, CameraControlKind::WhiteBalance})
        settings.Write(wxString("/Camera/") + CameraControlKey(kind),
                       wxString::FromUTF8(ControlSettingText(choices[static_cast<size_t>(kind)])));
}

CameraFactory CreateCameraFactory(const StartOptions& options, Machine* machine,
                                  std::unique_ptr<VirtualCameraRig>& rig, CameraChoice& choice)
{
    if (!options.UsesVirtualCamera()) {
        CameraSource source;
        std::string why;
        // The stored setting is read only when no camera was given or the given one cannot be
        // parsed.
        if (!options.cameraGiven || !ParseCameraSource(options.cameraSource, source, why))
            source = StoredCameraSource(*wxConfigBase::Get(), &why);
        if (!why.empty())
            QueueLogText(_("The camera setting cannot be read, so camera 0 is used: ") + wxString::FromUTF8(why));
        CameraMode mode;
        const bool moded = ReadModeSetting(wxConfigBase::Get()->Read("/Camera/Mode", wxEmptyString).utf8_string(), mode);
        // Without a readable mode the choice gets none, rather than a default-made one.
        choice.Set(source, moded ? std::optional<CameraMode>(mode) : std::nullopt);
        choice.SetControls(StoredCameraControls(*wxConfigBase::Get()));
        CameraChoice* chosen = &choice;
        // The choice is asked when the factory is called, not now, so it must outlive the factory.
        return [chosen] { return chosen->Make(); };
    }
    VirtualScene scene;
    std::string error;
    // No scene file is a normal case and goes to the built-in scene without a log entry; only a
    // failed load is logged.
    if (options.sceneFile.empty() || !VirtualScene::Load(options.sceneFile, options.scenePixelsPerUnit, scene, error)) {
        if (!options.sceneFile.empty())
            QueueLogText(wxString::FromUTF8(error) + " - " + _("using the built-in scene"));
        scene = VirtualScene::BuiltIn();
    }
    // The position is fetched through a callback, so the camera follows the machine as it moves.
    // Sharing the machine's clock keeps pictures and motion on the same time. The machine has to
    // outlive the rig; without one, a default position and the real clock are used.
    rig = std::make_unique<VirtualCameraRig>(
        std::move(scene), options.camera,
        [machine] { return machine != nullptr ? machine->GetPosition() : Coord3D(); },
        machine != nullptr ? machine->GetClock() : Clock::Real());
    // The caller's rig keeps ownership and the factory only borrows it, so the rig must not be
    // replaced while the factory is in use.
    VirtualCameraRig* camera = rig.get();
    return [camera] { return camera->Connect(); };
}
