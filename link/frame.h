#pragma once

#include <cstdint>
#include <vector>

// The bytes of one frame sent to the switch, or of a reply.
using Frame = std::vector<std::uint8_t>;
