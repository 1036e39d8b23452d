#pragma once
// An animatable property by path, with the functions that write and read it.

#include <string>

#include "engine/animation/oska_timeline_track.h"

namespace oska {

struct TimelineGenerator {
    TimelineGenerator() = default;
    TimelineGenerator(const char* path, TrackApplier applier, TrackSampler sampler)
        : path(path), applier(std::move(applier)), sampler(std::move(sampler)) {}

    std::string path;  // e.g. "Sprite/color/r"; unique in the system's list
    TrackApplier applier;
    TrackSampler sampler;
};

}  // namespace oska
