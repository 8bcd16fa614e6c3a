// Which nodes take part in an export.
#pragma once

class Exporter;
class INode;

int isExportable(Exporter& e, INode* node);
int isCamera(Exporter& e, INode* node);
