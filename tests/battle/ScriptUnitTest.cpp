// The script commands that act on units already in the pool.
#include <string>
#include <vector>

#include "battle/world/WorldHash.h"
#include "engine/archive/Random.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/Texture.h"
#include "engine/map/Map.h"
#include "tests/battle/ScriptTestRig.h"

namespace {

// Runs short scripts against units written straight into the global pool, then reads the units'
// fields back. The pool outlives a test, so SetUp empties it and returns to the battle layer.
class ScriptUnits : public vketest::ScriptRig {
 protected:
  void SetUp() override {
    ScriptRig::SetUp();
    for (CUnit& u : g_BattlePart.units) {
      // The qualified call reaches the base class's Reset; the unit's own Reset follows as a
      // separate step.
      u.CObject3D::Reset();
      u.Reset();
    }
    g_BattlePart.unitCount = 0;
    g_BattlePart.eventMode = 0;
    for (PrintListEntry& e : g_BattlePart.printList) e = {};
  }
  // Fills slot i directly, without the game's own placement. The mesh marks the slot as used,
  // which the release tests rely on when they expect a null mesh. unitCount only grows here:
  // placing slot 4 first makes it 5 and leaves slots 0 to 3 empty.
  CUnit& Place(int i, int32_t label, float x = 0, float y = 0, float z = 0) {
    CUnit& u = g_BattlePart.units[i];
    u.SetMesh(&mesh);
    u.label = label;
    u.hp = u.maxHp = 100;
    u.SetPosition(x, y, z);
    if (g_BattlePart.unitCount <= i) g_BattlePart.unitCount = i + 1;
    return u;
  }
  // The closing wait holds the script after its last line, so one step runs the whole list. Units
  // keep their state between calls, which lets a test build on an earlier script.
  void RunOnce(std::vector<std::string> lines) {
    lines.push_back("waitframe -1");
    Load(lines);
    Step();
  }
  CUnit& U(int i) { return g_BattlePart.units[i]; }

