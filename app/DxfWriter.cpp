/*
 * Turns a drawing into DXF text in memory and, separately, puts a text on disk in one step.
 * DrawingToDxf emits lines in pairs, a group code and then its value, so each added line needs its
 * partner or all that follows is misread. WriteFileReplacing knows nothing of DXF: it fills a
 * temporary file, syncs it, closes it and renames it, and each failure after the file's creation
 * removes it again.
 */
#include "app/DxfWriter.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string FormatDxfNumber(double value)
{
    // Room for the longest finite value: a sign, 309 digits before the point, the point and 6
    // decimals make 317 characters.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        return "0.000000";
    return std::string(buffer, result.ptr);
}

std::string DrawingToDxf(const GrowArray<PointData>& drawing)
{
    std::string out;
    auto line = [&out](const char* text) {
        out += text;
        out += '\n';
    };
    static const char* const HEAD[] = {
        " 999", "DXF created from Taracewise", " 0", "SECTION", " 2", "HEADER", " 9", "$ACADVER", " 1", "AC1006",
        " 9", "$INSBASE", " 10", "0.0", " 20", "0.0", " 30", "0.0", " 9", "$EXTMIN", " 10", "0.0", " 20", "0.0",
        " 9", "$EXTMAX", " 10", "1000.0", " 20", "1000.0", " 0", "ENDSEC", " 0", "SECTION", " 2", "ENTITIES"};
    for (const char* text : HEAD)
        line(text);
    for (int o = 0; o < drawing.GetCount(); ++o) {
        const PointData* outline = drawing.Get(o);
        line(" 0");
        line("POLYLINE");
        line(" 8");
        line("Outline");
        line(" 70");
        line(outline->closed ? "1" : "0");
        // Group 66 with the value 1 announces that VERTEX entries follow, up to the SEQEND.
        line(" 66");
        line("1");
        for (int i = 0; i < outline->GetCount(); ++i) {
            const Coord2D* p = outline->GetPoint(i);
            // A point that is nowhere would make the whole file unreadable.
            if (!std::isfinite(p->x) || !std::isfinite(p->y))
                continue;
            line(" 0");
            line("VERTEX");
            line(" 8");
            line("Outline");
            line(" 10");
            line(FormatDxfNumber(p->x).c_str());
            line(" 20");
            line(FormatDxfNumber(p->y).c_str());
            // An arc from this vertex to the next, unless the next is left out.
            const double bulge = outline->GetBulge(i);
            // The index wraps, so the last vertex's arc leads back to the first: with 4 points, i
            // = 3 looks at point 0.
            const Coord2D* next = outline->GetPoint((i + 1) % outline->GetCount());
            if (bulge != 0 && std::isfinite(bulge) && std::isfinite(next->x) && std::isfinite(next->y)) {
                line(" 42");
                line(FormatDxfNumber(bulge).c_str());
            }
        }
        line(" 0");
        line("SEQEND");
    }
    line(" 0");
    line("ENDSEC");
    line(" 0");
    line("EOF");
    return out;
}

bool WriteFileReplacing(const std::string& path, const std::string& text, std::string& error)
{
    // Kept in the same folder so that the rename stays within one file system. mkstemp overwrites
    // the X's in this string, which then holds the real name.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        // write may take fewer bytes than asked for. Of 10000 bytes, a result of 4096 moves data
        // on and leaves 5904 for the next round.
        const ssize_t written = write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // The reason is read first, since close and unlink may change errno.
            error = std::strerror(errno);
            close(fd);
            unlink(temporary.c_str());
            return false;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    // A new file gets the usual permissions, not mkstemp's private ones.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so the old one is put back at once. A mask of 022
    // gives the file 0666 & ~022 = 0644.
    umask(mask);
    // The data must be on the device before the old file is replaced.
    if (fsync(fd) != 0 || fchmod(fd, 0666 & ~mask) != 0) {
        error = std::strerror(errno);
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    // close can still report a failed write, so the old file is not replaced until it has
    // succeeded.
    if (close(fd) != 0) {
        error = std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
