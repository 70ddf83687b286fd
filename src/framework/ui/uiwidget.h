/*
 * Declares the node of the user interface tree, a single class that holds a widget's links,
 * rectangle, flags, states, style, image, text and box properties, plus the hooks for events and
 * input. Many small setters just store a value, while those for position, size, margin and padding
 * fill in the unchanged parts and pass the whole set to one shared method. Flags such as m_visible
 * hold the widget's own setting, whereas isVisible and its kin read the bits in m_states, so the
 * two can differ. Image setters that affect geometry mark the cached coordinates stale. Four-sided
 * values run top, right, bottom, left throughout.
 */
#pragma once

#include "declarations.h"
#include "uilayout.h"

#include <framework/core/statswidget.h>
#include <framework/graphics/drawcoords.h>
#include <framework/graphics/fontmanager.h>
#include <framework/graphics/texture.h>
#include <framework/graphics/uienums.h>
#include <framework/lua/luaobject.h>
#include <framework/markup/vkmlnode.h>
#include <framework/platform/inputevent.h>
#include <framework/stdext/color.h>
#include <framework/stdext/rect.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The node of the user interface. Everything here runs on the processing thread.
class UIWidget : public LuaObject, public StatsWidget
{
public:
    UIWidget();
    ~UIWidget() override;

    // self() makes counted pointers from this, so a widget has to live on the heap under a
    // UIWidgetPtr, which is what create returns.
    static UIWidgetPtr create() { return stdext::make_shared_object<UIWidget>(); }

    // Drawing
    virtual void draw(const Rect& visibleRect, Fw::DrawPane drawPane);
    virtual void drawSelf(Fw::DrawPane drawPane);
    virtual void drawChildren(const Rect& visibleRect, Fw::DrawPane drawPane);

    // Tree
    void addChild(const UIWidgetPtr& child);
    // Makes no Lua field for the child's id, unlike addChild. A later setId on the child does
    // create one, through onChildIdChange.
    void insertChild(int index, const UIWidgetPtr& child);
    // Takes the pointer by value, so the child survives its own removal even when the caller
    // passed a reference to the entry in m_children that gets erased.
    void removeChild(UIWidgetPtr child);
    void lowerChild(const UIWidgetPtr& child);
    void raiseChild(const UIWidgetPtr& child);
    // Accepts 1 up to the child count. Any other index is logged and leaves the order as it was;
    // there is no counting from the end as in insertChild.
    void moveChildToIndex(const UIWidgetPtr& child, int index);
    void reorderChildren(const std::vector<UIWidgetPtr>& children);
    // Detaches from the old parent by itself, so no removeChild is needed first. Null just
    // detaches, and a parent from the widget's own subtree is refused with a warning.
    void setParent(const UIWidgetPtr& parent);
    UIWidgetPtr getParent() const { return m_parent; }
    // Holds the id the parent had when the link was made. It is neither cleared when the widget is
    // detached nor updated when the parent is renamed.
    const std::string& getParentId() const { return m_parentId; }
    // Returns a copy, so a caller can add or remove children while looping over the result. For a
    // mere count or lookup the methods below avoid that copy.
    UIWidgetList getChildren() const { return m_children; }
    int getChildCount() const { return static_cast<int>(m_children.size()); }
    bool hasChildren() const { return !m_children.empty(); }
    bool hasChild(const UIWidgetPtr& child) const;
    int getChildIndex(const UIWidgetPtr& child) const;
    UIWidgetPtr getChildByIndex(int index) const;
    // Null for a widget without children, as is getLastChild: position 0 and position -1 both fail
    // the range check.
    UIWidgetPtr getFirstChild() const { return getChildByIndex(1); }
    UIWidgetPtr getLastChild() const { return getChildByIndex(-1); }
    UIWidgetPtr getChildAfter(const UIWidgetPtr& relativeChild) const;
    UIWidgetPtr getChildBefore(const UIWidgetPtr& relativeChild) const;
    UIWidgetPtr getChildById(const std::string& childId) const;
    UIWidgetPtr recursiveGetChildById(const std::string& id) const;
    UIWidgetPtr backwardsGetWidgetById(const std::string& id) const;
    UIWidgetPtr getChildByPos(const Point& childPos) const;
    // wantsPhantom decides whether a phantom widget may itself be the answer. Its children are
    // searched either way.
    UIWidgetPtr recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const;
    UIWidgetList recursiveGetChildren() const;
    UIWidgetList recursiveGetChildrenByPos(const Point& childPos) const;
    UIWidgetList recursiveGetChildrenByMarginPos(const Point& childPos) const;
    // Gives the widget itself when it has no parent, so the result is never null.
    UIWidgetPtr getRootParent();
    void setId(const std::string& id);
    const std::string& getId() const { return m_id; }
    const std::string& getSource() const { return m_source; }

