/*
 * Checks the widget report, which combines created and destroyed counters with a walk over the
 * registered widgets. Fake widgets register themselves with the shared g_stats and leave it when
 * destroyed. Those reachable from the root are reported as active, the rest as unused. The
 * counters are set by hand and are independent of how many fake widgets exist.
 */
#include <framework/core/stats.h>
#include <framework/core/statswidget.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct FakeWidget : StatsWidget
{
    FakeWidget(std::string id, std::string source) : id(std::move(id)), source(std::move(source)) { g_stats.addWidget(this); }
    ~FakeWidget() override { g_stats.removeWidget(this); }

    std::string statsId() const override { return id; }
    std::string statsSource() const override { return source; }
    // A fixed 2 makes the use counts easy to check: 60 buttons give 120 and 3 labels give 6.
    int statsUseCount() const override { return 2; }
    size_t statsChildCount() const override { return children.size(); }
    StatsWidget* statsChild(size_t i) const override { return children[i]; }

    std::string id, source;
    // Plain pointers without ownership; in the forest the widgets belong to WidgetForest::all.
    std::vector<StatsWidget*> children;
};

// Global because the root source lambda captures nothing and reads it when called.
FakeWidget* g_root = nullptr;

// root -> panel -> 60 buttons from one script line; 3 detached labels elsewhere.
struct WidgetForest
{
    std::vector<std::unique_ptr<FakeWidget>> all;
    WidgetForest()
    {
        auto root = std::make_unique<FakeWidget>("root", "init.lua:1");
        auto panel = std::make_unique<FakeWidget>("panel", "panel.lua:4");
        for(int i = 0; i < 60; ++i) {
            auto button = std::make_unique<FakeWidget>("button" + std::to_string(i), "buttons.lua:9");
            // The pointer stays valid after the move below, since only the unique_ptr moves and
            // not the widget.
            panel->children.push_back(button.get());
            all.push_back(std::move(button));
        }
        root->children.push_back(panel.get());
        for(int i = 0; i < 3; ++i)
            all.push_back(std::make_unique<FakeWidget>("label", "lost.lua:2"));
        g_root = root.get();
        all.push_back(std::move(root));
        all.push_back(std::move(panel));
        g_stats.setWidgetRootSource([]() -> StatsWidget* { return g_root; });
    }
    ~WidgetForest()
    {
        // The root source is withdrawn before the members, and with them the widgets, are
        // destroyed, so g_stats cannot reach a dead root.
        g_stats.setWidgetRootSource(nullptr);
        g_root = nullptr;
    }
};

struct CounterReset
{
    CounterReset()
    {
        // The counters are shared with other tests in the program, so they are all zeroed before
        // the known values go in.
        for(auto* c : {&g_stats.createdWidgets, &g_stats.destroyedWidgets, &g_stats.createdTextures, &g_stats.destroyedTextures,
                       &g_stats.createdThings, &g_stats.destroyedThings, &g_stats.createdCreatures, &g_stats.destroyedCreatures})
            *c = 0;
        g_stats.createdWidgets = 70;
        g_stats.destroyedWidgets = 5;
        g_stats.createdTextures = 4;
        g_stats.destroyedTextures = 1;
    }
};

} // namespace

TEST(StatsWidgets, PlainReportListsCountsTreeAndSources)
{
    CounterReset counters;
    WidgetForest forest;
    // The first line reads active, destroyed, created and unused: 70 - 5 = 65, and 3 labels. Root
    // counts all its descendants, 60 buttons and the panel. The root's and the panel's source
    // lines, with one widget each, get no row under AllWidgets.
    EXPECT_EQ(g_stats.getWidgetsInfo(10, false),
              "65|5|70|3\n"
              "3|1|4\n"
              "0|0|0\n"
              "0|0|0\n"
              "Active widgets (Widget|Childerns)\n"
              "root|61\n"
              "-panel|60\n"
              "AllWidgets|Source|Widgets|UseCount\n"
              "buttons.lua:9|60|120\n"
              "UnusedWidgets|Source|Widgets|UseCount\n"
              "lost.lua:2|3|6\n");
}

TEST(StatsWidgets, PrettyReportAndLimitZero)
{
    CounterReset counters;
    WidgetForest forest;
    // Limit 0 leaves the tree without rows, yet both source lists still show their first row.
    EXPECT_EQ(g_stats.getWidgetsInfo(0, true),
              "Widgets: 65 (5/70/3)\n"
              "Textures: 3 (1/4)\n"
              "Creatures: 0 (0/0)\n"
              "Things: 0 (0/0)\n"
              "Active widgets (Widget|Childerns)\n"
              "\n\nAll Widgets (Source|Widgets|UseCount)\n\n"
              "buttons.lua:9|60|120\n"
              "\n\nUnused Widgets (Source|Widgets|UseCount)\n\n"
              "lost.lua:2|3|6\n");
}

TEST(StatsWidgets, WithoutRootEveryWidgetIsUnused)
{
    CounterReset counters;
    FakeWidget a("a", "x.lua:1"), b("b", "y.lua:1"), c("c", "y.lua:1");
    // The 65 comes from the counters although only three widgets exist; the 3 counts a, b and c as
    // unused. y.lua comes first because it has two widgets.
    const std::string report = g_stats.getWidgetsInfo(5, false);
    EXPECT_NE(report.find("65|5|70|3\n"), std::string::npos);
    EXPECT_NE(report.find("UnusedWidgets|Source|Widgets|UseCount\ny.lua:1|2|4\nx.lua:1|1|2\n"), std::string::npos) << report;
    EXPECT_NE(report.find("AllWidgets|Source|Widgets|UseCount\nUnusedWidgets"), std::string::npos) << report;
}
