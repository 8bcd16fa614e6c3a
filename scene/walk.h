// The one order every walk over the scene takes: a node before its
// children, the children in the host's order, without recursion, so that a
// scene of any depth costs no stack.
#pragma once

#include <vector>

class INode;

class PreOrderWalk {
public:
    explicit PreOrderWalk(INode* start) : start_(start) {}

    // The next node of the subtree of start, start itself first; null at the
    // end. What the host raises while listing children goes to the caller,
    // with listing() naming the node whose children were asked for.
    INode* next();
    // The children of the node next() gave last are not visited.
    void skipChildren() { path_.pop_back(); }
    // The node whose children the last next() was listing, and whether it is
    // the start; leaveListing() gives up the rest of its subtree.
    INode* listing() const { return path_.back().node; }
    bool listingStart() const { return path_.size() == 1; }
    void leaveListing() { path_.pop_back(); }

private:
    struct Visit {
        INode* node;
        int next;  // the child to list next
    };
    INode* start_;
    std::vector<Visit> path_;
};