    // Layout and anchors
    void setLayout(const UILayoutPtr& layout);
    // May be null: a widget has no layout until one is set or its first child arrives, when an
    // anchor layout is made.
    UILayoutPtr getLayout() const { return m_layout; }
    void updateLayout();
    void updateParentLayout();
    UIAnchorLayoutPtr getAnchoredLayout() const;
    bool isAnchored() const;
    void addAnchor(Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge);
    void removeAnchor(Fw::AnchorEdge anchoredEdge);
    void centerIn(const std::string& hookedWidgetId);
    void fill(const std::string& hookedWidgetId);
    void breakAnchors();

    // Geometry
    bool setRect(const Rect& rect);
    const Rect& getRect() const { return m_rect; }
    int getX() const { return m_rect.x(); }
    int getY() const { return m_rect.y(); }
    Point getPosition() const { return m_rect.topLeft(); }
    int getWidth() const { return m_rect.width(); }
    int getHeight() const { return m_rect.height(); }
    Size getSize() const { return m_rect.size(); }
    // Passes the current y along, so only x changes. The size setters below do the same with
    // resize and the other dimension.
    void setX(int x) { move(x, getY()); }
    void setY(int y) { move(getX(), y); }
    void setPosition(const Point& pos) { move(pos.x, pos.y); }
    void move(int x, int y);
    void setWidth(int width) { resize(width, getHeight()); }
    void setHeight(int height) { resize(getWidth(), height); }
    void setSize(const Size& size) { resize(size.width(), size.height()); }
    void resize(int width, int height);
    void setMargin(int margin) { setMargins(margin, margin, margin, margin); }
    // Sets right and left and passes top and bottom back unchanged. With margins 1, 2, 3, 4 a call
    // with 9 gives 1, 9, 3, 9; setMarginVertical would give 9, 2, 9, 4.
    void setMarginHorizontal(int margin) { setMargins(m_marginTop, margin, m_marginBottom, margin); }
    void setMarginVertical(int margin) { setMargins(margin, m_marginRight, margin, m_marginLeft); }
    void setMarginTop(int margin) { setMargins(margin, m_marginRight, m_marginBottom, m_marginLeft); }
    void setMarginRight(int margin) { setMargins(m_marginTop, margin, m_marginBottom, m_marginLeft); }
    void setMarginBottom(int margin) { setMargins(m_marginTop, m_marginRight, margin, m_marginLeft); }
    void setMarginLeft(int margin) { setMargins(m_marginTop, m_marginRight, m_marginBottom, margin); }
    void setPadding(int padding) { setPaddings(padding, padding, padding, padding); }
    // Follows the margin setters: the argument order is top, right, bottom, left, and sides not
    // named are passed back with their present values.
    void setPaddingHorizontal(int padding) { setPaddings(m_paddingTop, padding, m_paddingBottom, padding); }
    void setPaddingVertical(int padding) { setPaddings(padding, m_paddingRight, padding, m_paddingLeft); }
    void setPaddingTop(int padding) { setPaddings(padding, m_paddingRight, m_paddingBottom, m_paddingLeft); }
    void setPaddingRight(int padding) { setPaddings(m_paddingTop, padding, m_paddingBottom, m_paddingLeft); }
    void setPaddingBottom(int padding) { setPaddings(m_paddingTop, m_paddingRight, padding, m_paddingLeft); }
    void setPaddingLeft(int padding) { setPaddings(m_paddingTop, m_paddingRight, m_paddingBottom, padding); }
    int getMarginTop() const { return m_marginTop; }
    int getMarginRight() const { return m_marginRight; }
    int getMarginBottom() const { return m_marginBottom; }
    int getMarginLeft() const { return m_marginLeft; }
    int getPaddingTop() const { return m_paddingTop; }
    int getPaddingRight() const { return m_paddingRight; }
    int getPaddingBottom() const { return m_paddingBottom; }
    int getPaddingLeft() const { return m_paddingLeft; }
    Rect getMarginRect() const;
    Rect getPaddingRect() const;
    Rect getChildrenRect() const;
    // Tests the rectangle alone. Visibility and the phantom flag are left to the callers, such as
    // getChildByPos.
    bool containsPoint(const Point& point) const { return m_rect.contains(point); }
    bool containsMarginPoint(const Point& point) const { return getMarginRect().contains(point); }
    // The searches by position start with this test, so a point outside the padding rect finds no
    // child, even where containsPoint is true for the widget itself.
    bool containsPaddingPoint(const Point& point) const { return getPaddingRect().contains(point); }
    void setVirtualOffset(const Point& offset);
    const Point& getVirtualOffset() const { return m_virtualOffset; }
    void bindRectToParent();

