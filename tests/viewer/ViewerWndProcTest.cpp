// The viewer's window procedure on the model, the meshes, the camera and the window, and what
// one frame draws, on the recording device.
#include <algorithm>
#include <cmath>

#include "platform/mesh/Mesh.h"
#include "platform/mesh/ProgressiveMesh.h"
#include "platform/system/WorkingFolder.h"
#include "tests/common/XFixtures.h"
#include "tests/viewer/ViewerTestRig.h"
#include "viewer/ViewerLayout.h"

using namespace platform;
using viewertest::ViewerRig;

namespace {

float ModelScaleX() {
  Vector3 s;
  g_ViewerModel.GetScale(&s);
  return s.x;
}

// Key presses only set a flag; the camera is placed in the mouse move handler. Hence every change
// of view below is followed by a MoveTo to the same point. The expected eye lies 15 units away: at
// z -15 for the normal view, y 15 with Shift and y -15 with Ctrl.
TEST_F(ViewerRig, ShiftAndCtrlChooseTheViewAtTheNextMove) {
  LoadSquare();
  MoveTo(290, 240);  // 30 pixels left of the centre: a yaw of 30 degrees
  Vector3 eye, rot;
  g_Graphics.GetCameraPosition(&eye);
  g_ViewerModel.GetRotation(&rot);
  EXPECT_NEAR(eye.z, -15, 1e-4f);
  EXPECT_NEAR(rot.y, 30 * kViewerDegree, 1e-5f);

  Key(kVkShift);
  EXPECT_EQ(g_ViewerState.topView, 1);
  g_Graphics.GetCameraPosition(&eye);
  EXPECT_NEAR(eye.z, -15, 1e-4f);  // not before the mouse moves
  MoveTo(290, 240);
  g_Graphics.GetCameraPosition(&eye);
  g_ViewerModel.GetRotation(&rot);
  EXPECT_NEAR(eye.y, 15, 1e-4f);
  // The same mouse point that gave 30 degrees of yaw in the normal view must leave the model
  // unturned in the top view.
  EXPECT_FLOAT_EQ(rot.y, 0);
  // Shift goes up before Ctrl goes down, so the two view keys are not held together in this test.
  Send(kWmKeyUp, kVkShift);
  Key(kVkControl);
  MoveTo(290, 240);
  g_Graphics.GetCameraPosition(&eye);
  EXPECT_NEAR(eye.y, -15, 1e-4f);
  Send(kWmKeyUp, kVkControl);
  EXPECT_EQ(g_ViewerState.bottomView, 0);
  MoveTo(290, 240);
  g_Graphics.GetCameraPosition(&eye);
  EXPECT_NEAR(eye.z, -15, 1e-4f);
}

TEST_F(ViewerRig, CopiesButtonClampsAndScaleChangesElsewhere) {
  const ViewerSpriteLayout& b = kViewerPanels[kPanelCopiesButton];
  MoveTo(b.x + 48, b.y + 8);
  // A right click counts down, so at 0 it meets the lower limit and must not go negative.
  RightClick();
  EXPECT_EQ(g_ViewerState.copies, 0);
  // Five clicks from 0 would give 5; the upper limit holds the value at 4.
  for (int i = 0; i < 5; ++i) LeftClick();
  EXPECT_EQ(g_ViewerState.copies, 4);
  // The count is the side of a square grid, squared: a setting of 4 gives (2 * 4 + 1) * (2 * 4 +
  // 1) = 81.
  EXPECT_EQ(ViewerCopyCount(g_ViewerState), 81);
  RightClick();
  EXPECT_EQ(g_ViewerState.copies, 3);
  EXPECT_FLOAT_EQ(ModelScaleX(), 1);  // the button takes the clicks

  // Away from the panels the same clicks change the model's scale: left multiplies by 1.5, right
  // divides by it again.
  MoveTo(320, 300);
  LeftClick();
  EXPECT_FLOAT_EQ(ModelScaleX(), 1.5f);
  RightClick();
  EXPECT_FLOAT_EQ(ModelScaleX(), 1);
  EXPECT_EQ(GetCapture(), nullptr);  // every button up released the capture
}

TEST_F(ViewerRig, WheelZoomsAndScales) {
  struct Step {
    int32_t delta;
    // Wheel forward multiplies both zoom and scale by 2/3, wheel back by 3/2. The steps build on
    // each other: 1, 2/3, 1, 1.5.
    float zoom, scale;
  } steps[] = {{kWheelDelta, 2.0f / 3, 2.0f / 3}, {-kWheelDelta, 1, 1}, {-kWheelDelta, 1.5f, 1.5f}};
  for (const Step& s : steps) {
    // The wheel distance travels in the high word of wParam. Narrowing to 16 bits first keeps a
    // negative distance inside that word: -120 becomes 0xFF88, then 0xFF880000. Without it the
    // sign bits would also fill the upper half of a 64-bit wParam.
    Send(kWmMouseWheel, static_cast<uintptr_t>(static_cast<uint16_t>(s.delta)) << 16);
    EXPECT_NEAR(g_ViewerState.zoom, s.zoom, 1e-6f);
    EXPECT_NEAR(ModelScaleX(), s.scale, 1e-6f);
  }
  MoveTo(320, 240);
  // The zoom left by the last step, 1.5, multiplies the angle itself and not its tangent: 2 *
  // atan(0.5) is about 0.927 radians, so about 1.391 is expected.
  EXPECT_NEAR(g_Graphics.GetFov(), 2 * std::atan2(0.5f, 1.0f) * 1.5f, 1e-6f);
}

TEST_F(ViewerRig, EnvironmentButtonAndWireframeKey) {
  LoadSquare();
  const ViewerSpriteLayout& b = kViewerPanels[kPanelEnvironmentButton];
  MoveTo(b.x + 10, b.y + 4);
  LeftClick();
  EXPECT_EQ(g_ViewerState.environment, 0);
  // Switching the environment off detaches the twin from the model, and the next click attaches it
  // again.
  EXPECT_EQ(g_ViewerModel.GetSubMesh(), nullptr);
  LeftClick();
  EXPECT_EQ(g_ViewerState.environment, 1);
  EXPECT_EQ(g_ViewerModel.GetSubMesh(), &g_ViewerTwin);

  Key('W');
  // Clearing no bits leaves the flags as they are, so the returned value serves as a plain read of
  // them.
  EXPECT_EQ(g_ViewerModel.ClearFlags(0) & kViewerWireframe, kViewerWireframe);
  Key('W');
  EXPECT_EQ(g_ViewerModel.ClearFlags(0) & kViewerWireframe, 0u);
}

TEST_F(ViewerRig, DetailKeysReachBothMeshes) {
  vketest::WriteFile("square.x", viewertest::kSquareX);
  // The viewer's own loads build no progressive mesh; these do, to see the keys arrive.
  ASSERT_EQ(g_ViewerMesh.LoadFile("square.x", 0x100000), 1);
  ASSERT_EQ(g_ViewerTwin.LoadFile("square.x", 0x110000), 1);
  // For this square of four vertices, digit d must request 4 - d. The order is mixed on purpose of
  // the check: '0' after '4' has to go from 0 back up to 4, so a request cannot depend on the one
  // before it.
  struct Step {
    uint32_t key;
    int32_t count;
  } steps[] = {{'2', 2}, {'4', 0}, {'0', 4}, {'3', 1}, {'1', 3}};
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(g_ViewerMesh.GetRequestedDetail(), s.count) << static_cast<char>(s.key);
    EXPECT_EQ(g_ViewerTwin.GetRequestedDetail(), s.count);
  }
}

