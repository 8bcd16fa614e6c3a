// Which nodes take part in an export.
#pragma once

struct ExportSettings;
class INode;

int isExportable(const ExportSettings& e, INode* node);
int isCamera(const ExportSettings& e, INode* node);
