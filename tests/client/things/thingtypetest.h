#pragma once

#include "client/support/datwriter.h"

#include <client/things/sessionstate.h>
#include <client/things/thingtype.h>

#include <framework/core/filestream.h>

#include <gtest/gtest.h>

// Reads entries written by the fixture writer with the game's version and
// features set as the test says; the game is reset afterwards.
class ThingTypeFile : public testing::Test
{
protected:
    void TearDown() override
    {
        writableFeatures().reset();
        g_session.clientVersion = 0;
    }

    void useVersion(int version, bool feature18 = true, bool feature59 = false, bool feature71 = false)
    {
        g_session.clientVersion = version;
        writableFeatures().set(18, feature18);
        writableFeatures().set(59, feature59);
        writableFeatures().set(71, feature71);
        layout = datwriter::Layout::of(version, feature18, feature59, feature71);
    }

    // The entry read back; the whole entry must be used up.
    ThingTypePtr read(const datwriter::Entry& entry, ThingCategory category = ThingCategoryItem)
    {
        auto type = stdext::make_shared_object<ThingType>();
        readInto(type, datwriter::entryBytes(entry, layout, category == ThingCategoryCreature), category);
        return type;
    }

    void readInto(const ThingTypePtr& type, const std::string& bytes, ThingCategory category = ThingCategoryItem)
    {
        auto stream = stdext::make_shared_object<FileStream>("test.dat", bytes);
        type->unserialize(100, category, *stream);
        EXPECT_EQ(stream->tell(), stream->size()) << "entry not used up";
    }

    // The error text of reading the bytes, or "" when they read.
    std::string readError(const std::string& bytes, ThingCategory category = ThingCategoryItem)
    {
        try {
            auto stream = stdext::make_shared_object<FileStream>("test.dat", bytes);
            ThingType().unserialize(100, category, *stream);
        } catch(const stdext::exception& e) {
            return e.what();
        }
        return "";
    }

    datwriter::Layout layout;
};
