/*
 * Fixes the arithmetic of Rect, Point and Size, where a rectangle includes both of its corners, so
 * its right edge is left + width - 1. Most expected values follow from that rule, including the
 * empty rectangle, whose right edge lies one before its left. Coordinates near the int limits are
 * expected to wrap while the size survives. The last tests cover the text forms and the type names
 * used in cast errors.
 */
#include "framework/stdext/cast.h"
#include "framework/stdext/rect.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(StdextGeometry, RectCornersAreInclusive)
{
    Rect r(10, 20, 30, 40);
    EXPECT_EQ(r.left(), 10);
    EXPECT_EQ(r.top(), 20);
    // 10 + 30 - 1 = 39, and 20 + 40 - 1 = 59 for the bottom.
    EXPECT_EQ(r.right(), 39);
    EXPECT_EQ(r.bottom(), 59);
    EXPECT_EQ(r.width(), 30);
    EXPECT_EQ(r.height(), 40);
    EXPECT_EQ(r.bottomRight(), Point(39, 59));
    EXPECT_EQ(Rect(Point(10, 20), Size(30, 40)), r);
    EXPECT_EQ(Rect(Point(10, 20), Point(39, 59)), r);
    // Two points are taken as inclusive corners: 3 - 1 + 1 = 3 wide and 5 - 2 + 1 = 4 high.
    EXPECT_EQ(Rect(Point(1, 2), Point(3, 5)).size(), Size(3, 4));

    r.moveTo(0, 0);
    EXPECT_EQ(r, Rect(0, 0, 30, 40));
    // Resizing keeps the top left corner, while moveBottomRight keeps the size: 9 - 5 + 1 = 5 and
    // 9 - 6 + 1 = 4.
    r.resize(5, 6);
    EXPECT_EQ(r.bottomRight(), Point(4, 5));
    r.moveBottomRight(Point(9, 9));
    EXPECT_EQ(r.topLeft(), Point(5, 4));
    EXPECT_EQ(r.size(), Size(5, 6));
    // Each side moves out by one, so the width grows from 5 to 7 and the height from 6 to 8.
    r.expand(1);
    EXPECT_EQ(r, Rect(4, 3, 7, 8));
    EXPECT_EQ(r.translated(Point(-4, -3)).topLeft(), Point(0, 0));
}

TEST(StdextGeometry, MovesNearTheIntegerLimitsWrap)
{
    // The right edge is exactly INT_MAX. Adding left and right would overflow, so the centre has
    // to come from left plus half the distance: INT_MAX - 9 + 9 / 2 = INT_MAX - 5.
    Rect r(INT_MAX - 9, 0, 10, 10);
    EXPECT_EQ(r.horizontalCenter(), INT_MAX - 5);
    // The distance of this move does not fit in an int, yet the size must stay 10 by 10.
    r.moveTo(INT_MIN, INT_MIN);
    EXPECT_EQ(r.topLeft(), Point(INT_MIN, INT_MIN));
    EXPECT_EQ(r.size(), Size(10, 10));
    Rect moved = r;
    moved.moveCenter(Point(0, 0));
    // The span from -4 to 5 has its centre at -4 + 9 / 2 = 0.
    EXPECT_EQ(moved, Rect(-4, -4, 10, 10));
    r.translate(-1, 0);
    EXPECT_EQ(r.left(), INT_MAX);
}

TEST(StdextGeometry, EmptyRectangle)
{
    Rect empty;
    EXPECT_TRUE(empty.isNull());
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.width(), 0);
    EXPECT_EQ(empty.height(), 0);
    EXPECT_FALSE(empty.contains(Point(0, 0)));
    // Zero width puts the right edge at 5 + 0 - 1 = 4.
    EXPECT_EQ(Rect(5, 5, 0, 0).right(), 4);
    EXPECT_TRUE(Rect(5, 5, 0, 0).isNull());
    EXPECT_TRUE(Rect(1, 1, 1, 1).isValid());
}