    // Flags
    void setEnabled(bool enabled);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    void setOn(bool on);
    void setChecked(bool checked);
    // Just stores the flag. It is read at each search by position, so a change counts from the
    // next search on.
    void setPhantom(bool phantom) { m_phantom = phantom; }
    void setDraggable(bool draggable) { m_draggable = draggable; }
    void setLocked(bool locked) { m_locked = locked; }
    void setClipping(bool clipping) { m_clipping = clipping; }
    void setFixedSize(bool fixed);
    void setFocusable(bool focusable);
    bool isAutoDraw() const { return m_autoDraw; }
    // The widget's own setting, which may differ from isEnabled, since that reads DisabledState.
    bool isExplicitlyEnabled() const { return m_enabled; }
    // The own setting again, not HiddenState. Searches by position test it at each level they go
    // down, so a hidden child also hides its subtree from them, but ancestors of the starting
    // widget are not looked at.
    bool isExplicitlyVisible() const { return m_visible; }
    bool isFocusable() const { return m_focusable; }
    bool isPhantom() const { return m_phantom; }
    bool isDraggable() const { return m_draggable; }
    bool isLocked() const { return m_locked; }
    bool isFixedSize() const { return m_fixedSize; }
    bool isClipping() const { return m_clipping; }
    // A destroyed widget is refused by addChild and ignores requests to reorder its children, and
    // removeChild does not update the states of a destroyed child.
    bool isDestroyed() const { return m_destroyed; }

    // Focus, locking, grabbing and destruction
    void focusChild(const UIWidgetPtr& child, Fw::FocusReason reason);
    void focusNextChild(Fw::FocusReason reason, bool rotate = false, bool textEditOnly = false);
    void focusPreviousChild(Fw::FocusReason reason, bool rotate = false, bool textEditOnly = false);
    void focus();
    void recursiveFocus();
    // Null when no child has the focus, so check it before use.
    UIWidgetPtr getFocusedChild() const { return m_focusedChild; }
    void setLastFocusReason(Fw::FocusReason reason) { m_lastFocusReason = reason; }
    Fw::FocusReason getLastFocusReason() const { return m_lastFocusReason; }
    void setAutoFocusPolicy(Fw::AutoFocusPolicy policy) { m_autoFocusPolicy = policy; }
    Fw::AutoFocusPolicy getAutoFocusPolicy() const { return m_autoFocusPolicy; }
    void lockChild(const UIWidgetPtr& child);
    void unlockChild(const UIWidgetPtr& child);
    // removeChild asks this first and unlocks the child before letting it go.
    bool isChildLocked(const UIWidgetPtr& child) const;
    void lock();
    void unlock();
    void lower();
    void raise();
    void grabMouse();
    void ungrabMouse();
    void grabKeyboard();
    void ungrabKeyboard();
    void destroy();
    void destroyChildren();

    // States
    void updateState(Fw::WidgetStateFlag state);
    void updateAllStates();
    void updateChildrenPositionStates();
    void updateStyle();
    // InvalidState answers false whatever bits are set. For a value with several bits, one match
    // is enough.
    bool hasState(Fw::WidgetStateFlag state) const { return state != Fw::InvalidState && (m_states & state) != 0; }
    uint32_t getStates() const { return m_states; }
    bool isActive() const { return hasState(Fw::ActiveState); }
    // Defined as the absence of a bit, like isVisible. With m_states at its initial 0 a widget
    // therefore counts as enabled and visible, but not as active, focused or on.
    bool isEnabled() const { return !hasState(Fw::DisabledState); }
    bool isDisabled() const { return hasState(Fw::DisabledState); }
    bool isFocused() const { return hasState(Fw::FocusState); }
    bool isHovered() const { return hasState(Fw::HoverState); }
    bool isPressed() const { return hasState(Fw::PressedState); }
    bool isFirst() const { return hasState(Fw::FirstState); }
    bool isMiddle() const { return hasState(Fw::MiddleState); }
    bool isLast() const { return hasState(Fw::LastState); }
    bool isAlternate() const { return hasState(Fw::AlternateState); }
    bool isChecked() const { return hasState(Fw::CheckedState); }
    bool isOn() const { return hasState(Fw::OnState); }
    bool isDragging() const { return hasState(Fw::DraggingState); }
    bool isVisible() const { return !hasState(Fw::HiddenState); }
    bool isHidden() const { return hasState(Fw::HiddenState); }

