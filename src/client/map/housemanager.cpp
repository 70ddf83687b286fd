/*
 * Keeps a flat list of houses, searched front to back by id or name, and moves it between memory
 * and an XML file. Loading finds or makes a house for each element by its id and then fills in the
 * attributes, so a file can also update houses that are already listed. Exceptions from reading
 * and writing end in load and save, which log them; a direct call of readXml lets them through to
 * its caller. Saving follows the current list order.
 */
#include "housemanager.h"
#include <client/things/clientglobalorder.h>
#include "xmlvalues.h"

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <tinyxml.h>

#include <algorithm>

VK_CLIENT_GLOBAL(Houses) HouseManager g_houses;

HousePtr HouseManager::getHouse(uint32_t id) const
{
    const auto it = std::find_if(m_houses.begin(), m_houses.end(), [id](const HousePtr& house) { return house->getId() == id; });
    return it != m_houses.end() ? *it : nullptr;
}

HousePtr HouseManager::getHouseByName(const std::string& name) const
{
    const auto it = std::find_if(m_houses.begin(), m_houses.end(),
                                 [&name](const HousePtr& house) { return house->getName() == name; });
    return it != m_houses.end() ? *it : nullptr;
}

void HouseManager::addHouse(const HousePtr& house)
{
    // The id is compared only at this point, so it must be set before the house is added; a later
    // setId is not checked against the list.
    if(house && !getHouse(house->getId()))
        m_houses.push_back(house);
}

void HouseManager::removeHouse(uint32_t id)
{
    const auto it = std::find_if(m_houses.begin(), m_houses.end(), [id](const HousePtr& house) { return house->getId() == id; });
    if(it != m_houses.end())
        m_houses.erase(it);
}

std::vector<HousePtr> HouseManager::filterHouses(uint32_t townId) const
{
    // The new list shares its House objects with the manager: a changed house shows in both, a
    // changed list does not.
    std::vector<HousePtr> houses;
    std::copy_if(m_houses.begin(), m_houses.end(), std::back_inserter(houses),
                 [townId](const HousePtr& house) { return house->getTownId() == townId; });
    return houses;
}

// Upper case comes before lower case in this order: "Zoo" stands before "abbey".
void HouseManager::sort()
{
    // std::string compares its bytes as unsigned char.
    std::stable_sort(m_houses.begin(), m_houses.end(),
                     [](const HousePtr& a, const HousePtr& b) { return a->getName() < b->getName(); });
}

void HouseManager::load(const std::string& file)
{
    // The list is not cleared first, so the file's houses join those already there.
    try {
        readXml(g_resources.loadFile(file), file);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s': %s", file, e.what()));
    }
    sort();
}

void HouseManager::readXml(const std::string& text, const std::string& file)
{
    TiXmlDocument document;
    std::string error;
    if(!xmlvalues::parse(document, text, error))
        stdext::throw_exception(stdext::format("failed to load '%s': %s (House XML)", file, error));
    const TiXmlElement* root = document.FirstChildElement();
    // A document without any element gives a null root and fails like a wrong tag.
    if(!root || root->ValueStr() != "houses")
        stdext::throw_exception("invalid root tag name");

    // Only elements are visited, so XML comments and text between the houses do not reach the tag
    // check.
    for(const TiXmlElement* element = root->FirstChildElement(); element; element = element->NextSiblingElement()) {
        if(element->ValueStr() != "house")
            stdext::throw_exception("invalid house tag.");
        const uint32_t id = xmlvalues::unsignedInteger(*element, "houseid");
        // A repeated id leads back to the same house, and the later element overwrites the earlier
        // one.
        HousePtr house = getHouse(id);
        if(!house) {
            house = stdext::make_shared_object<House>(id, "", Position());
            addHouse(house);
        }
        readHouse(*house, *element);
    }
}

// Sets each attribute but the id, also those the element lacks, so an existing house keeps only
// its id, tiles and doors from before.
void HouseManager::readHouse(House& house, const TiXmlElement& element)
{
    std::string name = xmlvalues::text(element, "name");
    // The substitute is stored like a real name: house 12 is then found, sorted and saved as
    // "Unnamed house #12".
    if(name.empty())
        name = stdext::format("Unnamed house #%lu", static_cast<unsigned long>(house.getId()));
    house.setName(name);
    house.setRent(xmlvalues::unsignedInteger(element, "rent"));
    house.setSize(xmlvalues::unsignedInteger(element, "size"));
    house.setTownId(xmlvalues::unsignedInteger(element, "townid"));
    // Only the value 1 makes a guild hall; 2 counts as false.
    house.setGuildHall(xmlvalues::integer(element, "guildhall") == 1);
    // Unlike in the constructor, validity is not asked here, so an invalid position replaces an
    // earlier entry.
    house.setEntry(Position(xmlvalues::integer(element, "entryx"), xmlvalues::integer(element, "entryy"),
                            static_cast<int16_t>(xmlvalues::integer(element, "entryz"))));
}

void HouseManager::save(const std::string& file)
{
    try {
        TiXmlDocument document;
        // LinkEndChild hands the node to its parent, and the document deletes the whole tree at
        // the end of the scope, so linked nodes need no delete.
        document.LinkEndChild(new TiXmlDeclaration("", "", ""));
        auto* root = new TiXmlElement("houses");
        document.LinkEndChild(root);
        for(const HousePtr& house : m_houses) {
            auto* element = new TiXmlElement("house");
            const Position entry = house->getEntry();
            // The attribute names must stay the same as those readXml and readHouse ask for, or a
            // saved value is lost on the next load.
            element->SetAttribute("name", house->getName());
            element->SetAttribute("houseid", xmlvalues::numberText(house->getId()));
            element->SetAttribute("entryx", xmlvalues::numberText(entry.x));
            element->SetAttribute("entryy", xmlvalues::numberText(entry.y));
            element->SetAttribute("entryz", xmlvalues::numberText(entry.z));
            element->SetAttribute("rent", xmlvalues::numberText(house->getRent()));
            element->SetAttribute("townid", xmlvalues::numberText(house->getTownId()));
            element->SetAttribute("size", xmlvalues::numberText(house->getSize()));
            element->SetAttribute("guildhall", house->isGuildHall() ? "1" : "0");
            root->LinkEndChild(element);
        }
        xmlvalues::save(document, file, "failed to save houses XML %s: %s");
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to save '%s': %s", file, e.what()));
    }
}