  CMesh mesh;
};

TEST_F(ScriptUnits, PositionsAndTheChildRule) {
  platform::Vector3 c = g_Map.GetCentre(nullptr);
  Place(0, 0);
  CUnit& loose = Place(1, 5, 1, 2, 3);
  CUnit& child = Place(2, 5, 7, 7, 7);
  child.CObject3D::SetParent(&loose);
  // Shares the label -1 with the first setpos, so the layer flag is what keeps it in place.
  CUnit& other = Place(3, -1);
  other.flags = kUnitFlagEventLayer;  // not in the battle layer
  // Script coordinates count from 2500 at the map centre: 2510 lands at c.x + 10 and 2490 at c.z -
  // 10. Height is added to the centre's.
  RunOnce({"setpos -1 2500 100 2500", "setpos L5 2510 0 2490"});
  platform::Vector3 p = U(0).GetPosition();
  EXPECT_EQ(p.x, c.x);
  EXPECT_EQ(p.y, c.y + 100) << "a negative label also moves the player";
  EXPECT_EQ(loose.GetPosition().x, c.x + 10);
  EXPECT_EQ(loose.GetPosition().z, c.z - 10);
  EXPECT_EQ(child.GetPosition().x, 7) << "a unit on a parent waits for CHILD";
  EXPECT_EQ(other.GetPosition().x, 0);

  // With CHILD both units labelled 5 are set, the child in its parent's space, so its 0 has no map
  // centre added. The move lacks CHILD and shifts the loose unit alone.
  RunOnce({"setpos L5 0 0 0 CHILD", "move L5 1 2 3"});
  EXPECT_EQ(child.GetPosition().x, 0) << "relative to its parent";
  EXPECT_EQ(child.GetPosition().y, 0);
  EXPECT_EQ(loose.GetPosition().y, c.y + 2);
}

TEST_F(ScriptUnits, SetRotThenGetPosReportsTheSameAngle) {
  Place(4, 3);
  for (int deg = 0; deg < 360; deg += 15) {
    // getpos leaves the angles from R3 on, with the turn about y in R4; the flag carries it out to
    // the test. The comparison is exact, so 45 coming back as 44.99 and cut to 44 would fail.
    RunOnce({"setrot L3 0 " + std::to_string(deg) + " 0", "getpos L3", "set F0 = R4"});
    EXPECT_EQ(F(0), deg) << deg;
  }
  RunOnce({"setrot L3 0 90 0", "relrot L3 10 -30 0", "getpos L3", "set F0 = R3", "set F1 = R4"});
  EXPECT_EQ(F(0), 10);
  EXPECT_EQ(F(1), 60);
  RunOnce({"setscale L3 2 0.5 1"});
  EXPECT_EQ(U(4).GetScale().y, 0.5f);
}

TEST_F(ScriptUnits, MotionAndPad) {
  CUnit& u = Place(1, 2);
  // Speed is scaled by 1/600, so 300 gives 0.5, and the stick by 1/100, so -20 gives -0.2. The
  // last setpad operand is the number of frames.
  RunOnce({"setspeed L2 300", "setpad L2 50 -20 -1 8", "padbutton L2 9", "padbutton L2 40"});
  EXPECT_FLOAT_EQ(u.GetSpeed(), 0.5f);
  EXPECT_FLOAT_EQ(u.scriptSpeed, 0.5f) << "a negative speed keeps it";
  EXPECT_FLOAT_EQ(u.scriptStick.x, 0.5f);
  EXPECT_FLOAT_EQ(u.scriptStick.y, -0.2f);
  EXPECT_EQ(u.scriptStickFrames, 8);
  EXPECT_EQ(u.scriptButtonPressed, 9);
  EXPECT_EQ(u.scriptButtonHeld, 9) << "button 40 is outside the pad";
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[40]"), 1);
  // Button 0 lets go of the held button but leaves the pressed one recorded. runaway comes last,
  // so the state ends at 210, not at setsection's 200.
  RunOnce({"padbutton L2 0", "setsection L2 200", "runaway L2 2600 2400"});
  EXPECT_EQ(u.scriptButtonHeld, 0);
  EXPECT_EQ(u.scriptButtonPressed, 9);
  EXPECT_EQ(u.state, 210);
  platform::Vector3 c = g_Map.GetCentre(nullptr);
  EXPECT_EQ(u.params[0], static_cast<int32_t>(c.x + 100));
}

TEST_F(ScriptUnits, Relations) {
  CUnit& a = Place(1, 1);
  CUnit& b1 = Place(2, 2);
  CUnit& b2 = Place(3, 2);
  RunOnce({"settarget L1 L2", "setmaster L1 L2"});
  EXPECT_EQ(a.target, &b2) << "the last with the label";
  // This is the owner link that setmaster writes; the scene parent set by setparent is separate
  // and is read through CObject3D::GetParent.
  EXPECT_EQ(a.parent, &b2);
  RunOnce({"settarget L1 0", "setmaster L1 L9"});
  EXPECT_EQ(a.target, nullptr);
  EXPECT_EQ(a.parent, &b2) << "no owner found: unchanged";

  // A node never hangs on itself or on its own descendant.
  RunOnce({"setparent L2 L1", "setparent L1 L2", "setparent L1 L1"});
  // The first line hangs both units labelled 2 on a. The second would then close a loop from a
  // through b2 back to a, so it has to be refused.
  EXPECT_EQ(b1.CObject3D::GetParent(), &a);
  EXPECT_EQ(b2.CObject3D::GetParent(), &a);
  EXPECT_EQ(a.CObject3D::GetParent(), nullptr);
}

TEST_F(ScriptUnits, FlagsAndOptions) {
  CUnit& u = Place(1, 6);
  RunOnce({"setbarrier L6 ON", "setmiso L6 ON", "attackstyle L6 PRIORITY_AIR ON", "attackstyle L6 PRIORITY_SEA ON",
           "setduck L6 ON", "setdefensive L6 OFF", "setimportant L6 ON", "setoriginalparam L6 3", "setlazy L6",
           "targetflag L6 ON", "limitengine L6 0.25 0.75"});
  // Comparing the whole word also catches stray bits: PRIORITY_SEA adds none, and duck, defensive
  // and important live in fields of their own.
  EXPECT_EQ(u.flags, kUnitFlagBarrier | kUnitFlagNoAutoTarget | kUnitFlagPriorityAir | kUnitFlagTarget);
  EXPECT_EQ(u.duck, 1);
  EXPECT_EQ(u.defensive, 0);
  EXPECT_EQ(u.important, 1);
  EXPECT_EQ(u.originalParam, 3);
  EXPECT_EQ(u.lazy, 1);
  EXPECT_EQ(u.isTarget, 1);
  EXPECT_FLOAT_EQ(u.throttleMin, 0.25f);
  EXPECT_FLOAT_EQ(u.throttleMax, 0.75f);
  RunOnce({"setbarrier L6 OFF", "attackstyle L6 PRIORITY_AIR OFF", "targetflag L6 OFF"});
  // targetflag has to clear both the bit and isTarget. The remaining bit is one that no line
  // switched off.
  EXPECT_EQ(u.flags, kUnitFlagNoAutoTarget);
  EXPECT_EQ(u.isTarget, 0);
}

TEST_F(ScriptUnits, TeamsNamesAndHitPoints) {
  const struct {
    const char* word;
    int32_t side;
    const char* name;
  } cases[] = {{"ENEMY", 2, "_T_ENEMY"}, {"FRIEND", 1, "_T_PLAYER"}, {"OBJECT", 0, "_T_OBJECT"}, {"5", 5, "5"}};
  CUnit& u = Place(1, 2);
  for (const auto& c : cases) {
    RunOnce({std::string("teamid L2 ") + c.word});
    EXPECT_EQ(u.side, c.side) << c.word;
    EXPECT_STREQ(u.name, c.name) << c.word;
  }
  // The side is still 5 from the last case, so 0 shows that lostobject changed it. Hit points are
  // held to 0..65535, and the maximum follows the raised value.
  RunOnce({"lostobject L2", "sethp L2 70000"});
  EXPECT_EQ(u.side, 0);
  EXPECT_EQ(u.hp, 65535);
  EXPECT_EQ(u.maxHp, 65535);
  RunOnce({"sethp L2 -5"});
  EXPECT_EQ(u.hp, 0);
}

TEST_F(ScriptUnits, WeaponsOfFightersAndSlots) {
  CUnit& fighter = Place(1, 4);
  fighter.definition.typeCode = 11;
  fighter.definition.fcsAir = fighter.definition.gunPower = 7;
  CUnit& tank = Place(2, 4);
  tank.definition.typeCode = 3;
  tank.definition.fcsAir = tank.definition.gunPower = 7;
  // Neither 0 nor 99 is the fighter's label, yet the first two commands clear its values: they go
  // by type code. stopweapon goes by label and reaches both units.
  RunOnce({"stopmissile 0", "stopgun 99", "stopweapon L4 SUB STOP", "stopweapon L4 GUN START",
           "stopweapon L4 main STOP", "stopweapon L4 7 STOP"});
  EXPECT_EQ(fighter.definition.fcsAir, 0);
  EXPECT_EQ(fighter.definition.gunPower, 0);
  EXPECT_EQ(tank.definition.fcsAir, 7) << "only type 11";
  EXPECT_EQ(fighter.weaponStopped[1], 1);
  EXPECT_EQ(fighter.weaponStopped[3], 0);
  // One line for each of the two units with the label.
  EXPECT_EQ(LogCount("MSG-> Label=4のSUBを禁止：{stopweapon L4 SUB STOP}\r\n"), 2);
  EXPECT_EQ(LogCount("を禁止：{stopweapon L4 GUN"), 0);
  // A word that is no slot name is a number, and one that is no number is 0, the main weapon.
  EXPECT_EQ(fighter.weaponStopped[0], 1);
  EXPECT_EQ(tank.weaponStopped[0], 1);
  EXPECT_EQ(LogCount("MSG-> Label=4のmainを禁止：{stopweapon L4 main STOP}\r\n"), 2);
  // A number outside the slots changes no slot but is logged as a stop like any other.
  EXPECT_EQ(LogCount("MSG-> Label=4の7を禁止：{stopweapon L4 7 STOP}\r\n"), 2);
  EXPECT_EQ(LogCount("ERR->"), 0);
  EXPECT_EQ(fighter.weaponStopped[2], 0);
  EXPECT_EQ(tank.weaponStopped[3], 0);
}

TEST_F(ScriptUnits, BombDrawsFourNumbersPerBurst) {
  Place(1, 1, 0, 50, 0);
  // Strength 4 makes 20 bursts, five per point; 40 would make 200 but stops at 100, and a negative
  // strength makes none.
  const std::pair<const char*, int> cases[] = {{"bomb L1 40", 100}, {"bomb L1 4", 20}, {"bomb L1 -3", 0}};
  for (auto [statement, bursts] : cases) {
    // The expected state comes from drawing by hand, 280 numbers for strength 4. Seeding again
    // lets the script start from the same point, so one draw more or fewer shows up as a different
    // state.
    vke::srand(7);
    // Four numbers of its own and five for each of the two smoke puffs a burst makes.
    for (int i = 0; i < 14 * bursts; ++i) vke::rand();
    uint32_t expected = vke::GetRandState();
    vke::srand(7);
    RunOnce({statement});
    EXPECT_EQ(vke::GetRandState(), expected) << statement;
  }
}

TEST_F(ScriptUnits, DestroySparesObjects) {
  // Damage goes through the flight code; here only who is hit matters.
  CUnit& object = Place(1, 3);
  object.flags = kUnitFlagObject;
  RunOnce({"destroy L3"});
  EXPECT_EQ(object.hp, 100);
}

TEST_F(ScriptUnits, ReleaseTakesDescendantsButNotWeapons) {
  CUnit& carrier = Place(1, 8);
  CUnit& turret = Place(2, 0);
  // Turret and gun carry label 0, so they can go only by way of the carrier's tree, the gun two
  // levels down.
  turret.CObject3D::SetParent(&carrier);
  CUnit& gun = Place(3, 0);
  gun.CObject3D::SetParent(&turret);
  CUnit& missile = Place(4, 0);
  missile.attributes = kUnitAttrWeapon;
  missile.CObject3D::SetParent(&carrier);
  CUnit& pylon = Place(5, 0);
  // Not a child of the carrier: it is reached through the mounted weapon slot alone.
  carrier.mountedWeapons[0] = &pylon;
  CUnit& bystander = Place(6, 9);
  RunOnce({"releaseobject L8"});
  EXPECT_EQ(carrier.GetMesh(), nullptr);
  EXPECT_EQ(turret.GetMesh(), nullptr);
  EXPECT_EQ(gun.GetMesh(), nullptr);
  EXPECT_NE(missile.GetMesh(), nullptr);
  EXPECT_EQ(pylon.GetMesh(), nullptr);
  EXPECT_NE(bystander.GetMesh(), nullptr);
}

TEST_F(ScriptUnits, DeleteObjectClearsOnlyTheCurrentLayer) {
  Place(0, 0);
  CUnit& actor = Place(1, 4);
  actor.flags = kUnitFlagEventLayer;
  // Has the actor's label but the battle layer, so the layer decides and not the label.
  Place(2, 4);
  RunOnce({"deleteobject"});
  EXPECT_EQ(U(0).GetMesh(), nullptr) << "in battle the player goes too";
  EXPECT_EQ(U(2).GetMesh(), nullptr);
  EXPECT_NE(actor.GetMesh(), nullptr);
  EXPECT_EQ(actor.label, 4);
}

TEST_F(ScriptUnits, ColoursOfSprites) {
  CTexture picture;
  CUnit& s = Place(1, 7);
  s.SetSprite(&picture);
  s.SetColor(10, 20, 30, 40);
  // -1 leaves a channel as it was, here red at 10, and a register may stand for a number.
  RunOnce({"set R2 = 200", "setcolor L7 -1 R2 5 255"});
  int32_t r = 0, g = 0, b = 0, a = 0;
  s.GetColor(&r, &g, &b, &a);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 200);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(a, 255);
}

