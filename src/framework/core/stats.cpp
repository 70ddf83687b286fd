/*
 * Collects how often and how long named work runs, in one table per type, and turns the tables
 * into text reports. The timers measure with nowMicros and hand their results to g_stats, whose
 * add methods raise the totals under m_mutex and keep calls of more than a millisecond as separate
 * records. The table reports read under the same lock. The widget report takes no lock for the
 * widget set, so it relies on running on the thread that changes that set.
 */
#include "stats.h"
#include "clock.h"
#include "statswidget.h"

#include <algorithm>
#include <iomanip>
#include <map>
#include <sstream>
#include <vector>

namespace {

constexpr int64_t slowCallMicros = 1000;
constexpr size_t slowListLimit = 10000;
constexpr size_t reportNameWidth = 45;
constexpr int reportNameColumn = 50;

int64_t nowMicros() { return programNanos() / 1000; }

bool validType(int type) { return type >= 0 && type < StatsTypeCount; }

std::string_view cutName(const std::string& name) { return std::string_view(name).substr(0, reportNameWidth); }

} // namespace

Stats::Stats() = default;
Stats::~Stats() = default;

// Finds or creates the row for a name; the caller must hold m_mutex. The lookup takes the view as
// it is, so a string is built only for a new name. The description is stored with the first call,
// and later ones are ignored until the row is cleared.
StatsData& Stats::entry(Table& table, std::string_view name, std::string_view description)
{
    auto it = table.data.find(name);
    if(it == table.data.end())
        it = table.data.emplace(std::string(name), StatsData{0, 0, std::string(description)}).first;
    return it->second;
}

// Drops the oldest record before adding one, so the list levels off at 10001 records: at 10000 it
// still grows, at 10001 one goes and one comes. The caller must hold m_mutex.
void Stats::keepSlow(Table& table, std::unique_ptr<StatsRecord> record)
{
    if(table.slow.size() > slowListLimit)
        table.slow.pop_front();
    table.slow.push_back(std::move(record));
}

void Stats::add(int type, std::unique_ptr<StatsRecord> record)
{
    if(!validType(type) || !record)
        return;
    std::lock_guard lock(m_mutex);
    Table& table = m_tables[type];
    StatsData& data = entry(table, record->name, record->description);
    ++data.calls;
    data.total += record->time;
    if(record->time > slowCallMicros)
        keepSlow(table, std::move(record));
}

void Stats::add(int type, std::string_view name, std::string_view description, int64_t time)
{
    if(!validType(type))
        return;
    std::lock_guard lock(m_mutex);
    Table& table = m_tables[type];
    StatsData& data = entry(table, name, description);
    ++data.calls;
    data.total += time;
    if(time > slowCallMicros)
        keepSlow(table, std::unique_ptr<StatsRecord>(new StatsRecord{time, std::string(name), std::string(description)}));
}

void Stats::addCalls(int type, std::string_view name, uint32_t calls, int64_t time)
{
    if(!validType(type) || calls == 0)
        return;
    if(calls == 1) {
        // Delegating has to happen before the lock below, since add takes the same non-recursive
        // mutex.
        add(type, name, {}, time);
        return;
    }
    std::lock_guard lock(m_mutex);
    Table& table = m_tables[type];
    StatsData& data = entry(table, name, {});
    data.calls += calls;
    data.total += time;
    // The run is judged as a whole: 5 calls of 300 microseconds make 1500 and are kept as one
    // record.
    if(time > slowCallMicros)
        keepSlow(table, std::unique_ptr<StatsRecord>(new StatsRecord{time, std::string(name), std::to_string(calls) + " calls"}));
}

std::string Stats::get(int type, int limit, bool pretty)
{
    if(!validType(type))
        return {};
    std::lock_guard lock(m_mutex);
    Table& table = m_tables[type];
    const int64_t now = nowMicros();
    // The table's start is 0 until clear sets it, so before that the span counts from the zero of
    // the program clock.
    const int64_t elapsed = now - table.start;
    int64_t sum = 0;
    for(const auto& [name, data] : table.data)
        sum += data.total;
    if(sum == 0 || elapsed == 0)
        return {};

    std::vector<const std::pair<const std::string, StatsData>*> entries;
    entries.reserve(table.data.size());
    for(const auto& item : table.data)
        entries.push_back(&item);
    // Pointers are sorted instead of copies of the rows; they stay valid because the lock keeps
    // the table from changing.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->second.total > b->second.total; });

    std::ostringstream out;
    if(pretty)
        out << "Function" << std::setw(42) << "Calls" << std::setw(10) << "Time (ms)" << std::setw(10) << "Time (%)"
            << std::setw(10) << "Cpu (%)" << "\n";
    else
        out << "Stats|" << type << "|" << limit << "|" << now << "|" << sum << "|" << elapsed << "\n";

    for(int i = 0; i <= limit && i < static_cast<int>(entries.size()); ++i) {
        const auto& [name, data] = *entries[i];
        if(pretty) {
            const std::string_view cut = cutName(name);
            // A name cut to at most 45 characters leaves a width of at least 5, which right-aligns
            // the calls to column 50 like the header. With total 2500, sum 10000 and elapsed 50000
            // the percentages are 25 and 5.
            out << cut << std::setw(reportNameColumn - static_cast<int>(cut.size())) << data.calls
                << std::setw(10) << data.total / 1000 << std::setw(10) << data.total * 100 / sum
                << std::setw(10) << data.total * 100 / elapsed << "\n";
        } else {
            out << name << "|" << data.calls << "|" << data.total << "\n";
        }
    }
    return out.str();
}

