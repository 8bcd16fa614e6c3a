// Plug-in registration: what a module gives the host, and the exporter class
// the host drives.
#pragma once

#include "host/maxtypes.h"

// A declaration is enough here, as DoExport only takes a pointer to it.
class Interface;
class ExpInterface {};

class ClassDesc {
public:
    virtual ~ClassDesc() = default;
    virtual int IsPublic() = 0;
    // The void pointer carries no type: an implementation must convert its object to the same base
    // class that the caller casts back to, or the cast gives a wrong address when bases are
    // offset.
    virtual void* Create(BOOL loading = FALSE) = 0;
    virtual const MCHAR* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const MCHAR* Category() = 0;
    virtual const MCHAR* InternalName() { return nullptr; }
    virtual HINSTANCE HInstance() { return nullptr; }
};

// Compare with these by name: cancel is non-zero too, so a plain truth test would take it for
// success.
constexpr int IMPEXP_FAIL = 0;
constexpr int IMPEXP_SUCCESS = 1;
constexpr int IMPEXP_CANCEL = 2;

class SceneExport {
public:
    virtual ~SceneExport() = default;
    virtual int ExtCount() = 0;
    virtual const MCHAR* Ext(int n) = 0;
    virtual const MCHAR* LongDesc() = 0;
    virtual const MCHAR* ShortDesc() = 0;
    virtual const MCHAR* AuthorName() = 0;
    virtual const MCHAR* CopyrightMessage() = 0;
    virtual const MCHAR* OtherMessage1() = 0;
    virtual const MCHAR* OtherMessage2() = 0;
    virtual unsigned int Version() = 0;
    virtual void ShowAbout(HWND window) = 0;
    // Default arguments follow the static type of the call, so an override should repeat the same
    // defaults.
    virtual int DoExport(const MCHAR* name, ExpInterface* ei, Interface* ip, BOOL suppressPrompts = FALSE,
                         DWORD options = 0) = 0;
    // Options are declined unless an exporter overrides this.
    virtual BOOL SupportsOptions([[maybe_unused]] int ext, [[maybe_unused]] DWORD options) { return FALSE; }
};

// The entry points a module exports by name.
using LibDescriptionFn = const MCHAR* (*)();
using LibNumberClassesFn = int (*)();
using LibClassDescFn = ClassDesc* (*)(int);
using LibVersionFn = unsigned long (*)();
using CanAutoDeferFn = int (*)();