TEST_F(ViewerRig, SaveKeyWritesThePlainMeshWhereTheDialogSays) {
  LoadSquare();
  // The answer is queued before the key is sent, because the dialog opens and is answered inside
  // that call.
  ScriptFileChoice(std::string("saved.x"));
  Key('S');
  ASSERT_EQ(ScriptedFileDialogs().size(), 1u);
  const FileDialogRequest r = ScriptedFileDialogs()[0].request;
  EXPECT_EQ(r.title, "Save X-File");
  EXPECT_EQ(r.initialName, "square.x");
  EXPECT_TRUE(r.allowNewName);
  EXPECT_TRUE(vketest::FileExists("saved.x"));

  ScriptFileChoice(std::nullopt);  // cancelled: nothing written
  Key('S');
  // The list of dialogs keeps growing over the test, so 2 means that the second key press did open
  // a dialog, which was then cancelled.
  EXPECT_EQ(ScriptedFileDialogs().size(), 2u);
}

TEST_F(ViewerRig, EscapeClosesTheWindowAndEndsTheLoop) {
  Key(kVkEscape);
  // The key alone does not end the loop; quit is set once Pump has dispatched the posted messages.
  EXPECT_EQ(g_ViewerState.quit, 0);
  Pump();
  EXPECT_EQ(g_ViewerState.quit, 1);
  EXPECT_FALSE(window_->IsAlive());
  // Closing the window has already released the device, and TearDown calls g_Graphics.Release()
  // once more after this, so that call must accept a second release.
  EXPECT_EQ(g_Graphics.GetDevice(), nullptr);
}

