#pragma once
// An entity's named sound effects: each name maps to an audio asset, and
// requests by name go to the audio system for the asset behind the name.
// Every fixed step the audio system moves the fades and sweeps of each effect
// and, while is_playing is set, keeps the effects unpaused.

#include <string>
#include <utility>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/data_structures/oska_hash_table.h"

namespace oska {

class AudioStream;
class AudioSystem;
class Entity;

class AudioComponent {
public:
    static constexpr int kComponentIndex = 3;
    using SoundTable = HashTable<std::string, AssetHandle<AudioStream>, 128>;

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

    // Plays the named sound through the engine's audio system; a missing name
    // or a name without a sound is logged as a warning.
    void playEffect(std::string name);
    // The operations below do nothing when the name is missing or has no sound.
    void stopEffect(std::string name);
    void setEffectVolume(std::string name, int volume, int speed);
    void setEffectPitch(std::string name, int pitch, unsigned speed);
    void setEffectVariation(std::string name, int percent);
    void setEffectOwner(std::string name, Entity* entity);
    void slowStopEffect(std::string name, unsigned speed);
    void setEffectLowPassFilter(std::string name, float percent, unsigned speed);
    void setEffectHighPassFilter(std::string name, float percent, unsigned speed);
    void clearEffectFilter(std::string name, unsigned speed);

private:
    // The named sound (when it holds an asset) and the engine's audio system
    // (when there is one), or null.
    const AssetHandle<AudioStream>* soundFor(const std::string& name, AudioSystem** system);

    Entity* m_owner = nullptr;
};

}  // namespace oska
