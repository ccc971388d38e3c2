#pragma once
// The viewer's key and mouse table: what each window message changes in the viewer's state,
// and what it asks of the model, the meshes, the dialogs and the window.
#include <cstdint>

#include "viewer/ViewerState.h"

enum class ViewerAction : int32_t {
  None,
  Destroyed,        // release the device, post the quit message
  Close,            // post the close message to the window
  SetDetail,        // value: the detail ratio for both meshes
  Save,             // the save dialog, then the plain mesh saved
  Transform,        // the Transform dialog
  ToggleWireframe,  // the model's wireframe flag
  UpdateView,       // camera and model yaw from the state
  Load,             // the load dialog, then both meshes loaded
  SetEnvironment,   // the twin as sub mesh or none, as the state says
  ScaleModel,       // value: factor for every axis of the model's scale
  Default,          // the default window procedure
};

struct ViewerCommand {
  ViewerAction action = ViewerAction::None;
  float value = 0;
  int32_t capture = 0;  // 1 take the mouse capture, -1 release it, after the action
};

// Buttons: the panel under a point of the virtual screen (kPanelLoadButton,
// kPanelCopiesButton, kPanelEnvironmentButton), or -1.
int32_t ViewerButtonAt(float x, float y);

ViewerCommand ViewerHandleMessage(ViewerState& state, uint32_t message, uintptr_t wParam, intptr_t lParam);