TEST_F(ViewerRig, FrameDrawsTheGridOfCopiesAndThePanelTexts) {
  LoadSquare();
  g_ViewerState.copies = 2;
  // Drops what the set-up and the load recorded, so that the counts below belong to one frame.
  Dev().ClearCalls();
  ViewerDrawFrame();
  // The plain mesh and its twin, 25 times.
  EXPECT_EQ(Dev().Count(GpuCallKind::DrawIndexed), 50u);
  std::vector<std::string> t = Texts();
  auto has = [&](const std::string& s) { return std::find(t.begin(), t.end(), s) != t.end(); };
  EXPECT_TRUE(has("square.x"));
  EXPECT_TRUE(has("2"));  // faces
  EXPECT_TRUE(has("25"));
  EXPECT_TRUE(has(" 1.00"));
  EXPECT_TRUE(has("あり"));
  EXPECT_EQ(Dev().presents, 1);

  // Copies sit one diameter apart: the world x of the draws steps by 2 x radius.
  float r = g_ViewerMesh.GetRadius();
  // Matrices here hold the translation in their fourth row, so m[3][0] is the world x of a draw.
  std::vector<float> xs;
  for (const GpuCall* c : Dev().Calls(GpuCallKind::Transform))
    if (c->a == kTsWorld) xs.push_back(c->matrix.m[3][0]);
  // With copies at 2 the outermost column is two steps of 2 * r from the middle, so 4 * r. The
  // square's radius is the square root of 2, which puts it at about 5.66.
  EXPECT_NE(std::find_if(xs.begin(), xs.end(), [&](float x) { return std::fabs(x - 4 * r) < 1e-4f; }), xs.end());

  g_ViewerState.environment = 0;
  Dev().ClearCalls();
  ViewerDrawFrame();
  t = Texts();
  EXPECT_TRUE(has("なし"));
}

TEST_F(ViewerRig, HitTextUnderTheMouseInTheModelFrame) {
  LoadSquare();
  MoveTo(320, 240);
  Dev().ClearCalls();
  ViewerDrawFrame();
  std::vector<std::string> t = Texts();
  // The ray meets the square at its centre, the origin of the model's frame (a zero may
  // print with its sign).
  auto unsigned_ = [](std::string text) {
    // Dropping every minus sign is sound only because the expected numbers are all zero; for other
    // values it would hide a wrong sign.
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
  };
  EXPECT_NE(
      std::find_if(t.begin(), t.end(), [&](const std::string& x) { return unsigned_(x) == "Hit(0.00 , 0.00 , 0.00)"; }),
      t.end());
  Key(kVkTab);
  Key(kVkTab);  // hit display off
  Dev().ClearCalls();
  ViewerDrawFrame();
  t = Texts();
  // rfind with position 0 can match only at the start, so this counts the texts that begin with
  // "Hit(".
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& s) { return s.rfind("Hit(", 0) == 0; }), 0);
}

