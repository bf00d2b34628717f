#pragma once

#include "copier/progress.h"

namespace velcrest::copier {

// Catches SIGINT, SIGTERM and SIGHUP (on Windows a console's Ctrl+C, Ctrl+Break and closing,
// and the end of the user's session) from the start of the program on: one that comes before
// the job exists cancels the job as soon as it does, so that even a run ended at once is
// recorded. Also lets a closed standard output be an error rather than a death (SIGPIPE).
void CatchTerminationSignals();

// Those signals end the program again, as without CatchTerminationSignals; one that came
// already ends it now. For a program that will start no job after all.
void EndOnTerminationSignals();

// From now on those signals cancel the job, which then removes the file it was writing; a
// second one ends the program at once. Catches them first when that was not done yet.
void CancelOnSignals(Control& control);

} // namespace velcrest::copier
