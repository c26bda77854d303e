/*
 * Declares the command-line options to the toolkit's parser and, once a command line is parsed,
 * turns what was given into a StartOptions. DescribeStartOptions has to run first, because
 * ReadStartOptions asks for the same names with the same value types. An option that is absent
 * leaves its text or number field as the caller passed it in, so the initial values in the struct
 * are the defaults. Reading stops at the first bad value with a message in error, and options may
 * then be partly filled.
 */
#include "app/StartOptions.h"

#include <algorithm>
#include <cmath>

#include <wx/cmdline.h>

#include "video/CameraSource.h"

// Each name here is looked up again by ReadStartOptions, so a rename has to be made in both
// places. The empty first argument means there is no short form. Defaults quoted in the help texts
// are only words: the value in effect is the field's initial value, such as 300 for
// timeoutSeconds, and the two must be changed together.
void DescribeStartOptions(wxCmdLineParser& parser)
{
    parser.AddSwitch("", "simulate", "run with the simulated machine and the virtual camera");
    parser.AddSwitch("", "virtual-camera", "use the virtual camera with the configured machine link");
    parser.AddOption("", "camera",
                     "the camera for this run: a number, a device path or a stream's address (default: the setting)");
    parser.AddOption("", "scene", "scene picture for the virtual camera (default: built-in scene)");
    parser.AddOption("", "scene-ppu", "pixels per machine unit of the scene picture",
                     wxCMD_LINE_VAL_DOUBLE);
    parser.AddOption("", "cam-ppu", "virtual camera: pixels per machine unit (default 8)",
                     wxCMD_LINE_VAL_DOUBLE);
    parser.AddOption("", "cam-angle", "virtual camera: angle to the machine axes in degrees (default 3)",
                     wxCMD_LINE_VAL_DOUBLE);
    parser.AddOption("", "cam-delay", "virtual camera: latency in milliseconds (default 100)",
                     wxCMD_LINE_VAL_DOUBLE);
    parser.AddOption("", "cam-noise", "virtual camera: sensor noise in grey levels (default 2)",
                     wxCMD_LINE_VAL_DOUBLE);
    parser.AddOption("", "cam-fps", "virtual camera: frames per second (default 30)",
                     wxCMD_LINE_VAL_DOUBLE);
    // Without a type an option is plain text. The size and the X,Y points stay text because each
    // holds two numbers, which ReadStartOptions and ReadPoint split themselves.
    parser.AddOption("", "cam-size", "virtual camera: frame size WxH (default 640x480)");
    parser.AddOption("", "usbcnc-folder", "folder of the USBCNC client library (instead of the installation's)");
    parser.AddSwitch("", "auto-calibrate", "calibrate without a person, then exit");
    parser.AddSwitch("", "update", "check for an update, download it and have it installed when the program ends, "
                     "with no window; exit status 0 when one was scheduled, 3 when none is available, 1 otherwise");
    parser.AddOption("", "auto-trace", "calibrate if needed, trace the part, save it to FILE and exit");
    parser.AddOption("", "start", "machine position X,Y near the part's edge to trace from (default: the built-in scene's)");
    parser.AddOption("", "mark", "machine position X,Y of the calibration mark (default: the built-in scene's)");
    parser.AddOption("", "timeout", "seconds an unattended run may take (default 300)", wxCMD_LINE_VAL_DOUBLE);
    parser.AddOption("", "seed", "seed of the virtual camera's sensor noise (default 1)", wxCMD_LINE_VAL_NUMBER);
    parser.AddSwitch("", "real-time", "pace an unattended simulated run by the wall clock instead of simulated time");
    parser.AddOption("", "offset", "with --auto-trace: grow every saved outline by DISTANCE machine units "
                     "(shrink with a minus)", wxCMD_LINE_VAL_DOUBLE);
    parser.AddOption("", "soak", "with --auto-trace: trace again and again for MINUTES, reporting each trace's "
                     "time and memory", wxCMD_LINE_VAL_DOUBLE);
    parser.AddSwitch("", "holes", "with --auto-trace: after the trace, find every hole of the part, measure or "
                     "trace each and save them with it");
}

namespace {

// Reads one number into out if the option was given; an absent option counts as success and leaves
// out alone. Both limits are allowed values, so --cam-fps accepts 1 and 240 but refuses 0.5.
bool ReadDouble(const wxCmdLineParser& parser, const char* name, double low, double high, double& out,
                wxString& error)
{
    double value = 0;
    if (!parser.Found(name, &value))
        return true;
    // The finite test is needed as well as the limits: a NaN compares false with both of them and
    // would pass.
    if (!std::isfinite(value) || value < low || value > high) {
        error = wxString::Format("--%s must be between %g and %g", name, low, high);
        return false;
    }
    out = value;
    return true;
}

} // namespace

