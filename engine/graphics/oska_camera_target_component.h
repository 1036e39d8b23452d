#pragma once
// What the camera frames and follows.

namespace oska {

class Entity;

class CameraTargetComponent {
public:
    static constexpr int kComponentIndex = 5;
};

}  // namespace oska
