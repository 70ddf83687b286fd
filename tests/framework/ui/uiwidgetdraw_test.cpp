/*
 * Checks what a widget tree adds to the draw queue: which pieces in which pane, in what order, and
 * with what opacity, rotation and clip. Boxes are placed under the root and drawn with a visible
 * rect and a pane, then the recorded queue is read back as items and conditions. Both lists pile
 * up over successive draws, so a test that draws twice either clears what it reads or counts on
 * the indexes left by the earlier draw.
 */
#include "recordedqueue.h"
#include "uitest.h"

#include <framework/lua/luainterface.h>

namespace {

// Adds a 1 x 1 white rect at its corner in every pane.
class AnyPaneWidget : public UIWidget
{
public:
    AnyPaneWidget()
    {
        // The initialiser of a function-local static runs at the first construction, so the class
        // is registered with Lua once however many of these widgets are made.
        static const bool bound = [] {
            luabinder::registerClass<AnyPaneWidget, UIWidget>();
            return true;
        }();
        (void)bound;
    }
    void drawSelf(Fw::DrawPane) override { currentDrawQueue->addFilledRect(Rect(getPosition(), 1, 1)); }
};

class UIWidgetDrawTest : public UITest
{
protected:
    // A widget with a red background at the rect, added to the parent.
    UIWidgetPtr box(const UIWidgetPtr& parent, const Rect& rect, const std::string& id = "")
    {
        UIWidgetPtr w = newWidget(id);
        parent->addChild(w);
        w->setRect(rect);
        w->setBackgroundColor(Color::red);
        return w;
    }
    std::vector<float> alphas()
    {
        std::vector<float> values;
        for(const auto& item : recorded.queue().items)
            values.push_back(item->color.a);
        return values;
    }
    template<class Condition>
    std::vector<const Condition*> conditions()
    {
        // The pointers belong to the queue and dangle once its conditions are cleared, so they
        // have to be fetched again after each clear.
        std::vector<const Condition*> found;
        for(const auto& condition : recorded.queue().conditions)
            if(const auto* c = dynamic_cast<const Condition*>(condition.get()))
                found.push_back(c);
        return found;
    }

