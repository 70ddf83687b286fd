/*
 * Copies the items of a draw queue into plain structs and can build equal items from them in
 * another queue. take() reads a queue, picking the struct by each item's exact type, and
 * recordInto() replays the structs in their original order through one overload per kind. Light
 * views need more than a constructor call: their sources and shaded tiles are read out and put
 * back one by one. Two copies can be compared, which shows whether a replayed queue holds the same
 * as the one it came from.
 */
#pragma once

// The map view benchmark's recording baseline: the items of recorded queues
// kept as plain values, and recorded again the plainest way: each one made
// in a fresh queue from what it holds, in order, with no map to walk, no
// frame to find and no text to lay out.
#include <client/map/lightview.h>
#include <client/things/drawqueueitemoutfit.h>

#include <framework/graphics/drawqueue.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

class PlainDrawItems
{
public:
    struct TexturedRect
    {
        Rect dest;
        TexturePtr texture;
        Rect src;
        Color color;
        bool operator==(const TexturedRect&) const = default;
    };
    struct Outfit
    {
        Rect dest;
        TexturePtr texture;
        Rect src;
        Point offset;
        uint32_t colors = 0;
        Color color;
        bool centered = false;
        bool operator==(const Outfit&) const = default;
    };
    struct FilledRect
    {
        Rect dest;
        Color color;
        bool operator==(const FilledRect&) const = default;
    };
    struct Text
    {
        Point pos;
        TexturePtr texture;
        uint64_t key = 0;
        Color color;
        bool shadow = false;
        std::string shader;
        bool operator==(const Text&) const = default;
    };
    struct ColoredText
    {
        Point pos;
        TexturePtr texture;
        uint64_t key = 0;
        ColorRuns colors;
        std::string shader;
        bool operator==(const ColoredText&) const = default;
    };
    // One tile of the light view whose firstLight is not 0; index is its position in the view's
    // list of tile shades.
    struct ShadedTile
    {
        size_t index = 0;
        uint64_t firstLight = 0;
        bool operator==(const ShadedTile&) const = default;
    };
    // The ambient light as the view passes it (palette colour and intensity),
    // which the light view keeps only scaled.
    struct Ambient
    {
        uint8_t color = 0;
        uint8_t intensity = 0;
    };
    struct Lights
    {
        TexturePtr texture;
        Size mapSize;
        Rect dest;
        Rect src;
        // Needed to construct the view again, since the scaled globalLight cannot be passed to the
        // constructor.
        Ambient ambient;
        // Read from the view for comparison only; record() does not use it.
        Color globalLight;
        std::vector<Light> sources;
        std::vector<ShadedTile> shadedTiles;
        // ambient is left out because it comes from the caller of take() and not from the view.
        // The light the view really holds is compared through globalLight.
        bool operator==(const Lights& other) const
        {
            return texture == other.texture && mapSize == other.mapSize && dest == other.dest && src == other.src &&
                   globalLight == other.globalLight && sources == other.sources && shadedTiles == other.shadedTiles;
        }
    };
    using Item = std::variant<TexturedRect, Outfit, FilledRect, Text, ColoredText, Lights>;

    // The queue's items; false, with the kind named in error, for an item of
    // a kind kept nowhere here.
    bool take(const DrawQueue& queue, const Ambient& ambient, std::string& error)
    {
        // Each call starts afresh. If it fails, the items before the unknown one stay in m_items,
        // so the content is to be used only after a true result.
        m_items.clear();
        m_items.reserve(queue.items.size());
        for(const DrawQueueItemPtr& queued : queue.items) {
            const DrawQueueItem& item = *queued;
            // typeid of a reference gives the dynamic type, and the comparisons are exact. A class
            // derived from one of these kinds thus ends in the error branch instead of being
            // copied as its base with its own fields lost. The match also makes the static casts
            // below valid.
            const std::type_info& kind = typeid(item);
            if(kind == typeid(DrawQueueItemTexturedRect)) {
                const auto& rect = static_cast<const DrawQueueItemTexturedRect&>(item);
                m_items.emplace_back(TexturedRect{rect.dest, rect.texture, rect.src, rect.color});
            } else if(kind == typeid(DrawQueueItemOutfit)) {
                const auto& outfit = static_cast<const DrawQueueItemOutfit&>(item);
                m_items.emplace_back(Outfit{outfit.dest, outfit.texture, outfit.src, outfit.offset, outfit.colors, outfit.color,
                                         outfit.centered});
            } else if(kind == typeid(DrawQueueItemFilledRect)) {
                const auto& rect = static_cast<const DrawQueueItemFilledRect&>(item);
                m_items.emplace_back(FilledRect{rect.dest, rect.color});
            } else if(kind == typeid(DrawQueueItemText)) {
                const auto& text = static_cast<const DrawQueueItemText&>(item);
                m_items.emplace_back(Text{text.pos, text.texture, text.key, text.color, text.shadow, text.shader});
            } else if(kind == typeid(DrawQueueItemTextColored)) {
                const auto& text = static_cast<const DrawQueueItemTextColored&>(item);
                m_items.emplace_back(ColoredText{text.pos, text.texture, text.key, text.colors, text.shader});
            } else if(kind == typeid(LightView)) {
                m_items.emplace_back(lightsOf(static_cast<const LightView&>(item), ambient));
            } else {
                // The name is the implementation's own spelling of the type, which with GCC is
                // mangled.
                error = std::string("no plain copy of a recorded ") + kind.name();
                return false;
            }
        }
        return true;
    }

