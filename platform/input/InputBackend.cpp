/*
 * Hands out the backend a test has set, borrowed and never deleted here, otherwise the SDL one.
 */
#include "platform/input/InputBackend.h"

#include "platform/input/SdlInput.h"

namespace platform {
namespace {

InputBackend* g_override = nullptr;

}  // namespace

InputBackend* GetInputBackend() { return g_override ? g_override : &SdlInputBackend(); }

void SetInputBackend(InputBackend* backend) { g_override = backend; }

}  // namespace platform