TEST(StdextGeometry, ContainsIncludesEdgesAndSwapsNegativeWidths)
{
    Rect r(Point(10, 0), Point(20, 5));
    EXPECT_TRUE(r.contains(Point(10, 0)));
    EXPECT_TRUE(r.contains(Point(20, 5)));
    EXPECT_FALSE(r.contains(Point(21, 3)));
    EXPECT_FALSE(r.contains(Point(9, 3)));
    EXPECT_FALSE(r.contains(Point(15, 6)));
    // x2 below x1 - 1: tested as the mirrored span.
    Rect mirrored(Point(20, 5), Point(10, 0));
    // The y corners are swapped too, and 3 still lies between 0 and 5.
    EXPECT_TRUE(mirrored.contains(Point(15, 3)));
    EXPECT_TRUE(mirrored.contains(Point(10, 0)));
    EXPECT_FALSE(mirrored.contains(Point(21, 3)));
    // Width 0 contains nothing, even its own corner.
    EXPECT_FALSE(Rect(Point(10, 0), Point(9, 5)).contains(Point(10, 2)));
    EXPECT_FALSE(Rect(Point(INT_MIN, 0), Point(INT_MAX, 0)).contains(Point(0, 1)));
    // The full int span is 2^32 wide, which wraps to 0 in an int. It must not be mistaken for an
    // empty rectangle.
    EXPECT_TRUE(Rect(Point(INT_MIN, 0), Point(INT_MAX, 0)).contains(Point(0, 0)));
}

TEST(StdextGeometry, IntersectionAndUnion)
{
    Rect a(0, 0, 10, 10), b(5, 5, 10, 10), far(50, 50, 2, 2);
    EXPECT_TRUE(a.intersects(b));
    // The spans 0..9 and 5..14 share 5..9, five pixels each way. Their union is 0..14, which is
    // 15.
    EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
    EXPECT_FALSE(a.intersects(far));
    EXPECT_FALSE(a.intersection(far).isValid());
    EXPECT_EQ(a.united(b), Rect(0, 0, 15, 15));
    // An empty rectangle adds nothing to a union, on either side; its position is not drawn in.
    EXPECT_EQ(a.united(Rect()), a);
    EXPECT_EQ(Rect().united(a), a);
    EXPECT_TRUE(a.contains(Rect(2, 2, 3, 3)));
    EXPECT_FALSE(a.contains(b));
    // Touching edges share a pixel row, since corners are inclusive.
    EXPECT_TRUE(a.intersects(Rect(9, 0, 5, 5)));
    EXPECT_FALSE(a.intersects(Rect(10, 0, 5, 5)));
}

TEST(StdextGeometry, MoveInsideKeepsTheSizeAndLetsLeftAndTopWin)
{
    const Rect parent(0, 0, 100, 50);
    struct Case
    {
        Rect rect;
        Rect expected;
    };
    // The second case has its right edge at 109, ten past 99, so x falls from 90 to 80; the bottom
    // at 64 is 15 past 49, so y falls from 45 to 30. The fourth cannot fit, so its left and top
    // edges line up with the parent and the rest sticks out.
    const Case cases[] = {
        {Rect(10, 10, 20, 20), Rect(10, 10, 20, 20)},   // inside already
        {Rect(90, 45, 20, 20), Rect(80, 30, 20, 20)},   // past the right and bottom edges
        {Rect(-5, -7, 20, 20), Rect(0, 0, 20, 20)},     // past the left and top edges
        {Rect(-5, -7, 120, 60), Rect(0, 0, 120, 60)},   // larger than the parent
        {Rect(200, 200, 0, 0), Rect(200, 200, 0, 0)},   // empty: unchanged
    };
    for(const Case& c : cases) {
        Rect r = c.rect;
        r.moveInside(parent);
        EXPECT_EQ(r, c.expected);
    }
    Rect r(200, 200, 5, 5);
    r.moveInside(Rect(0, 0, 0, 0));
    EXPECT_EQ(r, Rect(200, 200, 5, 5)) << "an empty parent changes nothing";
}

