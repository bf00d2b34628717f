#pragma once

#include <string>

namespace velcrest {

// Shows the message in a modal notice captioned "Information" with one OK button, centred
// over the main window; returns when the user has closed it.
void ShowInformation(const std::string& message);

} // namespace velcrest