    RecordedQueue recorded;
};

TEST_F(UIWidgetDrawTest, OwnPiecesInPaneOneChildrenInEveryPane)
{
    const UIWidgetPtr parent = box(root, Rect(0, 0, 100, 100));
    const UIWidgetPtr child = stdext::make_shared_object<AnyPaneWidget>();
    parent->addChild(child);
    child->setRect(Rect(10, 10, 5, 5));

    // The parent's background is left out of these two panes, but its children are still visited,
    // so the child's pixel is the one item.
    for(Fw::DrawPane pane : {Fw::MapBackgroundPane, Fw::MapForegroundPane}) {
        recorded.queue().items.clear();
        parent->draw(parent->getRect(), pane);
        EXPECT_EQ(recorded.filledRects(), std::vector{Rect(10, 10, 1, 1)}) << pane;
    }
    recorded.queue().items.clear();
    parent->draw(parent->getRect(), Fw::ForegroundPane);
    // The parent's background comes first, which puts the child on top of it.
    EXPECT_EQ(recorded.filledRects(), (std::vector{Rect(0, 0, 100, 100), Rect(10, 10, 1, 1)}));
}

TEST_F(UIWidgetDrawTest, SkippedChildrenAndTheirSubtrees)
{
    const UIWidgetPtr parent = box(root, Rect(0, 0, 100, 100));
    box(parent, Rect(1, 1, 5, 5), "drawn");
    // The next boxes are each skipped for a different reason: hidden, almost transparent, an empty
    // rect, and outside the visible rect.
    box(parent, Rect(2, 2, 5, 5))->hide();
    box(parent, Rect(3, 3, 5, 5))->setOpacity(0.002f);
    box(parent, Rect(4, 4, 5, 5))->setRect(Rect());
    const UIWidgetPtr outside = box(parent, Rect(200, 0, 10, 10));
    // This box lies inside the visible rect, but its parent does not. It stays undrawn because
    // skipping a widget skips its whole subtree.
    box(outside, Rect(50, 0, 10, 10), "reaching back");
    box(parent, Rect(5, 5, 5, 5))->setBackgroundColor(Color::blue);

    parent->draw(Rect(0, 0, 100, 100), Fw::ForegroundPane);
    EXPECT_EQ(recorded.filledRects(), (std::vector{Rect(0, 0, 100, 100), Rect(1, 1, 5, 5), Rect(5, 5, 5, 5)}));
}

TEST_F(UIWidgetDrawTest, OpacitiesMultiply)
{
    const UIWidgetPtr parent = box(root, Rect(0, 0, 100, 100));
    const UIWidgetPtr child = box(parent, Rect(10, 10, 10, 10));
    const UIWidgetPtr grandchild = box(child, Rect(12, 12, 2, 2));
    parent->setOpacity(0.5f);
    child->setOpacity(0.5f);
    grandchild->setOpacity(0.995f);
    parent->draw(parent->getRect(), Fw::ForegroundPane);
    // 0.5 for the parent, 0.5 * 0.5 = 0.25 for the child, and again 0.25 for the grandchild: its
    // 0.995 is treated as 1, otherwise the last value would be 0.24875.
    EXPECT_EQ(alphas(), (std::vector{0.5f, 0.25f, 0.25f}));

    recorded.queue().items.clear();
    // Drawn directly, the grandchild takes no opacity from its ancestors, so the alpha is 1 and
    // not 0.25.
    grandchild->draw(grandchild->getRect(), Fw::ForegroundPane);
    EXPECT_EQ(alphas(), std::vector{1.0f}) << "0.995 counts as opaque";
}

TEST_F(UIWidgetDrawTest, RotationAboutTheCentre)
{
    const UIWidgetPtr w = box(root, Rect(0, 0, 102, 52));
    // A rotation this close to zero adds no condition, but the background is still drawn and takes
    // index 0 in the queue.
    w->setRotation(0.05f);
    w->draw(w->getRect(), Fw::ForegroundPane);
    EXPECT_TRUE(conditions<DrawQueueConditionRotation>().empty());

    w->setRotation(-0.2f);
    w->draw(w->getRect(), Fw::ForegroundPane);
    const auto rotations = conditions<DrawQueueConditionRotation>();
    ASSERT_EQ(rotations.size(), 1u);
    // The widget holds degrees and the condition radians. The product is formed in double and then
    // narrowed, and the comparison is exact, so the expected value has to be computed the same
    // way.
    EXPECT_EQ(rotations[0]->angle, static_cast<float>(double(-0.2f) * 0.0174532925));
    // The last pixel of a 102 x 52 rect at the origin is (101, 51), and halving that in integers
    // gives (50, 25).
    EXPECT_EQ(rotations[0]->center, Point(50, 25));
    // Item 0 is left from the first draw, so the rotated background is item 1. The end index is
    // one past the last item.
    EXPECT_EQ(rotations[0]->startIndex, 1u);
    EXPECT_EQ(rotations[0]->endIndex, 2u);

    w->setBackgroundColor(Color::alpha);
    w->draw(w->getRect(), Fw::ForegroundPane);
    EXPECT_EQ(conditions<DrawQueueConditionRotation>().size(), 1u) << "nothing drawn, nothing rotated";
}

TEST_F(UIWidgetDrawTest, ClipsOnlyWhereItemsWereAdded)
{
    const UIWidgetPtr w = box(root, Rect(0, 0, 100, 100));
    w->setClipping(true);
    w->setPadding(10);
    box(w, Rect(5, 5, 200, 20));
    // The visible rect covers x 0 to 49, the left half of the widget. The padding rect spans 10 to
    // 89 both ways, so the children are clipped to x 10 to 49 and y 10 to 89.
    w->draw(Rect(0, 0, 50, 100), Fw::ForegroundPane);

    auto clips = conditions<DrawQueueConditionClip>();
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0]->rect, Rect(0, 0, 50, 100));
    // The widget's own background is item 0 and the child's is item 1, so the two clip ranges meet
    // without overlapping.
    EXPECT_EQ(std::make_pair(clips[0]->startIndex, clips[0]->endIndex), std::make_pair(0ul, 1ul));
    EXPECT_EQ(clips[1]->rect, corners(10, 10, 49, 89)) << "the visible part of the padding rect";
    EXPECT_EQ(std::make_pair(clips[1]->startIndex, clips[1]->endIndex), std::make_pair(1ul, 2ul));

    recorded.queue().conditions.clear();
    // With a transparent background the widget adds no item of its own, and its clip goes away
    // while the one for the children stays.
    w->setBackgroundColor(Color::alpha);
    w->draw(Rect(0, 0, 50, 100), Fw::ForegroundPane);
    clips = conditions<DrawQueueConditionClip>();
    ASSERT_EQ(clips.size(), 1u) << "nothing of its own to clip";
    EXPECT_EQ(clips[0]->rect, corners(10, 10, 49, 89));

    recorded.queue().conditions.clear();
    w->destroyChildren();
    w->draw(Rect(0, 0, 50, 100), Fw::ForegroundPane);
    EXPECT_TRUE(recorded.queue().conditions.empty());
}

TEST_F(UIWidgetDrawTest, DebugBoxesOutlineChildrenInPaneOne)
{
    const UIWidgetPtr parent = box(root, Rect(0, 0, 100, 100));
    box(parent, Rect(10, 10, 5, 5));
    g_ui.setDebugBoxesDrawing(true);
    parent->draw(parent->getRect(), Fw::MapBackgroundPane);
    EXPECT_EQ(recorded.queue().size(), 0u);
    parent->draw(parent->getRect(), Fw::ForegroundPane);
    // The flag is global. It is switched off before the assertion below, which would leave the
    // function on failure and keep debug boxes on for later tests.
    g_ui.setDebugBoxesDrawing(false);
    // The parent's background, the child's background and one outline: the widget being drawn gets
    // no outline itself.
    ASSERT_EQ(recorded.queue().size(), 3u);
    const auto* outline = recorded.item<DrawQueueItemFillCoords>(2);
    ASSERT_TRUE(outline) << "the outline lies on top of the child";
    EXPECT_EQ(outline->color, Color(0.0f, 1.0f, 0.0f, 1.0f));
}

} // namespace
