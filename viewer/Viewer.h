#pragma once
// The viewer program: its start-up, the frame it draws whenever no message waits, and its
// window procedure.
#include <cstdint>

#include "engine/archive/SingleInstance.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/Object3D.h"
#include "engine/graphics/Texture.h"
#include "platform/ui/Window.h"
#include "viewer/ViewerLayout.h"

// Load flags of the plain mesh and of its environment-mapped twin.
constexpr uint32_t kViewerMeshFlags = 0x300000;  // with the progressive mesh the detail keys choose from
constexpr uint32_t kViewerTwinFlags = 0x310000;
constexpr uint32_t kViewerWireframe = 0x80000;

extern CObject3D g_ViewerModel;
extern CMesh g_ViewerMesh;
extern CMesh g_ViewerTwin;
extern CTexture g_ViewerEnvironment;
extern CTexture g_ViewerSheet;
extern CObject3D g_ViewerLines[kViewerLineSprites];
extern CObject3D g_ViewerPanels[kViewerPanelSprites];
extern CObject3D g_ViewerBackground;

// The whole program: start-up, then the message loop. The quit message's parameter (0), or
// kViewerStartFailed when another instance runs or the window or the device cannot be made.
constexpr int32_t kViewerStartFailed = 1;
int32_t ViewerMain(const CSingleInstance& guard);

// The start-up after the log and the single-instance guard: window, device, archive and
// sprites. 1 when the loop may run; else 0 with ViewerMain's result in *exitCode.
int32_t ViewerOpenWindow(int32_t* exitCode);
// Runs the message loop until the window is destroyed; the last message's parameter.
int32_t ViewerRunLoop();
// One frame: the scene, then the present.
void ViewerDrawFrame();
// Everything of a frame but the present (tests read the picture back before it goes).
void ViewerDrawScene();

intptr_t ViewerWndProc(platform::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// What the load button does after the file dialog: both meshes replaced by the file's.
void ViewerLoadModel(const char* path);
