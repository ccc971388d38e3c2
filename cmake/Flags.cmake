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

# The release build (the default one, which tools/play.sh and tools/test.sh make) is optimised
# for the battle's step rate: -O3, no errno from the math functions (the world's only one is
# sqrt, whose result is the same), direct calls into shared libraries, and link-time
# optimisation. The objects carry both the LTO code and machine code: the programs and the
# benchmarks of the battle (VKE_LTO on the target) link with LTO, the test programs link the
# same objects' machine code, so that the many test links stay quick.
set(VKE_RELEASE_FLAGS OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$"
   AND NOT (VKE_SANITIZE OR VKE_TSAN OR VKE_FUZZ))
  set(VKE_RELEASE_FLAGS ON)
endif()
if(VKE_RELEASE_FLAGS)
  set(vke_release_options -O3 -fno-math-errno -fno-plt)
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 reports copies of impossible sizes inside std::string's concatenation.
    list(APPEND vke_release_options -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  target_compile_options(vke_flags INTERFACE ${vke_release_options} -flto=auto -ffat-lto-objects)
  # The link-time code generation gets the same options, no contraction of float operations
  # among them.
  target_link_options(vke_flags INTERFACE
    "$<IF:$<BOOL:$<TARGET_PROPERTY:VKE_LTO>>,-flto=auto;-ffp-contract=off;${vke_release_options},-fno-lto>")
  # The archives' symbol index is made from the machine code. An index made from the LTO code
  # names members for symbols their machine code lacks (inlined everywhere), and a library listed
  # twice on a plain link line is then loaded twice.
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> --target=elf64-little qc <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> --target=elf64-little q <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_AR> --target=elf64-little s <TARGET>")
  endforeach()
  # Profile-guided optimisation, made by tools/build.sh --pgo: "generate" instruments the code,
  # "use" builds with the profiles a run of the instrumented harness left beside the objects.
  # The counts are not atomic (the sound's thread may lose a few): the use smooths them. Code
  # the run did not reach is optimised as without profiles; a function changed since the run
  # ignores its stale profile.
  if(VKE_PGO STREQUAL "generate")
    target_compile_options(vke_flags INTERFACE -fprofile-generate)
    target_link_options(vke_flags INTERFACE -fprofile-generate)
  elseif(VKE_PGO STREQUAL "use")
    set(vke_pgo_use -fprofile-use -fprofile-correction -fprofile-partial-training)
    target_compile_options(vke_flags INTERFACE ${vke_pgo_use} -Wno-missing-profile -Wno-coverage-mismatch)
    target_link_options(vke_flags INTERFACE ${vke_pgo_use})
  elseif(VKE_PGO)
    message(FATAL_ERROR "VKE_PGO is generate, use or empty, not ${VKE_PGO}")
  endif()
endif()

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