namespace {

// Reads an "X,Y" pair. The point and its given flag are set only when both halves are numbers, so
// given tells a point at 0,0 from no point at all.
bool ReadPoint(const wxCmdLineParser& parser, const char* name, bool& given, double& x, double& y, wxString& error)
{
    wxString text;
    if (!parser.Found(name, &text))
        return true;
    double a = 0, b = 0;
    // "0,-300" splits at the first comma into 0 and -300. "5" fails because nothing follows a
    // comma, and "1,2,3" fails because "2,3" is not a number. ToCDouble expects a decimal point
    // whatever the user's language, which leaves the comma free as the separator.
    if (!text.BeforeFirst(',').ToCDouble(&a) || !text.AfterFirst(',').ToCDouble(&b) || !std::isfinite(a) ||
        !std::isfinite(b)) {
        error = wxString::Format("--%s must read X,Y, for example 0,-300", name);
        return false;
    }
    given = true;
    x = a;
    y = b;
    return true;
}

} // namespace

// The checks on combinations further down rely on values read before them: the offset, the soak
// time and the trace file must all be in options by then.
bool ReadStartOptions(const wxCmdLineParser& parser, StartOptions& options, wxString& error)
{
    options.simulate = parser.Found("simulate");
    options.virtualCamera = parser.Found("virtual-camera");
    wxString camera;
    if (parser.Found("camera", &camera)) {
        CameraSource source;
        std::string why;
        // Parsed here only to refuse a malformed source at start-up; the parsed result is dropped
        // and the text itself is kept.
        if (!ParseCameraSource(camera.utf8_string(), source, why)) {
            error = "--camera: " + wxString::FromUTF8(why);
            return false;
        }
        options.cameraSource = camera.utf8_string();
        options.cameraGiven = true;
    }
    wxString scene;
    if (parser.Found("scene", &scene))
        options.sceneFile = scene.utf8_string();
    VirtualCameraOptions& cam = options.camera;
    // The chain ends at the first failure, so error holds the message of the option that failed.
    // The lower limit of 0.1 for soak keeps 0 free to mean that no soak was asked for.
    if (!ReadDouble(parser, "scene-ppu", 0.01, 1000, options.scenePixelsPerUnit, error) ||
        !ReadDouble(parser, "cam-ppu", 0.1, 1000, cam.pixelsPerUnit, error) ||
        !ReadDouble(parser, "cam-angle", -180, 180, cam.angleDegrees, error) ||
        !ReadDouble(parser, "cam-delay", 0, 2000, cam.latencyMs, error) ||
        !ReadDouble(parser, "cam-noise", 0, 100, cam.noiseSigma, error) ||
        !ReadDouble(parser, "cam-fps", 1, 240, cam.fps, error) ||
        !ReadDouble(parser, "timeout", 1, 86400, options.timeoutSeconds, error) ||
        !ReadDouble(parser, "soak", 0.1, 10000, options.soakMinutes, error) ||
        !ReadDouble(parser, "offset", -1000, 1000, options.saveOffset, error) ||
        !ReadPoint(parser, "mark", options.markGiven, options.markX, options.markY, error) ||
        !ReadPoint(parser, "start", options.startGiven, options.startX, options.startY, error))
        return false;
    wxString usbcncFolder;
    if (parser.Found("usbcnc-folder", &usbcncFolder))
        options.usbcncFolder = usbcncFolder.utf8_string();
    long seed = 0;
    if (parser.Found("seed", &seed)) {
        // A negative number would wrap to a huge one in the unsigned seed.
        if (seed < 0) {
            error = "--seed must be a whole number from 0 up";
            return false;
        }
        cam.seed = static_cast<unsigned long long>(seed);
    }
    options.realTime = parser.Found("real-time");
    options.autoCalibrate = parser.Found("auto-calibrate");
    options.update = parser.Found("update");
    wxString traceFile;
    if (parser.Found("auto-trace", &traceFile))
        options.autoTraceFile = traceFile.utf8_string();
    // An explicit --offset 0 passes without --auto-trace, as it changes nothing.
    if (options.saveOffset != 0 && options.autoTraceFile.empty()) {
        error = "--offset needs --auto-trace";
        return false;
    }
    options.findHoles = parser.Found("holes");
    if (options.findHoles && (options.autoTraceFile.empty() || options.soakMinutes > 0)) {
        error = "--holes needs --auto-trace, and no --soak";
        return false;
    }
    if (options.soakMinutes > 0 && options.autoTraceFile.empty()) {
        error = "--soak needs --auto-trace";
        return false;
    }
    // With --soak 30 the limit becomes at least 30 * 60 + 600 = 2400 seconds in place of the
    // default 300; a longer --timeout, say 5000, is kept.
    if (options.soakMinutes > 0)
        // Room for the last trace after the soak time.
        options.timeoutSeconds = std::max(options.timeoutSeconds, options.soakMinutes * 60 + 600);

    wxString size;
    if (parser.Found("cam-size", &size)) {
        long w = 0, h = 0;
        const wxString height = size.AfterFirst('x');
        // "640x480" gives 640 and 480. Without an "x" the height is empty and fails, and "480x2"
        // left over from "640x480x2" is no number either. The limits of 16 to 8192 also make the
        // casts to int below lossless.
        if (!size.BeforeFirst('x').ToLong(&w) || !height.ToLong(&h) || w < 16 || h < 16 || w > 8192 ||
            h > 8192) {
            error = "--cam-size must read WxH, for example 640x480";
            return false;
        }
        cam.width = static_cast<int>(w);
        cam.height = static_cast<int>(h);
    }
    return true;
}