std::string Stats::getSlow(int type, int limit, int minTime, bool pretty)
{
    if(!validType(type))
        return {};
    std::lock_guard lock(m_mutex);
    Table& table = m_tables[type];

    std::ostringstream out;
    if(pretty)
        out << "Function" << std::setw(42) << "Time (ms)" << std::setw(20) << "Extra description" << "\n";
    else
        out << "Slow|" << type << "|" << limit << "|" << minTime << "|" << nowMicros() << "\n";

    // Widened before multiplying, so a large minTime cannot overflow int.
    const int64_t minMicros = static_cast<int64_t>(minTime) * 1000;
    int written = 0;
    for(const auto& record : table.slow) {
        if(written > limit)
            break;
        if(record->time < minMicros)
            continue;
        if(pretty) {
            const std::string_view cut = cutName(record->name);
            out << cut << std::setw(reportNameColumn - static_cast<int>(cut.size())) << record->time / 1000
                << std::setw(20) << record->description << "\n";
        } else {
            out << record->name << "|" << record->time << "|" << record->description << "\n";
        }
        ++written;
    }
    return out.str();
}

// Starts a new measuring span for one table; its slow records stay until clearSlow or clearAll.
void Stats::clear(int type)
{
    if(!validType(type))
        return;
    std::lock_guard lock(m_mutex);
    m_tables[type].start = nowMicros();
    m_tables[type].data.clear();
}

void Stats::clearSlow(int type)
{
    if(!validType(type))
        return;
    std::lock_guard lock(m_mutex);
    m_tables[type].slow.clear();
}

void Stats::clearAll()
{
    std::lock_guard lock(m_mutex);
    for(Table& table : m_tables) {
        table.data.clear();
        table.slow.clear();
    }
    m_sleepTime = 0;
}

StatsScopeTimer::StatsScopeTimer(int type, std::string_view name, std::string_view description)
    : m_type(type), m_name(name), m_description(description), m_start(nowMicros())
{
}

StatsScopeTimer::~StatsScopeTimer()
{
    g_stats.add(m_type, m_name, m_description, nowMicros() - m_start);
}

// One clock reading both ends the old run and starts the new one, so time between calls is charged
// to the earlier name. Calling next with a, a, b and then finish records a with 2 calls and b with
// 1.
void StatsRunTimer::next(std::string_view name)
{
    if(m_calls > 0 && name == m_name) {
        ++m_calls;
        return;
    }
    if(m_calls > 0) {
        const int64_t now = nowMicros();
        g_stats.addCalls(m_type, m_name, m_calls, now - m_start);
        m_start = now;
    } else {
        m_start = nowMicros();
    }
    m_name.assign(name);
    m_calls = 1;
}

void StatsRunTimer::finish()
{
    if(m_calls == 0)
        return;
    g_stats.addCalls(m_type, m_name, m_calls, nowMicros() - m_start);
    // Marks that no run is open: a second finish or the destructor records nothing, and the
    // following next reads the clock afresh.
    m_calls = 0;
}

void Timer::restart()
{
    m_start = nowMicros();
}

int64_t Timer::ticksElapsed() const
{
    return (nowMicros() - m_start) / 1000;
}

