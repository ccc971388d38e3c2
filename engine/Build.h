#pragma once
// Which program this build of the engine belongs to. Each program links its own build of the
// engine library, compiled with one of VKE_BUILD_GAME, VKE_BUILD_VIEWER or VKE_BUILD_SERVER.
#if defined(VKE_BUILD_VIEWER)
#define VKE_VIEWER 1
#elif defined(VKE_BUILD_SERVER)
#define VKE_SERVER 1
#else
#define VKE_GAME 1
#endif
