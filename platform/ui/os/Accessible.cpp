/*
 * Holds the process-wide observer and id counter, links tree nodes by index, and strips mnemonic
 * marks from labels.
 */
#include "os/Accessible.h"

#include <atomic>

namespace os {

namespace {
std::atomic<AccessibilityObserver*> s_Observer{nullptr};
std::atomic<uint64_t> s_NextId{1};
} // namespace

AccessibilityObserver* AccessibilityObserver::Get() { return s_Observer.load(std::memory_order_acquire); }

void AccessibilityObserver::Register(AccessibilityObserver* observer)
{
    // Pairs with the acquire in Get, so a thread that sees the pointer also sees the observer's
    // construction.
    s_Observer.store(observer, std::memory_order_release);
}

uint64_t AccessibilityObserver::NewId() { return s_NextId.fetch_add(1, std::memory_order_relaxed); }

int AccessibleTree::Add(AccessibleNode node, int parent)
{
    int index = static_cast<int>(nodes.size());
    node.parent = parent;
    nodes.push_back(std::move(node));
    // Linked by index, since push_back may move the nodes; a parent must be added before its
    // children.
    if (parent >= 0) nodes[static_cast<size_t>(parent)].children.push_back(index);
    return index;
}

String StripMnemonic(const String& label)
{
    std::string out;
    const std::string& in = label.str();
    for (size_t i = 0; i < in.size(); ++i) {
        // "_Save __x_" gives "Save _x": an underscore yields the character after it, and a
        // trailing one is dropped.
        if (in[i] == '_' && i + 1 < in.size()) ++i;
        else if (in[i] == '_') continue;
        out += in[i];
    }
    return String(std::move(out));
}

} // namespace os
