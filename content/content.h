// The fixed frame of the content description and its project header.
#pragma once

class Exporter;

// project (library (textures, geometries, templates), design); in
// single-object mode also the scene template and its design instance.
void createContentSkeleton(Exporter& e);
// The attributes of "project".
void writeProjectHeader(Exporter& e);