    // Styles
    void applyStyle(const VKMLNodePtr& styleNode);
    void setStyle(const std::string& styleName);
    void setStyleFromNode(const VKMLNodePtr& styleNode);
    void mergeStyle(const VKMLNodePtr& styleNode);
    VKMLNodePtr getStyle() const { return m_style; }
    std::string getStyleName() const;
    bool isFirstOnStyle() const { return m_firstOnStyle; }
    bool isLoadingStyle() const { return m_loadingStyle; }

    // Image
    void setImageSource(const std::string& source);
    void setImageSourceBase64(const std::string& data);
    void setQRCode(const std::string& code, int border);
    // Marks the cached image coordinates as stale. A new setter that changes where or how the
    // image is laid out has to do the same, or drawing could go on with old coordinates.
    void setImageClip(const Rect& clip) { m_imageClip = clip; m_imageGeometryDirty = true; }
    void setImageOffsetX(int x) { m_imageRect.setLeft(x); m_imageGeometryDirty = true; }
    void setImageOffsetY(int y) { m_imageRect.setTop(y); m_imageGeometryDirty = true; }
    void setImageOffset(const Point& offset) { m_imageRect.moveTo(offset); m_imageGeometryDirty = true; }
    void setImageWidth(int width) { m_imageRect.setWidth(width); m_imageGeometryDirty = true; }
    void setImageHeight(int height) { m_imageRect.setHeight(height); m_imageGeometryDirty = true; }
    void setImageSize(const Size& size) { m_imageRect.resize(size); m_imageGeometryDirty = true; }
    void setImageRect(const Rect& rect) { m_imageRect = rect; m_imageGeometryDirty = true; }
    void setImageColor(const Color& color) { m_imageColor = color; m_imageGeometryDirty = true; }
    void setImageFixedRatio(bool fixedRatio) { m_imageFixedRatio = fixedRatio; m_imageGeometryDirty = true; }
    void setImageRepeated(bool repeated) { m_imageRepeated = repeated; m_imageGeometryDirty = true; }
    // Leaves the geometry flag alone, as does setImageAutoResize: neither changes a value that the
    // other image setters treat as geometry.
    void setImageSmooth(bool smooth) { m_imageSmooth = smooth; }
    void setImageAutoResize(bool autoResize) { m_imageAutoResize = autoResize; }
    // The four side setters go through one method with the side's index, 0 to 3, rather than
    // writing m_imageBorder directly as the border width setters do with their array.
    void setImageBorderTop(int border) { setImageBorderSide(0, border); }
    void setImageBorderRight(int border) { setImageBorderSide(1, border); }
    void setImageBorderBottom(int border) { setImageBorderSide(2, border); }
    void setImageBorderLeft(int border) { setImageBorderSide(3, border); }
    void setImageBorder(int border);
    const Rect& getImageClip() const { return m_imageClip; }
    int getImageOffsetX() const { return m_imageRect.left(); }
    int getImageOffsetY() const { return m_imageRect.top(); }
    // Offset and size share m_imageRect: its top left corner is the offset and its size the image
    // size. setImageRect therefore replaces both.
    Point getImageOffset() const { return m_imageRect.topLeft(); }
    int getImageWidth() const { return m_imageRect.width(); }
    int getImageHeight() const { return m_imageRect.height(); }
    Size getImageSize() const { return m_imageRect.size(); }
    const Rect& getImageRect() const { return m_imageRect; }
    const Color& getImageColor() const { return m_imageColor; }
    bool isImageFixedRatio() const { return m_imageFixedRatio; }
    bool isImageSmooth() const { return m_imageSmooth; }
    bool isImageAutoResize() const { return m_imageAutoResize; }
    int getImageBorderTop() const { return m_imageBorder[0]; }
    int getImageBorderRight() const { return m_imageBorder[1]; }
    int getImageBorderBottom() const { return m_imageBorder[2]; }
    int getImageBorderLeft() const { return m_imageBorder[3]; }
    // Zero without a texture, so callers need no null check, but must not divide by it unchecked.
    int getImageTextureWidth() const { return m_imageTexture ? m_imageTexture->getWidth() : 0; }
    int getImageTextureHeight() const { return m_imageTexture ? m_imageTexture->getHeight() : 0; }
    void setTextShader(const std::string& shader);

