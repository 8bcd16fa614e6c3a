// Which texture names the converter makes PNG files of: texture collection
// references them as PNG, conversion makes the PNG from the TGA.
#pragma once

#include "host/strclass.h"

// The extensions of the texture files the converter is to make PNG files
// of: the two spellings the host's file dialogs give TGA files. Other
// spellings are referenced as they are.
constexpr const MCHAR* kConvertedExtensions[] = {u".tga", u".TGA"};
// An extension of kConvertedExtensions becomes ".png"; true when it did.
bool markForConversion(WStr& fileName);
