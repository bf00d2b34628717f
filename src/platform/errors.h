#pragma once

#include <stdexcept>
#include <string>

namespace velcrest {

// Failures raised by the platform layer. Their messages are the texts the user sees in the
// application's error report, so they are complete sentences of their own.

// The key store refused a read or a write ("Invalid data type for 'X'" and the like).
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file could not be created, read or written; the message is the system's.
class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An argument that cannot be used, such as a path holding invalid characters.
class ArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

} // namespace velcrest
