#pragma once

#include <client/things/item.h>

#include <framework/ui/uiwidget.h>

#include <cstdint>
#include <string>

class UIItem;
using UIItemPtr = stdext::shared_object_ptr<UIItem>;

// One item scaled into the padding rectangle, with its stack count, server
// id, custom number and remaining time at the bottom right. Every change of
// the item raises "onItemChange" on the widget.
class UIItem : public UIWidget
{
public:
    // Seconds since the epoch; tests replace it.
    using EpochSource = int64_t (*)();
    // nullptr goes back to the system clock.
    static void setEpochSource(EpochSource source);

    UIItem();
    ~UIItem() override = default;

    static UIItemPtr create() { return stdext::make_shared_object<UIItem>(); }

    void drawSelf(Fw::DrawPane drawPane) override;

    // Changes the held item's id (id 0 drops it) or makes a new item.
    void setItemId(int id);
    void setItemCount(int count);
    void setItemSubType(int subType);
    void setItemVisible(bool visible) { m_itemVisible = visible; }
    // A null item raises nothing.
    void setItem(const ItemPtr& item);
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    void setShowCount(bool show) { m_showCount = show; }
    void setShowId(bool show) { m_showId = show; }
    void setRealFluidId(bool real) { m_realFluidId = real; }
    // Replaces the item's own shader while the widget draws it.
    void setItemShader(const std::string& shader);
    void clearItem() { setItemId(0); }

    int getItemId() const;
    int getItemCount() const;
    int getItemSubType() const;
    int getItemCountOrSubType() const;
    const ItemPtr& getItem() const { return m_item; }
    bool isVirtual() const { return m_virtual; }
    bool isItemVisible() const { return m_itemVisible; }
    bool isShowingCount() const { return m_showCount; }
    bool isShowingId() const { return m_showId; }
    bool isRealFluidId() const { return m_realFluidId; }
    const std::string& getItemShader() const { return m_shader; }
    const std::string& getCountText() const { return m_countText; }

    // The fluid a count-or-subtype stands for in the sprite patterns.
    static int realFluid(int countOrSubType);
    // The remaining time as drawn ("2:05", "07s", "<1s"); below a minute it is short.
    struct Duration
    {
        std::string text;
        bool isShort = false;
    };
    static Duration formatDuration(int64_t seconds);

protected:
    void onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode) override;

private:
    void updateCountText();
    void drawItem(const Rect& rect);
    void drawOverlay();
    // Whole seconds of the item's timed attributes left; counts down only while worn.
    int64_t remainingSeconds() const;
    bool isWorn() const;

    ItemPtr m_item;
    bool m_virtual = false;
    bool m_itemVisible = true;
    bool m_showId = false;
    bool m_showCount = true;
    bool m_realFluidId = false;
    std::string m_shader;
    std::string m_countText;
};
