#!/usr/bin/env python3
"""Writes the first draft of assets/areas/NewMainLevel.area.json.

The level was generated once with this script, loaded by the engine and saved
once (so the file is exactly what Area::save writes); after that the JSON is
the source and is edited in the editor or by hand. Run this only to start the
layout over:

  python3 tools/make_main_level.py > assets/areas/NewMainLevel.area.json

then load the file in the engine and save it once. The players' movement adds
a "Jump Trail" child at load; a child made that way is named against the whole
area, so Player Two's is saved as "Jump Trail (1)": rename it "Jump Trail" in
the saved file, or every load adds another trail.

Layout (world y points down; the ground's top is at y = 4):
  x 0..60     start: both players, one-way ledges, a health pickup
  x 60..130   two angled drones, an electrified ledge
  x 140..230  a step to jump, floating platforms, the turret, barbed wire
  x 240..320  burst-fire drones and a bomber
  x 340..410  checkpoint, health station, health pickup
  x 420..500  shotgun and gatling (shielded) drones, the door and its button
  x 500..570  shoot-juke and suicide drones
  x 600..640  the arena: it locks with two drones inside
  x 660..700  the spawner drone
  x 740..820  the boss
  x 860..880  the win gate (the teleport cheat lands at x 863..866)
"""
import json
import sys

GROUND_TOP = 4.0
BULLET = "assets/prefabs/Enemies/Bullet_Basic.prefab.json"
M = "assets/materials/"

# Collision families.
DRONE, ENEMY_BULLET, PLATFORM, PLAYER = 1, 2, 4, 8
DESTRUCTABLE, HEALTHSTATION, BARBED = 16, 32, 64
PLAYER_BULLET, ZIVI, RIDIZEV, SOLID = 128, 512, 1024, 2048
PLAYER_AGAINST = DRONE | ENEMY_BULLET | PLATFORM | DESTRUCTABLE | HEALTHSTATION | BARBED | SOLID


def v2(x, y):
    return {"x": x, "y": y}


def v3(x, y, z=0.0):
    return {"x": x, "y": y, "z": z}


def box(w, h, cx=0.0, cy=0.0):
    return [v2(cx - w / 2, cy - h / 2), v2(cx + w / 2, cy - h / 2), v2(cx + w / 2, cy + h / 2), v2(cx - w / 2, cy + h / 2)]


def sprite(material, w, h, z=0.0, dx=0.0, dy=0.0, color=None):
    s = {"transform": {"position": v3(-0.5 + dx, -0.5 + dy, z), "scale": v3(w, h, 1.0)},
         "material": M + material, "flags": 0}
    if color:
        s["color"] = color
    return s


def entity(name, x, y, z=0.0, components=None, behaviors=None, children=None):
    return {"name": name, "transform": {"position": v3(x, y, z)}, "components": components or {},
            "children": children or [], "behaviors": behaviors or {}}


def block(name, x0, y0, x1, y1, material, family=PLATFORM | SOLID, against=DRONE | ENEMY_BULLET | PLAYER,
          tile=2.0, behaviors=None, z=-5.0):
    w, h = x1 - x0, y1 - y0
    b = {"Auto Tiler": {"x": tile, "y": tile, "update collider": False}}
    b.update(behaviors or {})
    return entity(name, (x0 + x1) / 2, (y0 + y1) / 2, z, {
        "Sprite": sprite(material, w, h),
        "RigidBody": {"collide_against": against, "collide_family": family, "flags": 0},
        "Collider": {"type": "Polygon", "polygon_vertices": box(w, h), "density": 0},
    }, b)


def ground(name, x0, x1, footsteps=None):
    b = {}
    if footsteps:
        b["PlatformMaterial"] = {"footstepName": "footstep_" + footsteps, "landingName": "land_" + footsteps}
    return block(name, x0, GROUND_TOP, x1, GROUND_TOP + 6.0, "level/ground.material.json", behaviors=b)


def ledge(name, x0, x1, y, behaviors=None):
    return block(name, x0, y, x1, y + 0.3, "level/oneway.material.json", family=PLATFORM,
                 against=DRONE | ENEMY_BULLET, tile=4.0, behaviors=behaviors)


def trigger_body(family=0, against=PLAYER):
    return {"collide_against": against, "collide_family": family, "flags": 0}


