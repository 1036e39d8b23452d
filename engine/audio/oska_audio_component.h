#pragma once
// An entity's named sound effects: each name maps to an audio asset, and
// requests by name go to the audio system for the asset behind the name.

#include <string>
#include <utility>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/data_structures/oska_hash_table.h"

namespace oska {

class AudioStream;
class Entity;

class AudioComponent {
public:
    static constexpr int kComponentIndex = 3;
    using SoundTable = HashTable<std::string, AssetHandle<AudioStream>, 128>;

    // Where playEffect sends a sound; installed by the audio system. Without
    // one, a sound that exists is simply not played.
    using PlayHandler = void (*)(const AssetHandle<AudioStream>& sound);
    static void setPlayHandler(PlayHandler handler);
    static PlayHandler playHandler();

    SoundTable handles;       // effects by name
    bool is_playing = false;  // while set the audio system keeps every effect resumed

    Entity* owner() const { return m_owner; }
    void setOwner(Entity* owner) { m_owner = owner; }

    // Adds the name with an empty sound; an existing name keeps its sound.
    void addEffect(std::string name) { tryAddEffect(std::move(name)); }
    // True when the name was new.
    bool tryAddEffect(std::string name);
    // The sound under the name, or null.
    AssetHandle<AudioStream>* findEffect(std::string name);
    // Plays the named sound through the audio system; a missing name or a
    // sound that is not loaded is logged as a warning.
    void playEffect(std::string name);

private:
    Entity* m_owner = nullptr;
};

}  // namespace oska
