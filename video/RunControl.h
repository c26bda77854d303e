// The run state of the program, with one owner: the work mode, whether a job
// runs, and each mode's values of the image and servo controls. The panes
// show it and change it only through Start, Stop and SelectMode; the video
// thread reads it every frame. Stopping a run commands the machine to stop at
// once, from the caller's thread, without waiting for a frame.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

class Machine;
class wxConfigBase;

enum ControlValue
{
    CONTROL_SERVO_GAIN,
    CONTROL_SMOOTHING,
    CONTROL_FEED_RATE,
    CONTROL_BRIGHTNESS,
    CONTROL_COLOUR,
    CONTROL_EXPOSURE,
    CONTROL_COUNT
};

class RunControl
{
public:
    static constexpr int MODE_CALIBRATION = 0;
    static constexpr int MODE_EDGE_FOLLOWING = 1;
    // Measures the hole under the camera from still pictures, with edge
    // following's control values.
    static constexpr int MODE_HOLE_MEASURE = 2;
    // The modes with values of their own: calibration and edge following.
    static constexpr int MODES = 2;
    // The source colour calibration works on: the grey image.
    static constexpr int COLOUR_WHITE = 3;

    // One consistent reading of the run state; `run` counts the runs started.
    struct State
    {
        int mode = MODE_EDGE_FOLLOWING;
        bool running = false;
        unsigned run = 0;
    };

    explicit RunControl(Machine* machine = nullptr);

    void SetMachine(Machine* link) { machine.store(link); }
    Machine* GetMachine() const { return machine.load(); }

    State GetState() const;
    int GetMode() const { return GetState().mode; }
    bool IsRunning() const { return GetState().running; }

    // Starts a run in the current mode; false when one runs already.
    bool Start();
    // Ends a run: no job's velocity reaches the machine from now on, and the
    // machine is told to stop at once.
    void Stop();
    // Stops a run, then selects the mode.
    void SelectMode(int mode);

    // The settings key and default of each control value.
    static const char* Key(ControlValue which);
    static int Default(ControlValue which);
    // The range of each value, as its control shows it; values are held to it.
    static int Minimum(ControlValue which);
    static int Maximum(ControlValue which);
    int GetValue(int mode, ControlValue which) const;
    int GetValue(ControlValue which) const { return GetValue(GetMode(), which); }
    void SetValue(int mode, ControlValue which, int value);
    // Both modes' values from and to "/Controls0" and "/Controls1".
    void LoadValues(wxConfigBase& config);
    void SaveValues(wxConfigBase& config) const;

    // Called on the GUI thread after every change of mode or run state, until
    // the owner removes its observers.
    void AddObserver(const void* owner, std::function<void()> observer);
    void RemoveObservers(const void* owner);

private:
    void Publish(State state);
    void Changed();

    std::atomic<Machine*> machine;
    // Mode, running and run count in one word, so a reader never pairs the
    // mode of one moment with the running flag of another.
    std::atomic<unsigned> packed;
    std::atomic<int> values[MODES][CONTROL_COUNT];
    struct Observer
    {
        const void* owner;
        std::function<void()> call;
    };
    std::vector<Observer> observers; // GUI thread only
};
