/*
 * Converts in two passes through the Windows calls: the first asks for the length, the second
 * fills a string of exactly that size.
 */
#include "wide_text.h"

#include <windows.h>

std::string NarrowText(const std::wstring &wide, unsigned codePage)
{
    // The Windows call treats a length of zero as an error, so empty text is answered here.
    if (wide.empty()) {
        return std::string();
    }
    const int size = ::WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(std::size_t(size), '\0');
    ::WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), text.data(), size, nullptr,
                          nullptr);
    return text;
}

std::wstring WideText(const std::string &text, unsigned codePage)
{
    if (text.empty()) {
        return std::wstring();
    }
    const int size = ::MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(std::size_t(size), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), wide.data(), size);
    return wide;
}
