/*
 * Lists the video inputs of Windows, the modes each can deliver and the ranges of its controls,
 * through DirectShow. An input is known by its index alone: ForEachVideoInput does the numbering,
 * and BindInput repeats the same walk to find the filter again. For modes the path runs from the
 * filter to its output pin, to StreamCapability records, and through CapabilityQuery into
 * ListCameraModes, which sorts them. The entry points take a ComForCall before any interface, and
 * it has to outlive them. Off Windows the functions that need a device return nothing, while the
 * conversion of capabilities and subtypes is still built.
 */
#include "video/DirectShowCameras.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#ifdef _WIN32
#include <windows.h>

#include <dshow.h>
#endif

namespace {

// Offered between a media type's slowest and fastest rates.
constexpr double USUAL_RATES[] = {60, 50, 30, 25, 20, 15, 10, 5};
// DirectShow gives frame intervals in units of 100 nanoseconds, so 333333 stands for about 30
// frames per second.
constexpr double INTERVALS_PER_SECOND = 1e7;

// A pin's capabilities as the mode list asks for them.
class CapabilityQuery : public ModeQuery
{
public:
    explicit CapabilityQuery(const std::vector<StreamCapability>& capabilities)
    {
        for (const StreamCapability& c : capabilities) {
            // Drops entries whose subtype gave no four-character code, and those whose interval
            // would make the division below meaningless.
            if (c.format.size() != 4 || c.width <= 0 || c.height <= 0 || c.minInterval <= 0)
                continue;
            // 10000000 / 333333 is 30.00003; rounding to two decimals makes it 30, so the same
            // rate from two capabilities is held once.
            const double fastest = std::round(INTERVALS_PER_SECOND / c.minInterval * 100) / 100;
            // A longest interval that is missing or not above the shortest means a single rate.
            const double slowest = c.maxInterval > c.minInterval ? INTERVALS_PER_SECOND / c.maxInterval : fastest;
            // Capabilities that share a format and size add to the same set, so their rates are
            // merged.
            std::set<double>& rates = modes[c.format][{c.width, c.height}];
            rates.insert(fastest);
            // Intervals from 333333 to 2000000 mean 30 down to 5 frames per second: 30 is in
            // already, and 25, 20, 15, 10 and 5 are added. The margin of 0.5 keeps out a usual
            // rate that nearly repeats the fastest; that of 0.01 lets 15 in when an interval of
            // 666666 makes the slowest 15.000015.
            for (const double rate : USUAL_RATES) {
                if (rate < fastest - 0.5 && rate >= slowest - 0.01)
                    rates.insert(rate);
            }
        }
    }

    std::vector<std::string> Formats() override
    {
        std::vector<std::string> formats;
        for (const auto& format : modes)
            formats.push_back(format.first);
        return formats;
    }
    Sizes SizesOf(const std::string& format) override
    {
        Sizes sizes;
        for (const auto& size : modes[format])
            sizes.discrete.push_back(size.first);
        return sizes;
    }
    std::vector<double> RatesOf(const std::string& format, int width, int height) override
    {
        const std::set<double>& rates = modes[format][{width, height}];
        return std::vector<double>(rates.begin(), rates.end());
    }

private:
    // Format, then size, then rates. Looking up a missing key with [] adds an empty entry, so
    // SizesOf and RatesOf are meant for formats and sizes this object has listed itself.
    std::map<std::string, std::map<std::pair<int, int>, std::set<double>>> modes;
};

} // namespace

std::vector<CameraMode> ModesFromCapabilities(const std::vector<StreamCapability>& capabilities)
{
    CapabilityQuery query(capabilities);
    return ListCameraModes(query);
}

std::string SubtypeFourcc(unsigned long first, bool fourccFamily, bool rgb24, bool rgb32)
{
    // The RGB subtypes carry no four-character code in their GUID, so they are named before the
    // family is tested, with the codes V4L2 uses for the same layouts.
    if (rgb24)
        return "BGR3";
    if (rgb32)
        return "BGR4";
    if (!fourccFamily)
        return "";
    std::string code;
    for (int i = 0; i < 4; ++i) {
        // The lowest byte comes first: 0x32595559 gives "YUY2".
        const char c = static_cast<char>((first >> (8 * i)) & 0xff);
        // One unprintable byte voids the whole code, and CapabilityQuery then skips the entry.
        // Bytes from 0x80 up fail one of the two tests whether char is signed or not.
        if (c < ' ' || c > '~')
            return "";
        code += c;
    }
    return code;
}

