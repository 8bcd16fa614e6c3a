// The host's list of owned names.
#pragma once

#include "host/strclass.h"

#include <vector>

// Owned copies of names, kept in the order added. Names compare exactly
// (case-sensitive), as the file systems here do.
class NameTab {
public:
    int AddName(const MCHAR* name);         // index of the new entry
    int FindName(const MCHAR* name) const;  // index, or -1
    void ZeroCount() { names_.clear(); }
    int Count() const { return int(names_.size()); }
    const MCHAR* operator[](int i) const { return names_[size_t(i)].data(); }

private:
    std::vector<WStr> names_;
};