    // Text
    void setText(const std::string& text, bool dontFireLuaCall = false);
    // Pairs of a text and its colour's name: text, colour, text, colour, ...
    void setColoredText(const std::vector<std::string>& texts, bool dontFireLuaCall = false);
    // Leaves dontFireLuaCall false, so clearing is treated like any ordinary setText with an empty
    // string.
    void clearText() { setText("", false); }
    const std::string& getText() const { return m_text; }
    const std::string& getDrawText() const { return m_drawnText; }
    void setTextAlign(Fw::AlignmentFlag align);
    Fw::AlignmentFlag getTextAlign() const { return m_textAlign; }
    void setTextOffset(const Point& offset);
    const Point& getTextOffset() const { return m_textOffset; }
    void setTextWrap(bool wrap);
    bool getTextWrap() const { return m_textWrap; }
    void setTextAutoResize(bool autoResize);
    void setTextHorizontalAutoResize(bool autoResize);
    void setTextVerticalAutoResize(bool autoResize);
    void setFont(const std::string& fontName);
    // Gives an empty name when no font is set, instead of using a null pointer.
    std::string getFont() const { return m_font ? m_font->getName() : std::string(); }
    Size getTextSize() const;
    void resizeToText();
    void setShadow(bool shadow) { m_shadow = shadow; }

    // Drawing properties
    void setOpacity(float opacity);
    float getOpacity() const { return m_opacity; }
    void setRotation(float degrees) { m_rotation = degrees; }
    float getRotation() const { return m_rotation; }

