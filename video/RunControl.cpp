/*
 * Keeps the run state and two sets of control values that other threads can read without a lock.
 * Running flag, mode and run number share one atomic word, so a reader gets all three from the
 * same moment. Start, Stop and SelectMode read that word, change it and store it in separate
 * steps, so they must not overlap one another. Observers are called afterwards, on the thread that
 * made the change.
 */
#include "video/RunControl.h"

#include <algorithm>

#include <wx/config.h>

#include "machine/Machine.h"

namespace {

struct ControlSetting
{
    const char* key;
    int value;
    // What the control pane's slider (or the colour choice) can show.
    int minimum;
    int maximum;
};

constexpr ControlSetting SETTINGS[CONTROL_COUNT] = {
    {"tmp", 50, 0, 100},        {"Smoothing", 20, 0, 100}, {"Feed", 10, 0, 100},
    {"Brightness", 50, 0, 100}, {"Colour", 3, 0, 3},       {"Exposure", -1, -100, 50},
};

int Held(ControlValue which, long value)
{
    // Clamped while still a long, so a huge number from the configuration cannot wrap when
    // narrowed to int.
    return static_cast<int>(std::clamp<long>(value, SETTINGS[which].minimum, SETTINGS[which].maximum));
}

// Any mode that is not one of the three is edge following.
int KnownMode(int mode)
{
    return mode == RunControl::MODE_CALIBRATION || mode == RunControl::MODE_HOLE_MEASURE
               ? mode
               : RunControl::MODE_EDGE_FOLLOWING;
}

unsigned Pack(const RunControl::State& s)
{
    // Bit 0 is the running flag, bits 1 and 2 the mode, the rest the run number: run 3 with mode
    // bits 1, running, gives 24 + 2 + 1 = 27. Unpack must mirror any change here.
    return (s.run << 3) | (static_cast<unsigned>(KnownMode(s.mode)) << 1) | (s.running ? 1u : 0u);
}

RunControl::State Unpack(unsigned word)
{
    RunControl::State s;
    s.running = (word & 1u) != 0;
    s.mode = static_cast<int>((word >> 1) & 3u);
    s.run = word >> 3;
    return s;
}

} // namespace

RunControl::RunControl(Machine* link) : machine(link), packed(Pack(State()))
{
    for (auto& mode : values) {
        for (int i = 0; i < CONTROL_COUNT; ++i)
            mode[i].store(SETTINGS[i].value);
    }
}

const char* RunControl::Key(ControlValue which)
{
    return SETTINGS[which].key;
}

int RunControl::Default(ControlValue which)
{
    return SETTINGS[which].value;
}

int RunControl::Minimum(ControlValue which)
{
    return SETTINGS[which].minimum;
}

int RunControl::Maximum(ControlValue which)
{
    return SETTINGS[which].maximum;
}

RunControl::State RunControl::GetState() const
{
    return Unpack(packed.load());
}

void RunControl::Publish(State state)
{
    packed.store(Pack(state));
}

bool RunControl::Start()
{
    State state = GetState();
    if (state.running)
        return false;
    state.running = true;
    // A new number for each run lets a reader tell this run from the last, even if it never saw
    // the stop between.
    state.run += 1;
    Publish(state);
    Changed();
    return true;
}

void RunControl::Stop()
{
    State state = GetState();
    const bool wasRunning = state.running;
    state.running = false;
    // Not running first: a frame that still reads the run as going reads the
    // old motion epoch, whose velocities EndMotion refuses from here on.
    Publish(state);
    if (Machine* link = machine.load())
        link->EndMotion();
    // EndMotion is called even when nothing ran, but observers hear only of a real change.
    if (wasRunning)
        Changed();
}

void RunControl::SelectMode(int mode)
{
    const int wanted = KnownMode(mode);
    const State before = GetState();
    if (before.running)
        Stop();
    State state = GetState();
    // Choosing the current mode does nothing when idle, but during a run it still stops the run,
    // and observers are called twice: by Stop and below.
    if (state.mode == wanted && before.running == state.running)
        return;
    state.mode = wanted;
    Publish(state);
    Changed();
}

int RunControl::GetValue(int mode, ControlValue which) const
{
    if (which == CONTROL_COLOUR && mode == MODE_CALIBRATION)
        return COLOUR_WHITE;
    // Every mode but calibration shares the second set.
    return values[mode == MODE_CALIBRATION ? 0 : 1][which].load();
}

void RunControl::SetValue(int mode, ControlValue which, int value)
{
    values[mode == MODE_CALIBRATION ? 0 : 1][which].store(Held(which, value));
}

void RunControl::LoadValues(wxConfigBase& config)
{
    for (int mode = 0; mode < MODES; ++mode) {
        const wxString group = wxString::Format("/Controls%i/", mode);
        for (int i = 0; i < CONTROL_COUNT; ++i) {
            long value = config.ReadLong(group + SETTINGS[i].key, SETTINGS[i].value);
            // Replaced before the clamp, which would turn -2 into colour 0.
            if (i == CONTROL_COLOUR && (value < 0 || value > 3))
                value = COLOUR_WHITE;
            // A value the pane could never have set (a hand-edited file) is
            // held to the slider's range: what runs is what is shown.
            values[mode][i].store(Held(static_cast<ControlValue>(i), value));
        }
    }
}

void RunControl::SaveValues(wxConfigBase& config) const
{
    for (int mode = 0; mode < MODES; ++mode) {
        const wxString group = wxString::Format("/Controls%i/", mode);
        for (int i = 0; i < CONTROL_COUNT; ++i)
            config.Write(group + SETTINGS[i].key, GetValue(mode, static_cast<ControlValue>(i)));
    }
}

void RunControl::AddObserver(const void* owner, std::function<void()> observer)
{
    observers.push_back({owner, std::move(observer)});
}

void RunControl::RemoveObservers(const void* owner)
{
    observers.erase(std::remove_if(observers.begin(), observers.end(),
                                   [owner](const Observer& o) { return o.owner == owner; }),
                    observers.end());
}

void RunControl::Changed()
{
    // A copy: an observer may change the run state, or the observers.
    const std::vector<Observer> current = observers;
    // An observer removed during this round is still called from the copy, so what it uses must
    // outlive the round.
    for (const Observer& observer : current)
        observer.call();
}
