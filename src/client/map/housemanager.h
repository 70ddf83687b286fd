#pragma once

#include "house.h"

#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;

// The houses of the loaded map, in insertion order until sorted, and their
// XML file. Lookups of absent houses answer null.
class HouseManager
{
public:
    void clear() { m_houses.clear(); }
    // The house file through the resources; errors are logged, what was read
    // stays, and the list is sorted in every case.
    void load(const std::string& file);
    // The same over the file's text, without the sort; throws on bad data.
    void readXml(const std::string& text, const std::string& file);
    // Written to "data" + file on the host file system; errors are logged.
    void save(const std::string& file);

    HousePtr getHouse(uint32_t id) const;
    // Exact, case-sensitive match.
    HousePtr getHouseByName(const std::string& name) const;
    // Ignored when a house with the same id is listed.
    void addHouse(const HousePtr& house);
    // Erases the first house with the id.
    void removeHouse(uint32_t id);
    std::vector<HousePtr> getHouseList() const { return m_houses; }
    // The houses of the town, in list order.
    std::vector<HousePtr> filterHouses(uint32_t townId) const;
    // By name, byte-wise ascending; equal names keep their order.
    void sort();

private:
    static void readHouse(House& house, const TiXmlElement& element);

    std::vector<HousePtr> m_houses;
};

extern HouseManager g_houses;