    // Box: colours, background, icon and border
    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }
    void setBackgroundColor(const Color& color) { m_backgroundColor = color; }
    const Color& getBackgroundColor() const { return m_backgroundColor; }
    void setBackgroundOffsetX(int x) { m_backgroundRect.setLeft(x); }
    void setBackgroundOffsetY(int y) { m_backgroundRect.setTop(y); }
    void setBackgroundOffset(const Point& pos) { m_backgroundRect.moveTo(pos); }
    void setBackgroundWidth(int width) { m_backgroundRect.setWidth(width); }
    void setBackgroundHeight(int height) { m_backgroundRect.setHeight(height); }
    void setBackgroundSize(const Size& size) { m_backgroundRect.setSize(size); }
    void setBackgroundRect(const Rect& rect) { m_backgroundRect = rect; }
    int getBackgroundOffsetX() const { return m_backgroundRect.x(); }
    int getBackgroundOffsetY() const { return m_backgroundRect.y(); }
    Point getBackgroundOffset() const { return m_backgroundRect.topLeft(); }
    int getBackgroundWidth() const { return m_backgroundRect.width(); }
    int getBackgroundHeight() const { return m_backgroundRect.height(); }
    Size getBackgroundSize() const { return m_backgroundRect.size(); }
    const Rect& getBackgroundRect() const { return m_backgroundRect; }
    void setIcon(const std::string& iconFile);
    const std::string& getIconPath() const { return m_iconPath; }
    void setIconColor(const Color& color) { m_iconColor = color; }
    const Color& getIconColor() const { return m_iconColor; }
    // The offset is kept apart from m_iconRect, so moving the icon this way leaves its rectangle
    // untouched. The background setters differ: there the offset is part of m_backgroundRect.
    void setIconOffsetX(int x) { m_iconOffset.x = x; }
    void setIconOffsetY(int y) { m_iconOffset.y = y; }
    void setIconOffset(const Point& offset) { m_iconOffset = offset; }
    int getIconOffsetX() const { return m_iconOffset.x; }
    int getIconOffsetY() const { return m_iconOffset.y; }
    const Point& getIconOffset() const { return m_iconOffset; }
    void setIconWidth(int width) { m_iconRect.setWidth(width); }
    void setIconHeight(int height) { m_iconRect.setHeight(height); }
    void setIconSize(const Size& size) { m_iconRect.setSize(size); }
    void setIconRect(const Rect& rect) { m_iconRect = rect; }
    const Rect& getIconRect() const { return m_iconRect; }
    int getIconWidth() const { return m_iconRect.width(); }
    int getIconHeight() const { return m_iconRect.height(); }
    Size getIconSize() const { return m_iconRect.size(); }
    void setIconClip(const Rect& rect) { m_iconClip = rect; }
    const Rect& getIconClip() const { return m_iconClip; }
    void setIconAlign(Fw::AlignmentFlag align) { m_iconAlign = align; }
    Fw::AlignmentFlag getIconAlign() const { return m_iconAlign; }
    void setBorderWidth(int width);
    // Index 0 is the top, then right, bottom and left. The getters and the border colours use the
    // same numbers, so they must change together.
    void setBorderWidthTop(int width) { m_borderWidth[0] = width; }
    void setBorderWidthRight(int width) { m_borderWidth[1] = width; }
    void setBorderWidthBottom(int width) { m_borderWidth[2] = width; }
    void setBorderWidthLeft(int width) { m_borderWidth[3] = width; }
    int getBorderTopWidth() const { return m_borderWidth[0]; }
    int getBorderRightWidth() const { return m_borderWidth[1]; }
    int getBorderBottomWidth() const { return m_borderWidth[2]; }
    int getBorderLeftWidth() const { return m_borderWidth[3]; }
    void setBorderColor(const Color& color);
    void setBorderColorTop(const Color& color) { m_borderColor[0] = color; }
    void setBorderColorRight(const Color& color) { m_borderColor[1] = color; }
    void setBorderColorBottom(const Color& color) { m_borderColor[2] = color; }
    void setBorderColorLeft(const Color& color) { m_borderColor[3] = color; }
    const Color& getBorderTopColor() const { return m_borderColor[0]; }
    const Color& getBorderRightColor() const { return m_borderColor[1]; }
    const Color& getBorderBottomColor() const { return m_borderColor[2]; }
    const Color& getBorderLeftColor() const { return m_borderColor[3]; }

    // Events
    virtual void onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode);
    virtual void onGeometryChange(const Rect& oldRect, const Rect& newRect);
    virtual void onLayoutUpdate();
    virtual void onFocusChange(bool focused, Fw::FocusReason reason);
    virtual void onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild, Fw::FocusReason reason);
    virtual void onHoverChange(bool hovered);
    virtual void onVisibilityChange(bool visible);
    virtual bool onDragEnter(const Point& mousePos);
    // The dropped widget comes by value, as does the dragged one in onDrop, so the handler's own
    // reference keeps it alive even if the handler removes it from the tree.
    virtual bool onDragLeave(UIWidgetPtr droppedWidget, const Point& mousePos);
    virtual bool onDragMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onDrop(UIWidgetPtr draggedWidget, const Point& mousePos);
    virtual bool onKeyText(const std::string& keyText);
    virtual bool onKeyDown(uint8_t keyCode, int keyboardModifiers);
    virtual bool onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks);
    virtual bool onKeyUp(uint8_t keyCode, int keyboardModifiers);
    virtual bool onMousePress(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseRelease(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction);
    virtual bool onClick(const Point& mousePos);
    virtual bool onDoubleClick(const Point& mousePos);
    // Text
    virtual void updateText();
    virtual void onTextChange(const std::string& text, const std::string& oldText);
    virtual void onFontChange(const std::string& font);

    // Key and mouse routing: the key goes down the focus chain, the mouse to the widgets under it.
    bool routeKeyText(const std::string& keyText);
    bool routeKeyDown(uint8_t keyCode, int keyboardModifiers);
    bool routeKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks);
    bool routeKeyUp(uint8_t keyCode, int keyboardModifiers);
    // Appends the widgets hit at mousePos, deepest first; false for a phantom widget whose children were all missed.
    bool collectMouseTargets(const Point& mousePos, UIWidgetList& widgets);
    // Appends this widget once per child when mousePos is inside its padding rect.
    bool collectMouseMoveTargets(const Point& mousePos, const Point& mouseMoved, UIWidgetList& widgets);

    // Hover cursor, key repeat and clicks
    void setCursor(const std::string& cursor);
    // Changes the flag only and leaves the name in m_cursor as it is.
    void setChangeCursorImage(bool change) { m_cursorSet = change; }
    bool isChangingCursorImage() const { return m_cursorSet; }
    void setAutoRepeatDelay(int delay) { m_autoRepeatDelay = delay; }
    int getAutoRepeatDelay() const { return m_autoRepeatDelay; }
    const Point& getLastClickPosition() const { return m_lastClickPosition; }

    // Widget report
    std::string statsId() const override { return m_id; }
    std::string statsSource() const override { return m_source; }
    int statsUseCount() const override { return getUseCount(); }
    // Sets the range for statsChild: valid indexes run from 0 to this count minus 1, unlike the
    // tree methods, which count from 1.
    size_t statsChildCount() const override { return m_children.size(); }
    // Does no range check. The plain pointer owns nothing, so it is good only as long as the child
    // stays alive.
    StatsWidget* statsChild(size_t index) const override { return m_children[index].get(); }

    // Keeps the start of the last left press (for double clicks).
    struct ClickTimer
    {
        // A reading of g_clock.millis(), so differences from it are in milliseconds.
        int64_t start = 0;
        bool stopped = true;
        void restart();
        // Leaves start in place. ticksElapsed goes on counting after a stop, so code that cares
        // has to test stopped as well.
        void stop() { stopped = true; }
        int64_t ticksElapsed() const;
    };
    // A run of text coloured up to `end` (characters of code 32 and above).
    using ColorRange = std::pair<int, Color>;

