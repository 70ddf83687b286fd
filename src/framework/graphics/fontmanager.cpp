/*
 * Keeps the loaded fonts in a list searched by name, with a default font handed out when a name is
 * unknown. Importing moves to the main thread, parses the file and only then publishes the
 * finished font under the lock. The mutex is not recursive, so the methods here call one another
 * only while they do not hold it.
 */
#include "fontmanager.h"

#include <framework/core/eventdispatcher.h>
#include <framework/stdext/globalorder.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/markup/vkmldocument.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <exception>

VK_GLOBAL(Fonts) FontManager g_fonts;

FontManager::FontManager() : m_defaultFont(new BitmapFont("emptyfont")) {}

void FontManager::importFont(const std::string& file)
{
    if(std::this_thread::get_id() != m_mainThread) {
        // The call returns before the font is loaded, so a caller on another thread cannot count
        // on finding it right away.
        graphicsDispatcher.addEvent("FontManager::importFont", [this, file] { importFont(file); });
        return;
    }

    const std::string path = g_resources.guessFilePath(file, "vkfont");
    try {
        const VKMLDocumentPtr doc = VKMLDocument::parse(path);
        const VKMLNodePtr fontNode = doc->at("Font");
        const std::string name = fontNode->valueAt<std::string>("name");
        // The first font of a name stays; importing the same name again changes nothing, not even
        // the default.
        if(fontExists(name))
            return;

        const BitmapFontPtr font(new BitmapFont(name));
        font->load(fontNode);
        const bool makeDefault = fontNode->valueAt<bool>("default", false);

        // The font is loaded before the lock is taken, so lookups do not wait for it and never see
        // it half loaded. If loading throws, the list is unchanged.
        std::lock_guard lock(m_mutex);
        m_fonts.push_back(font);
        if(!m_defaultFont || makeDefault)
            m_defaultFont = font;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Unable to load font from file '%s': %s", path, e.what()));
    }
}

void FontManager::clearFonts()
{
    const BitmapFontPtr emptyFont(new BitmapFont("emptyfont"));
    std::lock_guard lock(m_mutex);
    m_fonts.clear();
    m_defaultFont = emptyFont;
    m_reportedMissing.clear();
}

BitmapFontPtr FontManager::findFont(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_fonts.begin(), m_fonts.end(), [&](const BitmapFontPtr& font) { return font->name == name; });
    return it == m_fonts.end() ? nullptr : *it;
}

bool FontManager::fontExists(const std::string& name) { return findFont(name) != nullptr; }

BitmapFontPtr FontManager::getFont(const std::string& name)
{
    if(BitmapFontPtr font = findFont(name))
        return font;
    bool firstMiss = false;
    {
        std::lock_guard lock(m_mutex);
        // insert reports true only when the name was not in the set yet, so of several threads
        // missing the same name just one logs it.
        firstMiss = m_reportedMissing.insert(name).second;
    }
    // Every text and creature asks again: once is enough to tell.
    if(firstMiss)
        g_logger.error(stdext::format("font '%s' not found", name));
    return getDefaultFont();
}

BitmapFontPtr FontManager::getDefaultFont()
{
    std::lock_guard lock(m_mutex);
    return m_defaultFont;
}

void FontManager::setDefaultFont(const std::string& name)
{
    // This must come before the lock, which getFont takes itself. An unknown name yields the
    // current default, so the default then stays as it is.
    const BitmapFontPtr font = getFont(name);
    std::lock_guard lock(m_mutex);
    m_defaultFont = font;
}

void FontManager::terminate()
{
    // The fonts are moved into locals that outlive the inner block, so their references are
    // dropped after the mutex is released. Afterwards the default is null, and getFont can return
    // null until a font is imported or the fonts are cleared.
    std::vector<BitmapFontPtr> fonts;
    BitmapFontPtr defaultFont;
    {
        std::lock_guard lock(m_mutex);
        fonts.swap(m_fonts);
        defaultFont.swap(m_defaultFont);
    }
}
