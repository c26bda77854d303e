// "Find holes" on a kept part, from the host's thread: hands the part to the
// video thread's hole measurer and starts it, keeps it going after every
// hole it measures (the host keeps each, as a hole of the part), switches to
// edge following for a hole larger than the picture and back once that
// trace ends, and ends with the measurer's JOB_SURVEY_DONE, a cancel or a
// lost link.
#pragma once

#include <vector>

#include "geometry/PointData.h"
#include "util/Coord2D.h"

class HoleMeasurer;
class RunControl;

class HoleSurvey
{
public:
    // The part's outline as a polygon, and its holes kept so far.
    static std::vector<Coord2D> PartPolygon(const PointData& part);
    static std::vector<std::vector<Coord2D>> HolePolygons(const PointData& part);

    // Starts the survey; false when the part is no closed outer outline.
    bool Begin(RunControl& run, HoleMeasurer& job, const PointData& part, double smallest);
    // After the host has handled a finished job (kept the outline it
    // closed): true while the survey goes on.
    bool OnJobDone(int result);
    // Stops the machine and the survey.
    void Cancel();
    bool Active() const { return active; }
    // Whether the job that just ended was one of the survey's traces.
    bool Tracing() const { return tracing; }
    // Progress 0 .. 1000, and the holes found so far.
    int Progress() const;
    int HolesFound() const;

private:
    RunControl* run = nullptr;
    HoleMeasurer* job = nullptr;
    bool active = false;
    bool tracing = false;
};