TEST(StdextGeometry, PointAndSizeArithmetic)
{
    EXPECT_EQ(Point(1, 2) + Point(3, 4), Point(4, 6));
    EXPECT_EQ(Point(1, 2) - Point(3, 4), Point(-2, -2));
    EXPECT_EQ(Point(3, 4) * 2.0f, Point(6, 8));
    EXPECT_FLOAT_EQ(Point(3, 4).length(), 5.0f);
    EXPECT_EQ(Point(-3, 4).manhattanLength(), 7);
    EXPECT_TRUE(Point().isNull());
    EXPECT_EQ(Size(2, 3) * 2.0f, Size(4, 6));
    EXPECT_EQ(Size(2, 3).area(), 6);
    // One zero side is enough to make a size empty; a negative side makes it invalid.
    EXPECT_TRUE(Size(0, 5).isEmpty());
    EXPECT_FALSE(Size(-1, 5).isValid());
    // Each side is chosen on its own: the larger of 2 and 5 and of 9 and 1, then the smaller of
    // each pair.
    EXPECT_EQ(Size(2, 9).expandedTo(Size(5, 1)), Size(5, 9));
    EXPECT_EQ(Size(2, 9).boundedTo(Size(5, 1)), Size(2, 1));
}

TEST(StdextGeometry, TextFormsNeedTheWholeText)
{
    Point p;
    EXPECT_TRUE(stdext::cast("3 4", p));
    EXPECT_EQ(p, Point(3, 4));
    EXPECT_TRUE(stdext::cast("  -3\t-4", p));
    EXPECT_EQ(p, Point(-3, -4));
    // Leading and separating whitespace may vary, but a single trailing space fails the whole
    // text.
    for(const char* bad : {"3 4 ", "3", "", "3 x", "3 4 5", "3 99999999999"})
        EXPECT_FALSE(stdext::cast(bad, p)) << bad;

    Size s;
    EXPECT_TRUE(stdext::cast("10 20", s));
    EXPECT_EQ(s, Size(10, 20));
    EXPECT_FALSE(stdext::cast("10 20 ", s));

    Rect r;
    // The text holds x, y, width and height, not two corners: 1 + 3 - 1 = 3 and 2 + 4 - 1 = 5.
    EXPECT_TRUE(stdext::cast("1 2 3 4", r));
    EXPECT_EQ(r.topLeft(), Point(1, 2));
    EXPECT_EQ(r.bottomRight(), Point(3, 5));
    for(const char* bad : {"1 2 3", "1 2 3 4 ", "a b c d", "1 2 3 4x"})
        EXPECT_FALSE(stdext::cast(bad, r)) << bad;
    // Three good numbers are not enough, and none of them may reach the target.
    Rect untouched(7, 7, 7, 7);
    EXPECT_FALSE(stdext::cast("1 2 3", untouched));
    EXPECT_EQ(untouched, Rect(7, 7, 7, 7));
    // Corners far out wrap rather than overflow.
    EXPECT_TRUE(stdext::cast("2147483647 0 2 1", r));

    EXPECT_EQ(stdext::to_string(Rect(1, 2, 3, 4)), "1 2 3 4");
    EXPECT_EQ(stdext::to_string(Point(-1, 5)), "-1 5");
    EXPECT_EQ(stdext::to_string(Size(-1, -1)), "-1 -1");
}

TEST(StdextGeometry, CastFailureNamesGeometryTypes)
{
    stdext::cast_exception e;
    e.buildMessage<std::string, Rect>();
    // Rect, Point and Size are reported under the names of their templates over int.
    EXPECT_TRUE(std::string(e.what()).ends_with("to type 'class TRect<int>'")) << e.what();
    EXPECT_EQ(stdext::type_name<Point>(), "class TPoint<int>");
    EXPECT_EQ(stdext::type_name<Size>(), "class TSize<int>");
}

} // namespace
