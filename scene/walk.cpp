/*
 * Keeps the path from the start down to the node given last, each entry remembering its next
 * child, and climbs when an entry runs out.
 */
#include "scene/walk.h"

#include "host/inode.h"

INode* PreOrderWalk::next() {
    if (start_) {
        INode* first = start_;
        start_ = nullptr;
        path_.push_back({first, 0});
        return first;
    }
    while (!path_.empty()) {
        Visit& top = path_.back();
        if (top.next >= top.node->NumberOfChildren()) {
            path_.pop_back();
            continue;
        }
        INode* child = top.node->GetChildNode(top.next++);
        if (!child) continue;
        // Growing the path may move its entries, so top is dead from here.
        path_.push_back({child, 0});
        return child;
    }
    return nullptr;
}
