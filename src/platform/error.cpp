/*
 * Turns a Basic file-error number into its classic description, and formats an Error as one line
 * for the user; Error::make fills its description from the first function.
 */
#include "error.h"

namespace hd {

std::string errorDescription(int number) {
    switch (number) {
        case kBadFileName:
            return "Bad file name or number";
        case kFileNotFound:
            return "File not found";
        case kDeviceIo:
            return "Device I/O error";
        case kFileExists:
            return "File already exists";
        case kDiskFull:
            return "Disk full";
        case kInputPastEnd:
            return "Input past end of file";
        case kBadRecord:
            return "Bad record number";
        case kTooManyFiles:
            return "Too many files";
        case kPermissionDenied:
            return "Permission denied";
        case kPathFileAccess:
            return "Path/File access error";
        case kPathNotFound:
            return "Path not found";
        case kBadFormat:
            return "Invalid file format";
        // Any number not listed above, a negative one included, gets this generic text.
        default:
            return "Application-defined or object-defined error";
    }
}

std::string describe(const Error& e) {
    std::string s = e.file;
    if (!e.detail.empty()) s += (s.empty() ? "" : ": ") + e.detail;
    if (e.offset >= 0) s += " at offset " + std::to_string(e.offset);
    // With file "a.bif", detail "reading" and number 53 this gives "a.bif: reading (53 : File not
    // found)". With neither file nor detail it gives "53 : File not found".
    s += (s.empty() ? "" : " (") + std::to_string(e.number) + " : " + e.description;
    if (!e.file.empty() || !e.detail.empty()) s += ")";
    return s;
}

}  // namespace hd