def circle(radius):
    return {"type": "Circle", "is_trigger": True, "circle_radius": radius, "density": 0}


def player(name, x, one):
    family = PLAYER | (ZIVI if one else RIDIZEV)
    behaviors = {"PlayerMovement": {"is_zivi": one, "controller": 0 if one else 1, "m_MovementSpeed": 9}}
    if one:
        behaviors["Melee_behavior"] = {}
        behaviors["ShieldBehavior"] = {}
    else:
        behaviors["Player Shoot"] = {}
        behaviors["Player Shoot Stun"] = {}
    sounds = {
        "footstep": "footstep",
        "jump": "ridizevjump",
        "doublejump": "ridizevdoublejump",
        "land": "land",
        "dash": "dash",
        "ouch": "gutzpain" if one else "ridizevpain",
    }
    components = {
        "Sprite": sprite("Zivi.material.json" if one else "girl.material.json", 2.4, 2.4, 0.0, 0.0, -0.3),
        "RigidBody": {"collide_against": PLAYER_AGAINST, "collide_family": family, "flags": 2},
        "Collider": {"type": "Polygon", "polygon_vertices": box(0.8, 1.6), "density": 1},
        "Animation": {"is_playing": True, "spritesheet": "player_one" if one else "player_two",
                      "current animation": "Stand"},
        "Audio": {"handles": {k: {"name": s, "isLooping": False} for k, s in sounds.items()}},
        "Combat": {"type": "PLAYER", "max_health": 100 if one else 150, "attack_amt": 20 if one else 5},
    }
    if not one:
        components["Light"] = {"light_on": False}
    children = [
        entity("ctrg", 0.0, 0.0, 0.0, {"CameraTarget": {"weight": 1}}),
        entity("mask", 0.0, 0.0, 0.1, {"Sprite": {"flags": 0}, "Animation": {}}),
    ]
    return entity(name, x, GROUND_TOP - 0.85, -9.0, components, behaviors, children)


def bullet(speed=6.0, life=3.0):
    return {"bullet_prefab": {"prefab_path": BULLET}, "speed": speed, "life_time": life,
            "spawn_offset": v2(0, 0)}


def route(x, y, points, speed=1.0):
    return {"rel_points": [v2(px, py) for px, py in points], "max_speed": speed, "max_force": 0.1,
            "arrive_radius": 0.3, "spawn_pos": v2(x, y)}


def drone(name, x, y, behavior, data, health=30, radius=0.5, material="drone.material.json", extra_children=None,
          extra_behaviors=None, armor=0):
    combat = {"type": "ENEMY", "max_health": health}
    if armor:
        combat["armor"] = armor
    children = [entity("Eye", 0.0, 0.0, 0.25, {"Sprite": sprite("eye.material.json", 0.5, 0.5), "Light": {}})]
    children += extra_children or []
    behaviors = {behavior: data}
    behaviors.update(extra_behaviors or {})
    return entity(name, x, y, -1.0, {
        "Sprite": sprite(material, 1.2, 1.2),
        "RigidBody": {"collide_against": PLATFORM | PLAYER | DESTRUCTABLE, "collide_family": DRONE, "flags": 0},
        "Collider": {"type": "Circle", "circle_radius": radius, "density": 0.5},
        "Combat": combat,
        "Audio": {},
    }, behaviors, children)


def instance(prefab, x, y, z=-1.0):
    """A placed copy of a prefab: everything but its position comes from the prefab file."""
    return {"name": prefab.rsplit("/", 1)[-1], "prefab_link": {"prefab_path": "assets/prefabs/" + prefab + ".prefab.json"},
            "is instance": True, "transform": {"position": v3(x, y, z)}}


