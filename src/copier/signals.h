#pragma once

#include "copier/progress.h"

namespace velcrest::copier {

// SIGINT, SIGTERM and SIGHUP cancel the job, which then removes the file it was writing;
// a second one ends the program at once.
void CancelOnSignals(Control& control);

// Raises the soft limit of open files toward the hard one: a walk holds a folder open per
// level of the tree.
void RaiseOpenFileLimit();

} // namespace velcrest::copier
