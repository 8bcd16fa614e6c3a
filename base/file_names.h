// The names of one export's geometry and material files.
//
// Each node that writes geometry gets the stem NAME_geom (files NAME_geom.obj
// and NAME_geom.mtl), NAME being its unique node name with the characters
// file systems refuse replaced. Two stems must never name one file where the
// package is unpacked: not after the replacement ("Door 1/2" and "Door 1_2"),
// not where case is ignored ("Chair 1" and "chair 1"), and no name may pass
// the file-system limit of 255 bytes (UTF-8) with its suffix. A stem that
// would collide, or is too long, is changed; every other stem is exactly the
// one above.
#pragma once

#include "host/strclass.h"

#include <memory>

class INode;

// The longest file name, in bytes after UTF-8, that the file systems take.
constexpr int kMaxFileNameBytes = 255;

class FileNameTable {
public:
    FileNameTable();
    ~FileNameTable();
    FileNameTable(const FileNameTable&) = delete;
    FileNameTable& operator=(const FileNameTable&) = delete;

    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Reserves the stem a node of this name gets when nothing collides, before
// any file is written, so that a stem made up for a collision never takes the
// plain stem of a node met later.
void claimFileStem(FileNameTable& table, const MCHAR* nodeName);

// The stem of the node's files, the same on every call for one node. The
// first node to ask for a plain stem gets it; when it is taken (ignoring
// case), the stem gets the first free number of _2, _3, ... before "_geom"
// that no other node has taken or claimed ("Door 1_2_2_geom"). A name too
// long for its files is cut at a character boundary to fit, before the
// number. Only the file names change: template, instance and component names
// stay whole.
WStr fileStemFor(FileNameTable& table, INode* node, const MCHAR* nodeName);

// Replaces each of \ / : ? " < > | * by an underscore, in place, and so
// the white space at the start, which the readers of OBJ and MTL lines trim.
void replaceRefusedCharacters(std::u16string& name);
// Replaces the white space at the start and the end of a file name by
// underscores, in place: the name a texture gets in the package, so that the
// map line naming it, which readers trim, names that file.
void replaceOuterBlanks(std::u16string& name);
// The name with each of \ / : ? " < > | * and the white space at its start
// replaced by an underscore. The
// whole name is kept, however long: fileStemFor cuts it where it must, and
// keeps the result apart from every other node's.
WStr sanitizeFileName(const MCHAR* name);
