// The program's text type: a string of single-byte characters that the
// program cuts to a declared size (255 for most texts) wherever it stores one.
#pragma once

#include <cstddef>
#include <string>

using Text = std::string;

constexpr std::size_t MaxTextLength = 255;

// The first `size` characters of `text`: storing a text into a smaller
// variable cuts it without an error.
inline Text CutText(const Text& text, std::size_t size = MaxTextLength)
{
    return text.size() <= size ? text : text.substr(0, size);
}

// Joining two texts cuts the result at 255 characters.
inline Text JoinText(const Text& left, const Text& right)
{
    return CutText(left + right);
}
