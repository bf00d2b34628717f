/*
 * Ends error messages with a full stop.
 */
#include "ui/dialogs.h"

namespace velcrest {

std::string ErrorReportText(const std::string& message) {
    // Unsigned, so a final UTF-8 byte of 0x80 or more exceeds '.'.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + '.';
    }
    return message;
}

} // namespace velcrest
