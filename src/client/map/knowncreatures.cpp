/*
 * Holds the creatures in three containers that must change together: the map by id, the list of
 * ids by age, and a table from id to list node, which spares add and remove a search through the
 * list. Looking a creature up does not make it newer.
 */
#include "knowncreatures.h"

CreaturePtr KnownCreatures::find(uint32_t id) const
{
    const auto found = m_byId.find(id);
    return found != m_byId.end() ? found->second : nullptr;
}

void KnownCreatures::add(const CreaturePtr& creature)
{
    const uint32_t id = creature->getId();
    m_byId[id] = creature;
    // A new id gets an empty iterator that is filled in at once; for a known id the node is moved,
    // which keeps its iterator valid.
    const auto [age, added] = m_ageOf.try_emplace(id);
    if(added)
        age->second = m_age.insert(m_age.end(), id);
    else
        m_age.splice(m_age.end(), m_age, age->second);
}

void KnownCreatures::remove(uint32_t id)
{
    const auto age = m_ageOf.find(id);
    if(age == m_ageOf.end())
        return;
    // The list node goes first, as its iterator is stored in the entry erased next.
    m_age.erase(age->second);
    m_ageOf.erase(age);
    m_byId.erase(id);
}

void KnownCreatures::clear()
{
    m_byId.clear();
    m_age.clear();
    m_ageOf.clear();
}

size_t KnownCreatures::forgetOldest(size_t limit, const std::function<bool(Creature&)>& keep)
{
    // Beyond this check at least one id is listed, so the subtraction below cannot wrap.
    if(m_byId.size() <= limit)
        return 0;
    size_t forgotten = 0;
    // Kept ones go behind the newest, which is reached after all the others.
    const size_t others = m_age.size() - 1;
    // With ids 1, 2, 3, a limit of 1 and 1 kept, 1 moves behind 3, 2 is forgotten and the loop
    // ends with two still known.
    for(size_t asked = 0; asked < others && m_byId.size() > limit; ++asked) {
        const uint32_t id = m_age.front();
        const auto known = m_byId.find(id);
        if(keep(*known->second)) {
            m_age.splice(m_age.end(), m_age, m_age.begin());
            continue;
        }
        m_byId.erase(known);
        m_ageOf.erase(id);
        m_age.pop_front();
        ++forgotten;
    }
    return forgotten;
}
