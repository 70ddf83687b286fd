#pragma once

#include <client/things/creature.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <unordered_map>

// The creatures the client knows, by id, and the order they were last
// seen in: when they became known, or when a search for the oldest found
// them kept.
class KnownCreatures
{
public:
    const std::map<uint32_t, CreaturePtr>& byId() const { return m_byId; }
    size_t size() const { return m_byId.size(); }
    bool empty() const { return m_byId.empty(); }
    CreaturePtr find(uint32_t id) const;
    // Adds the creature, or puts it in the place of the one of its id; it is the newest.
    void add(const CreaturePtr& creature);
    void remove(uint32_t id);
    void clear();
    // Forgets the oldest creatures that keep does not hold, until at most
    // limit are known; the newest is never forgotten, and a kept one counts
    // as seen now. Each creature is asked at most once. How many went.
    size_t forgetOldest(size_t limit, const std::function<bool(Creature&)>& keep);

private:
    std::map<uint32_t, CreaturePtr> m_byId;
    // Ids, oldest first.
    std::list<uint32_t> m_age;
    std::unordered_map<uint32_t, std::list<uint32_t>::iterator> m_ageOf;
};
