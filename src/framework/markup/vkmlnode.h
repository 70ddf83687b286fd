/*
 * Keeps markup as text in a tree and turns a node's text into a typed value when a caller asks
 * through value<T>. A node finds its children by tag in a hash table, and sequence numbers supply
 * the order that the table lacks. Lookups with a default treat a child marked null like one that
 * is absent.
 */
#pragma once

#include "declarations.h"

#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>

#include <cstdint>
#include <string>
#include <unordered_map>

// One node of a markup tree: a tag, an optional raw value and children grouped
// by tag. Children are listed in the order of their sequence numbers.
class VKMLNode : public VKMLNodeBase
{
public:
    virtual ~VKMLNode() = default;

    static VKMLNodePtr create(const std::string& tag = std::string(), bool unique = false);

    const std::string& tag() const { return m_tag; }
    const std::string& rawValue() const { return m_value; }
    const std::string& source() const { return m_source; }
    int64_t sequence() const { return m_sequence; }
    bool isUnique() const { return m_unique; }
    bool isNull() const { return m_null; }
    bool isLocked() const { return m_locked; }

    void setTag(const std::string& tag);
    void setValue(const std::string& value) { m_value = value; }
    void setSource(const std::string& source) { m_source = source; }
    void setUnique(bool unique) { m_unique = unique; }
    // The flag and the raw value are independent: neither setter touches the other, so a node
    // marked null still yields the default in valueAt after setValue.
    void setNull(bool null) { m_null = null; }

    VKMLNodePtr get(const std::string& childTag) const;
    VKMLNodePtr at(const std::string& childTag) const;
    bool hasChildren() const;
    VKMLNodeList children() const;
    // Number of tags children were ever filed under (null children and emptied tags included).
    size_t tagCount() const { return m_children.size(); }

    template<class T> T value() const;
    template<class T> T valueAt(const std::string& childTag) const { return at(childTag)->template value<T>(); }
    // The default covers absence only: text that is present still goes through value<T>, whatever
    // the outcome of the conversion.
    template<class T> T valueAt(const std::string& childTag, const T& def) const
    {
        VKMLNodePtr node = get(childTag);
        return node && !node->isNull() ? node->template value<T>() : def;
    }

    void addChild(const VKMLNodePtr& newChild);
    bool removeChild(const VKMLNodePtr& node);
    void writeIn(const std::string& value);
    void writeAt(const std::string& tag, const std::string& value);

    void copy(const VKMLNodePtr& other);
    void merge(const VKMLNodePtr& other);
    VKMLNodePtr clone() const;

    virtual std::string emit();

protected:
    // Protected, so outside code gets its nodes from create while subclasses can still be built.
    VKMLNode() = default;

private:
    // Every child of every tag, null ones included, in table order.
    VKMLNodeList allChildren() const;

    std::unordered_map<std::string, VKMLNodeList> m_children;
    std::string m_tag;
    std::string m_value;
    std::string m_source;
    // Private and without a setter, like m_locked, so only this class can change it.
    int64_t m_sequence = 0;
    bool m_unique = false;
    bool m_null = false;
    bool m_locked = false;
};

// Declared here so that callers use these specializations; one must be visible before its first
// use.
template<> std::string VKMLNode::value<std::string>() const;
template<> bool VKMLNode::value<bool>() const;
template<> int VKMLNode::value<int>() const;
template<> float VKMLNode::value<float>() const;
template<> Color VKMLNode::value<Color>() const;
template<> Point VKMLNode::value<Point>() const;
template<> Size VKMLNode::value<Size>() const;
template<> Rect VKMLNode::value<Rect>() const;