#ifdef _WIN32

namespace {

// Releases a COM interface when it goes.
template <typename T>
class Held
{
public:
    Held() = default;
    ~Held()
    {
        if (p)
            p->Release();
    }
    // A copy would hold the same pointer without a reference of its own, and Release would be
    // called twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // For a call that fills in the pointer. Use it only while empty: a pointer already held would
    // be overwritten without its Release.
    T** Out() { return &p; }
    void** OutVoid() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }
    T* Get() const { return p; }
    explicit operator bool() const { return p != nullptr; }

private:
    T* p = nullptr;
};

// COM for the calls of one function, on whatever thread makes them, in a
// single-threaded apartment as OpenCV's DirectShow back end takes it on the
// thread that opens the camera; a thread that has COM already keeps its own.
class ComForCall
{
public:
    ComForCall() : result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComForCall()
    {
        // S_FALSE, for a thread already initialised in this mode, counts as success and must be
        // balanced too. A thread in the other mode gets a failure, and uninitialising there would
        // take away a reference this object never added.
        if (SUCCEEDED(result))
            CoUninitialize();
    }

private:
    const HRESULT result;
};

// Every video input whose properties can be read, in the order and with the
// numbers OpenCV's DirectShow back end gives them; visit returns false to
// stop.
template <typename Visit>
void ForEachVideoInput(Visit visit)
{
    Held<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devices.OutVoid())))
        return;
    Held<IEnumMoniker> monikers;
    // S_FALSE: there is no video input at all.
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Out(), 0) != S_OK)
        return;
    int index = 0;
    for (;;) {
        // Declared inside the loop, so each round releases its moniker and property bag; a visitor
        // must not keep the bare pointers it is handed.
        Held<IMoniker> moniker;
        if (monikers->Next(1, moniker.Out(), nullptr) != S_OK)
            return;
        Held<IPropertyBag> properties;
        // Skipped without using up a number: if the second of three inputs cannot be read, the
        // third gets index 1.
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, properties.OutVoid())))
            continue;
        if (!visit(index++, moniker.Get(), properties.Get()))
            return;
    }
}

std::string Utf8(const wchar_t* text)
{
    // With length -1 the count includes the terminating zero, so 1 means an empty text and 0 a
    // failure.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return "";
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
    // Cuts the terminator off again: "Cam" needs 4 bytes and keeps 3.
    out.resize(static_cast<size_t>(bytes - 1));
    return out;
}

std::string FriendlyName(IPropertyBag* properties)
{
    VARIANT name;
    VariantInit(&name);
    std::string text;
    if (SUCCEEDED(properties->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
        text = Utf8(name.bstrVal);
    // Frees whatever the read put there, of whatever type, so the text has to be copied out
    // before.
    VariantClear(&name);
    return text;
}

// The capture filter of the input with the index.
bool BindInput(int index, Held<IBaseFilter>& filter)
{
    bool bound = false;
    ForEachVideoInput([&](int at, IMoniker* moniker, IPropertyBag*) {
        // True walks on to the next input. An index past the last is never matched, and bound
        // stays false.
        if (at != index)
            return true;
        // The filter comes with a reference of its own and so outlives the moniker it was made
        // from.
        bound = SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.OutVoid()));
        return false;
    });
    return bound;
}

// The filter's capture pin's stream configuration: the first output pin
// that has one.
bool CaptureConfig(IBaseFilter* filter, Held<IAMStreamConfig>& config)
{
    Held<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Out())))
        return false;
    for (;;) {
        Held<IPin> pin;
        // Out of pins: no output pin had the interface, and config is still empty.
        if (pins->Next(1, pin.Out(), nullptr) != S_OK)
            return false;
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
            SUCCEEDED(pin->QueryInterface(IID_IAMStreamConfig, config.OutVoid())))
            return true;
    }
}

void FreeMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return;
    // The format block and the interface hang on the structure, so both go before the structure
    // itself.
    if (type->cbFormat != 0)
        CoTaskMemFree(type->pbFormat);
    if (type->pUnk)
        type->pUnk->Release();
    CoTaskMemFree(type);
}

