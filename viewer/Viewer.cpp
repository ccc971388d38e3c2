/*
 * Starts the viewer, turns window messages into changes of the model and draws a frame whenever
 * the message queue is empty. ViewerMain opens the window and then runs the loop; a dispatched
 * message goes through ViewerHandleMessage, which works on g_ViewerState and returns an action for
 * ViewerWndProc to carry out. Drawing reads that same state along with the global nodes, so a
 * change shows in the next frame. The model node holds the plain mesh and, while the environment
 * setting is on, a twin loaded from the same file as its sub-mesh; a change to the shape of one
 * must be made to the other.
 */
#include "viewer/Viewer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/archive/DataLink.h"
#include "engine/archive/SingleInstance.h"
#include "engine/graphics/Graphics.h"
#include "engine/log/LogSystem.h"
#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Path.h"
#include "platform/system/WorkingFolder.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Message.h"
#include "viewer/TransformDialog.h"
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerInput.h"
#include "viewer/ViewerLayout.h"
#include "viewer/ViewerState.h"

using platform::Vector3;

CObject3D g_ViewerModel;
CMesh g_ViewerMesh;
CMesh g_ViewerTwin;
CTexture g_ViewerEnvironment;
CTexture g_ViewerSheet;
CObject3D g_ViewerLines[kViewerLineSprites];
CObject3D g_ViewerPanels[kViewerPanelSprites];
CObject3D g_ViewerBackground;

namespace {

constexpr const char* kCaption = "Lumivost";

void SetSheetSprite(CObject3D& node, const ViewerRect& r) {
  node.SetSprite(&g_ViewerSheet);
  node.SetSpriteRect(r.left, r.top, r.right, r.bottom);
}

void BuildSprites() {
  for (int32_t i = 0; i < kViewerLineSprites; ++i) {
    CObject3D& line = g_ViewerLines[i];
    SetSheetSprite(line, kViewerLineRect);
    line.SetScale(10, ViewerLineThickness(i), 1);
    line.AlignSprite(nullptr, 0);
    // All lines use the same strip of the sheet; a quarter turn makes the upright ones.
    if (ViewerLineIsVertical(i)) line.SetRotation(0, 0, platform::kPi / 2);
  }
  for (int32_t i = 0; i < kPanelsUsed; ++i) {
    const ViewerSpriteLayout& l = kViewerPanels[i];
    CObject3D& panel = g_ViewerPanels[i];
    SetSheetSprite(panel, l.rect);
    panel.SetPosition(l.x, l.y, 0);
    if (l.hasBox) panel.SetBox(0, 0, 0, l.boxW, l.boxH, 1);
  }
  SetSheetSprite(g_ViewerBackground, kViewerBackgroundRect);
  g_ViewerBackground.AlignSprite(nullptr, 0);
}

// Multiplies the scale in place, so steps compound: 1.1 applied twice gives 1.21.
void ScaleModel(float factor) {
  Vector3 s;
  g_ViewerModel.GetScale(&s);
  g_ViewerModel.SetScale(s.x * factor, s.y * factor, s.z * factor);
}

platform::FileDialogRequest XFileRequest(const char* title) {
  platform::FileDialogRequest r;
  r.title = title;
  r.filters = {{".X Files (.x)", "*.x"}};
  r.initialName = g_ViewerState.modelName;
  r.pathMustExist = true;
  r.maxLength = 256;
  return r;
}

// Writes the mesh, not the node: a change by TransformModel is in it, while ScaleModel's factor
// stays with the node. Cancelling writes nothing.
void SaveModel() {
  platform::FileDialogRequest r = XFileRequest("Save X-File");
  r.fileMustExist = false;
  r.allowNewName = true;  // no overwrite prompt either
  std::string path;
  if (platform::ShowFileDialog(r, &path)) g_ViewerMesh.SaveX(path.c_str());
}

void OpenModel() {
  platform::FileDialogRequest r = XFileRequest("Load X-File");
  r.fileMustExist = true;
  std::string path;
  if (platform::ShowFileDialog(r, &path)) ViewerLoadModel(path.c_str());
}

void UpdateView() {
  ViewerCamera c = ComputeViewerCamera(g_ViewerState);
  g_Graphics.SetCamera(c.eye.x, c.eye.y, c.eye.z, c.direction.x, c.direction.y, c.direction.z, c.up.x, c.up.y, c.up.z,
                       c.fov);
  // The yaw is applied by turning the model about y; the camera call above is not given it.
  g_ViewerModel.SetRotation(0, c.yaw, 0);
}

void TransformModel() {
  platform::Matrix m;
  if (RunTransformDialog(&m) != 1) return;
  // Both meshes take the matrix, or the environment layer would no longer fit the model.
  g_ViewerMesh.Transform(m);
  g_ViewerTwin.Transform(m);
  // The node's bounds follow the mesh's new box.
  if (g_ViewerModel.GetMesh()) g_ViewerModel.UpdateBounds();
}

bool Hovered(int32_t panel) {
  return g_ViewerPanels[panel].HitTestPoint(g_ViewerState.mouseX, g_ViewerState.mouseY, 0) != 0;
}

}  // namespace

