/*
 * Reads DXF in two passes: SplitGroups pairs the lines into codes and values, then ReadDxfOutlines
 * walks the pairs, tracking the open polyline and vertex. Finished outlines wait in a local list
 * and move to the caller's array after the whole text has proved complete, so an error on the way
 * leaves that array as it was.
 */
#include "drawing/DxfReader.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

namespace {

std::string Trimmed(const std::string& text)
{
    // Stripping blanks matters for the codes, since std::from_chars does not skip leading space
    // and the writer puts one before each code. Stripping "\r" lets files with Windows line ends
    // through.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Parses with a point as the decimal separator whatever the locale.
bool ParseNumber(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // The number must use up the whole text, so "1.5x" fails, as do an empty value and "inf".
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

struct Group
{
    int code = 0;
    std::string value;
};

bool SplitGroups(const std::string& text, std::vector<Group>& groups, std::string& error)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(Trimmed(text.substr(at, end - at)));
        at = end + 1;
    }
    // An odd count with a blank last line is a stray line at the end. With an even count, a blank
    // last line is the empty value of a real group and stays.
    if (lines.size() % 2 != 0 && lines.back().empty())
        lines.pop_back();
    if (lines.size() % 2 != 0) {
        error = "the file breaks off in the middle of a group";
        return false;
    }
    for (size_t i = 0; i < lines.size(); i += 2) {
        Group group;
        const std::string& code = lines[i];
        const auto result = std::from_chars(code.data(), code.data() + code.size(), group.code);
        if (result.ec != std::errc() || result.ptr != code.data() + code.size()) {
            error = "line " + std::to_string(i + 1) + " is not a group code: " + code;
            return false;
        }
        group.value = lines[i + 1];
        groups.push_back(group);
    }
    return true;
}

} // namespace

bool ReadDxfOutlines(const std::string& text, GrowArray<PointData>& into, std::string& error)
{
    std::vector<Group> groups;
    if (!SplitGroups(text, groups, error))
        return false;
    std::vector<std::unique_ptr<PointData>> outlines;
    PointData* outline = nullptr;
    bool inVertex = false;
    Coord2D vertex;
    double bulge = 0.0;
    bool ended = false;
    // A vertex's values arrive in separate groups after its start, so it is appended when the next
    // code 0 shows that it is complete. The bulge goes in beside the point, keeping the two lists
    // equally long.
    auto endVertex = [&] {
        if (!inVertex)
            return;
        outline->Append(vertex);
        outline->bulges.push_back(bulge);
        inVertex = false;
    };
    for (const Group& group : groups) {
        if (group.code == 0) {
            if (outline != nullptr)
                endVertex();
            if (group.value == "POLYLINE") {
                outlines.push_back(std::make_unique<PointData>());
                outline = outlines.back().get();
            } else if (group.value == "VERTEX" && outline != nullptr) {
                inVertex = true;
                vertex = Coord2D();
                bulge = 0.0;
            } else if (group.value == "SEQEND") {
                outline = nullptr;
            } else if (group.value == "EOF") {
                ended = true;
                break;
            }
            continue;
        }
        if (outline == nullptr)
            continue;
        if (!inVertex) {
            if (group.code == 70) {
                // The lowest bit marks a closed outline: 1 and 129 are closed, 128 is open. An
                // unreadable value leaves 0, which is open.
                int flags = 0;
                std::from_chars(group.value.data(), group.value.data() + group.value.size(), flags);
                outline->closed = (flags & 1) != 0;
            }
            continue;
        }
        // Other codes within a vertex, such as the layer's 8, select no target and are skipped.
        double* target = group.code == 10 ? &vertex.x : group.code == 20 ? &vertex.y : group.code == 42 ? &bulge : nullptr;
        if (target != nullptr && !ParseNumber(group.value, *target)) {
            error = "a vertex has an unreadable number: " + group.value;
            return false;
        }
    }
    // An outline still open here lacks its SEQEND, so its last points may be missing even if EOF
    // was found.
    if (!ended || outline != nullptr) {
        error = "the file breaks off before its end";
        return false;
    }
    for (auto& read : outlines) {
        bool curved = false;
        for (double b : read->bulges)
            curved = curved || b != 0;
        // An outline with only straight lines carries no bulge list at all; a single non-zero
        // bulge keeps the full list, zeros included.
        if (!curved)
            read->bulges.clear();
        into.Add(read.release());
    }
    return true;
}
