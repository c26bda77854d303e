// Files on update media: an update address of the form file:///… names an
// answer on a local disk, and only such an answer may name local installers.
// Only a regular file is read (a device or a pipe would never end), and only
// up to a size.
#pragma once

#include <cstdint>
#include <string>

#include <wx/string.h>

class wxFFile;

// Opens the file a file: address names for reading; false with the reason
// when it is no regular file of at most maxBytes.
bool OpenMediaFile(const wxString& url, int64_t maxBytes, wxFFile& input, wxString& reason);

// Reads the whole file; tooLarge tells a file past the cap.
bool ReadMediaFile(const wxString& url, int64_t maxBytes, std::string& body, bool& tooLarge);
