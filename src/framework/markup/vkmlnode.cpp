/*
 * Keeps a markup node's value and its children, grouped by tag, and converts the value to other
 * types. Adding a child settles conflicts: a unique tag replaces or merges with what is there, and
 * a process-wide counter records the order that the groups lose. Copy, merge and clone all rebuild
 * children through addChild, so the same rules hold for them. Null nodes stay stored but are
 * hidden from ordinary lookups.
 */
#include "vkmlnode.h"
#include "vkmlemitter.h"
#include "vkmlexception.h"

#include <framework/stdext/cast.h>
#include <framework/stdext/demangle.h>
#include <framework/stdext/string.h>

#include <framework/stdext/report.h>

#include <algorithm>

namespace {

// Numbers handed out to nodes when they first get a parent; never reused.
int64_t g_nodeSequence = 0;

// An empty tag passes, as untagged children are stored under it; a tag with a leading '!' is
// reported as fatal.
void checkChildTag(const std::string& childTag)
{
    if(!childTag.empty() && childTag[0] == '!')
        stdext::report_fatal("Invalid childTag " + childTag);
}

template<class T>
[[noreturn]] void throwCastError(const VKMLNode* node)
{
    throw VKMLException(node, "failed to cast node value '" + node->rawValue() + "' to type '" +
                                  stdext::demangle_type<T>() + "'");
}

// Conversions by stream extraction: the whole text must be used.
template<class T>
T streamValue(const VKMLNode* node)
{
    T result{};
    if(!stdext::cast(node->rawValue(), result))
        throwCastError<T>(node);
    return result;
}

} // namespace

VKMLNodePtr VKMLNode::create(const std::string& tag, bool unique)
{
    VKMLNodePtr node(new VKMLNode);
    node->setTag(tag);
    node->setUnique(unique);
    return node;
}

void VKMLNode::setTag(const std::string& tag)
{
    // The parent files its children by tag, so an added node may not be renamed freely. The one
    // change let through is dropping a leading '!', as from "!size" to "size".
    if(m_locked && tag != m_tag) {
        std::string_view current = m_tag;
        if(!current.empty() && current[0] == '!')
            current.remove_prefix(1);
        if(tag != current)
            stdext::report_fatal("Trying to setTag for locked WKMLNode " + m_tag + " to " + tag);
    }
    m_tag = tag;
}

// Returns the first child of that tag that isn't null, or nullptr when there is none; at() throws
// instead.
VKMLNodePtr VKMLNode::get(const std::string& childTag) const
{
    checkChildTag(childTag);
    auto it = m_children.find(childTag);
    if(it == m_children.end())
        return nullptr;
    for(const VKMLNodePtr& child : it->second) {
        if(!child->isNull())
            return child;
    }
    return nullptr;
}

VKMLNodePtr VKMLNode::at(const std::string& childTag) const
{
    VKMLNodePtr child = get(childTag);
    if(!child)
        throw VKMLException(this, "child node with tag '" + childTag + "' not found");
    return child;
}

bool VKMLNode::hasChildren() const
{
    for(const auto& [tag, list] : m_children) {
        for(const VKMLNodePtr& child : list) {
            if(!child->isNull())
                return true;
        }
    }
    return false;
}

VKMLNodeList VKMLNode::children() const
{
    VKMLNodeList list;
    for(const auto& [tag, tagChildren] : m_children) {
        for(const VKMLNodePtr& child : tagChildren) {
            if(!child->isNull())
                list.push_back(child);
        }
    }
    // Grouping by tag loses the written order, and the sequence numbers bring it back. Nodes with
    // equal numbers keep their order within the list.
    std::stable_sort(list.begin(), list.end(), [](const VKMLNodePtr& a, const VKMLNodePtr& b) {
        return a->m_sequence < b->m_sequence;
    });
    return list;
}

// Null children are included, unlike in children(), so copy, merge and clone carry them along. A
// unique null child merged over a tree thus replaces the child of the same tag and hides it from
// get().
VKMLNodeList VKMLNode::allChildren() const
{
    VKMLNodeList list;
    for(const auto& [tag, tagChildren] : m_children)
        list.insert(list.end(), tagChildren.begin(), tagChildren.end());
    return list;
}