def build():
    entities = []
    # Backdrops, all parallax layers (drawn behind every sprite, in the order of their entities): the sky, its
    # moon, a far skyline with the rock under the ground, and near gantries. Each region but the moon's is the
    # level's length down to the ground's top; every such layer reaches WIDE units beyond both ends, the sky SKY_UP
    # above the skyline and the rock ROCK_DOWN below the ground, so that no layer ends inside the view even at the
    # camera's smallest zoom (0.05: a view of 320 x 180 units centred anywhere inside the level's bounds).
    WIDE, SKY_UP, ROCK_DOWN = 200.0, 140.0, 126.0
    SKYLINE_TOP = -20.0
    def layer(texture, y, height, repeats, speed, tint, x=-WIDE, width=890 + 2 * WIDE, rows=(0.0, 1.0)):
        return {"bounds": {"x": x, "y": y, "width": width, "height": height},
                "texture_coords": {"x": 0, "y": rows[0], "width": repeats, "height": rows[1] - rows[0]},
                "speed": v2(speed, 0.0), "texture": M + texture, "tint": tint}

    def parallax(name, z, top, layers, behaviors=None):
        region = {"x": -5, "y": top, "width": 890, "height": GROUND_TOP - top}
        return entity(name, 0.0, 0.0, z, {"Parallax": {"bounds": region, "layers": layers}}, behaviors)

    dusk = {"r": 0.7, "g": 0.7, "b": 0.85, "a": 1}
    white = {"r": 1, "g": 1, "b": 1, "a": 1}
    # The sky's bottom row is the colour of the skyline's top row (same tint), so the two meet without an edge.
    # The rock is one stretched picture (a repeated texture costs a quad per repeat).
    entities.append(parallax("Sky", -95.0, SKYLINE_TOP, [layer("level/sky.material.json", -SKY_UP, SKY_UP, 18, 0.0, dusk)]))
    # The moon rides on the view (Attach To Camera puts the entity one unit in from its top-left corner), 38 units
    # to the right of that corner: it comes into view as the camera zooms out past 0.39 and stays put while the
    # camera pans; the skyline, drawn after it, hides it whenever the view is low.
    moon = parallax("Moon", -90.0, 0.0, [layer("level/moon.material.json", 0.5, 3.0, 1, 0.0, white, x=38.0, width=3.0)],
                    {"Attach To Camera": {}})
    moon["components"]["Parallax"]["bounds"] = {"x": 0, "y": 0, "width": 16, "height": 9}
    entities.append(moon)
    # Every pixel a layer covers costs the software renderer a texture read, so no layer is drawn where nothing of
    # it shows: the gantries' picture is empty above its row 68 of 256, so their layer starts there, and it is
    # opaque from its row 200 down, so the skyline stops at y 1.75, inside that foot (which starts at y 1.375).
    GANTRIES_TOP, GANTRIES_HEIGHT, GANTRY_ROWS = -8.0, GROUND_TOP + 8.0, (68 / 256, 1.0)
    SKYLINE_HEIGHT = 1.75 - SKYLINE_TOP
    entities.append(parallax("Background Far", -80.0, SKYLINE_TOP, [
        layer("level/skyline.material.json", 0, SKYLINE_HEIGHT, 26, 0.1, dusk,
              rows=(0.0, SKYLINE_HEIGHT / (GROUND_TOP - SKYLINE_TOP))),
        layer("level/underground.material.json", GROUND_TOP - SKYLINE_TOP, ROCK_DOWN, 1, 0.0, white)]))
    entities.append(parallax("Background Near", -60.0, GANTRIES_TOP, [
        layer("level/gantries.material.json", GANTRIES_HEIGHT * GANTRY_ROWS[0],
              GANTRIES_HEIGHT * (GANTRY_ROWS[1] - GANTRY_ROWS[0]), 54, 0.3, white, rows=GANTRY_ROWS)]))

    # Ground, walls and steps.
    entities.append(ground("Ground Start", -3.0, 120.0, "stone"))
    entities.append(ground("Ground Yard", 120.0, 260.0, "metal"))
    entities.append(ground("Ground Street", 260.0, 420.0))
    entities.append(ground("Ground Hall", 420.0, 560.0, "carpet"))
    entities.append(ground("Ground Arena", 560.0, 700.0, "stone"))
    entities.append(ground("Ground End", 700.0, 883.0, "metal"))
    entities.append(block("Wall Left", -3.0, -30.0, -1.0, GROUND_TOP, "level/wall.material.json"))
    entities.append(block("Wall Right", 880.0, -30.0, 883.0, GROUND_TOP, "level/wall.material.json",
                          behaviors={"Particles On Contact": {}}))
    entities.append(block("Step", 150.0, GROUND_TOP - 1.0, 156.0, GROUND_TOP, "level/wall.material.json"))

    # One-way ledges.
    entities.append(ledge("Ledge 1", 18.0, 24.0, 1.5))
    entities.append(ledge("Ledge 2", 27.0, 33.0, -1.0))
    entities.append(ledge("Ledge Shock", 96.0, 104.0, 1.5))
    entities.append(ledge("Ledge 3", 330.0, 338.0, 1.5))
    entities.append(ledge("Ledge 4", 590.0, 596.0, 1.0))

    # Players.
    entities.append(player("Player One", 8.0, True))
    entities.append(player("Player Two", 5.0, False))

    # Pickups, hazards and the station.
    for x, y in ((30.0, -2.0), (334.0, 0.5), (400.0, GROUND_TOP - 0.6)):
        entities.append(instance("Level/HealthPickup", x, y, -12.0))
    entities.append(entity("Shock Strip", 100.0, 1.3, -11.0, {
        "Sprite": sprite("barbed_wire.material.json", 8.0, 0.4),
        "RigidBody": {"collide_against": PLAYER, "collide_family": BARBED, "flags": 0},
        "Collider": {"type": "Polygon", "is_trigger": True, "polygon_vertices": box(8.0, 0.4), "density": 0}},
        {"Damage Over Time": {"Damage": 5, "m_Reset": 0.5}}))
    entities.append(entity("Barbed Wire", 226.0, GROUND_TOP - 0.3, -11.0, {
        "Sprite": sprite("barbed_wire.material.json", 4.0, 0.6),
        "RigidBody": {"collide_against": PLAYER, "collide_family": BARBED, "flags": 0},
        "Collider": {"type": "Polygon", "is_trigger": True, "polygon_vertices": box(4.0, 0.6), "density": 0}},
        {"Damage To Player": {"Damage": 5, "Invulnable Duration": 0.25}}))
    entities.append(instance("Level/HealthStation", 366.0, GROUND_TOP - 1.0, -11.0))

    # Checkpoint (its spawn point is 1.5 above it).
    entities.append(instance("Level/Checkpoint", 350.0, GROUND_TOP - 1.0, -12.0))

    # Floating platforms and the turret.
    entities.append(block("Float Platform A", 196.0, 0.8, 201.0, 1.1, "level/platform.material.json",
                          family=PLATFORM, against=DRONE | ENEMY_BULLET, tile=5.0,
                          behaviors={"Platform Float": {"Speed": 1.0, "Y Offset": 0.6, "upInitially": True},
                                     "PlatformMaterial": {"footstepName": "footstep_metal",
                                                          "landingName": "land_metal"}}))
    entities.append(block("Float Platform B", 206.0, -1.5, 211.0, -1.2, "level/platform.material.json",
                          family=PLATFORM, against=DRONE | ENEMY_BULLET, tile=5.0,
                          behaviors={"Platform Float": {"Current Offset": 0.5, "Speed": 0.7, "Y Offset": 0.8,
                                                        "upInitially": False},
                                     "PlatformMaterial": {"footstepName": "footstep_metal",
                                                          "landingName": "land_metal"}}))
    entities.append(instance("Level/Turret", 185.0, -3.0, -2.0))
    # A barrel on a ledge off the path that blows up when shot.
    entities.append(entity("Explosive Barrel", 336.0, 1.0, -9.0, {
        "Sprite": sprite("vending_machine_off.material.json", 0.8, 1.0),
        "RigidBody": {"collide_against": PLAYER_BULLET, "collide_family": DESTRUCTABLE, "flags": 0},
        "Collider": {"type": "Polygon", "polygon_vertices": box(0.8, 1.0), "density": 0},
        "Combat": {"type": "ENEMY", "max_health": 10}, "Audio": {}}, {"Explode On Death": {}}))

    # Drones along the way.
    entities.append(instance("Enemies/Drone_Angled", 60.0, -1.0))
    entities.append(instance("Enemies/Drone_Angled", 120.0, -1.5))
    entities.append(instance("Enemies/Drone_BurstFire", 250.0, -1.5))
    entities.append(instance("Enemies/Drone_BurstFire", 300.0, -1.5))
    entities.append(instance("Enemies/Drone_Bomber", 280.0, -4.0))
    entities.append(instance("Enemies/Drone_Shotgun", 430.0, -1.0))
    entities.append(drone("Gatling Drone", 465.0, -2.0, "Gatling Drone", {
        "m_MovementWayPoints": bullet(6.0, 2.0), "m_DetectionTimer": {"time": 2},
        "m_FireRateTimer": {"time": 0.12}, "m_WayPointData": route(465.0, -2.0, [(-2, 0), (2, 0)]),
        "m_AlertRange": 8, "m_AttackRange": 10}, health=50, armor=20,
        extra_children=[entity("Shield", 0.0, 0.0, 0.5, {"Sprite": sprite("shield.material.json", 1.6, 1.6)})],
        extra_behaviors={"Enemy Shield": {}}))

    # The door and the button that opens it (shoot or strike the button).
    entities.append(entity("Door", 490.5, -2.0, -8.0, {
        "Sprite": sprite("level/door.material.json", 1.0, 12.0),
        "RigidBody": {"collide_against": DRONE | ENEMY_BULLET | PLAYER, "collide_family": PLATFORM | SOLID,
                      "flags": 0},
        "Collider": {"type": "Polygon", "polygon_vertices": box(1.0, 12.0), "density": 0}}))
    entities.append(entity("Door Button", 486.0, GROUND_TOP - 1.0, -8.0, {
        "Sprite": sprite("level/button.material.json", 0.8, 0.4),
        "RigidBody": {"collide_against": PLAYER_BULLET, "collide_family": 0, "flags": 0},
        "Collider": {"type": "Polygon", "is_trigger": True, "polygon_vertices": box(1.0, 2.0), "density": 0}},
        {"Door Button": {"m_DoorRef": {"ref_path": "Door"}}}))

    entities.append(instance("Enemies/Drone_ShootJuke", 530.0, -1.0))
    entities.append(instance("Enemies/Drone_Suicide", 560.0, -2.0))

    # The arena: it closes while a drone and both players are inside.
    entities.append(entity("Arena", 620.0, -1.0, -5.0, {"Audio": {}}, {"ArenaStarterBehavior": {
        "offset": v2(0.0, 0.0), "radius": 8.0, "block thickness": 0.5,
        "block material": M + "level/wall.material.json"}}))
    entities.append(instance("Enemies/Drone_Angled", 616.0, 0.5))
    entities.append(instance("Enemies/Drone_Angled", 624.0, 0.0))

    entities.append(instance("Enemies/Drone_Spawner", 680.0, -4.0))

    # The boss, last.
    entities.append(instance("Enemies/Drone_Boss", 790.0, -3.0))

    # Win gate, with a glow that cycles, its hum and a screen that streams.
    entities.append(entity("Win Gate", 872.0, GROUND_TOP - 2.0, -15.0, {
        "Sprite": sprite("level/wingate.material.json", 3.0, 4.0)},
        {"SpriteColorInterp": {"time": 0, "timescale": 0.5, "colors": {
            "colors": [{"c": {"r": 1, "g": 1, "b": 1, "a": 1}, "t": 0, "i": 0},
                       {"c": {"r": 1.4, "g": 1.6, "b": 1.2, "a": 1}, "t": 0.5, "i": 1},
                       {"c": {"r": 1, "g": 1, "b": 1, "a": 1}, "t": 1, "i": 2}],
            "uid_track": 3}}}))
    entities.append(instance("Level/WinZone", 870.0, GROUND_TOP - 2.0, -15.0))
    entities.append(entity("Gate Hum", 872.0, 0.0, -15.0, {"Audio": {}},
                           {"AudioToEntity": {"inner radius": 4, "outer radius": 16, "max_volume": 0.6,
                                              "sound name": "droneidle"}}))
    entities.append(entity("Billboard", 330.0, -6.0, -30.0, {
        "Sprite": sprite("level/gantries.material.json", 6.0, 3.0)}, {"Gif Stream Control": {}}))

    return {"camera": {"position": v3(-8.0, -1.0, 0.0), "scale": v3(1.0, 1.0, 1.0),
                       "clear_color": {"r": 0.05, "g": 0.05, "b": 0.09, "a": 1}},
            "bounds": {"x": -3, "y": -30, "width": 886, "height": 30 + GROUND_TOP + 2.5},
            "entities": entities}


if __name__ == "__main__":
    json.dump(build(), sys.stdout, indent=4)
    sys.stdout.write("\n")