TEST_F(ViewerRig, LoadShowsTheNameAloneAndLogsTheMesh) {
  vketest::WriteFile("square.x", viewertest::kSquareX);
  std::string full = dir_.path() + "/square.x";
  ScriptFileChoice(ToCallerPath(full));
  MoveTo(20, 12);
  LeftClick();
  EXPECT_STREQ(g_ViewerState.modelName, "square.x");
  EXPECT_EQ(g_ViewerModel.GetMesh(), &g_ViewerMesh);
  EXPECT_EQ(g_ViewerModel.GetSubMesh(), &g_ViewerTwin);
  // The log is closed before it is read back, and opened again at the end because TearDown closes
  // it.
  g_Log.Close();
  std::string log = vketest::ReadFile("default.log");
  // The log names the full path, while the viewer's state keeps the file name alone.
  EXPECT_NE(log.find("Xファイル[" + ToCallerPath(full) + "]読み込み開始\r\n"), std::string::npos);
  EXPECT_NE(log.find("Faces-2  Vertices-4"), std::string::npos);
  EXPECT_NE(log.find("Xファイル読み込み終了\r\n"), std::string::npos);
  g_Log.Open("default.log");
}

TEST_F(ViewerRig, TexturesAreFoundBesideTheMeshFile) {
  ASSERT_EQ(system("mkdir -p models"), 0);
  std::string x = viewertest::kSquareX;
  x.replace(x.find("   0;0;0;;\n  }"), 0, "");
  // The last "  }\n }" closes the Material, so the texture name is inserted as the material's last
  // entry.
  x.insert(x.rfind("  }\n }"), "   TextureFilename { \"skin.bmp\"; }\n");
  vketest::WriteFile("models/square.x", x);
  auto bmp = viewertest::Bmp(8, 8, 0x20);
  vketest::WriteFile("models/skin.bmp", std::string(bmp.begin(), bmp.end()));
  ViewerLoadModel(ToCallerPath(dir_.path() + "/models/square.x").c_str());
  ASSERT_NE(g_ViewerMesh.GetTexture(0), nullptr);
  EXPECT_TRUE(g_ViewerMesh.GetTexture(0)->IsLoaded());
  // Finding the texture beside the mesh must not leave the working folder changed, since relative
  // names such as "default.log" depend on it.
  EXPECT_EQ(platform::GetWorkingFolder(), dir_.path());
}

}  // namespace

namespace {

Vector3 VertexOf(const CMesh& mesh, int i) { return mesh.GetMesh()->Vertices()[i].position; }

void ExpectVertex(const CMesh& mesh, int i, float x, float y, float z) {
  Vector3 p = VertexOf(mesh, i);
  EXPECT_NEAR(p.x, x, 1e-5f);
  EXPECT_NEAR(p.y, y, 1e-5f);
  EXPECT_NEAR(p.z, z, 1e-5f);
}

// Queues the answer for the next dialog: fill in the fields by id, then press the button. The
// script runs later, when the key opens the dialog, so it captures its arguments by value.
void ScriptTransform(std::vector<std::pair<int, std::string>> fields, int button) {
  ScriptDialog([fields, button](DialogDriver& d) {
    for (const auto& [id, text] : fields) d.SetText(id, text);
    d.Click(button);
  });
}

TEST_F(ViewerRig, TransformKeyBakesIntoBothMeshesAndWhatIsSavedIsWhatIsDrawn) {
  LoadSquare();
  ScriptTransform({{1000, "2"}, {1001, "2"}, {1002, "2"}, {1003, "1"}}, kIdDialogOk);
  Key('T');
  // (-1, -1, 0) moved by 1 in x, then doubled.
  ExpectVertex(g_ViewerMesh, 0, 0, -2, 0);
  ExpectVertex(g_ViewerTwin, 0, 0, -2, 0);
  EXPECT_NEAR(g_ViewerMesh.GetRadius(), std::sqrt(20.0f), 1e-5f);  // the far corner (4, 2, 0)

  // Cancel changes nothing; a second transform builds on the first.
  ScriptTransform({{1003, "9"}}, kIdDialogCancel);
  Key('T');
  ExpectVertex(g_ViewerMesh, 0, 0, -2, 0);
  ScriptTransform({{1007, "90"}}, kIdDialogOk);
  Key('T');
  ExpectVertex(g_ViewerMesh, 0, 0, -2, 0);
  // Vertex 2 went from (1, 1, 0) to (4, 2, 0) in the first transform. Field 1007 turns it by 90
  // degrees about the y axis, to (0, 2, -4). Vertex 0 lies on that axis and stays where it is.
  ExpectVertex(g_ViewerMesh, 2, 0, 2, -4);

  ScriptFileChoice(std::string("out.x"));
  Key('S');
  // Reading the file into a separate mesh shows that the transform is in the saved vertices and
  // not just in the drawing.
  CMesh back;
  ASSERT_EQ(back.LoadFile("out.x", 0x20000), 1);
  ExpectVertex(back, 2, 0, 2, -4);
  back.Release();
}

}  // namespace

