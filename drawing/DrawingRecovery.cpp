/*
 * Ties the recovery file's existence to unsaved work: Keep writes the drawing as DXF or removes
 * the file, and the other methods test, read back or rename what was left. Failures come back as
 * false with a reason, except in HasOutlines, which has no error to pass on.
 */
#include "drawing/DrawingRecovery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "drawing/DxfReader.h"
#include "drawing/DxfWriter.h"

namespace {

bool ReadWhole(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream buffer;
    // An empty file sets the fail state on buffer, not on in, so it counts as read, with empty
    // text.
    buffer << in.rdbuf();
    text = buffer.str();
    return !in.bad();
}

} // namespace

std::string DrawingRecovery::DeclinedPath() const
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: "a.b/part" becomes "a.b/part-declined",
    // while "a/part.dxf" becomes "a/part-declined.dxf".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + "-declined" + (hasExtension ? path.substr(dot) : "");
}

bool DrawingRecovery::Keep(const GrowArray<PointData>& drawing, std::string& error) const
{
    if (!Enabled())
        return true;
    if (drawing.GetCount() == 0) {
        // A file that is already gone is the wanted result, so ENOENT is no failure.
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }
    return WriteFileReplacing(path, DrawingToDxf(drawing), error);
}

bool DrawingRecovery::HasOutlines() const
{
    std::string text;
    if (!Enabled() || !ReadWhole(path, text))
        return false;
    GrowArray<PointData> outlines;
    outlines.owns = true;
    std::string error;
    // An unreadable file is offered too: the reading says what is wrong.
    return !ReadDxfOutlines(text, outlines, error) || outlines.GetCount() > 0;
}

bool DrawingRecovery::Restore(GrowArray<PointData>& into, std::string& error) const
{
    std::string text;
    if (!ReadWhole(path, text)) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!ReadDxfOutlines(text, into, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool DrawingRecovery::SetAside(std::string& error) const
{
    const std::string aside = DeclinedPath();
    // On Windows std::rename fails when the target exists, so this must come first. Its result is
    // ignored because there is often nothing to remove.
    std::remove(aside.c_str()); // an older declined file gives way
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}