TEST_F(ScriptUnits, PrintListHoldsThirtyTwo) {
  std::vector<std::string> lines;
  for (int i = 0; i < 33; ++i) lines.push_back("setprintlist 10 " + std::to_string(i) + " Score F" + std::to_string(i));
  lines.push_back("setprintlist 1 1 " + std::string(32, 'x') + " C0");
  RunOnce(lines);
  EXPECT_STREQ(g_BattlePart.printList[0].text, "Score");
  // The entry holds the variable's address, not a copy of its value.
  EXPECT_EQ(g_BattlePart.printList[0].variable, &script->flagValues[0]);
  EXPECT_EQ(g_BattlePart.printList[31].y, 31);
  EXPECT_EQ(g_BattlePart.printList[31].variable, &script->flagValues[31]) << "the 33rd changes nothing";

  for (PrintListEntry& e : g_BattlePart.printList) e = {};
  // The overlong caption still takes entry 0 with its variable. X1 names no variable, and an entry
  // without one counts as free.
  RunOnce({"setprintlist 1 2 " + std::string(32, 'x') + " C3", "setprintlist 3 4 Name X1"});
  EXPECT_STREQ(g_BattlePart.printList[0].text, "") << "a caption too long stays as it was";
  EXPECT_EQ(g_BattlePart.printList[0].variable, &script->counterValues[3]);
  EXPECT_EQ(g_BattlePart.printList[1].variable, nullptr) << "no variable: the entry stays free";
}

}  // namespace
