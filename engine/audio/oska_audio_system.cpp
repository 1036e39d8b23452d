#include "engine/audio/oska_audio_system.h"

#include "engine/data_structures/oska_log.h"

namespace oska {

void AudioSystem::onInitialize(Engine&) {
    const audio::Result result = m_device.init(64);
    if (result != audio::Result::Ok) {
        OSKA_ERROR("AUDIO INIT ERROR %d: %s", static_cast<int>(result), audio::resultText(result));
    }
}

void AudioSystem::onDeInitialize(Engine&) {
    m_loadedSounds.clear();
    m_device.close();
}

}  // namespace oska
