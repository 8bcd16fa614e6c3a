// What the geometry writers work with, and what they give back.
#pragma once

#include "host/strclass.h"

#include <vector>

class ExportLog;
class GeometryWriters;
struct ExportSettings;
struct DecidedTextures;
struct SceneTables;
struct WorkFolder;

// The export's settings (the number style is made of them), the log, the
// working folder with the textures collected there, the textures decided
// before the walk (only read), and the scene's name tables (the node and
// file names); with writers, geometry files are written side by side by them.
struct GeometryOutput {
    const ExportSettings& settings;
    ExportLog& log;
    WorkFolder& folder;
    const DecidedTextures& decided;
    SceneTables& tables;
    GeometryWriters* writers = nullptr;
};

// A texture copied into the working folder the first time the export met
// its file name, as texture collection found it; the content description's
// "texture" element and the package's list are made of it.
struct CollectedTexture {
    WStr copy;              // the copy's full path
    WStr png;               // the PNG the converter made of it (full path); empty when none was made
    WStr referenced;        // the name the material file and the description give it
    bool promised = false;  // a TGA the converter was to make a PNG of
};

// What writing one geometry's files made: the geometry file's name as the
// description refers to it, the two files, and the textures its material
// blocks collected first, in the blocks' order. Filled as the writing goes,
// so that what was collected before a failure is kept too.
struct GeometryFiles {
    WStr fileName;
    WStr materialPath, geometryPath;  // full paths
    // Both files written; side by side, handed over to be written (a file
    // that then fails fails the export). Only then do they go into the package.
    bool written = false;
    std::vector<CollectedTexture> textures;
};
