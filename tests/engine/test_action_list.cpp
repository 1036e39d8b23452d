/*
 * Checks the order in which an action manager and its lists call, keep, switch and delete their
 * actions, and how the manager stores named data. Most tests use a recording action that appends
 * each call to a shared log, run one or more updates, and compare the log with the exact sequence
 * expected. Small scripts attached to those actions block lanes, finish, insert or switch lists
 * from inside an update, which is where ordering matters most. Lists are driven either directly,
 * with a flag saying whether to enter the actions, or through the manager, which picks the active
 * list. The last test runs a list through a behaviour in a headless game.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <functional>
#include <string>
#include <vector>

#include "engine/ai/oska_action_list.h"
#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

using Log = std::vector<std::string>;

// Records every call; what it does in an update is given by `script`.
class Probe : public AIAction {
public:
    // The parameters shadow the members, so the body needs this->lanes to reach the inherited
    // mask; a plain assignment would set the parameter to itself.
    Probe(std::string id, Log& log, std::uint8_t lanes = 1) : AIAction("Probe"), id(std::move(id)), log(log) {
        this->lanes = lanes;
    }
    ~Probe() override { log.push_back(id + ".delete"); }
    void onEnter() override { log.push_back(id + ".enter"); }
    void update(AIActionList& list, float dt) override {
        // The star records that the entered flag was set at the moment of the call, so a log tells
        // an entering update from a plain one.
        log.push_back(id + (isEntered() ? ".update*" : ".update"));
        lastDt = dt;
        ++updates;
        // Calling an empty std::function throws, hence the check. The counter has already gone up,
        // so a script sees updates == 1 in its first call.
        if (script) script(*this, list);
    }
    void onExit() override { log.push_back(id + ".exit"); }

    std::string id;
    // Held by reference and written to even by the destructor, so the log must outlive the probe.
    // Tests therefore mostly declare the log before the list or manager that owns the probes.
    Log& log;
    std::function<void(Probe&, AIActionList&)> script;
    int updates = 0;
    float lastDt = 0;
};

// Only the update calls, in order (enter/exit/delete left out).
Log updatesOnly(const Log& log) {
    Log out;
    for (const std::string& s : log) {
        // Keeps what precedes the first dot, so "a.update*" and "a.update" both give "a". An id
        // must not contain a dot itself.
        if (s.find(".update") != std::string::npos) out.push_back(s.substr(0, s.find('.')));
    }
    return out;
}

std::vector<std::string> ids(const AIActionList& list) {
    std::vector<std::string> out;
    // The cast is unchecked: call this just for lists that hold nothing but Probes.
    for (AIAction* a = list.head; a; a = a->next) out.push_back(static_cast<Probe*>(a)->id);
    // The backward links tell the same order.
    std::vector<std::string> back;
    for (AIAction* a = list.tail; a; a = a->prev) back.insert(back.begin(), static_cast<Probe*>(a)->id);
    EXPECT_EQ(out, back);
    return out;
}

}  // namespace

TEST(AIActions, NewActionDefaults) {
    Log log;
    {
        Probe p("p", log);
        EXPECT_STREQ(p.name, "Probe");
        EXPECT_EQ(p.flags, 0);
        EXPECT_EQ(p.next, nullptr);
        EXPECT_EQ(p.prev, nullptr);
        AIAction& base = p;
        EXPECT_EQ(base.lanes, 1);
    }
    AIActionManager m;
    EXPECT_EQ(m.listCount(), 0u);
    EXPECT_EQ(m.activeListIndex(), 0u);
    m.update(0.1f);  // nothing to run, nothing reported
}

TEST(AIActions, OnlyTheFirstUpdateOfANewManagerEnters) {
    Log log;
    AIActionManager m;
    AIActionList& list = m.addList("Idle");
    list.add<Probe>("a", log);
    list.add<Probe>("b", log);
    m.update(0.5f);
    // Entering is interleaved: each action is entered right before its own update, not all of them
    // up front.
    EXPECT_EQ(log, (Log{"a.enter", "a.update*", "b.enter", "b.update*"}));
    log.clear();
    m.update(0.25f);
    m.update(0.25f);
    EXPECT_EQ(log, (Log{"a.update", "b.update", "a.update", "b.update"}));
    EXPECT_EQ(static_cast<Probe*>(list.head)->lastDt, 0.25f);
    // The flag describes one update, so it is down again after a plain one.
    EXPECT_EQ(list.head->flags & AIAction::ENTERED, 0);
}

TEST(AIActions, LanesAndBlocking) {
    // The four-action example: a (lane 1), b (lane 2, blocking), c (lane 2), d (lane 1).
    Log log;
    AIActionManager m;
    AIActionList& list = m.addList("L");
    list.add<Probe>("a", log, 1);
    Probe* b = list.add<Probe>("b", log, 2);
    list.add<Probe>("c", log, 2);
    list.add<Probe>("d", log, 1);
    // In the first update the counter is 1, so b blocks; in the second it is 2 and 1 < 2 no longer
    // applies, so b unblocks.
    b->script = [](Probe& self, AIActionList&) { self.setBlocking(self.updates < 2); };
    m.update(0.1f);
    // b holds lane bit 2, which stops c behind it; d uses bit 1 and still runs, although it comes
    // after the skipped action.
    EXPECT_EQ(updatesOnly(log), (Log{"a", "b", "d"}));
    // The skipped action was not entered either.
    EXPECT_EQ(std::count(log.begin(), log.end(), "c.enter"), 0);
    log.clear();
    m.update(0.1f);  // b releases its lane during this update: c runs at once
    EXPECT_EQ(updatesOnly(log), (Log{"a", "b", "c", "d"}));

    // Which second action runs behind a blocking first one, by lane masks.
    const struct {
        // The second action runs exactly when the two masks share no bit: 3 & 2 is 2, so it is
        // held back, while 0x80 & 0x7F is 0, so it runs. A zero mask neither blocks nor is
        // blocked.
        std::uint8_t blocker, other;
        bool runs;
    } cases[] = {
        {1, 1, false}, {1, 2, true},        {3, 2, false},      {2, 3, false},       {0, 1, true},
        {1, 0, true},  {0x80, 0x80, false}, {0x80, 0x7F, true}, {0xFF, 0x10, false},
    };
    for (const auto& c : cases) {
        Log l;
        AIActionList one;
        Probe* blocker = one.add<Probe>("x", l, c.blocker);
        blocker->script = [](Probe& self, AIActionList&) { self.setBlocking(true); };
        one.add<Probe>("y", l, c.other);
        one.update(0.1f, false);
        // The casts make the masks print as numbers; a uint8_t would be streamed as a character.
        EXPECT_EQ(updatesOnly(l), c.runs ? (Log{"x", "y"}) : (Log{"x"})) << int(c.blocker) << " / " << int(c.other);
    }
}

TEST(AIActions, FinishedActionsLeaveAndAreDeleted) {
    Log log;
    AIActionList list;
    Probe* a = list.add<Probe>("a", log);
    Probe* b = list.add<Probe>("b", log);
    list.add<Probe>("c", log);
    b->script = [](Probe& self, AIActionList&) { self.finish(); };
    a->script = [](Probe& self, AIActionList&) {
        if (self.updates == 2) self.finish();
    };
    list.update(0.1f, false);
    // A finished action gets its exit call and is deleted straight after its own update, before
    // the next one runs, and the pass still goes on to c.
    EXPECT_EQ(log, (Log{"a.update", "b.update", "b.exit", "b.delete", "c.update"}));
    EXPECT_EQ(ids(list), (Log{"a", "c"}));
    log.clear();
    list.update(0.1f, false);  // the head finishes
    EXPECT_EQ(log, (Log{"a.update", "a.exit", "a.delete", "c.update"}));
    EXPECT_EQ(ids(list), (Log{"c"}));
    EXPECT_EQ(list.head, list.tail);
    // The script is put on c through the tail, which is also the head by now, so finishing it has
    // to reset both ends of the list.
    static_cast<Probe*>(list.tail)->script = [](Probe& self, AIActionList&) { self.finish(); };
    log.clear();
    list.update(0.1f, false);  // the last one
    EXPECT_EQ(log, (Log{"c.update", "c.exit", "c.delete"}));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.tail, nullptr);
    list.update(0.1f, false);  // an empty list does nothing
}

TEST(AIActions, BlockingAndFinishingInOneUpdateStillBlocks) {
    Log log;
    AIActionList list;
    Probe* a = list.add<Probe>("a", log, 1);
    list.add<Probe>("b", log, 1);
    list.add<Probe>("c", log, 2);
    a->script = [](Probe& self, AIActionList&) {
        self.setBlocking(true);
        self.finish();
    };
    list.update(0.1f, true);
    // The lane a blocked stays blocked for the rest of the pass even though a is already deleted:
    // b in lane 1 is skipped, c in lane 2 runs.
    EXPECT_EQ(log, (Log{"a.enter", "a.update*", "a.exit", "a.delete", "c.enter", "c.update*"}));
    log.clear();
    list.update(0.1f, false);
    // The block does not carry over to the next pass, so b gets its turn now.
    EXPECT_EQ(updatesOnly(log), (Log{"b", "c"}));
}

TEST(AIActions, InsertedAfterTheRunningActionRunsInTheSamePass) {
    Log log;
    AIActionList list;
    Probe* a = list.add<Probe>("a", log);
    list.add<Probe>("c", log);
    a->script = [&log](Probe& self, AIActionList& l) {
        // The guard keeps a from inserting another b on every pass. The new action lands between a
        // and c, so the pass must look up a's successor after a's update, not before.
        if (self.updates == 1) l.insertAfter(&self, new Probe("b", log));
    };
    list.update(0.1f, false);
    EXPECT_EQ(updatesOnly(log), (Log{"a", "b", "c"}));
    EXPECT_EQ(ids(list), (Log{"a", "b", "c"}));
    // Inserting after the tail moves the tail.
    Probe* t = new Probe("t", log);
    list.insertAfter(list.tail, t);
    EXPECT_EQ(list.tail, t);
    EXPECT_EQ(ids(list), (Log{"a", "b", "c", "t"}));
    // remove returns the successor.
    EXPECT_EQ(list.remove(list.head->next), list.head->next);
    EXPECT_EQ(ids(list), (Log{"a", "c", "t"}));
    // The tail has no successor, so the result is null, and c must become the new tail.
    EXPECT_EQ(list.remove(list.tail), nullptr);
    EXPECT_EQ(ids(list), (Log{"a", "c"}));
}

TEST(AIActions, ClearMoveAndDestructionCallNoOnExit) {
    Log log;
    AIActionList list;
    list.add<Probe>("a", log);
    list.add<Probe>("b", log);
    list.clear();
    // Actions are deleted from head to tail, with no exit call in between.
    EXPECT_EQ(log, (Log{"a.delete", "b.delete"}));
    EXPECT_TRUE(list.empty());

    log.clear();
    list.add<Probe>("c", log);
    AIActionList moved(std::move(list));
    // The source has to give up both ends, or the two lists would each delete c.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(ids(moved), (Log{"c"}));
    AIActionList other;
    other.add<Probe>("d", log);
    other = std::move(moved);  // d is deleted, c taken over
    EXPECT_EQ(log, (Log{"d.delete"}));
    EXPECT_EQ(ids(other), (Log{"c"}));

    log.clear();
    {
        // The inner scope destroys the manager before the log is compared. Y was not active, so y
        // is neither entered nor updated, yet it is deleted with its list.
        AIActionManager m;
        m.addList("X").add<Probe>("x", log);
        m.addList("Y").add<Probe>("y", log);
        m.update(0.1f);
    }
    EXPECT_EQ(log, (Log{"x.enter", "x.update*", "x.delete", "y.delete"}));
}

TEST(AIActions, SwitchingLists) {
    Log log;
    AIActionManager m;
    AIActionList& x = m.addList("X");
    AIActionList& y = m.addList("Y");
    Probe* x1 = x.add<Probe>("x1", log);
    x.add<Probe>("x2", log);
    y.add<Probe>("y1", log);

    m.update(0.1f);
    log.clear();
    // Making the active list active again does not re-enter it.
    m.setActiveList("X");
    m.setActiveListIndex(0);
    m.update(0.1f);
    EXPECT_EQ(log, (Log{"x1.update", "x2.update"}));

    // A switch from an action: the rest of the list still runs, the new list
    // runs entered from the next update.
    log.clear();
    x1->script = [](Probe& self, AIActionList& l) {
        // This is x1's third update: one came before the first log clear and one after the
        // repeated activation of X.
        if (self.updates == 3) l.manager->setActiveList("Y");
    };
    m.update(0.1f);
    EXPECT_EQ(log, (Log{"x1.update", "x2.update"}));
    // The index changes at once, while the pass already under way finishes on X.
    EXPECT_EQ(m.activeListIndex(), 1u);
    log.clear();
    m.update(0.1f);
    m.update(0.1f);
    EXPECT_EQ(log, (Log{"y1.enter", "y1.update*", "y1.update"}));

    // Back to X: it is entered again.
    log.clear();
    m.setActiveList("X");
    m.update(0.1f);
    // x1 is at its fourth update here, so its script does not switch away again.
    EXPECT_EQ(log, (Log{"x1.enter", "x1.update*", "x2.enter", "x2.update*"}));
}

TEST(AIActions, AListMadeActiveDuringAnEnteringUpdateIsNotEntered) {
    Log log;
    AIActionManager m;
    AIActionList& x = m.addList("X");
    AIActionList& y = m.addList("Y");
    Probe* x1 = x.add<Probe>("x1", log);
    x.add<Probe>("x2", log);
    y.add<Probe>("y1", log);
    x1->script = [](Probe&, AIActionList& l) { l.manager->setActiveList("Y"); };
    m.update(0.1f);
    EXPECT_EQ(log, (Log{"x1.enter", "x1.update*", "x2.enter", "x2.update*"}));
    log.clear();
    m.update(0.1f);
    // No enter and no star: a switch made while the old list is itself being entered does not make
    // the new one enter, unlike a switch made during a plain update.
    EXPECT_EQ(log, (Log{"y1.update"}));
}

TEST(AIActions, ListNamesAndIndices) {
    AIActionManager m;
    test::LogCapture capture;
    AIActionList& first = m.addList("Movement");
    AIActionList& again = m.addList("Movement");
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(m.listCount(), 1u);
    // ASSERT rather than EXPECT, since it leaves the test before an empty list of entries would be
    // indexed.
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].level, LOG_WARNING);
    EXPECT_NE(capture.entries()[0].text.find("AIActionManager->addList"), std::string::npos);
    EXPECT_NE(capture.entries()[0].text.find("There is an action list named [Movement] already."), std::string::npos);

    // Lists stay in place however many are added after them.
    for (int i = 0; i < 200; ++i) m.addList("L" + std::to_string(i));
    EXPECT_EQ(&m.grabList("Movement"), &first);
    EXPECT_EQ(&m.getList(0), &first);
    // Indices follow the order of adding: Movement is 0 and L0 is 1, so L4 is 5.
    EXPECT_EQ(&m.getList(5), &m.grabList("L4"));
    EXPECT_EQ(first.manager, &m);
    EXPECT_TRUE(m.hasList("L199"));
    EXPECT_FALSE(m.hasList("L200"));
    EXPECT_TRUE(m.isValidIndex(200));
    // Movement and 200 more make 201 lists, so the last valid index is 200.
    EXPECT_FALSE(m.isValidIndex(201));

    capture.clear();
    Log log;
    AIActionList& missing = m.grabList("Nope");
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].level, LOG_ERROR);
    EXPECT_NE(capture.entries()[0].text.find("AIActionManager->grabList"), std::string::npos);
    EXPECT_NE(capture.entries()[0].text.find("There is no action list named [Nope]."), std::string::npos);
    EXPECT_TRUE(missing.empty());
    EXPECT_NE(&missing, &first);
    // Whatever a caller put there is gone by the next failed look-up.
    missing.add<Probe>("stray", log);
    EXPECT_TRUE(m.grabList("Nope").empty());
    // The log is declared after the manager and so dies first. The stray probe has to be gone by
    // now, since its destructor writes to that log.
    EXPECT_EQ(log, (Log{"stray.delete"}));

    capture.clear();
    m.setActiveList("L3");
    m.setActiveList("Nope");
    // L3 sits at index 4, and the failed name leaves it active. The single captured entry belongs
    // to the failure; the successful switch reports nothing.
    EXPECT_EQ(m.activeListIndex(), 4u);
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_NE(capture.entries()[0].text.find("AIActionManager->setActiveList"), std::string::npos);
    EXPECT_NE(capture.entries()[0].text.find("There is no action list named [Nope]."), std::string::npos);
}

// The editor titles each list with the name it was added under.
TEST(AIActions, ListsAreNamedByIndexAndFoundByAddress) {
    AIActionManager m;
    AIActionList& movement = m.addList("Movement");
    AIActionList& attack = m.addList("Attack");
    EXPECT_EQ(m.listName(0), "Movement");
    EXPECT_EQ(m.listName(1), "Attack");
    EXPECT_EQ(m.listName(2), "") << "out of range";
    EXPECT_EQ(m.indexOf(movement), 0u);
    EXPECT_EQ(m.indexOf(attack), 1u);
    AIActionManager other;
    // The look-up goes by address, so a list with the same name in another manager does not match.
    EXPECT_EQ(m.indexOf(other.addList("Movement")), SIZE_MAX) << "another manager's list";
    test::LogCapture capture;
    EXPECT_EQ(m.indexOf(m.grabList("Nope")), SIZE_MAX) << "the unnamed list of a failed look-up";
}

TEST(AIActions, InvalidIndicesAreReported) {
    Log log;
    AIActionManager m;
    m.addList("A").add<Probe>("a", log);
    m.addList("B").add<Probe>("b", log);
    test::AssertCapture asserts;
    m.setActiveListIndex(5);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "Invalid list selected as active.");
    EXPECT_EQ(m.activeListIndex(), 5u);  // stored all the same
    m.update(0.1f);
    m.update(0.1f);
    EXPECT_TRUE(log.empty());

    AIActionList& bad = m.getList(2);
    // Two entries in all, one for each bad index: the two updates with index 5 stored ran nothing
    // and reported nothing.
    ASSERT_EQ(asserts.entries().size(), 2u);
    EXPECT_EQ(asserts.entries()[1].message, "Invalid index, out of bounds error.");
    EXPECT_TRUE(bad.empty());

    // A valid list made active later runs, entered.
    m.setActiveListIndex(1);
    m.update(0.1f);
    // Only list B is entered; a has still not been called.
    EXPECT_EQ(log, (Log{"b.enter", "b.update*"}));
}

TEST(AIActions, Blackboard) {
    AIActionManager m;
    int& count = m.setData<int>("count", 3);
    EXPECT_EQ(count, 3);
    ASSERT_NE(m.getData<int>("count"), nullptr);
    EXPECT_EQ(m.getData<int>("count"), &count);
    EXPECT_EQ(m.getDataRef<int>("count"), 3);

    // Type mismatches and absent names.
    EXPECT_EQ(m.getData<float>("count"), nullptr);
    // The type must match exactly. An int is not converted to float or long: the pointer form
    // answers null, where the reference form below throws.
    EXPECT_EQ(m.getData<long>("count"), nullptr);
    EXPECT_EQ(m.getData<int>("missing"), nullptr);
    EXPECT_THROW(m.getDataRef<unsigned>("count"), std::bad_any_cast);
    EXPECT_THROW(m.getDataRef<int>("missing"), std::bad_any_cast);

    // Addresses hold while other values come and go.
    struct Big {
        // At 128 bytes this is more than std::any commonly stores inline, whereas an int usually
        // fits. Both kinds of storage must keep their address through the 500 additions below.
        double values[16];
    };
    Big& big = m.setData<Big>("big", Big{{1.5}});
    for (int i = 0; i < 500; ++i) m.setData<std::string>("s" + std::to_string(i), std::string(40, 'x'));
    EXPECT_EQ(m.getData<int>("count"), &count);
    EXPECT_EQ(m.getData<Big>("big"), &big);
    count = 9;
    EXPECT_EQ(m.getDataRef<int>("count"), 9);

    // Replacing, with another type.
    std::string& text = m.setData<std::string>("count", "nine");
    EXPECT_EQ(text, "nine");
    EXPECT_EQ(m.getData<int>("count"), nullptr);
    EXPECT_EQ(m.getDataRef<std::string>("count"), "nine");
    EXPECT_TRUE(m.hasData("big"));
    EXPECT_FALSE(m.hasData("none"));
}

namespace {

class Ticker : public AIAction {
public:
    // The counters belong to the caller and must stay alive for as long as the action is updated.
    Ticker(int& updates, int& enters, float& time) : AIAction("Ticker"), updates(updates), enters(enters), time(time) {}
    void onEnter() override { ++enters; }
    void update(AIActionList&, float dt) override {
        ++updates;
        time += dt;
    }
    int& updates;
    int& enters;
    float& time;
};

class ActionDriven : public Behavior {
public:
    explicit ActionDriven(Entity* owner) : Behavior(owner) {
        setFlags(FRAME_HOOKS);
        // The counters are declared below but already have their initial values, as member
        // initialisers run before the constructor body. The action list is inherited and so
        // outlives them; Ticker's destructor does not touch them.
        actions.addList("Run").add<Ticker>(updates, enters, time);
    }
    const char* getName() const override { return "Action Driven"; }
    // Forwarding the frame time here is what drives the list; nothing else in this class updates
    // it.
    void onUpdate(float dt) override { actions.update(dt); }
    int updates = 0;
    int enters = 0;
    float time = 0;
};

}  // namespace

TEST(AIActionsInEngine, ABehavioursActionsAdvanceWithItsUpdates) {
    test::HeadlessGame game;
    Area& area = game.createArea();
    Entity* e = area.createEntity("drone");
    ActionDriven* b = e->add<ActionDriven>();
    ASSERT_NE(b, nullptr);
    b->setFlags(NO_THROTTLE);
    EXPECT_TRUE(b->actions.hasList("Run"));
    game.step(5);
    EXPECT_EQ(b->updates, 5);
    // One enter for five updates: the list is entered by the first update alone.
    EXPECT_EQ(b->enters, 1);
    // Five steps of 0.016 add up to 0.08; the tolerance covers the rounding of repeated float
    // additions.
    EXPECT_NEAR(b->time, 5 * 0.016f, 1e-4f);
}
