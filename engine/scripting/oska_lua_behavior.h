#pragma once
// The behaviour through which an entity runs Lua scripts: one per entity,
// holding any number of scripts, each with an instance table of its own.

#include <string>
#include <vector>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/scripting/oska_lua_ref.h"

namespace oska {

// A script path as a level, a prefab or a script gives it, resolved like every
// other asset: relative to the working folder and inside its assets folder,
// in the form the folder scan registers ('/' separators, no "." or ".."
// steps). Empty for a path that is absolute or leads out of the assets folder.
std::string scriptPathInsideAssets(std::string given);

class LuaBehavior final : public Behavior {
public:
    explicit LuaBehavior(Entity* owner);
    ~LuaBehavior() override;

    const char* getName() const override { return "Lua Behavior"; }
    void onKeyDown(const KeyEvent& key) override;
    void onKeyHeld(const KeyEvent& key) override;
    void onKeyUp(const KeyEvent& key) override;
    void onUpdate(float dt) override;
    void onCollisionEnter(const CollisionEvent& event) override;
    void onCollisionStay(const CollisionEvent& event) override;
    void onCollisionExit(const CollisionEvent& event) override;
    void onEvent(const Event& event) override;
    // Per script: a button "X" that removes it (after its "onDeInit") and a
    // tree node labelled with its path that runs its "onInspect" while open
    // (a switched-off script shows its path and why, and runs nothing).
    void onInspect() override;
    void deserialize(JsonValue& data) override;
    void serialize(JsonValue& out) override;

    // Attaches a script (its table is the asset's payload) and runs its
    // "onInit"; a script already attached is skipped.
    void addScript(const AssetHandle<LuaRef>& script);
    // Detaches script i after its "onDeInit" (the editor's remove button):
    // the last script takes its place. False when the hook destroyed the
    // behaviour.
    bool removeScript(std::size_t index);
    const std::vector<AssetHandle<LuaRef>>& scripts() const { return m_scripts; }
    // The file script i came from; empty for none.
    std::string scriptFilePath(std::size_t index) const;
    const std::vector<LuaRef>& instances() const { return m_instances; }
    // Whether script i was switched off for this entity: a call of one of its
    // hooks ran longer than the script time limit and was stopped (logged
    // once). From then on only its "onIO" runs, so that its data is kept.
    bool scriptSwitchedOff(std::size_t index) const {
        return index < m_switchedOff.size() && m_switchedOff[index];
    }

    // Whether script i's table holds a function of that name.
    bool scriptHasFunction(std::size_t index, const char* name) const;

private:
    // Pushes the hook's own arguments and returns how many.
    using ArgumentPusher = int (*)(lua_State* L, const void* data);
    // Calls the named function of every script; a script error is logged
    // once in one line ("ERR: (%s) in <hook> of the script [..] for the
    // entity [..]", see ScriptEnvironment::reportScriptFailure) and stops that
    // script's call alone: the scripts after it still run theirs. A call
    // stopped for its time switches its script off. False when a script
    // failed, or when a hook destroyed this behaviour (then nothing of it may
    // be touched).
    bool callHook(const char* name, ArgumentPusher push = nullptr, const void* data = nullptr);
    // `completed`, when given, is set when the hook was called and returned.
    bool callHookOn(std::size_t index, const char* name, ArgumentPusher push = nullptr, const void* data = nullptr,
                    bool* completed = nullptr);
    // As callHookOn, for one script, reporting whether the behaviour lives on
    // (and in `ran`, when given, whether the hook was called and returned).
    bool callHookGuarded(std::size_t index, const char* name, ArgumentPusher push, const void* data,
                         bool* ran = nullptr);
    // Read from content: says each key of the data that names a script
    // (".lua") neither listed nor attached, and each key of a script's data
    // not among the keys its onIO read (all of them for a script without
    // onIO), as a field of no such name.
    void sayDataOfUnlistedScripts(const JsonValue& data, const std::vector<std::string>& listed) const;
    static void sayKeysNotRead(const JsonValue& member, const std::vector<std::string>& keysRead);

    std::vector<AssetHandle<LuaRef>> m_scripts;
    std::vector<LuaRef> m_instances;
    std::vector<bool> m_switchedOff;  // per script, as m_instances
    // Set while a hook runs: the destructor marks it so the running call
    // stops touching the behaviour.
    bool* m_destroyedFlag = nullptr;
};

}  // namespace oska