void VKMLNode::addChild(const VKMLNodePtr& child)
{
    VKMLNodePtr newChild = child; // keeps it alive while its old siblings are dropped
    // Untagged children never conflict and are simply appended.
    if(!newChild->m_tag.empty()) {
        auto it = m_children.find(newChild->m_tag);
        if(it != m_children.end()) {
            VKMLNodeList& list = it->second;
            auto old = std::find_if(list.begin(), list.end(), [&](const VKMLNodePtr& existing) {
                // One unique side is enough for a conflict: a new unique "item" also displaces
                // several ordinary ones.
                return existing->m_unique || newChild->m_unique;
            });
            if(old != list.end()) {
                newChild->m_unique = true;
                // When both have children, the new ones are laid over a clone of the old node. An
                // old font with size and colour, met by a new font with size alone, keeps its
                // colour and takes the new size. The result is copied back into newChild, so the
                // caller's pointer is the node in the tree, and it takes over the old node's
                // sequence and place. Otherwise the old node is dropped whole.
                if((*old)->hasChildren() && newChild->hasChildren()) {
                    VKMLNodePtr merged = (*old)->clone();
                    merged->merge(newChild);
                    newChild->copy(merged);
                }
                // Must come after the merge, because old points into this list.
                list.clear();
            }
        }
    }
    // A node that already has a number, such as a clone, keeps its place in the order.
    if(newChild->m_sequence == 0)
        newChild->m_sequence = ++g_nodeSequence;
    m_children[newChild->m_tag].push_back(newChild);
    newChild->m_locked = true;
}

bool VKMLNode::removeChild(const VKMLNodePtr& node)
{
    if(!node)
        return false;
    auto it = m_children.find(node->m_tag);
    if(it == m_children.end())
        return false;
    VKMLNodeList& list = it->second;
    // Looks for this very node, not one with equal content. A removed node keeps its sequence and
    // stays locked.
    auto found = std::find(list.begin(), list.end(), node);
    if(found == list.end())
        return false;
    list.erase(found);
    return true;
}

void VKMLNode::writeIn(const std::string& value)
{
    VKMLNodePtr item = create();
    item->setValue(value);
    addChild(item);
}

void VKMLNode::writeAt(const std::string& tag, const std::string& value)
{
    // Created unique, so writing a tag twice leaves one child, with the later value.
    VKMLNodePtr child = create(tag, true);
    child->setValue(value);
    addChild(child);
}

void VKMLNode::copy(const VKMLNodePtr& other)
{
    VKMLNodePtr source = other; // the same node may be given
    // Collected before m_children is cleared, so copying a node onto itself doesn't lose its
    // children.
    VKMLNodeList otherChildren = source->allChildren();
    setTag(source->m_tag);
    m_value = source->m_value;
    m_unique = source->m_unique;
    m_null = source->m_null;
    m_source = source->m_source;
    m_sequence = source->m_sequence;
    m_children.clear();
    for(const VKMLNodePtr& child : otherChildren)
        addChild(child->clone());
}

// Children of other win over those of the same unique tag here. This node takes the other's tag
// and source but keeps its own value, null mark and sequence.
void VKMLNode::merge(const VKMLNodePtr& other)
{
    VKMLNodePtr source = other;
    for(const VKMLNodePtr& child : source->allChildren())
        addChild(child->clone());
    setTag(source->m_tag);
    m_source = source->m_source;
}

VKMLNodePtr VKMLNode::clone() const
{
    VKMLNodePtr node = create(m_tag, m_unique);
    node->m_value = m_value;
    node->m_null = m_null;
    node->m_source = m_source;
    // Copying the number keeps a cloned child at the same place among its siblings. The lock is
    // not copied.
    node->m_sequence = m_sequence;
    for(const VKMLNodePtr& child : allChildren())
        node->addChild(child->clone());
    return node;
}

std::string VKMLNode::emit()
{
    return VKMLEmitter::emitNode(*this, 0);
}

template<>
std::string VKMLNode::value<std::string>() const
{
    if(m_value.empty() || m_value.front() != '"' || m_value.back() != '"')
        return m_value;
    // A lone quote character is both first and last, and size() - 2 would wrap around, so it gives
    // an empty text.
    std::string text = m_value.size() < 2 ? std::string() : m_value.substr(1, m_value.size() - 2);
    stdext::replace_all(text, "\\\\", "\\");
    stdext::replace_all(text, "\\\"", "\"");
    stdext::replace_all(text, "\\t", "\t");
    stdext::replace_all(text, "\\n", "\n");
    stdext::replace_all(text, "\\'", "'");
    return text;
}

template<>
bool VKMLNode::value<bool>() const
{
    bool result = false;
    // Reads the raw text: quotes are not stripped here as they are in value<std::string>.
    if(!stdext::safe_cast(m_value, result))
        throwCastError<bool>(this);
    return result;
}

template<>
int VKMLNode::value<int>() const
{
    int result = 0;
    if(!stdext::safe_cast(m_value, result))
        throwCastError<int>(this);
    return result;
}

template<>
float VKMLNode::value<float>() const
{
    // Parsed in double precision and then narrowed to float.
    double result = 0;
    if(!stdext::safe_cast(m_value, result))
        throwCastError<float>(this);
    return static_cast<float>(result);
}

// These four go through streamValue, so text that doesn't convert throws a VKMLException quoting
// the raw value and the wanted type.
template<> Color VKMLNode::value<Color>() const { return streamValue<Color>(this); }
template<> Point VKMLNode::value<Point>() const { return streamValue<Point>(this); }
template<> Size VKMLNode::value<Size>() const { return streamValue<Size>(this); }
template<> Rect VKMLNode::value<Rect>() const { return streamValue<Rect>(this); }
