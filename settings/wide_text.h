#pragma once

// Text between Windows' wide (UTF-16) calls and the program's 8-bit strings,
// in the given code page (CP_UTF8 for the program's own paths, CP_ACP where
// the ANSI calls' text is wanted).

#include <string>

std::string NarrowText(const std::wstring &wide, unsigned codePage);
std::wstring WideText(const std::string &text, unsigned codePage);
