// Turning the TGA textures of the working folder into PNG files.
#pragma once

#include "host/strclass.h"
#include "platform/wintypes.h"

class Exporter;

void convertTextures(Exporter& e, HINSTANCE module, const MCHAR* toolName, const MCHAR* workFolder);
