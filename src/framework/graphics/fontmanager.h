#pragma once

#include "bitmapfont.h"

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The loaded bitmap fonts by name, and the default font. Imports run on the
// main thread; lookups come from the processing thread too, so both go
// through one lock.
class FontManager
{
public:
    FontManager();

    // Loads a ".vkfont" description; from another thread it is posted to the main thread.
    void importFont(const std::string& file);
    // Forgets every font, and which missing names were told; an unloaded
    // "emptyfont" becomes the default.
    void clearFonts();
    bool fontExists(const std::string& name);
    // The font of that name, or the default font; a missing name is logged once.
    BitmapFontPtr getFont(const std::string& name);
    BitmapFontPtr getDefaultFont();
    void setDefaultFont(const std::string& name);
    // Drops every font, the default one included.
    void terminate();

private:
    BitmapFontPtr findFont(const std::string& name);

    std::vector<BitmapFontPtr> m_fonts;
    BitmapFontPtr m_defaultFont;
    std::set<std::string> m_reportedMissing;
    std::mutex m_mutex;
    // Globals are made by the main thread.
    const std::thread::id m_mainThread = std::this_thread::get_id();
};

extern FontManager g_fonts;
