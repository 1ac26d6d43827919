// SPDX-License-Identifier: MIT
#pragma once
// The error family that handlers let escape to the message loop, which
// shows the message in the standard error box.

#include <stdexcept>
#include <string>

namespace sys {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A picture that cannot be drawn, converted or written.
class EInvalidGraphic : public Exception {
    using Exception::Exception;
};

// A file that cannot be created or written.
class EFCreateError : public Exception {
    using Exception::Exception;
};

class EOutOfResources : public Exception {
    using Exception::Exception;
};

}  // namespace sys
