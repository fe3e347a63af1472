#pragma once

// How long a test waits for a program or a window to start, up to its port
// being open: generous, for a loaded 2-core machine under AddressSanitizer.
constexpr int StartTimeoutMs = 30000;
