// Packing the working folder into the output file, and removing it.
#pragma once

class Exporter;

// 1 when the package was made, 0 otherwise (the working folder then stays).
int packageWorkFolder(Exporter& e, const char16_t* outputPath);
void cleanUpWorkFolder(Exporter& e);