void ViewerLoadModel(const char* path) {
  // The node is reset before the meshes it points to are released.
  g_ViewerModel.Reset();
  g_ViewerMesh.Release();
  g_ViewerTwin.Release();
  platform::CopyTextBounded(g_ViewerState.modelName, sizeof g_ViewerState.modelName, path);
  g_Log.Write("Xファイル[");
  g_Log.Write(g_ViewerState.modelName);
  g_Log.Write("]読み込み開始\n");
  {
    // Texture names in a .x file are relative to the file's own folder.
    std::string host = platform::MapPath(g_ViewerState.modelName);
    // A relative path must be made absolute before the folder changes, or it would be sought in
    // the wrong place: "m/a.x" under "/home" becomes "/home/m/a.x".
    if (host.empty() || host[0] != '/') host = platform::GetWorkingFolder() + "/" + host;
    platform::ScopedWorkingFolder beside(platform::DirName(host));
    std::string name = platform::Utf8ToCp932(host);
    g_ViewerMesh.LoadFile(name.c_str(), kViewerMeshFlags);
    g_ViewerTwin.LoadFile(name.c_str(), kViewerTwinFlags);
  }
  g_Log.Write("Xファイル読み込み終了\n");
  // Needed after each load as well as at start-up, since the twin has just been released and
  // filled anew.
  g_ViewerTwin.SetTexture(0, &g_ViewerEnvironment);
  g_ViewerModel.SetMesh(&g_ViewerMesh);
  if (g_ViewerState.environment) g_ViewerModel.SetSubMesh(&g_ViewerTwin);
  const char* shown = ViewerNameOfPath(g_ViewerState.modelName);
  // Only now may the folder be dropped, as the loads above needed it. The name can lie inside the
  // buffer it is copied to, hence memmove; the 1 takes the terminator along.
  std::memmove(g_ViewerState.modelName, shown, std::strlen(shown) + 1);
}

void ViewerDrawScene() {
  ViewerState& s = g_ViewerState;
  Vector3 scale;
  g_ViewerModel.GetScale(&scale);
  for (const Vector3& p : ViewerCopyPositions(s.copies, g_ViewerMesh.GetRadius(), scale.x, scale.y))
    g_ViewerModel.DrawAt(p.x, p.y, p.z);

  if (s.grid) {
    for (CObject3D& line : g_ViewerLines) line.DrawAt(320, 240, 1);
    // Rows 16 to 464 and columns 0 to 608, every 32 pixels, so that both series pass through the
    // centre at (320, 240).
    for (int32_t y = 16; y < 480; y += 32) g_ViewerLines[2].DrawAt(320, static_cast<float>(y), 1);
    for (int32_t x = 0; x < 640; x += 32) g_ViewerLines[3].DrawAt(static_cast<float>(x), 240, 1);
    // A second pass crosses the lines at the mouse.
    for (CObject3D& line : g_ViewerLines) line.DrawAt(s.mouseX, s.mouseY, 1);
  } else {
    g_ViewerBackground.SetScale(30, 20, 1);
    g_ViewerBackground.DrawAt(320, 240, 1);
  }

  Vector3 start, end, hit;
  ViewerMouseRay(s, &start, &end);
  if (s.hitDisplay && g_ViewerModel.HitTestSegment(&hit, nullptr, start.x, start.y, start.z, end.x, end.y, end.z)) {
    Vector3 local;
    // Local coordinates make the text independent of the node's scale and turn.
    g_ViewerModel.WorldToLocal(&local, hit.x, hit.y, hit.z);
    ViewerDrawHitText(s, local);
  }

  g_ViewerPanels[kPanelInfo].Draw();
  g_ViewerPanels[kPanelCount].Draw();
  ViewerDrawPanelTexts(s, g_ViewerMesh.GetVertexCount(), scale.x);

  // Hovered buttons are drawn a second time over the plain panel. ViewerDrawButtonText uses the
  // font set here, and the panel goes first so that it does not cover the text.
  g_Graphics.SetFont(kViewerFontFace, kViewerFontSize, kViewerHoverColour);
  for (int32_t panel : {kPanelLoadButton, kPanelCopiesButton, kPanelEnvironmentButton}) {
    if (!Hovered(panel)) continue;
    g_ViewerPanels[panel].Draw();
    ViewerDrawButtonText(s, panel);
  }
}

