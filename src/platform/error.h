// Errors of the game-file core: a number from the Basic file-error family the
// program tests (53, 58, 75, 76, ...), its description, and where it happened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace hd {

// The file-error numbers the program tests, with their classic descriptions.
enum ErrorNumber : int {
    kBadFileName = 52,       // "Bad file name or number"
    kFileNotFound = 53,      // "File not found"
    kDeviceIo = 57,          // "Device I/O error"
    kFileExists = 58,        // "File already exists"
    kDiskFull = 61,          // "Disk full"
    kInputPastEnd = 62,      // "Input past end of file": a read came back short
    kTooManyFiles = 67,      // "Too many files"
    kPermissionDenied = 70,  // "Permission denied"
    kPathFileAccess = 75,    // "Path/File access error"
    kPathNotFound = 76,      // "Path not found"
    kBadRecord = 63,         // "Bad record number": a record out of the file's range
    kBadFormat = 321,        // "Invalid file format": a field says something impossible
};

std::string errorDescription(int number);

struct Error {
    int number = kDeviceIo;
    std::string description;   // the usual text for number
    std::string file;          // the file concerned, as shown to the user (UTF-8)
    std::int64_t offset = -1;  // byte offset in file, where it matters
    std::string detail;        // what was being done, e.g. "entry 5 reaches past the end"

    static Error make(int number, std::string file = {}, std::string detail = {},
                      std::int64_t offset = -1) {
        return Error{number, errorDescription(number), std::move(file), offset, std::move(detail)};
    }
};

// One line for the user: "FILE: DETAIL (NUMBER : DESCRIPTION)".
std::string describe(const Error& e);

// A value or an error. Small on purpose: the standard's expected is C++23.
template <typename T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}
    explicit operator bool() const { return value_.has_value(); }
    bool ok() const { return value_.has_value(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const Error& error() const { return error_; }

  private:
    std::optional<T> value_;
    Error error_;
};

template <>
class Result<void> {
  public:
    Result() = default;
    Result(Error error) : failed_(true), error_(std::move(error)) {}
    explicit operator bool() const { return !failed_; }
    bool ok() const { return !failed_; }
    const Error& error() const { return error_; }

  private:
    bool failed_ = false;
    Error error_;
};

}  // namespace hd
