#pragma once

#include <cstdint>

namespace velcrest {

// Dates of the proleptic Gregorian calendar as days counted from 1970-01-01, and back.
void CivilFromDays(std::int64_t days, int& year, unsigned& month, unsigned& day);
std::int64_t DaysFromCivil(int year, unsigned month, unsigned day);

} // namespace velcrest
