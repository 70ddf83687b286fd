#pragma once

#include "uilayout.h"

#include <framework/graphics/uienums.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One edge of a widget tied to an edge of another widget.
class UIAnchor : public stdext::shared_object
{
public:
    UIAnchor(Fw::AnchorEdge anchoredEdge, std::string hookedWidgetId, Fw::AnchorEdge hookedEdge)
        : m_anchoredEdge(anchoredEdge), m_hookedWidgetId(std::move(hookedWidgetId)), m_hookedEdge(hookedEdge) {}
    ~UIAnchor() override = default;

    // "parent", "next", "prev" or a sibling's id; null when there is none.
    virtual UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget);
    // The coordinate of the hooked edge.
    virtual int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget);

    Fw::AnchorEdge getAnchoredEdge() const { return m_anchoredEdge; }
    const std::string& getHookedWidgetId() const { return m_hookedWidgetId; }
    Fw::AnchorEdge getHookedEdge() const { return m_hookedEdge; }

protected:
    Fw::AnchorEdge m_anchoredEdge;
    std::string m_hookedWidgetId;
    Fw::AnchorEdge m_hookedEdge;
};
using UIAnchorPtr = stdext::shared_object_ptr<UIAnchor>;

// The anchors of one widget, at most one per anchored edge.
class UIAnchorGroup : public stdext::shared_object
{
public:
    void addAnchor(const UIAnchorPtr& anchor);
    const std::vector<UIAnchorPtr>& getAnchors() const { return m_anchors; }
    bool isUpdated() const { return m_updated; }
    void setUpdated(bool updated) { m_updated = updated; }

private:
    std::vector<UIAnchorPtr> m_anchors;
    bool m_updated = true;
};
using UIAnchorGroupPtr = stdext::shared_object_ptr<UIAnchorGroup>;

// Places children by their anchors; the layout a widget gets with its first child.
class UIAnchorLayout : public UILayout
{
public:
    explicit UIAnchorLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

    static UIAnchorLayoutPtr create(const UIWidgetPtr& parentWidget)
    {
        return stdext::make_shared_object<UIAnchorLayout>(parentWidget);
    }

    void addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId,
                   Fw::AnchorEdge hookedEdge);
    void removeAnchors(const UIWidgetPtr& anchoredWidget);
    bool hasAnchors(const UIWidgetPtr& anchoredWidget) const;
    void centerIn(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId);
    void fill(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId);

    void addWidget(const UIWidgetPtr& widget) override;
    void removeWidget(const UIWidgetPtr& widget) override;
    bool isUIAnchorLayout() const override { return true; }

protected:
    bool internalUpdate() override;
    // Places the widget after the widgets it hooks to; true when its rect changed.
    virtual bool updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& group, UIWidgetPtr first);

    struct Entry
    {
        UIWidgetPtr widget;
        UIAnchorGroupPtr group;
    };
    std::unordered_map<UIWidget*, Entry> m_anchorsGroups;

private:
    // Widgets whose placement has begun in this pass and not finished.
    std::unordered_set<UIWidget*> m_placing;
};