    // The kept items into queue, in order.
    void recordInto(DrawQueue& queue) const
    {
        // The stored type selects the record() overload. A new kind needs a struct, a place in
        // Item, a branch in take() and an overload; without the last, this line does not compile.
        for(const Item& item : m_items)
            std::visit([&queue](const auto& kept) { record(queue, kept); }, item);
    }

    size_t size() const { return m_items.size(); }
    // Equal means the same number of items, with the same kinds and values in the same order.
    bool operator==(const PlainDrawItems&) const = default;

private:
    // Reads a view through its getters; ambient is handed in because the view cannot give it back.
    // The closing empty braces leave shadedTiles to the loop.
    static Lights lightsOf(const LightView& view, const Ambient& ambient)
    {
        Lights lights{view.texture, view.getMapSize(), view.getDestRect(), view.getSrcRect(), ambient, view.getGlobalLight(),
                      view.getLightSources(), {}};
        const std::vector<TileShade>& shades = view.getTileShades();
        for(size_t i = 0; i < shades.size(); ++i) {
            // Only tiles that differ from 0 are kept, with their index: values 0, 0, 5, 0 become
            // the single entry {2, 5}. A large, mostly unshaded map thus costs little to store and
            // replay.
            if(shades[i].firstLight != 0)
                lights.shadedTiles.push_back({i, shades[i].firstLight});
        }
        return lights;
    }

    static void record(DrawQueue& queue, const TexturedRect& rect)
    {
        queue.emplace<DrawQueueItemTexturedRect>(rect.dest, rect.texture, rect.src, rect.color);
    }
    static void record(DrawQueue& queue, const Outfit& outfit)
    {
        queue.emplace<DrawQueueItemOutfit>(outfit.dest, outfit.texture, outfit.src, outfit.offset, outfit.colors,
                                           outfit.color, outfit.centered);
    }
    static void record(DrawQueue& queue, const FilledRect& rect) { queue.emplace<DrawQueueItemFilledRect>(rect.dest, rect.color); }
    static void record(DrawQueue& queue, const Text& text)
    {
        queue.emplace<DrawQueueItemText>(text.pos, text.texture, text.key, text.color, text.shadow, text.shader);
    }
    static void record(DrawQueue& queue, const ColoredText& text)
    {
        queue.emplace<DrawQueueItemTextColored>(text.pos, text.texture, text.key, text.colors, text.shader);
    }
    static void record(DrawQueue& queue, const Lights& lights)
    {
        // Held in a local pointer first, because sources and tiles still have to be added through
        // LightView's own methods before it joins the queue.
        auto view = std::make_unique<LightView>(lights.texture, lights.mapSize, lights.dest, lights.src, lights.ambient.color,
                                                lights.ambient.intensity);
        // Added in the kept order, which matters for equality since the source lists are compared
        // element by element.
        for(const Light& light : lights.sources)
            view->addLightSource(light.pos, light.color, light.intensity, light.tile);
        // Tiles not listed are left as the new view has them.
        for(const ShadedTile& tile : lights.shadedTiles)
            view->setFirstLight(tile.index, tile.firstLight);
        // Ownership passes to the queue here, so view must not be used afterwards.
        queue.items.push_back(std::move(view));
    }

    // In drawing order, which recordInto() has to preserve because later items may cover earlier
    // ones.
    std::vector<Item> m_items;
};
