-- Start-up script of the engine's Lua state. It runs once, after the engine
-- has opened the libraries and registered its types, and before any other
-- script is loaded.
--
-- It defines the global table `oska`. The engine turns every script asset
-- into a table by calling oska.makeEnvironmentFile(path); the functions of
-- that table are the script's hooks (onInit, onUpdate, onCollisionEnter, ...).
-- Other engine parts add fields to `oska` later (for example oska.tweenSystem).

oska = oska or {}

-- Each script runs in an environment of its own: globals a script defines
-- land in its table, and everything else is looked up in the shared globals.
-- A script may also return a table explicitly; that table is then used.
function oska.makeEnvironmentFile(path)
    if type(path) ~= "string" then
        error("makeEnvironmentFile: expected a script path, got " .. type(path), 2)
    end
    local env = setmetatable({}, { __index = _G })
    -- Text only: precompiled chunks are refused.
    local chunk, err = loadfile(path, "t", env)
    if not chunk then
        error(err, 0)
    end
    local result = chunk()
    if type(result) == "table" then
        return result
    end
    return env
end

return oska
