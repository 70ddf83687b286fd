/*
 * Pins a child's edge to a map position by adding a position anchor to the child's group and
 * updating the layout.
 */
#include "uimapanchorlayout.h"

#include "uipositionanchor.h"

void UIMapAnchorLayout::addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                                          const Position& position, Fw::AnchorEdge hookedEdge)
{
    if(!anchoredWidget)
        return;
    Entry& entry = m_anchorsGroups[anchoredWidget.get()];
    // The lookup above creates an empty entry for a new child.
    if(!entry.group)
        entry = {anchoredWidget, stdext::make_shared_object<UIAnchorGroup>()};
    entry.group->addAnchor(stdext::make_shared_object<UIPositionAnchor>(anchoredEdge, position, hookedEdge));
    update();
}
