# Flags every target of the project gets. Source files are UTF-8; narrow literals are stored
# as the CP932 bytes the system writes. No contraction of float operations, so that a replay
# re-simulates a battle bit for bit.
add_library(vke_flags INTERFACE)
target_compile_options(vke_flags INTERFACE -finput-charset=UTF-8 -ffp-contract=off -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(vke_flags INTERFACE -fexec-charset=CP932)
else()
  # Clang stores narrow literals as UTF-8 only. It builds the libFuzzer targets, where the
  # literals' encoding does not matter for finding memory faults; the programs need GCC.
  message(STATUS "Not GCC: narrow literals stay UTF-8 (fuzzing builds only)")
endif()
target_include_directories(vke_flags INTERFACE ${PROJECT_SOURCE_DIR})

if(VKE_SANITIZE)
  target_compile_options(vke_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vke_flags INTERFACE -fsanitize=address,undefined)
  # Tests take a shorter form of their long runs under the sanitizers.
  target_compile_definitions(vke_flags INTERFACE VKE_SANITIZED=1)
  # Every program gets the sanitizer's defaults (the libraries need none).
  target_sources(vke_flags INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${PROJECT_SOURCE_DIR}/cmake/SanitizerDefaults.cpp>)
endif()
if(VKE_TSAN)
  target_compile_options(vke_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vke_flags INTERFACE -fsanitize=thread)
endif()
if(VKE_FUZZ)
  # The first report ends the run, so that libFuzzer keeps the input that caused it.
  target_compile_options(vke_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=all)
  target_link_options(vke_flags INTERFACE -fsanitize=address,undefined)
  # Tests take a shorter form of their long runs under the sanitizers.
  target_compile_definitions(vke_flags INTERFACE VKE_SANITIZED=1)
endif()