// The FOURCC subtypes are {XXXXXXXX-0000-0010-8000-00AA00389B71}.
bool FourccFamily(const GUID& subtype)
{
    static const unsigned char TAIL[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    // Data1 is not compared, since it holds the code itself and differs from format to format.
    return subtype.Data2 == 0x0000 && subtype.Data3 == 0x0010 && std::equal(TAIL, TAIL + 8, subtype.Data4);
}

std::vector<StreamCapability> Capabilities(IAMStreamConfig* config)
{
    std::vector<StreamCapability> found;
    int count = 0, size = 0;
    // GetStreamCaps writes a structure of the driver's size into the buffer below, so any other
    // size than the one declared here ends the query.
    if (FAILED(config->GetNumberOfCapabilities(&count, &size)) || size != sizeof(VIDEO_STREAM_CONFIG_CAPS))
        return found;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        if (FAILED(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps))) || !type)
            continue;
        // The cast below holds only for this format type and a block at least as large as the
        // header; entries with another kind of header are passed over.
        if (type->majortype == MEDIATYPE_Video && type->formattype == FORMAT_VideoInfo &&
            type->cbFormat >= sizeof(VIDEOINFOHEADER) && type->pbFormat) {
            const VIDEOINFOHEADER* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
            StreamCapability c;
            c.format = SubtypeFourcc(type->subtype.Data1, FourccFamily(type->subtype),
                                     IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24) != 0,
                                     IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB32) != 0);
            c.width = info->bmiHeader.biWidth;
            // A negative height marks an image stored from the top row down; the size is the same.
            c.height = std::abs(info->bmiHeader.biHeight);
            // Some drivers leave the range empty and give only the type's own rate.
            c.minInterval = caps.MinFrameInterval > 0 ? caps.MinFrameInterval : info->AvgTimePerFrame;
            // With an empty range and a type's own interval of 333333, both ends become 333333,
            // which CapabilityQuery reads as the single rate 30.
            c.maxInterval = caps.MaxFrameInterval > 0 ? caps.MaxFrameInterval : c.minInterval;
            found.push_back(c);
        }
        FreeMediaType(type);
    }
    return found;
}

// Exposure and focus are the camera's, gain and white balance the video
// processor's; each with the property it has there.
struct ControlPlace
{
    bool camera;
    long property;
};

ControlPlace PlaceOf(CameraControlKind kind)
{
    switch (kind) {
    case CameraControlKind::Exposure:
        return {true, CameraControl_Exposure};
    case CameraControlKind::Focus:
        return {true, CameraControl_Focus};
    case CameraControlKind::Gain:
        return {false, VideoProcAmp_Gain};
    case CameraControlKind::WhiteBalance:
        return {false, VideoProcAmp_WhiteBalance};
    }
    // Reached only by a value outside the enumeration.
    return {true, CameraControl_Exposure};
}

class DirectShowControls : public CameraControlDevice
{
public:
    // COM stays initialised on the thread that made the filter for as long
    // as the filter is used; the members go in the reverse order, COM last.
    DirectShowControls(std::unique_ptr<ComForCall> session, std::unique_ptr<Held<IBaseFilter>> held)
        : com(std::move(session)), filter(std::move(held))
    {
        (*filter)->QueryInterface(IID_IAMCameraControl, camera.OutVoid());
        (*filter)->QueryInterface(IID_IAMVideoProcAmp, processor.OutVoid());
    }
    // One of the two interfaces is enough; the controls that belong to the other are then reported
    // as lacking.
    bool Usable() const { return static_cast<bool>(camera) || static_cast<bool>(processor); }

