// The host's growing array and its list of owned names.
#pragma once

#include "host/strclass.h"

#include <vector>

template <class T>
class Tab {
public:
    int Count() const { return int(items_.size()); }
    void SetCount(int n) { items_.resize(size_t(n)); }
    T& operator[](int i) { return items_[size_t(i)]; }
    const T& operator[](int i) const { return items_[size_t(i)]; }
    int Append(const T& item) { items_.push_back(item); return Count() - 1; }
    void ZeroCount() { items_.clear(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<T> items_;
};

// Owned copies of names, kept in the order added. Names compare exactly
// (case-sensitive), as the file systems here do.
class NameTab {
public:
    int AddName(const MCHAR* name);  // index of the new entry
    int FindName(const MCHAR* name) const;  // index, or -1
    void ZeroCount() { names_.clear(); }
    int Count() const { return int(names_.size()); }
    const MCHAR* operator[](int i) const { return names_[size_t(i)].data(); }

private:
    std::vector<WStr> names_;
};
