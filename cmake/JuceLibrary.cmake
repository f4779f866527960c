# All JUCE modules compiled once, in one static library that every other target links.
add_library(tamberlo_juce STATIC)

# Not our code: the address build compiles JUCE without the checkers' options, exactly as the
# normal build does (instrumented it took about four times as long). Its allocations still go
# through the checker's malloc.
if(TAMBERLO_SANITIZER STREQUAL "address")
    set_property(TARGET tamberlo_juce PROPERTY COMPILE_OPTIONS "")
endif()

set(tamberlo_juce_modules
    juce_audio_utils juce_audio_processors juce_audio_formats juce_audio_devices juce_audio_basics
    juce_dsp juce_gui_extra juce_gui_basics juce_graphics juce_data_structures juce_events juce_core)
list(TRANSFORM tamberlo_juce_modules PREPEND "juce::" OUTPUT_VARIABLE tamberlo_juce_module_targets)

# So a run that makes both builds can hand the address build the normal build's library instead
# of compiling JUCE a second time.
set(TAMBERLO_JUCE_LIBRARY "" CACHE FILEPATH
    "A libtamberlo_juce.a from a normal (Release) build folder of this tree, used instead of compiling JUCE")
if(TAMBERLO_JUCE_LIBRARY)
    if(NOT TAMBERLO_SANITIZER STREQUAL "address" OR NOT EXISTS "${TAMBERLO_JUCE_LIBRARY}")
        message(FATAL_ERROR "TAMBERLO_JUCE_LIBRARY is for the address build and must name an existing library")
    endif()
    foreach(module IN LISTS tamberlo_juce_module_targets)
        get_target_property(module_sources ${module} INTERFACE_SOURCES)
        set_source_files_properties(${module_sources} PROPERTIES HEADER_FILE_ONLY ON)
    endforeach()
    # Ahead of the system libraries it needs.
    target_link_libraries(tamberlo_juce INTERFACE "${TAMBERLO_JUCE_LIBRARY}")
endif()

# The checkers find the same faults at -O1 as at -O3, and the sanitizer builds compile in about
# half the time: there JUCE's recommended optimisation (the last one on every command line) is -O1.
if(NOT TAMBERLO_SANITIZER STREQUAL "")
    set_property(TARGET juce_recommended_config_flags PROPERTY INTERFACE_COMPILE_OPTIONS -O1)
endif()

# The tests' own files (set-ups and checks; the code under test sits in the libraries) compile at
# -O1 in every build, where -O3 took them a third longer. A target marks itself with the property
# TAMBERLO_TEST_CODE.
set_property(TARGET juce_recommended_config_flags APPEND PROPERTY INTERFACE_COMPILE_OPTIONS
    $<$<BOOL:$<TARGET_PROPERTY:TAMBERLO_TEST_CODE>>:-O1>)

target_link_libraries(tamberlo_juce
    PRIVATE
        ${tamberlo_juce_module_targets}
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::TAMBERLO_SYSTEM_LIBS)

target_compile_definitions(tamberlo_juce
    PUBLIC
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_VST=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        # JACK beside ALSA: the framework loads libjack when the program starts, so a machine
        # without it (or with no server running) still starts on ALSA.
        JUCE_JACK=1
        "JUCE_JACK_CLIENT_NAME=\"Tamberlo\""
        JUCE_STRICT_REFCOUNTEDPOINTER=1
    INTERFACE
        $<TARGET_PROPERTY:tamberlo_juce,COMPILE_DEFINITIONS>)

target_include_directories(tamberlo_juce INTERFACE
    $<TARGET_PROPERTY:tamberlo_juce,INCLUDE_DIRECTORIES>)

set_target_properties(tamberlo_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# The JUCE module headers the project's code includes, parsed once per precompiled header instead
# of once per source file. A target using another's precompiled header must be compiled the same
# way (definitions, -fPIC); GCC refuses a header built otherwise, and -Werror=invalid-pch makes
# that an error instead of a silent fall back to parsing.
set(TAMBERLO_PRECOMPILED_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_devices/juce_audio_devices.h>
    <juce_dsp/juce_dsp.h>
    <algorithm> <array> <atomic> <cmath> <functional> <map> <memory> <mutex> <string> <vector>)

set(tamberlo_pch_options -Werror=invalid-pch)
if(TAMBERLO_CCACHE)
    list(APPEND tamberlo_pch_options -fpch-preprocess)
endif()

# Every source file instantiates the templates of the JUCE headers anew, precompiled or not
# (about four seconds each): the project's own targets compile their files in batches.
set(TAMBERLO_UNITY_BATCH_SIZE 8 CACHE STRING "Source files compiled together in one unit (0: no batches)")

function(tamberlo_compile_in_batches target)
    if(TAMBERLO_UNITY_BATCH_SIZE GREATER 0)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TAMBERLO_UNITY_BATCH_SIZE})
        # A file's own types (a test fixture in an anonymous namespace) are no less its own
        # inside a batch; GCC warns only because the file is now an included one.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

function(tamberlo_precompile_headers target)
    target_precompile_headers(${target} PRIVATE ${TAMBERLO_PRECOMPILED_HEADERS} ${ARGN})
    target_compile_options(${target} PRIVATE ${tamberlo_pch_options})
    tamberlo_compile_in_batches(${target})
endfunction()

function(tamberlo_reuse_precompiled_headers target from)
    target_precompile_headers(${target} REUSE_FROM ${from})
    target_compile_options(${target} PRIVATE ${tamberlo_pch_options})
    tamberlo_compile_in_batches(${target})
endfunction()
