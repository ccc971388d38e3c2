# Every library the project links, found once here so that the folders only name targets.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(OpenGL REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SDL2_TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
find_package(meshoptimizer QUIET)

# Debian ships Dear ImGui as a static library with its headers in /usr/include/imgui.
# Its font atlas needs stb's truetype and rect packer, which Debian builds as libstb.
find_library(IMGUI_LIBRARY NAMES imgui)
find_library(STB_LIBRARY NAMES stb)
find_path(IMGUI_INCLUDE_DIR NAMES imgui.h PATH_SUFFIXES imgui)
if(IMGUI_LIBRARY AND IMGUI_INCLUDE_DIR)
  add_library(vke_imgui INTERFACE)
  target_link_libraries(vke_imgui INTERFACE ${IMGUI_LIBRARY} ${STB_LIBRARY})
  target_include_directories(vke_imgui SYSTEM INTERFACE ${IMGUI_INCLUDE_DIR})
endif()

if(VKE_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VKE_BENCH)
  find_package(benchmark REQUIRED)
endif()
