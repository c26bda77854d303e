/*
 * Writes the text to a uniquely named temporary file in the target's own directory, then renames
 * it over the target. Each failure after creation removes the temporary file.
 */
#include "drawing/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool WriteFileReplacing(const std::string& path, const std::string& text, std::string& error)
{
    // mkstemp needs six X's at the end and overwrites them with the name it picked.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // Read errno first: close and unlink may change it.
            error = std::strerror(errno);
            close(fd);
            unlink(temporary.c_str());
            return false;
        }
        // write may take fewer bytes than asked, so the loop goes on from there.
        data += written;
        left -= static_cast<size_t>(written);
    }
    // A new file gets the usual permissions, not mkstemp's private ones.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once; 022 gives 0644.
    umask(mask);
    // The data must be on the device before the old file is replaced.
    if (fsync(fd) != 0 || fchmod(fd, 0666 & ~mask) != 0) {
        error = std::strerror(errno);
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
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
