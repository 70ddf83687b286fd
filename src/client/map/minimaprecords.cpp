/*
 * Each read loads one atomic pointer to the connected source; with none connected it falls back to
 * a shared constant record, so a returned reference is valid in both cases.
 */
#include "minimaprecords.h"

#include <atomic>

namespace {

const MinimapTile defaultRecord{};
std::atomic<MinimapRecordSource*> recordSource{nullptr};

} // namespace

void setMinimapRecordSource(MinimapRecordSource* source) { recordSource.store(source); }

const MinimapTile& getMinimapRecord(const Position& position)
{
    MinimapRecordSource* source = recordSource.load();
    return source ? source->getTile(position) : defaultRecord;
}

MinimapTile copyMinimapRecord(const Position& position)
{
    MinimapRecordSource* source = recordSource.load();
    return source ? source->copyTile(position) : defaultRecord;
}
