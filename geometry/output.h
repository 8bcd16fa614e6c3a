// What the geometry writers work with.
#pragma once

struct ContentDocument;
class ExportLog;
class GeometryWriters;
struct ExportSettings;
struct SceneTables;
struct WorkFolder;

// The export's settings (the number style is made of them), the log, the
// working folder with its lists, the content description (for the texture
// elements) and the scene's name tables (the node and file names); with
// writers, geometry files are written side by side by them.
struct GeometryOutput {
    const ExportSettings& settings;
    ExportLog& log;
    WorkFolder& folder;
    ContentDocument& document;
    SceneTables& tables;
    GeometryWriters* writers = nullptr;
};