protected:
    // Called on the parent by a child's setId, after the child's m_id has changed. An override
    // that skips this version leaves the Lua field under the old id.
    virtual void onChildIdChange(const UIWidgetPtr& child);
    void internalDestroy();

    // The widget's pieces in screen coordinates, drawn by drawSelf.
    void drawBackground(const Rect& screenRect);
    void drawBorder(const Rect& screenRect);
    void drawIcon(const Rect& screenRect);
    void drawImage(const Rect& screenRect);
    void drawText(const Rect& screenRect);

    // Style readers run by onStyleApply.
    void applyBaseStyle(const VKMLNodePtr& styleNode);
    void applyImageStyle(const VKMLNodePtr& styleNode);
    void applyTextStyle(const VKMLNodePtr& styleNode);

    // Each call makes a new counted reference to this widget. Holding it in a local, as setParent
    // does, keeps the widget alive until the end of the scope.
    UIWidgetPtr self() { return UIWidgetPtr(this); }

    // Identity and tree
    std::string m_id;
    std::string m_source;
    // Null at first. addChild and insertChild create an anchor layout when they find none, so a
    // layout set earlier is kept.
    UILayoutPtr m_layout;
    // A counted pointer, like the entries in the parent's m_children. Parent and child thus keep
    // each other alive until removeChild or setParent breaks the link.
    UIWidgetPtr m_parent;
    std::string m_parentId;
    // Ordered from bottom to top: the back is in front of the others and is hit first. A child
    // appears once at most, which addChild, insertChild and reorderChildren see to.
    UIWidgetList m_children;
    UIWidgetList m_lockedChildren;
    // Remembers the field name used for each child, because the child's id may have changed by the
    // time the field is cleared. Children whose id was empty or already taken have no entry. The
    // keys are counted pointers too, so an entry left behind would keep its child alive.
    std::map<UIWidgetPtr, std::string> m_childIdFields;
    // removeChild resets this before the child leaves m_children, so it does not go on naming a
    // widget that is no longer a child.
    UIWidgetPtr m_focusedChild;
    VKMLNodePtr m_style;
    Fw::FocusReason m_lastFocusReason = Fw::ActiveFocusReason;
    // With AutoFocusNone, removing the focused child leaves the widget without one; other values
    // let removeChild look for a successor.
    Fw::AutoFocusPolicy m_autoFocusPolicy = Fw::AutoFocusLast;
    bool m_firstOnStyle = true;

    // Geometry
    Rect m_rect;
    Point m_virtualOffset;
    // Kept as four numbers and changed together through setMargins, which takes them in this
    // order.
    int m_marginTop = 0, m_marginRight = 0, m_marginBottom = 0, m_marginLeft = 0;
    int m_paddingTop = 0, m_paddingRight = 0, m_paddingBottom = 0, m_paddingLeft = 0;

    // Flags
    bool m_autoDraw = true;
    bool m_enabled = true;
    // Set by the widget's own show and hide. The effective answer is the HiddenState bit in
    // m_states.
    bool m_visible = true;
    bool m_focusable = true;
    bool m_fixedSize = false;
    bool m_phantom = false;
    bool m_draggable = false;
    // The destructor logs a warning if this is still false, since counted links elsewhere may
    // depend on an explicit destroy.
    bool m_destroyed = false;
    bool m_clipping = false;
    bool m_locked = false;
    // initBaseStyle assigns opacity and rotation again, and likewise the colours and the icon
    // alignment below. To change one of these defaults, change it there, or the constructor
    // overwrites it.
    float m_opacity = 1.0f;
    float m_rotation = 0.0f;

    // States and state styles
    uint32_t m_states = 0;
    VKMLNodePtr m_stateStyle;
    bool m_loadingStyle = false;
    bool m_updateStyleScheduled = false;
    bool m_allowHoverState = true;

    // Events
    bool m_geometryEventScheduled = false;
    ClickTimer m_clickTimer;
    Point m_lastClickPosition;
    int m_autoRepeatDelay = 500;
    std::string m_cursor;
    bool m_cursorSet = false;

    // Base style and box
    Color m_color = Color::white;
    Color m_backgroundColor = Color::alpha;
    Rect m_backgroundRect;
    TexturePtr m_iconTexture;
    std::string m_iconPath;
    Color m_iconColor = Color::white;
    Rect m_iconRect;
    Rect m_iconClip;
    Point m_iconOffset;
    Fw::AlignmentFlag m_iconAlign = Fw::AlignNone;
    // top, right, bottom, left
    std::array<int, 4> m_borderWidth{};
    // One colour per side in the order of m_borderWidth. Widths start at zero and colours at
    // black.
    std::array<Color, 4> m_borderColor{Color::black, Color::black, Color::black, Color::black};

    // Image
    TexturePtr m_imageTexture;
    // Offset and size of the image within one rectangle, as the offset and size setters show.
    Rect m_imageRect;
    Rect m_imageClip;
    Color m_imageColor = Color::white;
    bool m_imageFixedRatio = false;
    bool m_imageRepeated = false;
    bool m_imageSmooth = true;
    bool m_imageAutoResize = false;
    // top, right, bottom, left
    std::array<int32_t, 4> m_imageBorder{};
    bool m_imageBordered = false;
    std::string m_imageShader;
    DrawCoords m_imageCoords;
    Rect m_imageCachedRect;
    // Starts true so that the first use does not rely on coordinates that were never worked out.
    bool m_imageGeometryDirty = true;
    std::string m_textShader;

    // Text
    std::string m_text;
    std::string m_drawnText;
    Fw::AlignmentFlag m_textAlign = Fw::AlignCenter;
    Point m_textOffset;
    bool m_textWrap = false;
    bool m_textHorizontalAutoResize = false;
    bool m_textVerticalAutoResize = false;
    bool m_textOnlyUpperCase = false;
    bool m_shadow = false;
    // A range stores just its end, so it starts where the one before it ended and the entries have
    // to stay in text order.
    std::vector<ColorRange> m_coloredText;
    std::vector<ColorRange> m_drawnColoredText;
    // Asked for at each construction, so the default font should be loaded before widgets are
    // made. A default chosen later does not reach existing widgets, which keep the pointer they
    // got.
    BitmapFontPtr m_font = g_fonts.getDefaultFont();

