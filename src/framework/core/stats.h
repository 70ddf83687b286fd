#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

class StatsWidget;

// Tables of timed work, one per kind.
enum StatsType : int {
    StatsUnused0 = 0,
    StatsProcessing = 1, // steps of the processing thread
    StatsRender = 2,     // steps of the main thread
    StatsEvents = 3,     // events run by the dispatchers
    StatsLua = 4,        // calls into script functions
    StatsUnused5 = 5,
    StatsPackets = 6,    // server messages, by opcode
    StatsTypeCount = 7
};

// One timed call; times in microseconds.
struct StatsRecord
{
    int64_t time = 0;
    std::string name;
    std::string description;
};

struct StatsData
{
    uint32_t calls = 0;
    int64_t total = 0;
    std::string description;
};

class Stats
{
public:
    Stats();
    ~Stats();

    // Takes the record; calls over one millisecond stay in the slow list.
    void add(int type, std::unique_ptr<StatsRecord> record);
    // The same, allocating a record only when it is kept.
    void add(int type, std::string_view name, std::string_view description, int64_t time);
    // Several consecutive calls of one name timed together; over one
    // millisecond they stay in the slow list as one record ("N calls").
    void addCalls(int type, std::string_view name, uint32_t calls, int64_t time);

    int types() const { return StatsTypeCount; }
    std::string get(int type, int limit, bool pretty);
    // minTime in milliseconds.
    std::string getSlow(int type, int limit, int minTime, bool pretty);
    void clear(int type);
    void clearAll();
    void clearSlow(int type);

    // The object and widget report; runs on the processing thread.
    std::string getWidgetsInfo(int limit, bool pretty);
    void addWidget(StatsWidget* widget) { m_widgets.insert(widget); }
    void removeWidget(StatsWidget* widget) { m_widgets.erase(widget); }
    // Where the report finds the root of the widget tree (the UI's root widget).
    void setWidgetRootSource(StatsWidget* (*source)()) { m_widgetRoot = source; }

    int64_t getSleepTime() const { return m_sleepTime.load(std::memory_order_relaxed); }
    void resetSleepTime() { m_sleepTime = 0; }

    // Object counters, changed by the constructors and destructors of the counted kinds.
    std::atomic<uint32_t> createdWidgets{0}, destroyedWidgets{0};
    std::atomic<uint32_t> createdTextures{0}, destroyedTextures{0};
    std::atomic<uint32_t> createdThings{0}, destroyedThings{0};
    std::atomic<uint32_t> createdCreatures{0}, destroyedCreatures{0};

private:
    struct NameHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>()(name); }
    };
    struct Table
    {
        std::unordered_map<std::string, StatsData, NameHash, std::equal_to<>> data;
        std::list<std::unique_ptr<StatsRecord>> slow;
        int64_t start = 0;
    };

    StatsData& entry(Table& table, std::string_view name, std::string_view description);
    void keepSlow(Table& table, std::unique_ptr<StatsRecord> record);

    std::unordered_set<StatsWidget*> m_widgets;
    StatsWidget* (*m_widgetRoot)() = nullptr;
    std::atomic<int64_t> m_sleepTime{0};
    Table m_tables[StatsTypeCount];
    std::mutex m_mutex;
};

extern Stats g_stats;

// Times the scope it lives in into one table of g_stats. The name must outlive it.
class StatsScopeTimer
{
public:
    StatsScopeTimer(int type, std::string_view name, std::string_view description = {});
    ~StatsScopeTimer();
    StatsScopeTimer(const StatsScopeTimer&) = delete;
    StatsScopeTimer& operator=(const StatsScopeTimer&) = delete;

private:
    int m_type;
    std::string_view m_name;
    std::string_view m_description;
    int64_t m_start;
};

// Times a sequence of calls into one table of g_stats with one clock reading
// per run of consecutive calls of the same name (the tables keep totals by
// name, so nothing is lost unless a run of several calls is slow).
class StatsRunTimer
{
public:
    explicit StatsRunTimer(int type) : m_type(type) {}
    ~StatsRunTimer() { finish(); }
    StatsRunTimer(const StatsRunTimer&) = delete;
    StatsRunTimer& operator=(const StatsRunTimer&) = delete;

    // Before a call: a different name ends the run so far.
    void next(std::string_view name);
    // Records the run so far (also done at destruction).
    void finish();

private:
    int m_type;
    std::string m_name;
    uint32_t m_calls = 0;
    int64_t m_start = 0;
};

// Stopwatch in whole milliseconds.
class Timer
{
public:
    Timer() { restart(); }
    void restart();
    int64_t ticksElapsed() const;

private:
    int64_t m_start;
};
