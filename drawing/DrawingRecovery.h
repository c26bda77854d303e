// Keeps the drawing's unsaved outlines in a file in the user's data folder,
// written whole through a temporary file at every change, so that a crash or
// a killed process loses none of them: the next start offers them back. The
// file is DXF in machine units, so a user can also open it by hand.
#pragma once

#include <string>

#include "util/GrowArray.h"
#include "geometry/PointData.h"

class DrawingRecovery
{
public:
    // An empty path keeps nothing (unattended runs save for themselves).
    explicit DrawingRecovery(std::string path = std::string()) : path(std::move(path)) {}

    bool Enabled() const { return !path.empty(); }
    const std::string& Path() const { return path; }
    // Where a recovery the user declined is moved to.
    std::string DeclinedPath() const;

    // Writes the drawing, or removes the file when nothing is left unsaved.
    bool Keep(const GrowArray<PointData>& drawing, std::string& error) const;
    // True when an earlier session left outlines in the file.
    bool HasOutlines() const;
    // Appends the file's outlines to `into`.
    bool Restore(GrowArray<PointData>& into, std::string& error) const;
    // Moves the file out of the way, to DeclinedPath().
    bool SetAside(std::string& error) const;

private:
    std::string path;
};