    std::optional<CameraControlRange> Range(CameraControlKind kind) override
    {
        const ControlPlace place = PlaceOf(kind);
        long low = 0, high = 0, step = 0, standard = 0, flags = 0;
        // Starts as a failure, so a control whose interface is absent ends in nullopt like one the
        // driver refuses.
        HRESULT result = E_NOINTERFACE;
        if (place.camera && camera)
            result = camera->GetRange(place.property, &low, &high, &step, &standard, &flags);
        else if (!place.camera && processor)
            result = processor->GetRange(place.property, &low, &high, &step, &standard, &flags);
        if (FAILED(result) || high < low)
            return std::nullopt;
        CameraControlRange range;
        range.minimum = static_cast<int>(low);
        range.maximum = static_cast<int>(high);
        // A step of 0 or less becomes 1, so users of the range can count on a positive step.
        range.step = std::max(1L, step);
        range.defaultValue = static_cast<int>(standard);
        // Both interfaces' automatic flag is 1.
        range.hasAuto = (flags & CameraControl_Flags_Auto) != 0;
        // DirectShow's exposure is the log of seconds to base 2.
        range.logarithmic = kind == CameraControlKind::Exposure;
        return range;
    }
    bool Get(CameraControlKind kind, int& value) override
    {
        long now = 0, flags = 0;
        if (!Read(kind, now, flags))
            return false;
        value = static_cast<int>(now);
        return true;
    }
    bool Set(CameraControlKind kind, int value) override
    {
        // Value and flag are set in one call, so giving a value also ends the automatic.
        return Write(kind, value, CameraControl_Flags_Manual);
    }
    bool SetAuto(CameraControlKind kind, bool on) override
    {
        // DirectShow takes the flag only together with a value, so the present one is read and
        // written back. Switching the automatic off this way holds the control where the camera
        // had brought it; if the reading fails, nothing is written.
        long now = 0, flags = 0;
        if (!Read(kind, now, flags))
            return false;
        return Write(kind, now, on ? CameraControl_Flags_Auto : CameraControl_Flags_Manual);
    }

private:
    bool Read(CameraControlKind kind, long& value, long& flags)
    {
        const ControlPlace place = PlaceOf(kind);
        if (place.camera)
            return camera && SUCCEEDED(camera->Get(place.property, &value, &flags));
        return processor && SUCCEEDED(processor->Get(place.property, &value, &flags));
    }
    bool Write(CameraControlKind kind, long value, long flags)
    {
        const ControlPlace place = PlaceOf(kind);
        if (place.camera)
            return camera && SUCCEEDED(camera->Set(place.property, value, flags));
        return processor && SUCCEEDED(processor->Set(place.property, value, flags));
    }

    std::unique_ptr<ComForCall> com;
    std::unique_ptr<Held<IBaseFilter>> filter;
    Held<IAMCameraControl> camera;
    Held<IAMVideoProcAmp> processor;
};

} // namespace

std::vector<CameraDevice> ListDirectShowCameras()
{
    // Declared first and therefore destroyed last, after every interface taken below is released.
    const ComForCall com;
    std::vector<CameraDevice> found;
    ForEachVideoInput([&](int index, IMoniker*, IPropertyBag* properties) {
        std::string name = FriendlyName(properties);
        // An input without a readable name still has to appear in the list, so it is named by its
        // number: "Camera 0".
        if (name.empty())
            name = "Camera " + std::to_string(index);
        // The path is the index as text, which ListDeviceModes and ListDeviceControls turn back
        // into a number.
        found.push_back({std::to_string(index), name});
        return true;
    });
    return found;
}

std::vector<CameraMode> ListDirectShowModes(int index)
{
    const ComForCall com;
    Held<IBaseFilter> filter;
    Held<IAMStreamConfig> config;
    // The order matters: the pin search uses the filter, and the short circuit skips it when no
    // input has this index.
    if (!BindInput(index, filter) || !CaptureConfig(filter.Get(), config))
        return {};
    return ModesFromCapabilities(Capabilities(config.Get()));
}

std::unique_ptr<CameraControlDevice> OpenDirectShowControls(int index)
{
    // On the heap because the COM session has to move into the returned object. It belongs to the
    // calling thread, so the object must be used and destroyed there. On an early return the
    // filter, declared later, still goes before it.
    auto com = std::make_unique<ComForCall>();
    auto filter = std::make_unique<Held<IBaseFilter>>();
    if (!BindInput(index, *filter))
        return nullptr;
    auto controls = std::make_unique<DirectShowControls>(std::move(com), std::move(filter));
    if (!controls->Usable())
        return nullptr;
    return controls;
}

#else

// Stand in for the functions above where there is no DirectShow, so callers need no platform test
// of their own.
std::vector<CameraDevice> ListDirectShowCameras()
{
    return {};
}

std::vector<CameraMode> ListDirectShowModes(int)
{
    return {};
}

std::unique_ptr<CameraControlDevice> OpenDirectShowControls(int)
{
    return nullptr;
}

#endif

CameraControlRanges ListDirectShowControls(int index)
{
    CameraControlRanges ranges;
    // The device lives only as long as this block, so the camera is let go before the ranges are
    // returned. Without a device each entry stays empty.
    if (const std::unique_ptr<CameraControlDevice> device = OpenDirectShowControls(index)) {
        // The entries follow the order of CameraControlKind, so ranges[0] is the exposure, as
        // CameraControlKeeper::HasExposure also assumes.
        for (int k = 0; k < CAMERA_CONTROL_KINDS; ++k)
            ranges[k] = device->Range(static_cast<CameraControlKind>(k));
    }
    return ranges;
}
