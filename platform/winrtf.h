// What the rich edit control shows for the bytes streamed into it.
#pragma once

#include <string>
#include <string_view>

// The plain text of a rich-text stream: groups, control words, \par and
// \line (a line feed), \tab, \'hh (code page 1252), \uN with its \ucN
// fallback; destinations such as the font, colour and style tables, the
// document information and \* groups are skipped.
std::u16string RichTextToPlain(std::string_view rtf);
// Text in code page 1252 with its line ends as line feeds.
std::u16string AnsiTextToPlain(std::string_view text);
