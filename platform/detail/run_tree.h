#pragma once

#include "platform/range.h"

#include <cassert>
#include <utility>
#include <vector>

namespace qv::detail {

// The storage under the run arrays (the foundation's PrimitiveRunArray, the text system's
// attribute runs): a list of runs (length, value) kept in the leaves of a
// B+ tree whose inner nodes hold the summed lengths of their subtrees. Leaves are chained, so a
// walk steps from run to run in constant time; a position is found in O(log n) by descending
// the sums. Positions are not stored anywhere, which is what makes a shift after a text edit
// cost one length change instead of a pass over every later run.
//
// RunTree keeps the structure and the writes every run array needs (a value over a range, with
// equal neighbours merged by the caller's equality); what the runs mean (the empty value, where
// the index space ends) is the array's business. The tree never holds fewer than one run.
// Copying a tree copies every run into freshly packed leaves.
template <typename T> class RunTree {
public:
    static constexpr int LeafCapacity = 48;
    static constexpr int InnerCapacity = 32;

    struct Inner;

    struct Node {
        explicit Node(bool leaf)
            : isLeaf(leaf)
        {
        }
        Inner* parent = nullptr;
        int slot = 0; // index in parent->children
        int count = 0;
        const bool isLeaf;
    };

    struct Leaf : Node {
        Leaf()
            : Node(true)
        {
        }
        Leaf* prev = nullptr;
        Leaf* next = nullptr;
        Index lengths[LeafCapacity];
        T values[LeafCapacity];
    };

    struct Inner : Node {
        Inner()
            : Node(false)
        {
        }
        Index sums[InnerCapacity];
        Node* children[InnerCapacity];
    };

    // One run: the entry `index` of `leaf`, starting at position `start`. Valid until the tree
    // changes, except where an operation below says otherwise.
    struct Run {
        Leaf* leaf = nullptr;
        int index = 0;
        Index start = 0;

        explicit operator bool() const { return leaf != nullptr; }
        Index length() const { return leaf->lengths[index]; }
        Index end() const { return start + leaf->lengths[index]; }
        T& value() const { return leaf->values[index]; }
        Range range() const { return { start, length() }; }
    };

    // One run of `total` positions holding `value`.
    RunTree(Index total, const T& value)
    {
        auto* leaf = new Leaf;
        leaf->count = 1;
        leaf->lengths[0] = total;
        leaf->values[0] = value;
        m_root = leaf;
        m_first = m_last = leaf;
        m_runCount = 1;
    }

    RunTree(const RunTree& other)
    {
        Builder builder(*this);
        for (Run r = other.first(); r; r = other.next(r))
            builder.append(r.length(), r.value());
        builder.finish();
    }
    RunTree& operator=(const RunTree&) = delete;

    ~RunTree() { destroy(m_root); }

    qsizetype runCount() const { return m_runCount; }

    Run first() const { return { m_first, 0, 0 }; }
    Run last() const
    {
        const int i = m_last->count - 1;
        return { m_last, i, total() - m_last->lengths[i] };
    }

    Index total() const
    {
        Index sum = 0;
        if (m_root->isLeaf) {
            auto* leaf = static_cast<Leaf*>(m_root);
            for (int i = 0; i < leaf->count; ++i)
                sum += leaf->lengths[i];
        } else {
            auto* inner = static_cast<Inner*>(m_root);
            for (int i = 0; i < inner->count; ++i)
                sum += inner->sums[i];
        }
        return sum;
    }

    Run next(Run r) const
    {
        const Index start = r.end();
        if (r.index + 1 < r.leaf->count)
            return { r.leaf, r.index + 1, start };
        if (r.leaf->next)
            return { r.leaf->next, 0, start };
        return {};
    }

    Run prev(Run r) const
    {
        if (r.index > 0)
            return { r.leaf, r.index - 1, r.start - r.leaf->lengths[r.index - 1] };
        if (Leaf* p = r.leaf->prev)
            return { p, p->count - 1, r.start - p->lengths[p->count - 1] };
        return {};
    }

    // The run holding position p; the last run for positions at or beyond the end.
    Run find(Index p) const
    {
        Node* node = m_root;
        Index start = 0;
        while (!node->isLeaf) {
            auto* inner = static_cast<Inner*>(node);
            int i = 0;
            for (; i < inner->count - 1; ++i) {
                if (p < start + inner->sums[i])
                    break;
                start += inner->sums[i];
            }
            node = inner->children[i];
        }
        auto* leaf = static_cast<Leaf*>(node);
        int i = 0;
        for (; i < leaf->count - 1; ++i) {
            if (p < start + leaf->lengths[i])
                break;
            start += leaf->lengths[i];
        }
        return { leaf, i, start };
    }

    // Changes the length of r by delta; r stays valid (its start does not move).
    void addLength(Run r, Index delta)
    {
        r.leaf->lengths[r.index] += delta;
        for (Node* n = r.leaf; n->parent; n = n->parent)
            n->parent->sums[n->slot] += delta;
    }

    // Inserts a run after r and returns it. Runs handed out before may be invalid afterwards.
    Run insertAfter(Run r, Index length, T value)
    {
        const Index start = r.end();
        Leaf* leaf = r.leaf;
        int at = r.index + 1;
        if (leaf->count == LeafCapacity) {
            // A text written from start to end inserts each run at most a run after the one inserted
            // last (the next piece of a batch; the rest of the empty stretch being filled, which the next
            // batch starts after): the leaf keeps what comes before the insertion point and the writes go
            // on at its end, then in a new leaf, so such leaves end up full instead of half full. Other
            // insertions split the leaf evenly.
            const int step = at - m_lastInsertedIndex;
            const bool inOrder = r.leaf == m_lastInserted && step >= 0 && step <= 2;
            const int keep = inOrder ? at : leaf->count / 2;
            Leaf* right = splitLeaf(leaf, keep);
            if (at > keep || at == LeafCapacity) {
                at -= keep;
                leaf = right;
            }
        }
        for (int i = leaf->count; i > at; --i) {
            leaf->lengths[i] = leaf->lengths[i - 1];
            leaf->values[i] = std::move(leaf->values[i - 1]);
        }
        leaf->lengths[at] = 0;
        leaf->values[at] = std::move(value);
        ++leaf->count;
        ++m_runCount;
        m_lastInserted = leaf;
        m_lastInsertedIndex = at;
        Run inserted { leaf, at, start };
        addLength(inserted, length);
        return inserted;
    }

    // Removes r and returns the run that followed it (now starting at r's start), or an invalid
    // run when r was the last. Runs before r stay valid. The tree must hold more than one run.
    Run erase(Run r)
    {
        assert(m_runCount > 1);
        const Index start = r.start;
        addLength(r, -r.length());
        Leaf* leaf = r.leaf;
        for (int i = r.index; i + 1 < leaf->count; ++i) {
            leaf->lengths[i] = leaf->lengths[i + 1];
            leaf->values[i] = std::move(leaf->values[i + 1]);
        }
        --leaf->count;
        leaf->values[leaf->count] = T {};
        --m_runCount;
        if (leaf == m_lastInserted && r.index < m_lastInsertedIndex)
            --m_lastInsertedIndex;
        if (r.index < leaf->count)
            return { leaf, r.index, start };
        Leaf* following = leaf->next;
        if (leaf->count == 0)
            removeLeaf(leaf);
        return following ? Run { following, 0, start } : Run {};
    }

    // Joins the leaf of r with a neighbour when both are sparse, so that trees that shrink do not
    // keep a long chain of nearly empty leaves. Invalidates every run handed out before.
    void compact(Run r)
    {
        Leaf* leaf = r.leaf;
        if (leaf->count >= LeafCapacity / 4)
            return;
        if (leaf->next && leaf->next->parent == leaf->parent && leaf->count + leaf->next->count <= LeafCapacity / 2)
            absorbNext(leaf);
        else if (leaf->prev && leaf->prev->parent == leaf->parent
            && leaf->count + leaf->prev->count <= LeafCapacity / 2)
            absorbNext(leaf->prev);
    }

    // Writes value over range (length > 0, inside the tree) starting from r, the run holding
    // range.location, and merges the result with equal neighbours (see mergeNeighbours).
    template <typename Equal> Run assign(Run r, Range range, T value, Equal&& equal)
    {
        return mergeNeighbours(cover(r, range, std::move(value), equal), equal);
    }

    // Writes values one after another from `location` (r holds it): each (length, value) pair starts
    // where the one before ends. The lengths sum to more than 0 and end inside the tree. Equal
    // neighbours merge, as if assign() had written each pair in turn.
    template <typename Pairs, typename Equal> Run assignRuns(Run r, Index location, const Pairs& values, Equal&& equal)
    {
        Index total = 0;
        for (const auto& [length, value] : values)
            total += length;
        auto it = std::begin(values);
        while (it->first == 0)
            ++it;
        // One run over the whole range, then a run cut off its tail for each value that differs.
        r = cover(r, { location, total }, it->second, equal);
        Index at = location + it->first;
        for (++it; it != std::end(values); ++it) {
            if (it->first > 0 && !equal(r.value(), it->second)) {
                const Index rest = r.end() - at;
                addLength(r, -rest);
                r = insertAfter(r, rest, it->second);
            }
            at += it->first;
        }
        // Insertions may have moved the runs handed out before them: find the first one again.
        mergeNeighbours(find(location), equal);
        return mergeNeighbours(find(location + total - 1), equal);
    }

    // The run with value over range (the unmerged first step of assign()): it ends at the range's end
    // and starts at its start, or earlier where the run before holds an equal value.
    template <typename Equal> Run cover(Run r, Range range, T value, Equal&& equal)
    {
        const Index end = range.end();
        if (r.start < range.location && !equal(r.value(), value)) {
            T head = r.value();
            const Index rest = r.end() - range.location;
            addLength(r, -rest);
            r = insertAfter(r, rest, std::move(head));
        }
        if (r.end() > end) {
            T tail = r.value();
            const Index rest = r.end() - end;
            addLength(r, -rest);
            r = prev(insertAfter(r, rest, std::move(tail)));
        }
        r.value() = std::move(value);
        while (r.end() < end) {
            const Run n = next(r);
            const Index need = end - r.end();
            const Index length = n.length();
            if (length <= need) {
                erase(n);
                addLength(r, length);
            } else {
                addLength(n, -need);
                addLength(r, need);
            }
        }
        return r;
    }

    // Joins r with equal runs on either side and tidies its leaf. Returns the joined run, or an
    // invalid run when tidying moved runs (every run handed out before is then invalid).
    template <typename Equal> Run mergeNeighbours(Run r, Equal&& equal)
    {
        if (const Run p = prev(r); p && equal(p.value(), r.value())) {
            const Index length = r.length();
            erase(r);
            addLength(p, length);
            r = p;
        }
        if (const Run n = next(r); n && equal(n.value(), r.value())) {
            const Index length = n.length();
            erase(n);
            addLength(r, length);
        }
        if (r.leaf->count < LeafCapacity / 4) {
            compact(r);
            return {};
        }
        return r;
    }

private:
    // Appends runs left to right into packed leaves, then builds the inner levels over them.
    class Builder {
    public:
        explicit Builder(RunTree& tree)
            : m_tree(tree)
        {
        }
        void append(Index length, const T& value)
        {
            if (!m_leaf || m_leaf->count == LeafCapacity * 3 / 4) {
                auto* leaf = new Leaf;
                leaf->prev = m_leaf;
                if (m_leaf)
                    m_leaf->next = leaf;
                else
                    m_tree.m_first = leaf;
                m_leaf = leaf;
                m_level.push_back(leaf);
            }
            m_leaf->lengths[m_leaf->count] = length;
            m_leaf->values[m_leaf->count] = value;
            ++m_leaf->count;
            ++m_tree.m_runCount;
        }
        void finish()
        {
            m_tree.m_last = m_leaf;
            std::vector<Node*> level = std::move(m_level);
            while (level.size() > 1) {
                std::vector<Node*> upper;
                for (size_t i = 0; i < level.size(); ++i) {
                    if (i % (InnerCapacity * 3 / 4) == 0)
                        upper.push_back(new Inner);
                    auto* inner = static_cast<Inner*>(upper.back());
                    Node* child = level[i];
                    child->parent = inner;
                    child->slot = inner->count;
                    inner->children[inner->count] = child;
                    inner->sums[inner->count] = nodeTotal(child);
                    ++inner->count;
                }
                level = std::move(upper);
            }
            m_tree.m_root = level.front();
        }

    private:
        RunTree& m_tree;
        Leaf* m_leaf = nullptr;
        std::vector<Node*> m_level;
    };

    static Index nodeTotal(const Node* node)
    {
        Index sum = 0;
        if (node->isLeaf) {
            auto* leaf = static_cast<const Leaf*>(node);
            for (int i = 0; i < leaf->count; ++i)
                sum += leaf->lengths[i];
        } else {
            auto* inner = static_cast<const Inner*>(node);
            for (int i = 0; i < inner->count; ++i)
                sum += inner->sums[i];
        }
        return sum;
    }

    static void destroy(Node* node)
    {
        if (node->isLeaf) {
            delete static_cast<Leaf*>(node);
            return;
        }
        auto* inner = static_cast<Inner*>(node);
        for (int i = 0; i < inner->count; ++i)
            destroy(inner->children[i]);
        delete inner;
    }

    // Moves the runs from `keep` on into a new leaf linked after the leaf.
    Leaf* splitLeaf(Leaf* leaf, int keep)
    {
        auto* right = new Leaf;
        for (int i = keep; i < leaf->count; ++i) {
            right->lengths[i - keep] = leaf->lengths[i];
            right->values[i - keep] = std::move(leaf->values[i]);
            leaf->values[i] = T {};
        }
        right->count = leaf->count - keep;
        leaf->count = keep;
        right->next = leaf->next;
        right->prev = leaf;
        if (leaf->next)
            leaf->next->prev = right;
        else
            m_last = right;
        leaf->next = right;
        linkSibling(leaf, right);
        return right;
    }

    Inner* splitInner(Inner* inner, int keep)
    {
        auto* right = new Inner;
        for (int i = keep; i < inner->count; ++i) {
            Node* child = inner->children[i];
            right->children[i - keep] = child;
            right->sums[i - keep] = inner->sums[i];
            child->parent = right;
            child->slot = i - keep;
        }
        right->count = inner->count - keep;
        inner->count = keep;
        linkSibling(inner, right);
        return right;
    }

    // Puts `right`, just split off `left`, beside it in the parent; the sum of both stays what
    // left's was, so nothing above the parent changes.
    void linkSibling(Node* left, Node* right)
    {
        if (!left->parent) {
            auto* root = new Inner;
            root->count = 2;
            root->children[0] = left;
            root->children[1] = right;
            root->sums[0] = nodeTotal(left);
            root->sums[1] = nodeTotal(right);
            left->parent = right->parent = root;
            left->slot = 0;
            right->slot = 1;
            m_root = root;
            return;
        }
        if (Inner* full = left->parent; full->count == InnerCapacity) {
            // As with leaves, a child added at the end keeps the node's other children together;
            // left moves along so that it and right share a parent.
            const int at = left->slot + 1;
            splitInner(full, full->count - at <= 1 ? left->slot : full->count / 2);
        }
        Inner* parent = left->parent;
        const int at = left->slot + 1;
        for (int i = parent->count; i > at; --i) {
            parent->children[i] = parent->children[i - 1];
            parent->sums[i] = parent->sums[i - 1];
            parent->children[i]->slot = i;
        }
        parent->children[at] = right;
        right->parent = parent;
        right->slot = at;
        ++parent->count;
        parent->sums[left->slot] = nodeTotal(left);
        parent->sums[at] = nodeTotal(right);
    }

    // Unlinks an empty node (its sum is already 0) and any ancestors it leaves empty.
    void removeNode(Node* node)
    {
        Inner* parent = node->parent;
        if (!parent)
            return; // the root is never removed
        for (int i = node->slot; i + 1 < parent->count; ++i) {
            parent->children[i] = parent->children[i + 1];
            parent->sums[i] = parent->sums[i + 1];
            parent->children[i]->slot = i;
        }
        --parent->count;
        if (node->isLeaf)
            delete static_cast<Leaf*>(node);
        else
            delete static_cast<Inner*>(node);
        if (parent->count == 0) {
            removeNode(parent);
            return;
        }
        while (!m_root->isLeaf && static_cast<Inner*>(m_root)->count == 1) {
            Node* child = static_cast<Inner*>(m_root)->children[0];
            delete static_cast<Inner*>(m_root);
            child->parent = nullptr;
            child->slot = 0;
            m_root = child;
        }
    }

    void removeLeaf(Leaf* leaf)
    {
        if (leaf->prev)
            leaf->prev->next = leaf->next;
        else
            m_first = leaf->next;
        if (leaf->next)
            leaf->next->prev = leaf->prev;
        else
            m_last = leaf->prev;
        removeNode(leaf);
    }

    // Moves every run of leaf->next (same parent) into leaf.
    void absorbNext(Leaf* leaf)
    {
        Leaf* next = leaf->next;
        Index moved = 0;
        for (int i = 0; i < next->count; ++i) {
            leaf->lengths[leaf->count + i] = next->lengths[i];
            leaf->values[leaf->count + i] = std::move(next->values[i]);
            moved += next->lengths[i];
        }
        leaf->count += next->count;
        next->count = 0;
        leaf->parent->sums[leaf->slot] += moved;
        leaf->parent->sums[next->slot] -= moved;
        removeLeaf(next);
    }

    Node* m_root = nullptr;
    Leaf* m_first = nullptr;
    Leaf* m_last = nullptr;
    qsizetype m_runCount = 0;
    // Where the last run was inserted: only a hint for splitting leaves, never followed.
    const Leaf* m_lastInserted = nullptr;
    int m_lastInsertedIndex = -1;
};

} // namespace qv::detail