namespace {

struct WidgetNode
{
    StatsWidget* widget = nullptr;
    int descendants = 0;
    std::vector<WidgetNode> children;
};

// Copies the tree below widget into nodes, counting from the leaves up: a widget with two
// childless children gets 2 descendants. It also marks what it visits in statsReached, by which
// getWidgetsInfo later tells the unused widgets.
WidgetNode buildWidgetTree(StatsWidget* widget)
{
    WidgetNode node;
    node.widget = widget;
    widget->statsReached = true;
    const size_t count = widget->statsChildCount();
    node.children.reserve(count);
    for(size_t i = 0; i < count; ++i) {
        if(StatsWidget* child = widget->statsChild(i)) {
            node.children.push_back(buildWidgetTree(child));
            node.descendants += 1 + node.children.back().descendants;
        }
    }
    return node;
}

void writeWidgetTree(std::ostringstream& out, const WidgetNode& node, int depth, int limit)
{
    // Stopping at a small node loses no large one, as a child has fewer descendants than its
    // parent. The depth starts at 0, so limit is the number of levels shown.
    if(depth >= limit || node.descendants < 50)
        return;
    out << std::string(depth, '-') << node.widget->statsId() << "|" << node.descendants << "\n";
    for(const auto& child : node.children)
        writeWidgetTree(out, child, depth + 1, limit);
}

struct SourceCount
{
    int widgets = 0;
    int64_t useCount = 0;
};

// Rows of the largest sources first (ties by source name); at most limit rows, at least one.
void writeSources(std::ostringstream& out, const std::map<std::string, SourceCount>& sources, int threshold, int limit)
{
    std::vector<std::pair<std::string, SourceCount>> rows;
    for(const auto& [source, count] : sources)
        if(count.widgets > threshold)
            rows.emplace_back(source, count);
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.widgets > b.second.widgets; });
    // Raising limit to at least 1 before the cast also keeps a negative value from becoming a huge
    // size_t.
    const size_t shown = std::min(rows.size(), static_cast<size_t>(std::max(limit, 1)));
    for(size_t i = 0; i < shown; ++i)
        out << rows[i].first << "|" << rows[i].second.widgets << "|" << rows[i].second.useCount << "\n";
}

// The first number stands alone and the others go in parentheses: 5, 2, 7, 1 gives 5 (2/7/1) after
// the label, or 5|2|7|1 when not pretty.
void writeCounts(std::ostringstream& out, bool pretty, const char* label, std::initializer_list<uint32_t> numbers)
{
    if(pretty)
        out << label;
    size_t i = 0;
    for(uint32_t n : numbers) {
        if(i > 0)
            out << (pretty ? (i == 1 ? " (" : "/") : "|");
        out << n;
        ++i;
    }
    out << (pretty && numbers.size() > 1 ? ")\n" : "\n");
}

} // namespace

std::string Stats::getWidgetsInfo(int limit, bool pretty)
{
    // Marks from an earlier report must go before the tree is walked, or widgets detached since
    // then would pass as reached. Without a root nothing is marked, and every registered widget
    // counts as unused.
    for(StatsWidget* widget : m_widgets)
        widget->statsReached = false;
    StatsWidget* root = m_widgetRoot ? m_widgetRoot() : nullptr;
    WidgetNode tree;
    if(root)
        tree = buildWidgetTree(root);

    std::map<std::string, SourceCount> all, unused;
    uint32_t unusedCount = 0;
    for(StatsWidget* widget : m_widgets) {
        const std::string source = widget->statsSource();
        auto& entry = all[source];
        ++entry.widgets;
        entry.useCount += widget->statsUseCount();
        if(!widget->statsReached) {
            auto& lost = unused[source];
            ++lost.widgets;
            lost.useCount += widget->statsUseCount();
            ++unusedCount;
        }
    }

    std::ostringstream out;
    // Each counter is read once so that the difference agrees with the two totals beside it. Being
    // unsigned, the difference stays right even after the counters wrap.
    const uint32_t widgetsCreated = createdWidgets, widgetsDestroyed = destroyedWidgets;
    writeCounts(out, pretty, "Widgets: ", {widgetsCreated - widgetsDestroyed, widgetsDestroyed, widgetsCreated, unusedCount});
    const uint32_t texturesCreated = createdTextures, texturesDestroyed = destroyedTextures;
    writeCounts(out, pretty, "Textures: ", {texturesCreated - texturesDestroyed, texturesDestroyed, texturesCreated});
    const uint32_t creaturesCreated = createdCreatures, creaturesDestroyed = destroyedCreatures;
    writeCounts(out, pretty, "Creatures: ", {creaturesCreated - creaturesDestroyed, creaturesDestroyed, creaturesCreated});
    const uint32_t thingsCreated = createdThings, thingsDestroyed = destroyedThings;
    writeCounts(out, pretty, "Things: ", {thingsCreated - thingsDestroyed, thingsDestroyed, thingsCreated});

    out << "Active widgets (Widget|Childerns)" << "\n";
    if(root)
        writeWidgetTree(out, tree, 0, limit);

    out << (pretty ? "\n\nAll Widgets (Source|Widgets|UseCount)\n\n" : "AllWidgets|Source|Widgets|UseCount\n");
    writeSources(out, all, 20, limit);
    out << (pretty ? "\n\nUnused Widgets (Source|Widgets|UseCount)\n\n" : "UnusedWidgets|Source|Widgets|UseCount\n");
    // The threshold of -1 lets every source in, while the table above takes only those with more
    // than 20 widgets.
    writeSources(out, unused, -1, limit);
    return out.str();
}
