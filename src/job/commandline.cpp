#include "job/commandline.h"

namespace velcrest {

std::string CopierCommandLine::parameters() const {
    return operation + " *\"" + listFile + "\" \"" + targetRoot + "\" " + existingFileSwitch + " " +
           closeSwitch;
}

std::vector<std::string> CopierCommandLine::arguments() const {
    return {operation, "*" + listFile, targetRoot, existingFileSwitch, closeSwitch};
}

} // namespace velcrest