private:
    // The one path for margin changes: the public setters all end here with four values, so work
    // that must follow a change has a single place.
    void setMargins(int top, int right, int bottom, int left);
    // Does for paddings what setMargins does for margins, with the same order of sides.
    void setPaddings(int top, int right, int bottom, int left);
    // Moves a child to the top (last) or the bottom (first) of the drawing order.
    void moveChildToEnd(const UIWidgetPtr& child, bool top);
    // Expects the child's id to be final. If the id is empty or the name is already a field of
    // this widget, nothing is stored, so a child's id cannot replace an existing member.
    void storeChildIdField(const UIWidgetPtr& child);
    // Does nothing for a child without a stored field, which makes it fine to call for children
    // that came through insertChild.
    void clearChildIdField(const UIWidgetPtr& child);
    void clearChildIdFields();
    // Takes the rectangle of the child that was added or removed; the hovered widget is looked up
    // again only if the mouse is inside it.
    void requestHoverUpdate(const Rect& rect);
    // The walk shared by both position lists. It appends to the given list without clearing it,
    // and each widget follows its own descendants, topmost branch first.
    void collectChildrenByPos(const Point& childPos, bool byMargin, UIWidgetList& children) const;
    // The first focus candidate of the children in the given order, after the focused one.
    UIWidgetPtr findFocusCandidate(const UIWidgetList& ordered, bool rotate, bool textEditOnly) const;
    // The parent's anchor layout; logs the error of `function` when there is none.
    UIAnchorLayoutPtr anchorsLayoutOrError(const char* function);
    void firstStyleFocus();
    // side must be 0 to 3, for top, right, bottom and left, matching the order in which the
    // getters read m_imageBorder.
    void setImageBorderSide(size_t side, int border);
    // Gives a widget without a size, or one that follows its image, the new image's size.
    void autoSizeToImage();
    // The "layout" and "anchors.*" keys of the base style.
    void applyLayoutStyle(const VKMLNodePtr& node);
    void applyAnchorStyle(const VKMLNodePtr& node);
    // Also draws the next default id, so a second call would rename the widget without telling its
    // parent.
    void initBaseStyle();
};