namespace {

class ViewerFiles : public ViewerRig {
 protected:
  // A file opens, transforms, simplifies and saves; the saved file reads back with the same
  // faces.
  void ExpectOpensTransformsAndSavesAgain(const std::string& path, const std::string& name);
};

void ViewerFiles::ExpectOpensTransformsAndSavesAgain(const std::string& path, const std::string& name) {
  ViewerLoadModel(ToCallerPath(path).c_str());
  EXPECT_EQ(std::string(g_ViewerState.modelName), name);
  // Despite its name, GetVertexCount is compared with face counts in these tests, and it gives -1
  // after a refused file.
  int32_t faces = g_ViewerMesh.GetVertexCount();
  ASSERT_GT(faces, 0);
  ScriptTransform({{1000, "2"}, {1007, "45"}}, kIdDialogOk);
  Key('T');
  // A detail key is pressed before saving, so the face count checked below also shows that the
  // save is not reduced by it.
  Key('2');
  Dev().ClearCalls();
  ViewerDrawFrame();
  EXPECT_GT(Dev().Count(GpuCallKind::DrawIndexed), 0u);
  ScriptFileChoice(std::string("saved.x"));
  Key('S');
  CMesh back;
  ASSERT_EQ(back.LoadFile("saved.x", 0x20000), 1);
  EXPECT_EQ(back.GetVertexCount(), faces);
  // The tolerance follows the model's size, as the files differ in scale: a radius of 100 may be
  // off by 0.1.
  EXPECT_NEAR(back.GetRadius(), g_ViewerMesh.GetRadius(), 1e-3f * g_ViewerMesh.GetRadius());
  back.Release();
}

TEST_F(ViewerFiles, EveryEncodingOpensTransformsAndSavesAgain) {
  for (const vketest::XFixture& f : vketest::GoodXFiles()) {
    SCOPED_TRACE(f.name);
    vketest::WriteFile("model.x", f.bytes);
    ExpectOpensTransformsAndSavesAgain(dir_.path() + "/model.x", "model.x");
    EXPECT_EQ(g_ViewerMesh.GetVertexCount(), static_cast<int32_t>(f.faces));
  }
  // Broken files are refused; the frame still draws.
  for (const vketest::BadXFixture& f : vketest::BadXFiles()) {
    SCOPED_TRACE(f.name);
    vketest::WriteFile("broken.x", f.bytes);
    ViewerLoadModel(ToCallerPath(dir_.path() + "/broken.x").c_str());
    // The good files before this left a mesh loaded; a refused file must not leave that one in
    // place.
    EXPECT_EQ(g_ViewerMesh.GetVertexCount(), -1);
    ViewerDrawFrame();
  }
}

// Every good file of the shared test data, where it is found; the broken ones are refused or
// read without their bad parts.
TEST_F(ViewerFiles, TestdataFilesOpenTransformAndSaveAgain) {
  VKE_SKIP_WITHOUT_TESTDATA();
  const char* good[] = {"test_cube_text.x",
                        "test_cube_binary.x",
                        "test_cube_compressed.x",
                        "fromtruespace_bin32.x",
                        "test.x",
                        "kwxport_test_cubewithvcolors.x",
                        "BCN_Epileptic.X",
                        "Testwuson.X",
                        "anim_test.x"};
  for (const char* name : good) {
    SCOPED_TRACE(name);
    ExpectOpensTransformsAndSavesAgain(vketest::TestDataDir() + "/x/" + name, name);
  }
  // Nothing is asserted about the result for these two, as either outcome is accepted; the test
  // requires that loading and drawing them return normally.
  for (const char* name : {"malformed_skinweights_oob.x", "OV_GetNextToken"}) {
    ViewerLoadModel(ToCallerPath(vketest::TestDataDir() + "/x/" + name).c_str());
    ViewerDrawFrame();
  }
}

}  // namespace
