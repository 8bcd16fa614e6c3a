// One material block of a geometry's MTL file.
#pragma once

#include "host/textfile.h"

class Exporter;
class INode;

void writeMaterial(Exporter& e, MaxSDK::Util::TextFile::Writer& out, INode* node, int index);
