/*
 * Appends names without looking for duplicates; a search returns the first exact match and treats
 * null as the empty name.
 */
#include "host/nametab.h"

int NameTab::AddName(const MCHAR* name) {
    names_.emplace_back(name);
    return Count() - 1;
}

int NameTab::FindName(const MCHAR* name) const {
    std::u16string_view wanted(name ? name : u"");
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i].str() == wanted) return int(i);
    return -1;
}
