// Scene nodes: defaults, the transform order, the parent chain, matrix caches, local motion,
// bounds and the view test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/graphics/Mesh.h"
#include "engine/graphics/Object3D.h"
#include "tests/engine/MeshTestUtil.h"

using namespace meshtest;
using platform::Matrix;
using platform::Vector3;

namespace {

void ExpectNear(const Vector3& v, float x, float y, float z, const char* what = "") {
  EXPECT_NEAR(v.x, x, 1e-4f) << what;
  EXPECT_NEAR(v.y, y, 1e-4f) << what;
  EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

TEST(Object3D, FreshNodeDefaults) {
  CObject3D n;
  ExpectNear(n.GetScale(), 1, 1, 1);
  Vector3 d, d2;
  n.GetDirection(&d, &d2);
  ExpectNear(d2, 0, 0, 1);
  ExpectNear(n.GetUpVector(), 0, 1, 0);
  EXPECT_EQ(n.GetOwnVisible(), 0);
  Matrix view;
  platform::MatrixIdentity(&view);
  EXPECT_EQ(n.IsInView(&view, 1, 1000), 0);
  // The matrices start as identity: no motion before the first cache.
  Vector3 motion;
  n.GetLocalMotion(&motion, 5, 6, 7);
  ExpectNear(motion, 0, 0, 0);
  n.SetPosition(3, 4, 5);  // placed, but never cached: still no motion
  n.GetLocalMotion(&motion, 5, 6, 7);
  ExpectNear(motion, 0, 0, 0);
  n.SetPosition(0, 0, 0);
  Matrix w;
  EXPECT_TRUE(platform::MatrixIsIdentity(n.GetWorldMatrix(&w)));
}

TEST(Object3D, TransformOrderPivotScaleRotationPosition) {
  struct Case {
    const char* what;
    Vector3 pivot, scale, rotation, position, in, out;
  } cases[] = {
      {"pivot point lands on the position", {1, 2, 3}, {1, 1, 1}, {0, 0, 0}, {10, 20, 30}, {1, 2, 3}, {10, 20, 30}},
      {"yaw pi/2 turns +z to -x", {0, 0, 0}, {1, 1, 1}, {0, platform::kPi / 2, 0}, {0, 0, 0}, {0, 0, 1}, {-1, 0, 0}},
      {"pitch pi/2 turns +z to +y", {0, 0, 0}, {1, 1, 1}, {platform::kPi / 2, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {"roll pi/2 turns +x to +y", {0, 0, 0}, {1, 1, 1}, {0, 0, platform::kPi / 2}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
      {"scale applies after the pivot", {1, 0, 0}, {2, 3, 4}, {0, 0, 0}, {0, 0, 0}, {2, 1, 1}, {2, 3, 4}},
      {"rotation applies after the scale",
       {0, 0, 0},
       {2, 1, 1},
       {0, platform::kPi / 2, 0},
       {5, 0, 0},
       {1, 0, 0},
       {5, 0, 2}},
  };
  for (const Case& c : cases) {
    CObject3D n;
    n.SetPivot(c.pivot.x, c.pivot.y, c.pivot.z);
    n.SetScale(c.scale.x, c.scale.y, c.scale.z);
    n.SetRotation(c.rotation.x, c.rotation.y, c.rotation.z);
    n.SetPosition(c.position.x, c.position.y, c.position.z);
    ExpectNear(n.GetPivot(), c.pivot.x, c.pivot.y, c.pivot.z, c.what);
    Vector3 w, back;
    n.LocalToWorld(&w, c.in.x, c.in.y, c.in.z);
    ExpectNear(w, c.out.x, c.out.y, c.out.z, c.what);
    n.WorldToLocal(&back, w.x, w.y, w.z);
    ExpectNear(back, c.in.x, c.in.y, c.in.z, c.what);
  }
}

TEST(Object3D, WorldMatrixAtMovesAfterTheWholeTransform) {
  CObject3D parent, n;
  parent.SetRotation(0, platform::kPi / 2, 0);
  parent.SetPosition(1, 0, 0);
  n.SetPosition(0, 0, 2);
  ASSERT_EQ(n.SetParent(&parent), 0);
  Matrix a, b, c;
  n.GetWorldMatrix(&a);
  n.GetWorldMatrixAt(&b, &c, 0, 0, 0);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(std::memcmp(&b, &c, sizeof b), 0);
  n.GetWorldMatrixAt(&b, nullptr, 0, 5, 0);
  EXPECT_FLOAT_EQ(b.m[3][1], a.m[3][1] + 5);
  // The child's position goes through the parent's world matrix.
  ExpectNear(n.GetWorldPosition(), -1, 0, 0);
  Vector3 d;
  n.GetDirection(&d);
  ExpectNear(d, -1, 0, 0);
}

TEST(Object3D, ParentChainLimitsAndLoops) {
  std::vector<CObject3D> nodes(18);
  // nodes[i]'s parent is nodes[i + 1], linked from the top so every link sees the whole chain.
  for (int i = 16; i >= 0; --i) ASSERT_EQ(nodes[i].SetParent(&nodes[i + 1]), 0);
  EXPECT_EQ(nodes[0].HasAncestor(&nodes[17]), 1);  // 17 ancestors
  CObject3D tail;
  EXPECT_EQ(tail.SetParent(&nodes[1]), 0);  // 17 ancestors
  EXPECT_EQ(tail.SetParent(&nodes[0]), 1);  // 18
  EXPECT_EQ(tail.GetParent(), nullptr);

  CObject3D a, b, c;
  EXPECT_EQ(a.SetParent(&a), 1);
  EXPECT_EQ(a.GetParent(), nullptr);
  ASSERT_EQ(a.SetParent(&b), 0);
  ASSERT_EQ(b.SetParent(&c), 0);
  EXPECT_EQ(c.SetParent(&a), 1);
  EXPECT_EQ(c.GetParent(), nullptr);
  EXPECT_EQ(a.HasAncestor(&c), 1);
  EXPECT_EQ(c.HasAncestor(&a), 0);
}

TEST(Object3D, VisibilityOfTheChain) {
  CObject3D parent, n;
  n.SetParent(&parent);
  n.SetVisible(1);
  EXPECT_EQ(parent.SetVisible(0), 0);
  EXPECT_EQ(n.IsVisible(), 0);
  parent.SetVisible(1);
  EXPECT_EQ(n.IsVisible(), 1);
}

TEST(Object3D, InverseCacheFollowsSettersAndParents) {
  CObject3D n, parent;
  parent.SetPosition(0, 10, 0);
  n.SetPosition(1, 0, 0);
  Vector3 p;
  n.WorldToLocal(&p, 1, 0, 0);
  ExpectNear(p, 0, 0, 0);
  // A new parent must not leave the old chain's inverse behind.
  n.SetParent(&parent);
  n.WorldToLocal(&p, 1, 10, 0);
  ExpectNear(p, 0, 0, 0);
  n.SetParent(nullptr);
  n.WorldToLocal(&p, 1, 0, 0);
  ExpectNear(p, 0, 0, 0);
  n.SetPosition(2, 0, 0);
  n.WorldToLocal(&p, 2, 0, 0);
  ExpectNear(p, 0, 0, 0);
}

TEST(Object3D, LocalMotionSinceTheCache) {
  CObject3D n;
  n.SetPosition(3, 4, 5);
  n.CacheMatrices();
  for (Vector3 q : {Vector3{0, 0, 0}, Vector3{7, -2, 9}}) {
    Vector3 m;
    n.GetLocalMotion(&m, q.x, q.y, q.z);
    ExpectNear(m, 0, 0, 0);
  }
  n.SetPosition(4, 4, 5);
  for (Vector3 q : {Vector3{0, 0, 0}, Vector3{7, -2, 9}}) {
    Vector3 m;
    n.GetLocalMotion(&m, q.x, q.y, q.z);
    ExpectNear(m, 1, 0, 0);
  }
}

// A node's step-start inverse is computed only when read; whatever is read must be what
// inverting at once would have given, also when the node's matrix turns singular, which keeps
// the last inverse that worked. The same for a node without parent (moved itself) and a child
// (moved by its parent).
TEST(Object3D, InverseReadLaterIsTheOneOfItsStep) {
  auto expectSame = [](const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what << ": " << a.x << " " << a.y << " " << a.z;
  };
  auto inverseOf = [](CObject3D& n) {
    Matrix w, inv;
    n.GetWorldMatrix(&w);
    EXPECT_NE(platform::MatrixInverse(&inv, nullptr, &w), nullptr);
    return inv;
  };
  auto through = [](const Matrix& m, const Vector3& v) {
    Vector3 o;
    platform::Vec3TransformCoord(&o, &v, &m);
    return o;
  };
  const Vector3 q{3.7f, -1.25f, 9.5f};
  for (bool child : {false, true}) {
    SCOPED_TRACE(child ? "child" : "no parent");
    CObject3D parent, node;
    parent.SetPosition(1, 2, 3);
    parent.SetRotation(0.3f, -1.1f, 0.7f);
    node.SetPosition(0.5f, 0, 5);
    node.SetRotation(0.1f, 0.2f, 0.3f);
    if (child) {
      ASSERT_EQ(node.SetParent(&parent), 0);
    }
    CObject3D& mover = child ? parent : node;

    node.CacheMatrices();
    const Matrix first = inverseOf(node);
    mover.SetScale(0, 0, 0);
    Vector3 p;
    node.WorldToLocal(&p, q.x, q.y, q.z);
    expectSame(p, through(first, q), "singular after the cache");

    node.CacheMatrices();  // singular: the cache keeps the first inverse
    node.WorldToLocal(&p, q.x, q.y, q.z);
    expectSame(p, through(first, q), "cached while singular");

    mover.SetScale(2, 2, 2);
    mover.SetPosition(-4, 0, 1);
    node.CacheMatrices();
    mover.SetPosition(6, 6, 6);
    const Matrix moved = inverseOf(node);
    node.ReadInverseWorldMatrix();
    mover.SetScale(0, 0, 0);
    node.WorldToLocal(&p, q.x, q.y, q.z);
    expectSame(p, through(moved, q), "singular after a read");

    // Cached twice without a move in between, and read without the copy: still owed. A copy owes
    // what the original owed.
    mover.SetScale(1, 1, 1);
    node.CacheMatrices();
    node.CacheMatrices();
    node.ReadInverseWorldMatrix();
    const Matrix third = inverseOf(node);
    CObject3D copy(node);
    (child ? parent : copy).SetScale(0, 0, 0);
    copy.WorldToLocal(&p, q.x, q.y, q.z);
    expectSame(p, through(third, q), "copy");
    mover.SetScale(0, 0, 0);
    node.WorldToLocal(&p, q.x, q.y, q.z);
    expectSame(p, through(third, q), "owed over two caches");

    // Owed, never read, then cached while singular: the owed inverse is the one kept.
    mover.SetScale(3, 1, 2);
    node.CacheMatrices();
    const Matrix owed = inverseOf(node);
    mover.SetScale(0, 0, 0);
    node.CacheMatrices();
    node.WorldToLocal(&p, q.x, q.y, q.z);
    expectSame(p, through(owed, q), "owed, then singular");
  }
}

class Object3DMesh : public Rec {};

TEST_F(Object3DMesh, BoundsFollowPivotAndScale) {
  CMesh mesh;
  // Box (-1, -2, -3) to (4, 1, 1).
  std::string x = TextX({{-1, -2, -3}, {4, 1, 1}, {0, 1, 0}}, {{0, 1, 2}});
  ASSERT_EQ(mesh.LoadFromMemory(nullptr, x.data(), static_cast<int32_t>(x.size()), 0), 1);
  CObject3D n;
  n.SetMesh(&mesh);
  EXPECT_EQ(n.GetOwnVisible(), 1);
  EXPECT_FLOAT_EQ(n.GetRadius(), std::sqrt(16.0f + 4 + 9));
  n.SetPivot(1, 0, 0);
  n.SetScale(2, 1, 1);
  Vector3 lo, hi;
  n.GetBoundingBox(&lo, &hi);
  ExpectNear(lo, -4, -2, -3);
  ExpectNear(hi, 6, 1, 1);
  EXPECT_FLOAT_EQ(n.GetRadius(), std::sqrt(36.0f + 4 + 9));

  // A sub mesh alone gives no bounds and is never read as the primary mesh.
  CObject3D sub;
  sub.SetSubMesh(&mesh);
  EXPECT_EQ(sub.GetRadius(), 0);
  sub.SetPivot(1, 1, 1);
  sub.SetScale(2, 2, 2);
  EXPECT_EQ(sub.GetMesh(), nullptr);
}

TEST_F(Object3DMesh, ViewTestByConeAndDistance) {
  CMesh mesh;
  std::string x = CubeX(-1, 1);
  ASSERT_EQ(mesh.LoadFromMemory(nullptr, x.data(), static_cast<int32_t>(x.size()), 0), 1);
  Matrix view;
  platform::MatrixIdentity(&view);  // eye at the origin looking down +z; the screen is 4:3
  struct Case {
    const char* what;
    Vector3 at;
    int32_t visible;
  } cases[] = {
      {"ahead", {0, 0, 50}, 1},
      {"behind", {0, 0, -50}, 0},
      {"just behind the eye", {0, 0, -1}, 1},
      {"beyond the far distance", {0, 0, 103}, 0},
      {"far off to the side", {200, 0, 50}, 0},
      {"touching the cone edge", {52, 0, 50}, 1},
      {"far above", {0, 60, 50}, 0},
  };
  for (const Case& c : cases) {
    CObject3D n;
    n.SetMesh(&mesh);
    n.SetPosition(c.at.x, c.at.y, c.at.z);
    EXPECT_EQ(n.IsInView(&view, 1, 100), c.visible) << c.what;
  }
  // Only the node's own flag counts.
  CObject3D parent, n;
  n.SetMesh(&mesh);
  n.SetPosition(0, 0, 50);
  n.SetParent(&parent);
  EXPECT_EQ(n.IsVisible(), 0);
  EXPECT_EQ(n.IsInView(&view, 1, 100), 1);
  n.SetVisible(0);
  EXPECT_EQ(n.IsInView(&view, 1, 100), 0);
}

TEST(Object3D, CopiesKeepTheirOwnVertexList) {
  CObject3D a;
  a.SetDigitText("12", 8);
  CObject3D b(a);
  EXPECT_STREQ(b.GetDigitText(), "12");
  EXPECT_NE(b.GetDigitText(), a.GetDigitText());
  EXPECT_EQ(b.GetSpriteVertices() == a.GetSpriteVertices(), false);
  Object3DElementDtor(&b);
  Object3DElementCtor(&b);
  EXPECT_EQ(b.GetDigitText(), nullptr);
}

}  // namespace