void ViewerDrawFrame() {
  ViewerDrawScene();
  g_Graphics.Present();
}

intptr_t ViewerWndProc(platform::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  ViewerCommand c = ViewerHandleMessage(g_ViewerState, message, wParam, lParam);
  switch (c.action) {
    case ViewerAction::None: break;
    case ViewerAction::Destroyed:
      g_Graphics.Release();
      platform::PostQuitMessage(0);
      break;
    case ViewerAction::Close: platform::PostMessage(window, platform::kWmClose, 0, 0); break;
    case ViewerAction::SetDetail:
      g_ViewerMesh.SetDetail(c.value);
      g_ViewerTwin.SetDetail(c.value);
      break;
    case ViewerAction::Save: SaveModel(); break;
    case ViewerAction::Transform: TransformModel(); break;
    case ViewerAction::ToggleWireframe:
      // This relies on AddFlags returning the flags from before the call: on the first press the
      // bit is absent and stays set, on the next it is present and gets cleared.
      if (g_ViewerModel.AddFlags(kViewerWireframe) & kViewerWireframe) g_ViewerModel.ClearFlags(kViewerWireframe);
      break;
    case ViewerAction::UpdateView: UpdateView(); break;
    case ViewerAction::Load: OpenModel(); break;
    case ViewerAction::SetEnvironment:
      // The state already holds the new setting; null takes the twin off the node.
      g_ViewerModel.SetSubMesh(g_ViewerState.environment ? &g_ViewerTwin : nullptr);
      break;
    case ViewerAction::ScaleModel: ScaleModel(c.value); break;
    case ViewerAction::Default: return platform::DefWindowProc(window, message, wParam, lParam);
  }
  // Positive takes the mouse capture, negative gives it up and 0 leaves it as it is.
  if (c.capture > 0) platform::SetCapture(window);
  if (c.capture < 0) platform::ReleaseCapture();
  return 0;
}

int32_t ViewerOpenWindow(int32_t* exitCode) {
  *exitCode = kViewerStartFailed;
  if (!g_Graphics.CreateMainWindow(nullptr, ViewerWndProc, 960, 720)) {
    platform::ShowMessageBox("ウィンドウの作成に失敗", kCaption, platform::kMbOk | platform::kMbIconWarning);
    g_Log.Write("ウィンドウの作成に失敗\n");
    return 0;
  }
  // The short circuit keeps the device from being started when the modes could not be listed.
  if (!g_Graphics.EnumerateModes() || !g_Graphics.InitDirect3D(0)) {
    platform::ShowMessageBox("DirectXの初期化に失敗", kCaption, platform::kMbOk | platform::kMbIconWarning);
    g_Log.Write("DirectXの初期化に失敗\n");
    return 0;
  }
  // Without its archive the viewer shows blank panels; a user started elsewhere learns why on
  // the terminal too, not only in the log.
  if (g_DataLink.Open("data.dpd") != 1) {
    // A file that exists but does not open is reported as damaged.
    const char* line = platform::IsRegularFile(platform::MapPath("data.dpd")) ? "\"data.dpd\"は壊れています。\n"
                                                                              : "\"data.dpd\"がオープンできません。\n";
    // The terminal gets UTF-8, while the literals are CP932.
    std::string text = "pelsik: " + platform::Cp932ToUtf8(line);
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  g_ViewerEnvironment.Load(&g_DataLink, "env.bmp", 0, 0x10002);
  g_ViewerTwin.SetTexture(0, &g_ViewerEnvironment);
  g_ViewerSheet.Load(&g_DataLink, "back.bmp", 0, 0);
  BuildSprites();
  // Without this the camera would wait for the first mouse move to look at the model.
  UpdateView();
  *exitCode = 0;
  return 1;
}

int32_t ViewerRunLoop() {
  platform::Msg msg;
  while (!g_ViewerState.quit) {
    // One message a turn: a frame is drawn only when none waits, so a steady stream of messages
    // holds drawing back.
    if (platform::PeekMessage(&msg, nullptr, true)) {
      platform::TranslateMessage(&msg);
      platform::DispatchMessage(&msg);
    } else {
      ViewerDrawFrame();
    }
  }
  return static_cast<int32_t>(msg.wParam);
}

int32_t ViewerMain(const CSingleInstance& guard) {
  // The log is the running instance's: a refused second one must not empty it.
  if (guard.IsRunning()) {
    platform::ShowMessageBox("このアプリケーションは同時に２つ以上起動できません。", kCaption,
                             platform::kMbOk | platform::kMbIconError);
    return kViewerStartFailed;
  }
  g_Log.Open("default.log");
  int32_t exitCode = 0;
  if (!ViewerOpenWindow(&exitCode)) return exitCode;
  return ViewerRunLoop();
}
