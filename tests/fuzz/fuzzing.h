#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velcrest::fuzz {

// Stops the run as a finding when an invariant does not hold: libFuzzer keeps the input.
void Require(bool holds, const char* invariant);

// A folder of this process's own for files the targets write, in memory where the system
// offers it; removed when the process ends.
const std::string& ScratchFolder();

// The input's bytes as text.
std::string_view Text(const std::uint8_t* data, std::size_t size);

// The text cut at every `separator`; an empty text gives one empty piece.
std::vector<std::string> Pieces(std::string_view text, char separator);

} // namespace velcrest::fuzz
